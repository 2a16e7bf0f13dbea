// Plan correction against truth flights under two-body + J2: convergence from the closed-form
// seed, the iteration budget, a ratio that cannot be judged, unknown thrusters, the finite-burn
// stage's propellant, and satellites and arcs left as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "frames_fixtures.hpp"
#include "planning/targeting/corrector.hpp"

namespace {
namespace test_targeting_corrector {

using velunor::bodies::Satellite;
using velunor::bodies::Tank;
using velunor::bodies::TankConnection;
using velunor::bodies::Thruster;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::propagation::targeting::CorrectionStage;
using velunor::propagation::targeting::ManeuverPlanAssembler;
using velunor::propagation::targeting::ManeuverPlanCorrector;
using velunor::propagation::targeting::TargetingErrorKind;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSystem;

constexpr double kMu = 398600.4415;
constexpr double kSma = 7078.0;
const double kSpeed = std::sqrt(kMu / kSma);
// The mean motion is about 0.00106 rad/s, a period near 5,926 s, so the 3,000 s transfer below
// spans roughly half an orbit.
const double kN = std::sqrt(kMu / (kSma * kSma * kSma));
const double kC = std::cos(0.8), kS = std::sin(0.8);

// Counts seconds from the start of one fixed day without carrying into the next, so arguments must
// stay below 86,400. The cast drops any fraction of a nanosecond.
ModifiedJulianDate at(double seconds) {
    return ModifiedJulianDate{57750, static_cast<std::int64_t>(seconds * 1e9), TimeSystem::UTC};
}

Satellite two_body_j2(const CartesianVector& r, const CartesianVector& v) {
    Satellite satellite;
    CartesianState state;
    state.epoch = at(0.0);
    state.position = r;
    state.velocity = v;
    satellite.set_cartesian_state(state);
    auto& force = satellite.integrator.settings.force_model;
    force.third_bodies.clear();
    force.gravity_order = 2;
    force.use_adaptive_gravity = false;
    force.include_tides = false;
    force.include_drag = false;
    force.use_srp = false;
    force.ephemeris_source = velunor::bodies::EphemerisSource::Analytical;
    return satellite;
}

// The chief on a circular orbit inclined 0.8 rad; its RIC axes at t0 are x, (0, c, s), (0, -s, c).
Satellite chief() { return two_body_j2({{kSma, 0.0, 0.0}}, {{0.0, kSpeed * kC, kSpeed * kS}}); }
// The chaser at (0.4, -4, 0.3) km with static velocity (0.2, -0.3, 0.1) m/s in those axes.
Satellite chaser() {
    // Each offset is projected on the chief's axes: y takes -4c from in-track and -0.3s from
    // cross-track. The velocity is a plain inertial difference along those axes; one measured in
    // the rotating frame would differ by about 4 km × 0.00106 rad/s, or 4.2 m/s, radially. The
    // same numbers appear in transfer() as the RIC initial state, so change both together.
    return two_body_j2({{kSma + 0.4, -4.0 * kC - 0.3 * kS, -4.0 * kS + 0.3 * kC}},
                       {{0.0002, kSpeed * kC - 0.0003 * kC - 0.0001 * kS, kSpeed * kS - 0.0003 * kS + 0.0001 * kC}});
}

// Integration needs the Earth-orientation tables of the fixture (they cover the epoch).
class TargetingCorrector : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test integrates without the
    // tables.
    void SetUp() override { ASSERT_TRUE(velunor::testing::load_fixture_tables()); }
};

// The argument sets only the radial position tolerance, in km; the other two axes stay at 2 m.
ManeuverPlanAssembler transfer(double position_tolerance = 0.002) {
    ManeuverPlanAssembler a;
    a.initial_state.epoch = at(0.0);
    a.initial_state.reference_frame = velunor::core::ReferenceFrame::RIC;
    a.initial_state.position = {{0.4, -4.0, 0.3}};
    a.initial_state.velocity = CartesianVector{{0.0002, -0.0003, 0.0001}};
    a.target.center = {{0.0, -0.5, 0.0}};
    a.target.position_tolerance = {{position_tolerance, 0.002, 0.002}};
    // This is the static velocity of a point at rest in the rotating frame: 0.5 km behind the
    // chief, rotation at kN contributes 0.5 × kN, about 0.53 m/s, radially outward. The call must
    // come before the next line, because it fills the optional velocity whose tolerance is set
    // there.
    a.target = a.target.with_velocity(CartesianVector{{0.5 * kN, 0.0, 0.0}});
    a.target.velocity->tolerance = {{2e-6, 2e-6, 2e-6}};
    a.burn_epochs = {at(0.0), at(1500.0)};
    a.arrival_epoch = at(3000.0);
    a.mean_motion = kN;
    return a;
}

TEST_F(TargetingCorrector, TruthFlightsConvergeWithoutPropagatingTheChiefAgain) {
    const Satellite the_chief = chief();
    const Satellite the_chaser = chaser();
    auto corrector = ManeuverPlanCorrector::make(transfer(), the_chaser, the_chief);
    ASSERT_TRUE(corrector.ok()) << corrector.error().display();
    // Two burn epochs and the arrival make three chief states, all computed during construction.
    EXPECT_EQ(corrector->chief_arc().propagation_count(), 3u);
    auto plan = corrector->correct();
    ASSERT_TRUE(plan.ok()) << plan.error().display();
    const auto& correction = *plan->correction;
    EXPECT_LE(correction.residual_ratio, 1.0);
    // The closed-form seed ignores effects that the truth flight includes, so the first flight
    // must miss and at least one update has to follow.
    EXPECT_GE(correction.iterations, 2u) << display(correction);
    EXPECT_EQ(correction.iterations, correction.truth_propagations);
    EXPECT_EQ(correction.stage, CorrectionStage::Impulsive);
    // Without a thruster the burns are instantaneous velocity changes; no propellant is charged
    // and no feasibility report is attached.
    EXPECT_EQ(correction.fuel_consumed, 0.0);
    ASSERT_TRUE(correction.velocity_residual.has_value());
    EXPECT_FALSE(plan->feasibility.has_value());
    EXPECT_EQ(plan->burn_epochs, transfer().burn_epochs);
    // A second correction from the same corrector flies the same flights.
    auto again = corrector->correct();
    ASSERT_TRUE(again.ok());
    // Exact equality shows that the first run left nothing behind in the corrector that could
    // shift the second.
    EXPECT_EQ(again->delta_vs, plan->delta_vs);
    EXPECT_EQ(corrector->chief_arc().propagation_count(), 3u);
    EXPECT_FALSE(the_chief.last_integrated_state.has_value());
    EXPECT_FALSE(the_chaser.last_integrated_state.has_value());
    EXPECT_EQ(repr(*corrector), "ManeuverPlanCorrector(burn_count=2, chief_propagations=3)");
}

TEST_F(TargetingCorrector, TheBudgetEndsTheCorrection) {
    auto corrector = ManeuverPlanCorrector::make(transfer(), chaser(), chief());
    ASSERT_TRUE(corrector.ok()) << corrector.error().display();
    // The setter returns a corrector with the new limit, so the original can be used again below.
    // With no iterations allowed, no flight is ever judged and the reported ratio is still
    // infinite.
    auto none = corrector->with_maximum_iterations(0).correct();
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().display(),
              "the corrector was still converging at inf\u00d7 the target's tolerance when it reached its "
              "0-iteration limit; raise the limit");
    // One flight is too few for this transfer, which needs at least two in the convergence test
    // above.
    auto one = corrector->with_maximum_iterations(1).correct();
    ASSERT_FALSE(one.ok());
    EXPECT_EQ(one.error().kind(), TargetingErrorKind::IterationLimitReached);
}

TEST_F(TargetingCorrector, ANaNRatioIsNeverConverged) {
    // A NaN position tolerance: the position ratio is NaN, and a generous velocity tolerance must
    // not stand in for it.
    ManeuverPlanAssembler a = transfer(std::numeric_limits<double>::quiet_NaN());
    // At 1 km/s per axis the velocity ratio is close to zero. If the two ratios were combined by a
    // comparison that drops NaN, that small number would pass as convergence.
    a.target.velocity->tolerance = {{1.0, 1.0, 1.0}};
    auto corrector = ManeuverPlanCorrector::make(a, chaser(), chief());
    ASSERT_TRUE(corrector.ok()) << corrector.error().display();
    auto plan = corrector->correct();
    ASSERT_FALSE(plan.ok());
    // A NaN ratio can neither meet the tolerance nor improve on the one before it, so the run ends
    // as a stall on the second iteration and not at the iteration limit.
    EXPECT_EQ(plan.error().kind(), TargetingErrorKind::CorrectorStalled);
    EXPECT_EQ(plan.error().display().rfind(
                  "the corrector stalled after 2 iterations at NaN\u00d7 the target's tolerance, versus NaN\u00d7: ", 0),
              0u)
        << plan.error().display();
}

TEST_F(TargetingCorrector, FiniteBurnsUseTheRocketEquationsPropellant) {
    Satellite propelled = chaser();
    propelled.dry_mass = 400.0;
    propelled.tanks.push_back(Tank{"tank", 50.0});
    propelled.thrusters.push_back(Thruster{"main", {TankConnection{"tank", 1.0}}, 22.0, 230.0});
    // The wet mass is 400 + 50 = 450, the starting mass in the rocket equation below. It is set
    // after the tank is added so that the propellant is counted.
    propelled.mass = propelled.wet_mass();
    propelled.maneuver_limits = velunor::bodies::ManeuverLimits{0.1, 600.0, 0.0};
    auto corrector = ManeuverPlanCorrector::make(transfer(), propelled, chief());
    ASSERT_TRUE(corrector.ok()) << corrector.error().display();
    // An unknown name is refused when the thruster is chosen, before anything is flown.
    auto unknown = corrector->with_thruster("aux");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().display(), "the satellite carries no thruster named aux; name one it carries");
    auto finite = corrector->with_thruster("main");
    ASSERT_TRUE(finite.ok());
    auto plan = finite->correct();
    ASSERT_TRUE(plan.ok()) << plan.error().display();
    const auto& correction = *plan->correction;
    EXPECT_EQ(correction.stage, CorrectionStage::Finite);
    // The impulsive case flies once per iteration; the finite-burn stage needs additional flights.
    EXPECT_GT(correction.truth_propagations, correction.iterations);
    double total = 0.0;
    // Magnitudes are summed burn by burn, since propellant depends on the size of each burn and
    // opposite burns do not cancel.
    for (const auto& dv : plan->delta_vs) total += std::hypot(dv.inner[0], dv.inner[1], dv.inner[2]);
    // Mass ratios of successive burns multiply, so the summed delta-v gives the whole consumption
    // in one exponential. Standard gravity is in km/s² to match the delta-v: 230 × 0.00980665 is
    // about 2.2555 km/s, and a total of 1 m/s would use about 0.2 of the 450.
    EXPECT_NEAR(correction.fuel_consumed, 450.0 * (1.0 - std::exp(-total / (230.0 * 0.00980665))),
                1e-6 * correction.fuel_consumed);
    EXPECT_GT(correction.burn_duration_fraction, 0.0);
    ASSERT_TRUE(plan->feasibility.has_value());
    EXPECT_EQ(plan->feasibility->burn_durations.size(), 2u);
    // The propellant is accounted for in the plan only; the caller's tank keeps its full load.
    EXPECT_EQ(propelled.tanks[0].mass, 50.0);
}

TEST_F(TargetingCorrector, ConstructionFailures) {
    ManeuverPlanAssembler empty = transfer();
    // The rest of the transfer stays valid, so the empty schedule is the only possible cause of
    // the error.
    empty.burn_epochs.clear();
    auto no_burns = ManeuverPlanCorrector::make(empty, chaser(), chief());
    ASSERT_FALSE(no_burns.ok());
    EXPECT_EQ(no_burns.error().kind(), TargetingErrorKind::EmptyBurnSchedule);
    auto no_chief = ManeuverPlanCorrector::make(transfer(), chaser(), Satellite{});
    ASSERT_FALSE(no_chief.ok());
    EXPECT_EQ(no_chief.error().kind(), TargetingErrorKind::ChiefPropagationFailed);
    // The chief is valid here, so the failure belongs to the chaser. It already surfaces in make,
    // before correct is called, and under a different kind than a chief without an orbit.
    auto no_chaser = ManeuverPlanCorrector::make(transfer(), Satellite{}, chief());
    ASSERT_FALSE(no_chaser.ok());
    EXPECT_EQ(no_chaser.error().kind(), TargetingErrorKind::TrialPropagationFailed);
}

}  // namespace test_targeting_corrector
}  // namespace
