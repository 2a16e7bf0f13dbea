// A satellite at one epoch: body angles of the line of sight to another satellite (hand-built
// Cartesian geometry against the Sun and Moon tables of tests/data/sun_moon, 2016-06-01, in
// processes of their own because the tables load once per process), and the attached covariance
// carried to an epoch (its preconditions, the priority it takes, and results that do not depend on
// the number of threads). Copies carry the covariance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>

#include "estimation/satellite/at_epoch.hpp"
#include "elements/sun_moon.hpp"
#include "estimation/covariance_propagation.hpp"
#include "fresh_process.hpp"
#include "frames_fixtures.hpp"
#include "scratch_dir.hpp"

namespace velunor::bodies::satellite {
namespace {
namespace test_satellite_at_epoch {

using core::ReferenceFrame;
using elements::BoreToBodyAngles;
using elements::CartesianState;
using elements::CartesianVector;
using estimation::CovarianceMatrix;
using estimation::CovarianceType;
using estimation::DenseMatrix;
using frames::PerformancePriority;
using time::ModifiedJulianDate;
using time::TimeSystem;

// Numerical propagation reduced to the central term, with a fixed-tolerance Dormand-Prince step.
void use_two_body_integration(Satellite& satellite) {
    // The reference writes straight into the satellite's own integrator, so the caller's object
    // changes and nothing is returned.
    auto& settings = satellite.integrator.settings;
    // This assignment replaces the whole settings object, so it has to come before the force model
    // edits below; placed after them, it would discard them. It also sets the priority, which
    // two_body_satellite overwrites afterwards.
    settings = propagation::IntegratorSettings::new_dp54(PerformancePriority::Precision);
    settings.force_model.gravity_order = 0;
    settings.force_model.use_adaptive_gravity = false;
    settings.force_model.third_bodies.clear();
    settings.force_model.use_srp = false;
    settings.force_model.include_tides = false;
    settings.force_model.include_drag = false;
}

// ---- body angles ---------------------------------------------------------------------------------

const std::filesystem::path kSunMoonData = VELUNOR_TEST_DATA_DIR "sun_moon";
// 2016-06-01 12:00 UTC, inside both tables and their finals excerpt.
const ModifiedJulianDate kInside{57540, 43'200'000'000'000, TimeSystem::UTC};

// Each satellite built here gets the same velocity along +y. The expected angles are worked out
// from positions alone, so the velocity matters only when a state has to be carried to another
// epoch.
Satellite at(CartesianVector position, ModifiedJulianDate epoch = kInside) {
    return Satellite{}.with_cartesian_state(
        CartesianState{epoch, position, CartesianVector{{0.0, 7.5, 0.0}}, std::nullopt, ReferenceFrame::TEME});
}

// Angle in radians from the plain dot product, computed apart from the code under test. The clamp
// is needed because rounding can push the quotient just past 1 or -1, where acos gives NaN. A
// zero-length vector gives 0/0, and since fmin and fmax return the operand that is not NaN, the
// result is then 0 rather than NaN.
double reference_angle(const CartesianVector& a, const CartesianVector& b) {
    const double dot = a.x() * b.x() + a.y() * b.y() + a.z() * b.z();
    const double na = std::hypot(a.x(), a.y(), a.z()), nb = std::hypot(b.x(), b.y(), b.z());
    return std::acos(std::fmax(-1.0, std::fmin(1.0, dot / (na * nb))));
}

// Returns an empty string on success, otherwise a text naming the first check that failed. The
// environment variable has to be set before the first table lookup below, because a later change
// would not reload tables already read.
std::string angles_with_both_tables() {
    ::setenv("VELUNOR_ASSET_DIRECTORY", kSunMoonData.c_str(), 1);
    const Satellite self = at({{7000.0, 0.0, 0.0}});
    const auto sun = Sun::get_position_at_epoch(kInside, PerformancePriority::Precision);
    const auto moon = Moon::get_position_at_epoch(kInside, PerformancePriority::Precision);
    if (!sun || !moon) return "tables not available";

    // Toward the Earth's centre, away from it, and across the line of sight.
    struct Case {
        CartesianVector other;
        // Expected angle in radians at self, between the line of sight and the direction to the
        // Earth's centre.
        double earth;
    };
    // With self at (7000, 0, 0) the centre lies along -x. The line of sight to (6000, 0, 0) is
    // (-1000, 0, 0), angle 0; to (8000, 0, 0) it is (1000, 0, 0), angle π; to (7000, 100, 0) it is
    // (0, 100, 0), angle π/2.
    for (const Case& c : {Case{{{6000.0, 0.0, 0.0}}, 0.0}, Case{{{8000.0, 0.0, 0.0}}, std::numbers::pi},
                          Case{{{7000.0, 100.0, 0.0}}, std::numbers::pi / 2}}) {
        const auto angles = body_angles_at_epoch(self, at(c.other), kInside);
        // Two layers are checked: the outer result carries a failure, the inner optional says
        // whether the geometry defines angles at all.
        if (!angles.ok() || !*angles) return "no angles";
        const BoreToBodyAngles& a = **angles;
        const CartesianVector d = c.other - self.cartesian_state->position;
        const CartesianVector r = self.cartesian_state->position;
        if (std::abs(a.earth_angle - c.earth) > 1e-15) return "earth angle " + std::to_string(a.earth_angle);
        // Subtracting r turns the geocentric Sun position into the direction seen from self, so
        // parallax is included. The same is done for the Moon, where it matters far more.
        if (std::abs(a.sun_angle - reference_angle(d, *sun - r)) > 1e-14) return "sun angle";
        if (std::abs(a.moon_angle - reference_angle(d, *moon - r)) > 1e-14) return "moon angle";
    }
    // The other satellite's state comes from its own propagation to the epoch (integrated back 60 s).
    Satellite earlier = at({{7000.0, 50.0, 0.0}}, kInside + time::TimeSpan::from_seconds(-60.0));
    use_two_body_integration(earlier);
    // The expected position comes from a clone, so that earlier itself is not propagated here and
    // the check on last_integrated_state below still tells something. The clone is taken after the
    // force model is reduced, so both sides integrate the same motion.
    Satellite copy = earlier.clone();
    const auto propagated = copy.get_state_at_epoch(kInside, ReferenceFrame::TEME);
    if (!propagated.ok()) return "propagation: " + propagated.error().display();
    const auto moved = body_angles_at_epoch(self, earlier, kInside);
    if (!moved.ok() || !*moved) return "no angles for the propagated satellite";
    const CartesianVector d = propagated->position - self.cartesian_state->position;
    // The tolerance is wider than the 1e-14 above because this position comes out of a numerical
    // integration.
    if (std::abs((*moved)->sun_angle - reference_angle(d, *sun - self.cartesian_state->position)) > 1e-12) {
        return "sun angle of the propagated satellite";
    }
    // An empty last_integrated_state shows that body_angles_at_epoch left no integration result
    // behind in the satellite it was given.
    if (earlier.last_integrated_state) return "the other satellite changed";

    // None: the receiver itself, a satellite without orbit on either side, the Earth's centre.
    const Satellite no_orbit;
    // None means a successful result holding an empty optional, not an error. Pointers let the
    // same object stand on both sides, which gives a line of sight of zero length.
    for (const auto& [a, b] : {std::pair<const Satellite*, const Satellite*>{&self, &self}, {&self, &no_orbit},
                               {&no_orbit, &self}}) {
        const auto none = body_angles_at_epoch(*a, *b, kInside);
        if (!none.ok() || *none) return "expected no angles";
    }
    // At the origin the direction to the Earth's centre has zero length, so no earth angle exists
    // even though the line of sight to self is sound.
    const auto centre = body_angles_at_epoch(at({{0.0, 0.0, 0.0}}), self, kInside);
    if (!centre.ok() || *centre) return "expected no angles from the Earth's centre";
    // An epoch outside the tables with sound states is the Sun's failure.
    const ModifiedJulianDate outside{61190, 0, TimeSystem::UTC};
    // Both states are given at the late epoch itself, so no propagation is needed and the failure
    // can only come from the table lookup.
    const auto late = body_angles_at_epoch(at({{7000.0, 0.0, 0.0}}, outside), at({{7100.0, 0.0, 0.0}}, outside),
                                           outside);
    if (late.ok() || late.error().display() != "failed to compute sun position") return "outside the tables";
    return "";
}

TEST(SatelliteBodyAngles, GeometryAgainstTheTables) { EXPECT_IN_FRESH_PROCESS(angles_with_both_tables); }

// A data directory holding the Earth-orientation files and the named tables only.
std::string with_tables(std::initializer_list<const char*> tables, const std::string& expected) {
    // The directory has to outlive the calls below, since the tables are first read from it there.
    testing::ScratchDir dir;
    // These two files are copied in every case, so a failure below comes from a missing Sun or
    // Moon table and not from missing Earth-orientation data.
    for (const char* name : {"finals.1980", "tai-utc.dat"}) {
        std::filesystem::copy_file(kSunMoonData / name, dir.path() / name);
    }
    for (const char* name : tables) std::filesystem::copy_file(kSunMoonData / name, dir.path() / name);
    ::setenv("VELUNOR_ASSET_DIRECTORY", dir.path().c_str(), 1);
    const Satellite self = at({{7000.0, 0.0, 0.0}});
    // Degenerate geometry is decided before the tables are consulted.
    const auto none = body_angles_at_epoch(self, self, kInside);
    if (!none.ok() || *none) return "the receiver itself did not give none";
    const auto failed = body_angles_at_epoch(self, at({{7100.0, 0.0, 0.0}}), kInside);
    if (failed.ok()) return "angles without a table";
    if (failed.error().display() != expected) return "message: " + failed.error().display();
    return "";
}

TEST(SatelliteBodyAngles, MissingSunTable) {
    EXPECT_IN_FRESH_PROCESS([] { return with_tables({"moon.441"}, "failed to compute sun position"); });
}
// With the Sun table present its lookup succeeds, so the failure reported is the Moon's.
TEST(SatelliteBodyAngles, MissingMoonTable) {
    EXPECT_IN_FRESH_PROCESS([] { return with_tables({"sun.441"}, "failed to compute moon position"); });
}
// Either table could be blamed here; the Sun's message fixes the order in which the failures are
// reported.
TEST(SatelliteBodyAngles, BothTablesMissingReportTheSun) {
    EXPECT_IN_FRESH_PROCESS([] { return with_tables({}, "failed to compute sun position"); });
}

// ---- covariance at an epoch ----------------------------------------------------------------------

// December 2016, inside the Earth-orientation excerpt of tests/data/eop.
const ModifiedJulianDate kEpoch{57735, 0, TimeSystem::UTC};
// The tag names the same frame as the state in leo(), so matrix and reference state agree without
// a rotation between them.
const CovarianceType kTeme{static_cast<std::uint8_t>(ReferenceFrame::TEME)};

CartesianState leo() {
    return CartesianState{kEpoch, CartesianVector{{7000.0, 100.0, 50.0}}, CartesianVector{{0.1, 7.4, 1.0}},
                          std::nullopt, ReferenceFrame::TEME};
}

// Diagonal n by n matrix with variance 0.01 for the first three components and 1e-8 for the rest.
// From n = 6 on, components 0 and 4 are coupled: 2e-6 / (0.1 * 1e-4) is a correlation of 0.2, so
// the matrix stays positive definite. For n = 3 those indices would be out of range, hence the
// condition.
CovarianceMatrix covariance(std::size_t n) {
    DenseMatrix p = DenseMatrix::zero(n, n);
    for (std::size_t i = 0; i < n; ++i) p(i, i) = i < 3 ? 0.01 : 1e-8;
    if (n >= 6) p(0, 4) = p(4, 0) = 2e-6;
    return *CovarianceMatrix::create(p, kTeme);
}

Satellite two_body_satellite(PerformancePriority configured) {
    Satellite satellite = Satellite{}.with_cartesian_state(leo());
    use_two_body_integration(satellite);
    // This has to follow use_two_body_integration, which replaces all settings and would reset the
    // priority to Precision.
    satellite.integrator.settings.performance_priority = configured;
    satellite.covariance = covariance(6);
    return satellite;
}

class SatelliteCovarianceAtEpoch : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without the
    // tables.
    void SetUp() override { ASSERT_TRUE(velunor::testing::load_fixture_tables()); }
};

// Each step supplies what the previous message asked for, so the next precondition comes to light.
// The bare satellite lacks both covariance and state, and the covariance is reported first.
TEST_F(SatelliteCovarianceAtEpoch, PreconditionsInOrder) {
    const ModifiedJulianDate target = kEpoch + time::TimeSpan::from_seconds(600.0);
    Satellite bare;
    bare.id = "sat-1";
    auto failed = covariance_at_epoch(bare, target, std::nullopt);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), core::CoreErrorKind::Generic);
    EXPECT_EQ(failed.error().display(), "Satellite sat-1 has no covariance attached; use with_covariance() to set one");

    bare.covariance = covariance(6);
    failed = covariance_at_epoch(bare, target, PerformancePriority::Speed);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), core::CoreErrorKind::Generic);
    EXPECT_EQ(failed.error().display(),
              "Satellite sat-1 has no cartesian_state; covariance propagation needs a known reference state at the "
              "source epoch — call with_cartesian_state() first");

    Satellite small = two_body_satellite(PerformancePriority::Speed);
    small.covariance = covariance(3);
    failed = covariance_at_epoch(small, target, std::nullopt);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().display(), "covariance propagation requires at least a 6x6 matrix, got 3x3");
}

TEST_F(SatelliteCovarianceAtEpoch, TakesTheGivenOrTheConfiguredPriority) {
    const ModifiedJulianDate target = kEpoch + time::TimeSpan::from_seconds(900.0);
    const Satellite satellite = two_body_satellite(PerformancePriority::Balanced);
    const auto speed = estimation::covariance_propagation::propagate_covariance(satellite, leo(), covariance(6),
                                                                                target, PerformancePriority::Speed);
    const auto balanced = estimation::covariance_propagation::propagate_covariance(
        satellite, leo(), covariance(6), target, PerformancePriority::Balanced);
    ASSERT_TRUE(speed.ok() && balanced.ok());
    // The two priorities must give different matrices; if they agreed, the comparisons below could
    // not tell which one was used.
    ASSERT_NE(speed->matrix, balanced->matrix);

    const auto given = covariance_at_epoch(satellite, target, PerformancePriority::Speed);
    const auto configured = covariance_at_epoch(satellite, target, std::nullopt);
    ASSERT_TRUE(given.ok() && configured.ok());
    // Equality is exact: both calls start from the same state, matrix and settings, so the wrapper
    // may add no rounding of its own.
    EXPECT_EQ(*given, *speed);
    EXPECT_EQ(*configured, *balanced);
    EXPECT_EQ(configured->covariance_type, kTeme);
}

TEST_F(SatelliteCovarianceAtEpoch, SameResultForOneAndSeveralThreads) {
    const ModifiedJulianDate target = kEpoch + time::TimeSpan::from_seconds(300.0);
    const Satellite satellite = two_body_satellite(PerformancePriority::Balanced);
    for (auto priority : {PerformancePriority::Balanced, PerformancePriority::Precision}) {
        const auto pooled = covariance_at_epoch(satellite, target, priority);
        ASSERT_TRUE(pooled.ok()) << pooled.error().display();
        // The matrices must match exactly for each thread count, so the way work is shared out may
        // not change the order in which rounded terms are combined.
        for (std::size_t threads : {1u, 3u, 8u}) {
            const auto fixed = estimation::covariance_propagation::detail::propagate_covariance(
                satellite, leo(), covariance(6), target, priority, threads);
            ASSERT_TRUE(fixed.ok());
            EXPECT_EQ(fixed->matrix, pooled->matrix) << threads << " threads";
        }
    }
}

TEST(SatelliteCovarianceCopies, CopiesCarryTheCovarianceAndOrbitMovesLeaveIt) {
    Satellite satellite = Satellite{}.with_cartesian_state(leo());
    satellite.covariance = covariance(6);
    for (const Satellite& copy : {satellite.clone(), satellite.clone_without_caches(),
                                  satellite.clone_without_propagators(), satellite.clone_cartesian_only(),
                                  satellite.with_cartesian_state(leo())}) {
        ASSERT_TRUE(copy.covariance);
        EXPECT_EQ(*copy.covariance, *satellite.covariance);
    }
    Satellite target;
    // A 7x7 matrix differs in size from the source's 6x6 one, so a dimension of 7 after
    // assign_orbit_from proves that the target kept its own covariance.
    target.covariance = covariance(7);
    target.assign_orbit_from(satellite);
    EXPECT_EQ(target.covariance->dimension(), 7u);
}

}  // namespace test_satellite_at_epoch
}  // namespace
}  // namespace velunor::bodies::satellite
