// Covariance propagation through a satellite: the unscented and Monte Carlo paths against the
// two-body map (the satellite's force model reduced to the central term, so its numerical
// propagation is two-body too), path selection and pass-through errors, and the member
// propagation, whose results must not depend on the number of threads. Epochs lie in December
// 2016, inside the Earth-orientation excerpt of tests/data/eop.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <Eigen/Dense>

#include "objects/satellite/satellite.hpp"
#include "estimation/covariance_propagation.hpp"
#include "frames/rotations.hpp"
#include "frames_fixtures.hpp"
#include "propagation/two_body.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::estimation::covariance_propagation {
namespace {
namespace test_estimation_member_propagation {

using bodies::Satellite;
using core::ReferenceFrame;
using elements::CartesianState;
using elements::CartesianVector;
using frames::PerformancePriority;
using time::ModifiedJulianDate;
using time::TimeSystem;

// MJD 57735 is 13 December 2016. The longest span used below is 1800 s, so start and target epochs
// fall on the same UTC day.
const ModifiedJulianDate kEpoch{57735, 0, TimeSystem::UTC};
const CovarianceType kTeme{static_cast<std::uint8_t>(ReferenceFrame::TEME)};

// The offset is in seconds and the result keeps kEpoch as its base, so two calls with the same
// argument name the same target epoch.
ModifiedJulianDate later(double seconds) { return kEpoch + time::TimeSpan::from_seconds(seconds); }

// Kilometres and kilometres per second. The radius is about 7001 km and the speed about 7.47 km/s,
// a little under circular, which gives a semi-major axis near 6860 km and a period near 5650 s.
// The 1800 s span is thus about a third of a revolution, long enough for position and velocity
// errors to mix.
CartesianState leo(ModifiedJulianDate epoch = kEpoch) {
    return CartesianState{epoch, CartesianVector{{7000.0, 100.0, 50.0}}, CartesianVector{{0.1, 7.4, 1.0}},
                          std::nullopt, ReferenceFrame::TEME};
}

// A satellite on the reference state whose numerical propagation is two-body: the central term of
// the gravity field alone, with a Dormand-Prince step well inside its tolerances.
Satellite two_body_satellite() {
    Satellite satellite = Satellite{}.with_cartesian_state(leo());
    // A reference is needed here: with a plain auto the edits below would change a copy and the
    // returned satellite would keep its full force model.
    auto& settings = satellite.integrator.settings;
    // This assignment replaces the whole settings object, force model included, so it has to come
    // before the force-model lines; placed after them it would undo them.
    settings = propagation::IntegratorSettings::new_dp54(PerformancePriority::Precision);
    settings.force_model.gravity_order = 0;
    settings.force_model.use_adaptive_gravity = false;
    settings.force_model.third_bodies.clear();
    settings.force_model.use_srp = false;
    settings.force_model.include_tides = false;
    settings.force_model.include_drag = false;
    return satellite;
}

// Valid for n from 5 to 8: the velocity correlation writes row 4 whatever n is, and the sigma
// table has eight entries. Entries 0 to 2 are position, 3 to 5 velocity, 6 and 7 extra parameters.
DenseMatrix sample_covariance(std::size_t n) {
    DenseMatrix p = DenseMatrix::zero(n, n);
    const double sigma[] = {0.1, 0.2, 0.15, 1e-4, 2e-4, 1.5e-4, 0.3, 0.4};
    for (std::size_t i = 0; i < n; ++i) p(i, i) = sigma[i] * sigma[i];
    // Off-diagonal terms are a correlation times both sigmas, written to both triangles to keep
    // the matrix symmetric. Here 0.3 * 0.1 * 0.2 = 0.006, beside variances of 0.01 and 0.04.
    p(0, 1) = p(1, 0) = 0.3 * sigma[0] * sigma[1];
    p(1, 4) = p(4, 1) = -0.2 * sigma[1] * sigma[4];
    // Ties the first parameter to the x position, so a 7x7 case has a cross term to carry and not
    // just a separate variance.
    if (n > 6) p(0, 6) = p(6, 0) = 0.1 * sigma[0] * sigma[6];
    return p;
}

// The result of create is dereferenced unchecked, which fits only input known to be accepted; the
// tests with doubtful matrices build them separately.
CovarianceMatrix covariance(std::size_t n, CovarianceType type = kTeme) {
    return *CovarianceMatrix::create(sample_covariance(n), type);
}

// Each entry's tolerance is scaled by the two expected sigmas, not by the entry itself, so
// near-zero covariances can be compared and units do not matter. With variances 0.01 and 1e-8 the
// scale is 1e-5, and a relative 1e-4 allows an error of 1e-9. The expected diagonal must not be
// negative. A row mismatch ends only this helper, not the calling test.
void expect_close(const DenseMatrix& actual, const DenseMatrix& expected, double relative, const std::string& label) {
    ASSERT_EQ(actual.rows, expected.rows) << label;
    for (std::size_t i = 0; i < actual.rows; ++i) {
        for (std::size_t j = 0; j < actual.columns; ++j) {
            const double scale = std::sqrt(expected(i, i) * expected(j, j));
            EXPECT_NEAR(actual(i, j), expected(i, j), relative * scale) << label << " (" << i << ", " << j << ")";
        }
    }
}

class MemberPropagation : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // tables.
    void SetUp() override { ASSERT_TRUE(testing::load_fixture_tables()); }
};

TEST_F(MemberPropagation, UnscentedAndMonteCarloAgreeWithTheTwoBodyMap) {
    const Satellite satellite = two_body_satellite();
    // The Speed result is the yardstick for the other two paths; all three get the same reference
    // state, covariance and span.
    const auto speed = propagate_covariance(satellite, leo(), covariance(6), later(1800.0), PerformancePriority::Speed);
    ASSERT_TRUE(speed.ok()) << speed.error().display();
    const auto balanced =
        propagate_covariance(satellite, leo(), covariance(6), later(1800.0), PerformancePriority::Balanced);
    ASSERT_TRUE(balanced.ok()) << balanced.error().display();
    // Sigma points 0.2 % of a sigma from the centre: the transform is the linear map to 1e-4.
    expect_close(balanced->matrix, speed->matrix, 1e-4, "unscented");
    const auto precision =
        propagate_covariance(satellite, leo(), covariance(6), later(1800.0), PerformancePriority::Precision);
    ASSERT_TRUE(precision.ok()) << precision.error().display();
    // 1000 members: sample variances within about 4 standard errors (√(2/999) ≈ 4.5 %).
    expect_close(precision->matrix, speed->matrix, 0.2, "monte carlo");
    EXPECT_EQ(precision->covariance_type, kTeme);
}

TEST_F(MemberPropagation, ResultsDoNotDependOnTheThreadCount) {
    const Satellite satellite = two_body_satellite();
    DenseMatrix factor = DenseMatrix::zero(6, 6);
    // A diagonal matrix is its own lower-triangular factor, so these are sigmas, not variances:
    // 0.1 km and 1e-4 km/s.
    for (int i = 0; i < 6; ++i) factor(i, i) = i < 3 ? 0.1 : 1e-4;
    const SampleSpec spec{*state_to_vector(leo()), factor, 40, 7};
    const auto one = detail::sample_and_propagate(satellite, spec, kEpoch, later(600.0), ReferenceFrame::TEME, 1);
    ASSERT_TRUE(one.ok()) << one.error().display();
    ASSERT_EQ(one->size(), 40u);
    // 40 members split evenly over 2 threads but not over 3 or 16, so uneven shares are covered
    // too.
    for (std::size_t threads : {2u, 3u, 16u}) {
        const auto many =
            detail::sample_and_propagate(satellite, spec, kEpoch, later(600.0), ReferenceFrame::TEME, threads);
        ASSERT_TRUE(many.ok());
        // Exact equality, with no tolerance: both the values and the order of the members must
        // match the single-thread run.
        EXPECT_EQ(*many, *one) << threads << " threads";
    }
    // The same demand on the complete Monte Carlo path. Floating-point sums depend on the order of
    // addition, so the statistics must also be accumulated in an order that the thread count
    // cannot change.
    const auto precision_one = detail::propagate_covariance(satellite, leo(), covariance(6), later(600.0),
                                                            PerformancePriority::Precision, 1);
    const auto precision_many = detail::propagate_covariance(satellite, leo(), covariance(6), later(600.0),
                                                             PerformancePriority::Precision, 16);
    ASSERT_TRUE(precision_one.ok() && precision_many.ok());
    EXPECT_EQ(precision_one->matrix, precision_many->matrix);
    // A count of zero is a valid request that yields an empty list, not an error.
    SampleSpec none = spec;
    none.count = 0;
    EXPECT_TRUE(sample_and_propagate(satellite, none, kEpoch, later(600.0), ReferenceFrame::TEME)->empty());
}

TEST_F(MemberPropagation, SlightlyIndefiniteCovariancesAreRepairedBeforeSampling) {
    const Satellite satellite = two_body_satellite();
    DenseMatrix p = sample_covariance(6);
    // With 0.01 and 0.04 on the diagonal the covariance becomes 0.020000002 instead of at most
    // 0.02. The second Cholesky pivot is then 0.04 - 0.020000002² / 0.01, about -8e-9, so a plain
    // factorisation would need the root of a negative number.
    p(0, 1) = p(1, 0) = 1.0000001 * std::sqrt(p(0, 0) * p(1, 1));  // correlation just above 1
    const auto indefinite = *CovarianceMatrix::create(p, kTeme);
    // Only the two paths that draw points from a factor of the covariance are run here.
    for (auto priority : {PerformancePriority::Balanced, PerformancePriority::Precision}) {
        const auto out = propagate_covariance(satellite, leo(), indefinite, later(600.0), priority);
        ASSERT_TRUE(out.ok()) << out.error().display();
        for (double v : out->matrix.values) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST_F(MemberPropagation, ParametersTakeTheTwoBodyPathUnderEveryPriority) {
    const Satellite satellite = two_body_satellite();
    const auto speed = propagate_covariance(satellite, leo(), covariance(7), later(900.0), PerformancePriority::Speed);
    ASSERT_TRUE(speed.ok());
    // The parameter's variance, 0.3² = 0.09, must come through bit for bit, since a parameter is
    // constant over the span.
    EXPECT_EQ(speed->matrix(6, 6), covariance(7).matrix(6, 6));
    for (auto priority : {PerformancePriority::Balanced, PerformancePriority::Precision}) {
        const auto other = propagate_covariance(satellite, leo(), covariance(7), later(900.0), priority);
        ASSERT_TRUE(other.ok());
        // Equality to the last bit shows that the same path ran; sigma points or random samples
        // would agree only approximately.
        EXPECT_EQ(other->matrix, speed->matrix);
    }
}

TEST_F(MemberPropagation, ARelativeCovarianceComesBackAboutTheNominalState) {
    const Satellite satellite = two_body_satellite();
    // The input is the TEME sample covariance expressed about the reference state, so both
    // propagations below start from the same uncertainty.
    const auto ric = *covariance(6).to_type(CovarianceType::relative(), leo());
    const auto out = propagate_covariance(satellite, leo(), ric, later(1200.0), PerformancePriority::Speed);
    ASSERT_TRUE(out.ok()) << out.error().display();
    EXPECT_EQ(out->covariance_type, CovarianceType::relative());
    // The same as propagating in TEME and rotating about the satellite's own state at the target.
    const auto teme = propagate_covariance(satellite, leo(), covariance(6), later(1200.0), PerformancePriority::Speed);
    // The state is asked of a mutable clone, because the shared satellite is const.
    Satellite copy = satellite.clone();
    const auto nominal = copy.get_state_at_epoch(later(1200.0), ReferenceFrame::TEME);
    ASSERT_TRUE(nominal.ok());
    expect_close(out->matrix, teme->to_type(CovarianceType::relative(), *nominal)->matrix, 1e-12, "relative");
}

TEST_F(MemberPropagation, AJ2000ReferenceIsTakenOnTemeAxes) {
    // Everything by hand on TEME axes: the covariance and the reference state rotated by the
    // J2000 → TEME matrix N at the epoch, a central-difference two-body transition matrix, and the
    // result rotated back with N at the target epoch.
    const CovarianceType j2000{static_cast<std::uint8_t>(ReferenceFrame::J2000)};
    CartesianState reference = leo();
    // Only the label changes: the same six numbers are now read on J2000 axes, so this is a
    // different physical state from leo(). The hand computation starts from the same numbers in
    // x0.
    reference.reference_frame = ReferenceFrame::J2000;
    const double dt = 1200.0;
    const auto out = propagate_covariance(two_body_satellite(), reference, covariance(6, j2000), later(dt),
                                          PerformancePriority::Speed);
    ASSERT_TRUE(out.ok()) << out.error().display();
    EXPECT_EQ(out->covariance_type, j2000);

    auto n_at = [](const ModifiedJulianDate& epoch) {
        const auto m = frames::rotations::j2000_to_teme_matrix(time::day_count(*time::to_system(epoch, TimeSystem::TT)),
                                                               0.0, 0.0);
        // Position and velocity get the same rotation and the off-diagonal blocks stay zero: the
        // axes are treated as fixed at each epoch, with no rotation-rate term.
        Eigen::Matrix<double, 6, 6> t = Eigen::Matrix<double, 6, 6>::Zero();
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) t(i, j) = t(i + 3, j + 3) = m[i][j];
        }
        return t;
    };
    const Eigen::Matrix<double, 6, 6> n0 = n_at(kEpoch), n1 = n_at(later(dt));
    Eigen::Matrix<double, 6, 6> p;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) p(i, j) = sample_covariance(6)(i, j);
    }
    Eigen::Matrix<double, 6, 1> x0;
    x0 << 7000.0, 100.0, 50.0, 0.1, 7.4, 1.0;
    const Eigen::Matrix<double, 6, 1> x = n0 * x0;
    Eigen::Matrix<double, 6, 6> phi;
    for (int k = 0; k < 6; ++k) {
        // Steps of 1e-2 km and 1e-5 km/s are tiny beside the state but large enough to keep
        // rounding out of the difference. The central form cancels the second-order error.
        const double h = k < 3 ? 1e-2 : 1e-5;
        Eigen::Matrix<double, 6, 1> up = x, down = x;
        up(k) += h;
        down(k) -= h;
        const auto a = propagation::two_body::propagate({up(0), up(1), up(2)}, {up(3), up(4), up(5)}, dt,
                                                        398600.4415, 200);
        const auto b = propagation::two_body::propagate({down(0), down(1), down(2)}, {down(3), down(4), down(5)}, dt,
                                                        398600.4415, 200);
        for (int i = 0; i < 3; ++i) {
            phi(i, k) = (a->position[i] - b->position[i]) / (2 * h);
            phi(i + 3, k) = (a->velocity[i] - b->velocity[i]) / (2 * h);
        }
    }
    // Read from the inside out: rotate to TEME at the start, map with phi, rotate back at the
    // target. The matrices are orthogonal, so the transpose of n1 serves as its inverse.
    const Eigen::Matrix<double, 6, 6> expected =
        n1.transpose() * phi * (n0 * p * n0.transpose()) * phi.transpose() * n1;
    DenseMatrix e = DenseMatrix::zero(6, 6);
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) e(i, j) = expected(i, j);
    }
    expect_close(out->matrix, e, 1e-6, "J2000");
}

TEST_F(MemberPropagation, ErrorsAndTheirOrder) {
    const Satellite satellite = two_body_satellite();
    EXPECT_EQ(propagate_covariance(satellite, leo(), covariance(5), later(60.0), PerformancePriority::Speed)
                  .error()
                  .display(),
              "covariance propagation requires at least a 6x6 matrix, got 5x5");
    CartesianState no_velocity = leo();
    // Missing velocity must be reported with the same text by all three paths, hence the loop over
    // every priority.
    no_velocity.velocity.reset();
    for (auto priority : {PerformancePriority::Speed, PerformancePriority::Balanced, PerformancePriority::Precision}) {
        EXPECT_EQ(propagate_covariance(satellite, no_velocity, covariance(6), later(60.0), priority).error().display(),
                  "CartesianState must carry velocity for covariance propagation");
    }
    DenseMatrix broken = sample_covariance(6);
    // A NaN on the diagonal cannot be repaired the way a slightly indefinite matrix can, so it has
    // to surface as the Cholesky error below.
    broken(2, 2) = std::nan("");
    EXPECT_FALSE(CovarianceMatrix::create(broken, kTeme).ok());
    const CovarianceMatrix nan_covariance{broken, kTeme};  // a record made around the refusing constructor
    EXPECT_EQ(propagate_covariance(satellite, leo(), nan_covariance, later(60.0), PerformancePriority::Balanced)
                  .error()
                  .display(),
              "Cholesky decomposition of input covariance failed; matrix must be positive-definite");
    // A satellite without an orbit: a TEME covariance under Speed needs no nominal state; a
    // Relative one does and reports the satellite's failure.
    const Satellite orbitless;
    EXPECT_TRUE(propagate_covariance(orbitless, leo(), covariance(6), later(60.0), PerformancePriority::Speed).ok());
    const auto ric = *covariance(6).to_type(CovarianceType::relative(), leo());
    // The expected error is taken from the satellite itself, so the check is that it is passed on
    // unchanged, whatever its wording.
    Satellite probe = orbitless.clone();
    const auto expected = probe.get_state_at_epoch(later(60.0), ReferenceFrame::TEME);
    ASSERT_FALSE(expected.ok());
    EXPECT_EQ(propagate_covariance(orbitless, leo(), ric, later(60.0), PerformancePriority::Speed).error(),
              expected.error());
}

TEST_F(MemberPropagation, MembersCarryTheirCoefficientsAndFailAlone) {
    Satellite satellite = two_body_satellite();
    // The satellite's 2.2 and 1.2 differ from the 2.5 and 1.7 carried by members, so each result
    // shows which source its coefficient came from.
    satellite.drag_coefficient = 2.2;
    satellite.srp_coefficient = 1.2;
    const Member base = *state_to_vector(leo());
    Member with_drag = base;
    with_drag.push_back(2.5);
    // Index 3 has five entries and is too short to be a state; index 4 has the bare six. Both sit
    // behind valid members, so the test shows that one failure leaves its neighbours intact.
    std::vector<Member> members{with_drag, with_drag, with_drag, Member(base.begin(), base.begin() + 5), base};
    // Moves member 1 by 1 km in x, so a mix-up of results between members would show.
    members[1][0] += 1.0;
    // The two flags say whether drag and radiation pressure coefficients are carried, the text
    // becomes the prefix of error messages, and the last argument is the thread count.
    const auto one = detail::propagate_members(satellite, members, kEpoch, later(300.0), true, false, "particle", 1);
    ASSERT_EQ(one.size(), 5u);
    ASSERT_TRUE(one[0].ok()) << one[0].error();
    EXPECT_EQ(one[0]->size(), 7u);
    EXPECT_EQ((*one[0])[6], 2.5);
    EXPECT_NE((*one[1])[0], (*one[0])[0]);
    EXPECT_EQ(one[3].error(), "particle 3: cartesian state vector must have at least 6 elements");
    // A six-entry member of a drag-estimating filter keeps the satellite's coefficient.
    ASSERT_TRUE(one[4].ok());
    EXPECT_EQ((*one[4])[6], 2.2);
    const auto many = detail::propagate_members(satellite, members, kEpoch, later(300.0), true, false, "particle", 4);
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Success is compared first, because only a successful entry may be dereferenced for its
        // values.
        EXPECT_EQ(many[i].ok(), one[i].ok());
        if (one[i].ok()) {
            EXPECT_EQ(*many[i], *one[i]);
        }
    }
    // Both coefficients: drag from entry 6, radiation pressure from entry 7.
    Member both = with_drag;
    both.push_back(1.7);
    const auto srp = propagate_members(satellite, {both}, kEpoch, later(60.0), true, true, "member");
    ASSERT_TRUE(srp[0].ok());
    EXPECT_EQ((*srp[0])[6], 2.5);
    EXPECT_EQ((*srp[0])[7], 1.7);
    EXPECT_TRUE(propagate_members(satellite, {}, kEpoch, later(60.0), false, false, "member").empty());
}

}  // namespace test_estimation_member_propagation
}  // namespace
}  // namespace velunor::estimation::covariance_propagation
