// CovarianceMatrix: the validating constructor, the one-sigma summaries and to_type, checked
// against rotations and Jacobians formed independently here (axis-aligned RIC frames, the frame
// bias and precession-nutation matrices, finite differences of the element maps, clouds of states
// carried through the state conversions for the Earth-fixed ITRF), round trips, and the
// certification of element-space covariances.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "elements/cartesian.hpp"
#include "elements/equinoctial.hpp"
#include "elements/keplerian.hpp"
#include "elements/covariance_matrix.hpp"
#include "elements/kalman_common.hpp"
#include "frames/matrix3.hpp"
#include "frames/model_fidelity.hpp"
#include "frames/rotations.hpp"
#include "frames_fixtures.hpp"

namespace velunor::estimation {
namespace {
namespace test_estimation_covariance_matrix {

using core::ReferenceFrame;
using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;
using time::TimeSystem;

// The finite-difference element map below is evaluated with this value. Its agreement with to_type
// to 1e-5 depends on the conversion using an equal constant, since the semi-major axis and the
// mean longitude both depend on it.
constexpr double kEgm96Mu = 398600.4415;
// Day 60000 plus 43200·10⁹ ns, which is half a day, so the epoch as a day fraction is 60000.5.
const ModifiedJulianDate kEpoch{60000, 43200'000'000'000, TimeSystem::TT};

// The frame's enumerator value is used directly as the covariance type's value, with no check
// here. That lets the constructor test build types for PEF and RIC and see that create refuses
// them.
CovarianceType inertial(ReferenceFrame frame) { return CovarianceType{static_cast<std::uint8_t>(frame)}; }

// Positions are in km and velocities in km/s. The epoch is fixed at kEpoch, so every state built
// here shares one precession-nutation matrix.
CartesianState state(std::array<double, 3> r, std::array<double, 3> v, ReferenceFrame frame = ReferenceFrame::TEME) {
    return CartesianState{kEpoch, CartesianVector{r}, CartesianVector{v}, std::nullopt, frame};
}

// A symmetric positive-definite n × n matrix with off-diagonal terms in every block.
DenseMatrix sample_covariance(std::size_t n) {
    Eigen::MatrixXd a(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        // The first three rows keep unit size and the others shrink by 1e-3. Position variances
        // are therefore of order 1, velocity variances of order 1e-6 and the cross terms of order
        // 1e-3, the mix of scales of an orbit covariance in km and km/s.
        for (std::size_t j = 0; j < n; ++j) a(i, j) = std::sin(1.0 + 3.0 * i + 7.0 * j) * (i < 3 ? 1.0 : 1e-3);
    }
    // By the addition formula sin(1 + 3i + 7j) is a sum of two row-times-column products, so a has
    // rank 2 for every n used here and a·aᵀ alone would have n − 2 zero eigenvalues. The 1e-8 on
    // the diagonal is what makes the matrix positive definite; the Cholesky factor of the cloud
    // test and the element-space round trip need that.
    const Eigen::MatrixXd p = a * a.transpose() + 1e-8 * Eigen::MatrixXd::Identity(n, n);
    DenseMatrix out = DenseMatrix::zero(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) out(i, j) = p(i, j);
    }
    return out;
}

// Copies entry by entry through the (row, column) accessors, so it does not depend on the order in
// which either type stores its entries.
Eigen::MatrixXd eigen(const DenseMatrix& m) {
    Eigen::MatrixXd out(m.rows, m.columns);
    for (std::size_t i = 0; i < m.rows; ++i) {
        for (std::size_t j = 0; j < m.columns; ++j) out(i, j) = m(i, j);
    }
    return out;
}

// Builds diag(m, m, I) for n of at least 6. Using the same m for position and velocity describes a
// pure rotation of axes with no ω × r term, which is why the Earth-fixed tests cannot use it.
// Entries from index 6 on are left as they are.
Eigen::MatrixXd block_diagonal(const Eigen::Matrix3d& m, std::size_t n) {
    Eigen::MatrixXd t = Eigen::MatrixXd::Identity(n, n);
    t.block<3, 3>(0, 0) = m;
    t.block<3, 3>(3, 3) = m;
    return t;
}

Eigen::Matrix3d eigen3(const frames::Matrix3& m) {
    Eigen::Matrix3d out;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out(i, j) = m[i][j];
    }
    return out;
}

// For matrices that create is expected to accept. The check is the non-fatal EXPECT because
// gtest's ASSERT macros return without a value and cannot stand in a function that returns one.
CovarianceMatrix make(DenseMatrix m, CovarianceType type) {
    auto c = CovarianceMatrix::create(std::move(m), type);
    EXPECT_TRUE(c.ok());
    return std::move(c).value();
}

// Success yields "<ok>" rather than a call to error(), so a conversion that wrongly succeeds shows
// up as a plain text mismatch.
std::string error_of(const Result<CovarianceMatrix, CoreError>& r) { return r.ok() ? "<ok>" : r.error().display(); }

// The tolerance is one absolute number for the whole matrix, relative times the largest expected
// entry. With the sample covariance, whose position block is of order 1, the velocity block near
// 1e-6 is thus held to a looser relative accuracy; tests that need each entry weighed by its own
// variances compare in their own loops.
void expect_matrix_near(const Eigen::MatrixXd& actual, const Eigen::MatrixXd& expected, double relative) {
    // A fatal failure leaves only this helper, not the calling test, but it keeps the loop from
    // indexing past the end of a shorter expected matrix.
    ASSERT_EQ(actual.rows(), expected.rows());
    const double scale = expected.cwiseAbs().maxCoeff();
    for (Eigen::Index i = 0; i < actual.rows(); ++i) {
        for (Eigen::Index j = 0; j < actual.cols(); ++j) {
            EXPECT_NEAR(actual(i, j), expected(i, j), relative * scale) << "(" << i << ", " << j << ")";
        }
    }
}

TEST(CovarianceMatrix, ConstructorChecks) {
    EXPECT_EQ(CovarianceMatrix::create(DenseMatrix::zero(2, 3), CovarianceType::relative()).error().display(),
              "covariance matrix must be square, got 2x3");
    // Both frames are valid enumerators, so the refusal comes from create looking at which frame
    // the type carries, even for an all-zero matrix of the right size.
    for (auto frame : {ReferenceFrame::PEF, ReferenceFrame::RIC}) {
        EXPECT_EQ(CovarianceMatrix::create(DenseMatrix::zero(6, 6), inertial(frame)).error().display(),
                  "CovarianceType::Inertial requires an inertial ReferenceFrame (TEME, J2000, or GCRS) or ITRF; got " +
                      std::string(core::variant_name(frame)));
    }
    for (auto frame : {ReferenceFrame::TEME, ReferenceFrame::J2000, ReferenceFrame::GCRS, ReferenceFrame::ITRF}) {
        EXPECT_TRUE(CovarianceMatrix::create(DenseMatrix::zero(6, 6), inertial(frame)).ok());
    }
    // A default DenseMatrix is 0x0, which counts as square and has no entry to refuse. The need
    // for at least 6x6 is enforced by the methods that read position and velocity, not at
    // construction.
    EXPECT_TRUE(CovarianceMatrix::create(DenseMatrix{}, CovarianceType::equinoctial()).ok());
}

TEST(CovarianceMatrix, EntriesThatMakeNoCovarianceAreRefused) {
    // Arguments run along the rows, so p01 and p10 are the pair whose mismatch the symmetry check
    // sees.
    const auto two_by_two = [](double p00, double p01, double p10, double p11) {
        DenseMatrix m = DenseMatrix::zero(2, 2);
        m(0, 0) = p00;
        m(0, 1) = p01;
        m(1, 0) = p10;
        m(1, 1) = p11;
        return m;
    };
    struct Case {
        DenseMatrix matrix;
        const char* text;  // nullptr: accepted
    };
    // Set against √(P00·P11) = √(1·4) = 2, the accepted mismatches are about 2.5e-13 and 5e-13 and
    // the refused ones 2.5e-9 and 5e-9, so the symmetry limit lies between. A negative variance
    // gets no such allowance: -1e-30 is refused. The NaN row also differs from its mirror entry,
    // yet must be reported as non-finite, so finiteness is judged before symmetry.
    const Case cases[] = {
        {two_by_two(1.0, 0.5, 0.5 * (1 + 1e-12), 4.0), nullptr},  // rounding-size asymmetry
        {two_by_two(1.0, 3.0, 3.0, 4.0), nullptr},                // a correlation of 1.5 is the users' matter
        {two_by_two(0.0, 0.0, 0.0, 0.0), nullptr},
        {two_by_two(1.0, 0.5, 0.5 * (1 + 1e-8), 4.0),
         "P must be symmetric; P[0][1] = 0.5 but P[1][0] = 0.500000005"},
        // Tiny entries beside large variances are rounding of those variances.
        {two_by_two(1.0, 1e-12, 0.0, 4.0), nullptr},
        {two_by_two(1.0, 1e-8, 0.0, 4.0), "P must be symmetric; P[0][1] = 1e-8 but P[1][0] = 0.0"},
        {two_by_two(1.0, 0.0, 0.0, -1e-30), "P[1][1] is a variance and must not be negative; got -1e-30"},
        {two_by_two(1.0, std::nan(""), 0.0, 1.0), "P[0][1] must be finite; got NaN"},
    };
    for (const Case& k : cases) {
        // The third argument is the name that the messages put before the indices, as in P[0][1].
        const auto made = CovarianceMatrix::create(k.matrix, CovarianceType::relative(), "P");
        if (k.text == nullptr) {
            EXPECT_TRUE(made.ok()) << made.error().display();
        } else {
            // Must be fatal, because the next line reads error(), which is meaningful only for a
            // failed result.
            ASSERT_FALSE(made.ok()) << k.text;
            EXPECT_EQ(made.error().display(), k.text);
        }
    }
    const double negative[] = {1.0, -2.0};
    EXPECT_EQ(CovarianceMatrix::from_sigmas(negative, CovarianceType::relative()).error().display(),
              "sigmas[1] must be a finite non-negative number; got -2.0");
    // 1e200 is itself finite, but its square, 1e400, exceeds the largest double (about 1.8e308).
    // The sigma is refused because its variance would be infinite.
    const double overflowing[] = {1e200};
    EXPECT_EQ(CovarianceMatrix::from_sigmas(overflowing, CovarianceType::relative()).error().display(),
              "sigmas[0] must be a finite non-negative number; got 1e200");
}

TEST(CovarianceMatrix, SigmaSummariesAndTheirChecks) {
    // The summaries are root sums of the three variances: 1 + 4 + 9 = 14 for position and 0.01 +
    // 0.04 + 0.09 = 0.14 for velocity.
    const double sigmas[] = {1.0, 2.0, 3.0, 0.1, 0.2, 0.3};
    const auto c = CovarianceMatrix::from_sigmas(sigmas, CovarianceType::relative());
    ASSERT_TRUE(c.ok());
    // Exact comparison is sound here, as 3² = 9 and √9 = 3 have no rounding in doubles.
    EXPECT_EQ(c->matrix(2, 2), 9.0);
    EXPECT_EQ(c->matrix(0, 1), 0.0);
    EXPECT_EQ(c->sigmas()[2], 3.0);
    EXPECT_DOUBLE_EQ(*c->position_sigma(), std::sqrt(14.0));
    EXPECT_DOUBLE_EQ(*c->velocity_sigma(), std::sqrt(0.14));

    const auto empty = make(DenseMatrix{}, CovarianceType::relative());
    EXPECT_EQ(empty.position_sigma().error().display(), "position_sigma requires at least 6x6 covariance, got 0x0");
    // The size is checked before the layout.
    const auto small = make(DenseMatrix::zero(3, 3), CovarianceType::equinoctial());
    EXPECT_EQ(small.velocity_sigma().error().display(), "velocity_sigma requires at least 6x6 covariance, got 3x3");
    // At 6x6 the size check passes, so this reaches the layout check. Element-space diagonals mix
    // units, and a position sigma cannot be read from them.
    const auto elements = make(DenseMatrix::zero(6, 6), CovarianceType::equinoctial());
    EXPECT_EQ(elements.position_sigma().error().display(),
              "position_sigma requires a Cartesian covariance layout (Inertial or Relative); got Equinoctial. Convert "
              "with to_type first");
    // The matrix member can be written after construction, which bypasses the checks in create.
    // sigmas() then reports the square root of a negative variance as NaN in that slot instead of
    // failing.
    auto negative = make(DenseMatrix::zero(1, 1), CovarianceType::relative());
    negative.matrix(0, 0) = -1.0;
    EXPECT_TRUE(std::isnan(negative.sigmas()[0]));
}

TEST(CovarianceMatrix, SameTypeIsACopyAndTheSizeIsCheckedFirst) {
    CartesianState itrf_without_velocity = state({7000.0, 0.0, 0.0}, {0.0, 7.5, 0.0}, ReferenceFrame::ITRF);
    // This reference is unfit for any real conversion, being in ITRF and without a velocity. That
    // the copy below still succeeds shows that a request for the same type returns before the
    // reference state is examined.
    itrf_without_velocity.velocity.reset();
    const auto c = make(sample_covariance(6), CovarianceType::relative());
    const auto copy = c.to_type(CovarianceType::relative(), itrf_without_velocity);
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(*copy, c);
    // Source and target types are equal here too, so the refusal shows that the size check comes
    // even before the same-type shortcut.
    const auto small = make(DenseMatrix::zero(5, 5), CovarianceType::relative());
    EXPECT_EQ(error_of(small.to_type(CovarianceType::relative(), itrf_without_velocity)),
              "to_type requires at least a 6x6 covariance, got 5x5");
}

TEST(CovarianceMatrix, ConversionErrorTexts) {
    const auto c = make(sample_covariance(6), inertial(ReferenceFrame::TEME));
    EXPECT_EQ(error_of(c.to_type(CovarianceType::relative(), state({7000, 0, 0}, {0, 7.5, 0}, ReferenceFrame::ITRF))),
              "reference_state must be in an inertial frame (TEME, J2000, GCRS); got ITRF");
    // With v along r the product r × v is zero, so there is no orbit normal from which to build
    // the cross-track and in-track axes.
    EXPECT_EQ(error_of(c.to_type(CovarianceType::relative(), state({7000, 0, 0}, {1.0, 0, 0}))),
              "reference state angular momentum magnitude 0.000e0 km²/s is below singularity tolerance (r and v are "
              "nearly parallel)");
    // i exactly 0: the chi and psi columns of the Jacobian vanish.
    EXPECT_EQ(error_of(c.to_type(CovarianceType::equinoctial(), state({7000, 0, 0}, {0, 8.0, 0}))),
              "equinoctial jacobian is singular at the reference state; covariance cannot be expressed in equinoctial "
              "space here");
}

TEST(CovarianceMatrix, RelativeAboutAnAxisAlignedStateIsAKnownPermutation) {
    // r along x, v along z: R̂ = x, Ĉ = r × v/|r × v| = −y, Î = Ĉ × R̂ = z.
    const CartesianState reference = state({7000.0, 0.0, 0.0}, {0.0, 0.0, 7.5});
    // The expected result can be read off by hand: a vector (x, y, z) becomes (x, z, −y). The
    // in-track variance is therefore p(2, 2), the cross-track variance p(1, 1), and their
    // covariance −p(2, 1).
    const DenseMatrix p = sample_covariance(6);
    const auto ric = make(p, inertial(ReferenceFrame::TEME)).to_type(CovarianceType::relative(), reference);
    ASSERT_TRUE(ric.ok()) << error_of(ric);
    // The rows are the radial, in-track and cross-track axes in that order, written in the
    // components of the inertial frame.
    Eigen::Matrix3d r;
    r << 1, 0, 0, 0, 0, 1, 0, -1, 0;
    const Eigen::MatrixXd t = block_diagonal(r, 6);
    // Entries only change place and sign, so almost no rounding is allowed.
    expect_matrix_near(eigen(ric->matrix), t * eigen(p) * t.transpose(), 1e-15);
    EXPECT_EQ(ric->covariance_type, CovarianceType::relative());
}

TEST(CovarianceMatrix, RelativeRoundTripIsExactlySymmetricAndKeepsTheParameterBlock) {
    // A state with no zero component, so that every element of the rotation takes part, unlike in
    // the axis-aligned case.
    const CartesianState reference = state({6800.0, 1200.0, -300.0}, {-1.1, 6.2, 4.1});
    // Size 7 adds one parameter after position and velocity. It must ride along unrotated while
    // its correlations with the orbit turn.
    for (std::size_t n : {6u, 7u}) {
        const DenseMatrix p = sample_covariance(n);
        const auto c = make(p, inertial(ReferenceFrame::TEME));
        const auto ric = c.to_type(CovarianceType::relative(), reference);
        ASSERT_TRUE(ric.ok());
        const auto back = ric->to_type(inertial(ReferenceFrame::TEME), reference);
        ASSERT_TRUE(back.ok());
        expect_matrix_near(eigen(back->matrix), eigen(p), 1e-14);
        const Eigen::MatrixXd q = eigen(ric->matrix);
        // Compared exactly, not nearly: a floating-point T·P·Tᵀ need not be symmetric to the last
        // bit, so the conversion has to deliver symmetry itself.
        EXPECT_EQ(q, q.transpose());
        if (n == 7) {
            EXPECT_EQ(ric->matrix(6, 6), p(6, 6));
            // Only the orbit-parameter cross terms rotate: c' = R·c for each half of the column.
            const Eigen::VectorXd cross = eigen(p).block(0, 6, 6, 1);
            const Eigen::VectorXd rotated = q.block(0, 6, 6, 1);
            // A rotation keeps the length of each half. Any rotation would pass these two checks,
            // so the dot product with the radial direction below also pins down which axis comes
            // first.
            EXPECT_NEAR(rotated.head<3>().norm(), cross.head<3>().norm(), 1e-15);
            EXPECT_NEAR(rotated.tail<3>().norm(), cross.tail<3>().norm(), 1e-15);
            const Eigen::Vector3d r_hat = Eigen::Vector3d(6800.0, 1200.0, -300.0).normalized();
            EXPECT_NEAR(rotated(0), r_hat.dot(cross.head<3>()), 1e-15);
        }
    }
}

TEST(CovarianceMatrix, InertialFramesRotateByTheBiasAndPrecessionNutation) {
    const DenseMatrix p = sample_covariance(6);
    const Eigen::Matrix3d bias = eigen3(frames::rotations::kFrameBias);
    const Eigen::Matrix3d n =
        eigen3(frames::rotations::j2000_to_teme_matrix(60000.5, 0.0, 0.0));  // kEpoch is MJD 60000.5 TT
    // m takes vector components from the `from` frame to the `to` frame, and products apply from
    // right to left: n * bias goes GCRS to J2000 first, then to TEME. The inverse of a rotation is
    // its transpose, so TEME to GCRS is (n * bias)ᵀ = biasᵀ·nᵀ.
    const struct {
        ReferenceFrame from, reference, to;
        Eigen::Matrix3d m;
    } cases[] = {
        {ReferenceFrame::GCRS, ReferenceFrame::GCRS, ReferenceFrame::J2000, bias},
        {ReferenceFrame::J2000, ReferenceFrame::J2000, ReferenceFrame::GCRS, bias.transpose()},
        {ReferenceFrame::J2000, ReferenceFrame::TEME, ReferenceFrame::TEME, n},
        {ReferenceFrame::TEME, ReferenceFrame::TEME, ReferenceFrame::J2000, n.transpose()},
        {ReferenceFrame::GCRS, ReferenceFrame::TEME, ReferenceFrame::TEME, n * bias},
        // TEME → J2000 → GCRS through a J2000 reference state.
        {ReferenceFrame::TEME, ReferenceFrame::J2000, ReferenceFrame::GCRS, bias.transpose() * n.transpose()},
    };
    for (const auto& c : cases) {
        // The position and velocity numbers stay the same whatever frame they are labelled with,
        // because a rotation between these frames depends on the epoch and not on the state.
        const CartesianState reference = state({7000, 0, 0}, {0, 7.5, 0}, c.reference);
        const auto out = make(p, inertial(c.from)).to_type(inertial(c.to), reference);
        ASSERT_TRUE(out.ok()) << error_of(out);
        const Eigen::MatrixXd t = block_diagonal(c.m, 6);
        expect_matrix_near(eigen(out->matrix), t * eigen(p) * t.transpose(), 1e-14);
    }
}

TEST(CovarianceMatrix, EquinoctialImageMatchesFiniteDifferencesOfTheElementMap) {
    const CartesianState reference = state({7000.0, 100.0, 50.0}, {0.1, 7.4, 1.0});
    // G = ∂(elements)/∂(r, v) by central differences, independently of the analytic Jacobian.
    const std::array<double, 6> x0{7000.0, 100.0, 50.0, 0.1, 7.4, 1.0};
    // The order of this array is the row order of the equinoctial covariance: semi-major axis
    // first, mean longitude last. Changing it would misalign every comparison below.
    auto elements_of = [](const std::array<double, 6>& x) {
        const auto k = elements::to_keplerian(state({x[0], x[1], x[2]}, {x[3], x[4], x[5]}), kEgm96Mu);
        const auto q = elements::to_equinoctial(*k);
        return std::array<double, 6>{q.semi_major_axis, q.af, q.ag, q.chi, q.psi, q.mean_longitude};
    };
    Eigen::MatrixXd g(6, 6);
    for (int c = 0; c < 6; ++c) {
        // Steps of 0.1 m in position and 0.1 mm/s in velocity: small enough that the h² error of a
        // central difference is negligible, large enough that rounding in the elements does not
        // swamp the quotient.
        const double h = c < 3 ? 1e-4 : 1e-7;
        auto plus = x0, minus = x0;
        plus[c] += h;
        minus[c] -= h;
        const auto ep = elements_of(plus), em = elements_of(minus);
        for (int r = 0; r < 6; ++r) {
            // Mean longitude is an angle, and the two samples may fall on either side of its wrap:
            // 0.001 − 6.282 = −6.281 becomes about 0.0022 after the remainder by 2π. For the other
            // elements the modulus 1e300 is so large that the difference passes through unchanged.
            g(r, c) = std::remainder(ep[r] - em[r], r == 5 ? 6.283185307179586 : 1e300) / (2 * h);
        }
    }
    const DenseMatrix p = sample_covariance(6);
    const auto eq = make(p, inertial(ReferenceFrame::TEME)).to_type(CovarianceType::equinoctial(), reference);
    ASSERT_TRUE(eq.ok()) << error_of(eq);
    // First-order propagation, the same linear rule that to_type applies with its own Jacobian.
    const Eigen::MatrixXd expected = g * eigen(p) * g.transpose();
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            // The semi-major axis is in km and the other elements are dimensionless, so each entry
            // is judged against its own two sigmas. One scale for the whole matrix would let the
            // small entries go unchecked.
            const double scale = std::sqrt(expected(i, i) * expected(j, j));
            EXPECT_NEAR(eq->matrix(i, j), expected(i, j), 1e-5 * scale) << i << ", " << j;
        }
    }
    // And back: the certified Cartesian image of a positive-definite covariance is the input.
    const auto back = eq->to_type(inertial(ReferenceFrame::TEME), reference);
    ASSERT_TRUE(back.ok()) << error_of(back);
    // Looser than the 1e-14 of the frame rotations, because the element Jacobian is not orthogonal
    // and magnifies rounding on the way there and back.
    expect_matrix_near(eigen(back->matrix), eigen(p), 1e-9);
    // The semi-major-axis sigma reads the element covariance directly.
    EXPECT_NEAR(std::sqrt(eq->matrix(0, 0)), std::sqrt(expected(0, 0)), 1e-5 * std::sqrt(expected(0, 0)));
}

TEST(CovarianceMatrix, EquinoctialInputIsCertifiedFirst) {
    const CartesianState reference = state({7000.0, 100.0, 50.0}, {0.1, 7.4, 1.0});
    DenseMatrix p = DenseMatrix::zero(6, 6);
    for (int i = 0; i < 6; ++i) p(i, i) = 1.0;
    // Every variance positive, yet a correlation just beyond 1: eigenvalues 2 and -1e-9.
    p(4, 5) = p(5, 4) = 1.0 + 1e-9;
    // The last two elements form the block [1, c; c, 1] with eigenvalues 1 ± c, here about 2 and
    // −1e-9. The ratio −5e-10 is five times the 1e-10 tolerance. make accepts this matrix, since
    // correlations are not checked at construction.
    EXPECT_EQ(error_of(make(p, CovarianceType::equinoctial()).to_type(CovarianceType::relative(), reference)),
              "covariance is indefinite beyond roundoff: smallest eigenvalue -1.000000e-9 is -5.000e-10 of the largest "
              "(2.000000e0), past the 1e-10 tolerance");
    // A non-finite entry is refused when a covariance is built; one put in place directly is still
    // refused before it is transformed.
    p(5, 5) = std::nan("");
    // Brace initialisation sets the members directly and skips create, which would refuse the NaN
    // before to_type could be tested.
    EXPECT_EQ(error_of(CovarianceMatrix{p, CovarianceType::equinoctial()}.to_type(CovarianceType::relative(), reference)),
              "covariance contains a non-finite entry; cannot certify positive-semidefiniteness");
    // Zero variances pass construction but not certification: with no positive eigenvalue there is
    // no scale to measure roundoff against.
    DenseMatrix zero = DenseMatrix::zero(6, 6);
    EXPECT_EQ(error_of(make(zero, CovarianceType::equinoctial()).to_type(CovarianceType::relative(), reference)),
              "covariance has no positive eigenvalue (largest is 0.000000e0); it is not a covariance");
}

// ---- the Earth-fixed ITRF --------------------------------------------------------------------

class CovarianceMatrixItrf : public ::testing::Test {
protected:
    // Runs once, before the first test of this class, and loads the tables that conversions to and
    // from ITRF need. Those tests must use TEST_F with this class to get it.
    static void SetUpTestSuite() { ASSERT_TRUE(testing::load_fixture_tables()); }
};

// 2017-01-01T05:00:00 UTC, inside the Earth-orientation excerpts of tests/data/eop.
const ModifiedJulianDate kCovered{57754, 5LL * 3600 * 1'000'000'000, TimeSystem::UTC};

using Vector6 = Eigen::Matrix<double, 6, 1>;

// Reads the velocity without checking that it is present, so it takes only states that have one.
Vector6 vector_of(const CartesianState& s) {
    Vector6 x;
    for (int i = 0; i < 3; ++i) {
        x(i) = s.position.inner[i];
        x(i + 3) = s.velocity->inner[i];
    }
    return x;
}

// The reverse of vector_of. It stamps the state with kCovered rather than kEpoch, because the
// Earth-fixed conversions need an epoch that the loaded tables cover.
CartesianState state_of(const Vector6& x, ReferenceFrame frame) {
    return CartesianState{kCovered, CartesianVector{{x(0), x(1), x(2)}}, CartesianVector{{x(3), x(4), x(5)}},
                          std::nullopt, frame};
}

DenseMatrix dense(const Eigen::MatrixXd& m) {
    DenseMatrix out = DenseMatrix::zero(m.rows(), m.cols());
    for (Eigen::Index i = 0; i < m.rows(); ++i) {
        for (Eigen::Index j = 0; j < m.cols(); ++j) out(i, j) = m(i, j);
    }
    return out;
}

// Divides by N − 1, so it needs at least two states. Input and output clouds use the same divisor,
// and the choice cancels when they are compared.
Eigen::MatrixXd sample_covariance_of(const std::vector<Vector6>& xs) {
    Vector6 mean = Vector6::Zero();
    for (const Vector6& x : xs) mean += x;
    mean /= static_cast<double>(xs.size());
    Eigen::MatrixXd p = Eigen::MatrixXd::Zero(6, 6);
    for (const Vector6& x : xs) p += (x - mean) * (x - mean).transpose();
    return p / static_cast<double>(xs.size() - 1);
}

CartesianState converted(const CartesianState& s, ReferenceFrame target) {
    auto out = elements::to_reference_frame(s, target, frames::PerformancePriority::Balanced);
    EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error());
    return *out;
}

// A cloud of states drawn about a mean in `from` is carried into `to` by the library's state
// conversion (the Balanced road the OEM conversions take). The map is linear in the state, so the
// output cloud's sample covariance is J·S·Jᵀ for the input cloud's own sample covariance S: to_type
// of S must give it to rounding (measured at most 1.8e-13 of the diagonal scale; 1e-11 allowed). A
// bare rotation would miss the position-velocity terms by ω·σ_r/σ_v, here about 5%.
TEST_F(CovarianceMatrixItrf, ConversionsMatchACloudOfStatesThroughTheStateTransform) {
    const CartesianState mean_itrf = state_of((Vector6() << 4100.0, -5200.0, 1900.0, 3.1, 1.4, -6.2).finished(),
                                              ReferenceFrame::ITRF);
    // With z of independent unit normals, l·z has covariance l·lᵀ, which is the sample covariance.
    // The factor exists only because that matrix is positive definite.
    const Eigen::MatrixXd l = eigen(sample_covariance(6)).llt().matrixL();
    const struct {
        ReferenceFrame from, to;
    } cases[] = {
        {ReferenceFrame::ITRF, ReferenceFrame::TEME},  {ReferenceFrame::ITRF, ReferenceFrame::J2000},
        {ReferenceFrame::ITRF, ReferenceFrame::GCRS},  {ReferenceFrame::TEME, ReferenceFrame::ITRF},
        {ReferenceFrame::J2000, ReferenceFrame::ITRF}, {ReferenceFrame::GCRS, ReferenceFrame::ITRF},
    };
    // A fixed seed repeats the same draws from run to run. The generator is shared by the cases,
    // so each one gets a fresh cloud.
    std::mt19937_64 generator(20170101);
    std::normal_distribution<double> normal;
    for (const auto& c : cases) {
        const CartesianState mean = converted(mean_itrf, c.from);
        std::vector<Vector6> inputs;
        std::vector<Vector6> outputs;
        for (int k = 0; k < 400; ++k) {
            Vector6 z;
            for (int i = 0; i < 6; ++i) z(i) = normal(generator);
            inputs.push_back(vector_of(mean) + l * z);
            outputs.push_back(vector_of(converted(state_of(inputs.back(), c.from), c.to)));
        }
        // The matrix given to to_type is the cloud's own covariance, not l·lᵀ. With 400 draws the
        // two differ by several percent, which would hide any error near the 1e-11 tolerance.
        const Eigen::MatrixXd s = sample_covariance_of(inputs);
        const Eigen::MatrixXd expected = sample_covariance_of(outputs);
        // to_type wants an inertial reference state, so when the covariance starts in ITRF the
        // mean is first carried to the target frame. The conditional yields a temporary, whose
        // life the const reference extends to the end of the loop body.
        const CartesianState& reference = c.from == ReferenceFrame::ITRF ? converted(mean, c.to) : mean;
        const auto out = make(dense(s), inertial(c.from)).to_type(inertial(c.to), reference);
        ASSERT_TRUE(out.ok()) << error_of(out);
        EXPECT_EQ(out->covariance_type, inertial(c.to));
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 6; ++j) {
                EXPECT_NEAR(out->matrix(i, j), expected(i, j), 1e-11 * std::sqrt(expected(i, i) * expected(j, j)))
                    << core::variant_name(c.from) << " -> " << core::variant_name(c.to) << " (" << i << ", " << j
                    << ")";
            }
        }
        // A position spread alone, the same on every axis, gains the velocity spread √2·ω·σ from
        // the Earth's rotation about the pole; no rotation of axes could give it any.
        DenseMatrix position_only = DenseMatrix::zero(6, 6);
        // With 1 km on each axis the velocity picks up ω × r, whose covariance is ω²·diag(1, 1,
        // 0): the pole direction gains nothing. The trace 2ω² does not depend on the axes, so one
        // expected value, √2·ω, serves for all six cases.
        for (std::size_t i = 0; i < 3; ++i) position_only(i, i) = 1.0;
        const auto spread = make(position_only, inertial(c.from)).to_type(inertial(c.to), reference);
        ASSERT_TRUE(spread.ok()) << error_of(spread);
        EXPECT_NEAR(*spread->velocity_sigma(), std::sqrt(2.0) * frames::kEarthRotationRate,
                    1e-12 * frames::kEarthRotationRate);
    }
}

TEST_F(CovarianceMatrixItrf, RoundTripsThroughInertialAndRelativeTypes) {
    // The reference stays in GCRS for all three intermediate types, so the TEME leg also covers a
    // reference frame that differs from both the source and the target.
    const CartesianState reference = converted(
        state_of((Vector6() << 4100.0, -5200.0, 1900.0, 3.1, 1.4, -6.2).finished(), ReferenceFrame::ITRF),
        ReferenceFrame::GCRS);
    for (std::size_t n : {6u, 7u}) {
        const DenseMatrix p = sample_covariance(n);
        const auto c = make(p, inertial(ReferenceFrame::ITRF));
        for (CovarianceType via :
             {inertial(ReferenceFrame::GCRS), inertial(ReferenceFrame::TEME), CovarianceType::relative()}) {
            // Both legs use the same reference, so the rotation and the Earth-rate terms of the
            // second leg undo those of the first. A different state on the way back would not
            // return the input.
            const auto there = c.to_type(via, reference);
            ASSERT_TRUE(there.ok()) << error_of(there);
            const auto back = there->to_type(inertial(ReferenceFrame::ITRF), reference);
            ASSERT_TRUE(back.ok()) << error_of(back);
            expect_matrix_near(eigen(back->matrix), eigen(p), 1e-13);
            if (n == 7) {
                // The parameter's own variance is compared exactly, as neither the rotation nor
                // the Earth-rate term acts on it.
                EXPECT_EQ(there->matrix(6, 6), p(6, 6));
            }
        }
    }
}

TEST_F(CovarianceMatrixItrf, NeedsEarthOrientationAtTheReferenceEpoch) {
    const auto c = make(sample_covariance(6), inertial(ReferenceFrame::ITRF));
    // kEpoch (MJD 60000) lies outside the table excerpts.
    const std::string text =
        error_of(c.to_type(inertial(ReferenceFrame::GCRS), state({7000, 0, 0}, {0, 7.5, 0}, ReferenceFrame::GCRS)));
    // rfind with start position 0 can match only at index 0, so this tests the beginning of the
    // message and leaves the detail after the colon free.
    EXPECT_EQ(text.rfind("an ITRF covariance cannot be rotated at the reference epoch: TEMEFrameTransform missing EOP "
                         "data: ",
                         0),
              0u)
        << text;
    // The reference state itself stays inertial, as for every conversion.
    EXPECT_EQ(error_of(c.to_type(inertial(ReferenceFrame::GCRS),
                                 state_of(Vector6::Constant(1.0), ReferenceFrame::ITRF))),
              "reference_state must be in an inertial frame (TEME, J2000, GCRS); got ITRF");
}

TEST(KalmanCommon, CertificationLiftsSmallNegativeEigenvaluesToTheFloor) {
    Eigen::MatrixXd p = Eigen::MatrixXd::Zero(3, 3);
    p.diagonal() << 4.0, 1.0, -4e-4;  // −1e-4 of the largest
    // The smallest eigenvalue is −4e-4 / 4 = −1e-4 of the largest, within the 1e-2 allowed, so the
    // matrix is repaired rather than refused.
    const auto certified = kalman_common::certify_covariance(p, 1e-2);
    ASSERT_TRUE(certified.ok());
    const Eigen::VectorXd lambda = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(*certified).eigenvalues();
    // Eigen returns the eigenvalues in ascending order, so index 0 is the lifted one. The floor is
    // 64 machine epsilons of the largest: 4 · 64 · 2.22e-16 ≈ 5.7e-14.
    EXPECT_NEAR(lambda(0), 4.0 * 64.0 * 2.220446049250313e-16, 1e-20);
    EXPECT_NEAR(lambda(2), 4.0, 1e-14);
    // A positive-definite matrix comes back unchanged.
    const Eigen::MatrixXd spd = Eigen::Vector3d(3.0, 2.0, 1.0).asDiagonal();
    EXPECT_EQ(*kalman_common::certify_covariance(spd, 1e-10), spd);
    // The same matrix under a tighter tolerance: 1e-4 now exceeds 1e-5, and the result is an error
    // instead of a repair.
    EXPECT_EQ(kalman_common::certify_covariance(p, 1e-5).error(),
              "covariance is indefinite beyond roundoff: smallest eigenvalue -4.000000e-4 is -1.000e-4 of the largest "
              "(4.000000e0), past the 1e-5 tolerance");
}

TEST(KalmanCommon, RobustCholeskyRepairsSlightIndefinitenessAndRefusesNonFinite) {
    Eigen::MatrixXd p = Eigen::MatrixXd::Identity(3, 3);
    const auto plain = kalman_common::robust_cholesky(p);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, p);
    // Slightly negative, so a plain Cholesky factorisation would need the square root of a
    // negative pivot.
    p(2, 2) = -1e-12;
    const auto repaired = kalman_common::robust_cholesky(p);
    ASSERT_TRUE(repaired.has_value());
    // The bad eigenvalue is replaced by 1e-10, not shifted by it: adding 1e-10 to −1e-12 would
    // give 9.9e-11, whose root differs from 1e-5 by about 5e-8, far outside the tolerance.
    EXPECT_NEAR((*repaired)(2, 2), std::sqrt(1e-10), 1e-15);
    EXPECT_EQ((*repaired)(0, 2), 0.0);
    // A NaN cannot be repaired by lifting eigenvalues, so the function returns an empty optional
    // and callers have to test for it.
    p(1, 1) = std::nan("");
    EXPECT_FALSE(kalman_common::robust_cholesky(p).has_value());
}

}  // namespace test_estimation_covariance_matrix
}  // namespace
}  // namespace velunor::estimation
