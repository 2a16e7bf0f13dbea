// Covariance propagation: the seeded sampler (reproducible draws of mean + L·z), and the two-body
// state-transition map of a covariance, checked against a central-difference transition matrix
// of the universal-variable propagator formed here, on elliptic, exactly circular, equatorial and
// hyperbolic orbits.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include <Eigen/Dense>

#include "estimation/covariance_propagation.hpp"
#include "math/random.hpp"
#include "propagation/two_body.hpp"

namespace velunor::estimation::covariance_propagation {
namespace {
namespace test_estimation_covariance_propagation {

using core::ReferenceFrame;
using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;
using time::TimeSystem;

// propagate_two_body_stm takes no gravitational parameter, so reference_stm has to propagate with
// a value matching the one behind that call. A mismatch would appear in the tests as a covariance
// error.
constexpr double kMu = 398600.4415;
const ModifiedJulianDate kEpoch{60000, 0, TimeSystem::TT};

CartesianState state(std::array<double, 3> r, std::array<double, 3> v) {
    return CartesianState{kEpoch, CartesianVector{r}, CartesianVector{v}, std::nullopt, ReferenceFrame::TEME};
}

// The day number stays that of kEpoch and the whole offset goes into nanoseconds, so 5400 s adds
// 5.4e12 and a backward span of -3000 s leaves the count at -3e12. The cast drops any fraction of
// a nanosecond.
ModifiedJulianDate later(double seconds) {
    return ModifiedJulianDate{kEpoch.days, kEpoch.nanoseconds + static_cast<std::int64_t>(seconds * 1e9),
                              kEpoch.time_system};
}

// Copies by index rather than by memory block, so the result does not depend on how either matrix
// type orders its storage.
DenseMatrix dense(const Eigen::MatrixXd& m) {
    DenseMatrix out = DenseMatrix::zero(m.rows(), m.cols());
    for (Eigen::Index i = 0; i < m.rows(); ++i) {
        for (Eigen::Index j = 0; j < m.cols(); ++j) out(i, j) = m(i, j);
    }
    return out;
}

Eigen::MatrixXd eigen(const DenseMatrix& m) {
    Eigen::MatrixXd out(m.rows, m.columns);
    for (std::size_t i = 0; i < m.rows; ++i) {
        for (std::size_t j = 0; j < m.columns; ++j) out(i, j) = m(i, j);
    }
    return out;
}

// Deterministic, so repeated calls with the same n agree. sin(2 + 5i + 3j) splits into two
// products of an i part and a j part, so A has rank 2 at most and A·Aᵀ alone would be singular for
// larger n. The 1e-9 on the diagonal makes the sum positive definite, which the Cholesky factor in
// the sampling test needs. Rows from 3 on are scaled to 1e-4, so velocities and the extra
// parameter get far smaller spreads than positions.
Eigen::MatrixXd sample_covariance(int n) {
    Eigen::MatrixXd a(n, n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) a(i, j) = std::sin(2.0 + 5.0 * i + 3.0 * j) * (i < 3 ? 0.1 : 1e-4);
    }
    return a * a.transpose() + 1e-9 * Eigen::MatrixXd::Identity(n, n);
}

// Central differences of the two-body propagator (steps 1e-2 km and 1e-5 km/s).
Eigen::Matrix<double, 6, 6> reference_stm(const CartesianState& s, double dt) {
    Eigen::Matrix<double, 6, 6> phi;
    for (int k = 0; k < 6; ++k) {
        const double h = k < 3 ? 1e-2 : 1e-5;
        // Fresh copies for each column: only component k differs from the nominal state, by +h in
        // one pair and -h in the other.
        auto rp = s.position.inner, rm = s.position.inner;
        auto vp = s.velocity->inner, vm = s.velocity->inner;
        (k < 3 ? rp[k] : vp[k - 3]) += h;
        (k < 3 ? rm[k] : vm[k - 3]) -= h;
        const auto plus = propagation::two_body::propagate(rp, vp, dt, kMu, 200);
        const auto minus = propagation::two_body::propagate(rm, vm, dt, kMu, 200);
        for (int i = 0; i < 3; ++i) {
            // The two end states start 2h apart, 0.02 km for a position column, so the quotient is
            // the derivative of final component i with respect to initial component k. Column k
            // therefore holds the response to one initial component.
            phi(i, k) = (plus->position[i] - minus->position[i]) / (2 * h);
            phi(i + 3, k) = (plus->velocity[i] - minus->velocity[i]) / (2 * h);
        }
    }
    return phi;
}

// The tolerance for entry (i, j) scales with the two standard deviations, so position and velocity
// blocks are judged in their own units and a covariance near zero still gets a usable bound. With
// deviations 0.2 and 2e-4 and relative 1e-6 the bound is 4e-11. The diagonal of expected must be
// positive.
void expect_covariance_near(const Eigen::MatrixXd& actual, const Eigen::MatrixXd& expected, double relative,
                            const std::string& label) {
    for (Eigen::Index i = 0; i < actual.rows(); ++i) {
        for (Eigen::Index j = 0; j < actual.cols(); ++j) {
            const double scale = std::sqrt(expected(i, i) * expected(j, j));
            EXPECT_NEAR(actual(i, j), expected(i, j), relative * scale) << label << " (" << i << ", " << j << ")";
        }
    }
}

TEST(CovarianceSampling, DrawsAreMeanPlusFactorTimesOneStreamOfNormals) {
    Eigen::MatrixXd l = Eigen::MatrixXd::Zero(3, 3);
    l << 2.0, 0.0, 0.0, 0.5, 1.0, 0.0, -0.3, 0.2, 0.1;
    const SampleSpec spec{{1.0, -2.0, 3.0}, dense(l), 4, 12345};
    const auto members = sample_members(spec);
    ASSERT_EQ(members.size(), 4u);
    // One generator state runs through the whole loop: the second member starts where the first
    // stopped, 12 normals in all for 4 members of 3. Restarting it per member would break the
    // match.
    std::uint64_t stream = 12345;
    for (const auto& member : members) {
        Eigen::Vector3d z;
        for (int j = 0; j < 3; ++j) z(j) = math::standard_normal(stream);
        const Eigen::Vector3d expected = Eigen::Vector3d(1.0, -2.0, 3.0) + l * z;
        for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(member[j], expected(j));
    }
    EXPECT_EQ(sample_members(spec), members);
    SampleSpec reseeded = spec;
    reseeded.seed = 12346;
    const auto other = sample_members(reseeded);
    for (std::size_t k = 0; k < members.size(); ++k) {
        for (int j = 0; j < 3; ++j) EXPECT_NE(other[k][j], members[k][j]);
    }
    SampleSpec none = spec;
    none.count = 0;
    EXPECT_TRUE(sample_members(none).empty());
}

TEST(CovarianceSampling, SampleCovarianceApproachesTheFactorProduct) {
    const Eigen::MatrixXd p = sample_covariance(6);
    const Eigen::MatrixXd l = p.llt().matrixL();
    // The mean is zero, so the plain average of x·xᵀ estimates the covariance with no mean to
    // subtract. On a diagonal entry the relative standard error is √(2/20000) = 0.01, which puts
    // the 0.05 bound at five of them.
    const auto members = sample_members({std::vector<double>(6, 0.0), dense(l), 20000, 0xcafef00dbeeff00dull});
    Eigen::MatrixXd sum = Eigen::MatrixXd::Zero(6, 6);
    for (const auto& m : members) {
        const Eigen::Map<const Eigen::VectorXd> x(m.data(), 6);
        sum += x * x.transpose();
    }
    // 20000 draws: each entry within a few of its standard errors √((PiiPjj + Pij²)/N).
    expect_covariance_near(sum / 20000.0, p, 0.05, "sample");
}

TEST(CovarianceSampling, StateVectorConversions) {
    CartesianState s = state({1.0, 2.0, 3.0}, {4.0, 5.0, 6.0});
    EXPECT_EQ(*state_to_vector(s), (Member{1, 2, 3, 4, 5, 6}));
    // Seven elements go in and the first six fill position and velocity; the trailing parameter
    // has no place in a state and is dropped.
    const CartesianState back = vector_to_state({1, 2, 3, 4, 5, 6, 7}, later(10.0), ReferenceFrame::J2000);
    EXPECT_EQ(back.position.inner, (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ(back.velocity->inner, (std::array<double, 3>{4, 5, 6}));
    EXPECT_EQ(back.epoch, later(10.0));
    EXPECT_EQ(back.reference_frame, ReferenceFrame::J2000);
    EXPECT_FALSE(back.acceleration.has_value());
    s.velocity.reset();
    EXPECT_EQ(state_to_vector(s).error().display(), "CartesianState must carry velocity for covariance propagation");
}

TEST(TwoBodyCovariance, MatchesTheCentralDifferenceTransitionMatrix) {
    // Escape speed at 7000 km, about 10.67 km/s. The hyperbolic case starts at 1.3 times this, so
    // its orbital energy is positive.
    const double escape = std::sqrt(2.0 * kMu / 7000.0);
    const struct {
        const char* label;
        CartesianState s;
        double dt;
        double tolerance;  // relative to √(PiiPjj)
    } cases[] = {
        {"elliptic", state({7000.0, 100.0, 50.0}, {0.1, 7.4, 1.0}), 5400.0, 1e-6},
        {"elliptic backward", state({-6500.0, 2500.0, 1200.0}, {-3.1, -6.9, 3.4}), -3000.0, 1e-6},
        // i exactly 0: J is singular, so the finite-difference form serves.
        {"equatorial", state({7000.0, 0.0, 0.0}, {0.0, 7.8, 0.0}), 3000.0, 1e-4},
        {"hyperbolic", state({7000.0, 0.0, 0.0}, {0.0, 1.3 * escape, 0.5}), 1200.0, 1e-4},
    };
    for (const auto& c : cases) {
        const Eigen::MatrixXd p = sample_covariance(6);
        const auto out = propagate_two_body_stm(dense(p), c.s, later(c.dt));
        ASSERT_TRUE(out.ok()) << c.label << ": " << out.error().display();
        const Eigen::Matrix<double, 6, 6> phi = reference_stm(c.s, c.dt);
        expect_covariance_near(eigen(*out), phi * p * phi.transpose(), c.tolerance, c.label);
        // Symmetry is required bit for bit, not within the tolerance above.
        const Eigen::MatrixXd q = eigen(*out);
        EXPECT_EQ(q, q.transpose()) << c.label;
    }
}

TEST(TwoBodyCovariance, ZeroSpanParametersAndErrors) {
    const CartesianState s = state({7000.0, 100.0, 50.0}, {0.1, 7.4, 1.0});
    // Size 7 is the six state components plus one constant parameter.
    Eigen::MatrixXd p = sample_covariance(7);
    p(0, 1) += 1e-6;  // not symmetric: the zero span returns it symmetrised
    const auto same = propagate_two_body_stm(dense(p), s, kEpoch);
    ASSERT_TRUE(same.ok());
    // Averaging splits the 1e-6 offset, so (0, 1) and (1, 0) each end 5e-7 above the unperturbed
    // value.
    EXPECT_EQ(eigen(*same), (p + p.transpose()) / 2.0);

    const Eigen::MatrixXd sym = sample_covariance(7);
    const auto moved = propagate_two_body_stm(dense(sym), s, later(2000.0));
    ASSERT_TRUE(moved.ok());
    // The parameter does not evolve, so its variance must come through exactly. Its cross terms
    // with the state are multiplied by Φ once, on the left only, unlike the state block, which
    // becomes Φ·P·Φᵀ.
    EXPECT_EQ((*moved)(6, 6), sym(6, 6));
    const Eigen::Matrix<double, 6, 6> phi = reference_stm(s, 2000.0);
    const Eigen::VectorXd cross = phi * sym.block(0, 6, 6, 1);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR((*moved)(i, 6), cross(i), 1e-6 * cross.cwiseAbs().maxCoeff());

    CartesianState no_velocity = s;
    no_velocity.velocity.reset();
    EXPECT_EQ(propagate_two_body_stm(dense(sym), no_velocity, later(10.0)).error().display(),
              "CartesianState must carry velocity for covariance propagation");
    // The velocity is present and non-zero, so the zero radius alone causes this error.
    const auto at_origin = propagate_two_body_stm(dense(sym), state({0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}), later(10.0));
    EXPECT_EQ(at_origin.error().display(), "two-body propagation requires non-zero initial radius");
}

}  // namespace test_estimation_covariance_propagation
}  // namespace
}  // namespace velunor::estimation::covariance_propagation
