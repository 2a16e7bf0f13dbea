// The intercept scenario builder: a full-force chase of a target in low orbit, whose interceptor
// arc must pass through the target's own arc at the intercept epoch, and the report that records
// it. Integration runs inside the Sun/Moon and Earth-orientation fixture tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "elements/sun_moon.hpp"
#include "events/launch/interceptor_satellite.hpp"
#include "events/launch/scenario/intercept_scenario.hpp"
#include "events/launch/scenario_propulsion.hpp"

namespace velunor::events::launch {
namespace {
namespace test_events_intercept_scenario {

using bodies::Satellite;
using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

const ModifiedJulianDate kEpoch{57750, 0, TimeSystem::UTC};
constexpr double kMu = 398600.4418;

::testing::AssertionResult load_tables() {
    ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_TEST_DATA_DIR "sun_moon", 1);
    const auto priority = frames::PerformancePriority::Precision;
    if (bodies::Sun::get_position_at_epoch(kEpoch, priority) && bodies::Moon::get_position_at_epoch(kEpoch, priority)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "Sun or Moon table not loaded";
}

// A circular orbit inclined 0.9 rad, at `radius`, `phase` rad past the ascending node.
CartesianState circular(double radius, double phase) {
    const double v = std::sqrt(kMu / radius);
    const double ci = std::cos(0.9);
    const double si = std::sin(0.9);
    CartesianState state;
    state.epoch = kEpoch;
    state.position = {{radius * std::cos(phase), radius * std::sin(phase) * ci, radius * std::sin(phase) * si}};
    state.velocity = CartesianVector{{-v * std::sin(phase), v * std::cos(phase) * ci, v * std::cos(phase) * si}};
    return state;
}

Satellite target_body() {
    Satellite target = new_interceptor_satellite(circular(6778.0, 0.0));
    target.id = "target";
    return target;
}

InterceptSeed chase_seed() {
    InterceptSeed seed;
    seed.departure_state = circular(6760.0, -0.02);
    seed.launch_epoch = kEpoch;
    seed.intercept_epoch = kEpoch + TimeSpan{0, 1'800'000'000'000};
    seed.injection_epoch = kEpoch;
    seed.departure_delta_v = 0.05;
    seed.kind = LaunchScenarioKind::CoOrbital;
    return seed;
}

class InterceptScenario : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(load_tables()); }
};

TEST_F(InterceptScenario, ImpulsiveHitPassesThroughTheTargetAndIsReported) {
    const Satellite target = target_body();
    ScenarioConfig config;
    config.burn_mode = BurnExecutionMode::Impulsive;
    const InterceptSeed seed = chase_seed();
    auto built = build_intercept_scenario(seed, target, config);
    ASSERT_TRUE(built.ok()) << built.error().display();
    LaunchScenario& scenario = *built;

    // Both arcs read at the intercept epoch from their caches.
    ASSERT_TRUE(scenario.interceptor.ephemeris && scenario.target.ephemeris);
    auto hit = scenario.interceptor.ephemeris->get_state_at_epoch(seed.intercept_epoch);
    auto aim = scenario.target.ephemeris->get_state_at_epoch(seed.intercept_epoch);
    ASSERT_TRUE(hit && aim);
    EXPECT_LT(elements::distance(hit->position, aim->position), 0.01);
    // The interceptor's arc starts at the departure, the target's at the launch; both run to the tail end.
    const ModifiedJulianDate tail_end = seed.intercept_epoch + config.post_intercept_tail;
    EXPECT_EQ(scenario.interceptor.ephemeris->states.front().epoch, seed.departure_state.epoch);
    EXPECT_EQ(scenario.interceptor.ephemeris->states.back().epoch, tail_end);
    EXPECT_EQ(scenario.target.ephemeris->states.front().epoch, seed.launch_epoch);
    EXPECT_EQ(scenario.target.ephemeris->states.back().epoch, tail_end);
    EXPECT_FALSE(target.ephemeris);  // the caller's target is only read
    EXPECT_TRUE(scenario.interceptor.thrusters.empty());

    const LaunchScenarioReport& report = scenario.report;
    EXPECT_EQ(report.kind, LaunchScenarioKind::CoOrbital);
    EXPECT_EQ(report.launch_epoch, seed.launch_epoch);
    EXPECT_EQ(report.injection_epoch, seed.injection_epoch);
    EXPECT_EQ(report.intercept_epoch, seed.intercept_epoch);
    EXPECT_EQ(report.tail_end_epoch, tail_end);
    EXPECT_EQ(report.departure_delta_v, 0.05);
    ASSERT_TRUE(hit->velocity && aim->velocity);
    ASSERT_TRUE(report.closing_speed);
    EXPECT_NEAR(*report.closing_speed, elements::magnitude(*hit->velocity - *aim->velocity), 1e-6);
    EXPECT_TRUE(report.transfer_burn_epochs.empty());
    EXPECT_FALSE(report.settle_epoch || report.staged);
    EXPECT_EQ(report.departure_burn_duration, 0.0);
    EXPECT_EQ(report.propellant_consumed, 0.0);
    EXPECT_EQ(report.endgame, InterceptEndgame::KineticHit);
}

// The finite-burn solvers: a kinetic hit whose flown burn passes the arc through the target, and a
// rendezvous whose arrival burn, ending at the intercept epoch, leaves the interceptor on the
// target with its velocity. Propellant follows the scenario thruster's mass flow.
TEST_F(InterceptScenario, FiniteBurnsAreSolvedOntoTheTarget) {
    const Satellite target = target_body();
    const InterceptSeed seed = chase_seed();
    const ModifiedJulianDate tail_end = seed.intercept_epoch + ScenarioConfig{}.post_intercept_tail;
    const double mass_flow = kScenarioThrustN / (kScenarioIspS * 9.80665);  // kg/s
    for (const InterceptEndgame endgame : {InterceptEndgame::KineticHit, InterceptEndgame::Rendezvous}) {
        SCOPED_TRACE(static_cast<int>(endgame));
        ScenarioConfig config;
        config.endgame = endgame;
        auto built = build_intercept_scenario(seed, target, config);
        ASSERT_TRUE(built.ok()) << built.error().display();
        const LaunchScenario& scenario = *built;
        const LaunchScenarioReport& report = scenario.report;
        ASSERT_TRUE(scenario.interceptor.ephemeris && scenario.target.ephemeris);
        const auto& arc = scenario.interceptor.ephemeris->states;
        EXPECT_EQ(arc.front().epoch, seed.departure_state.epoch);  // the finite burn starts at departure
        EXPECT_FALSE(arc.back().epoch < tail_end);  // the coast covers the tail on the integrator's grid
        auto hit = scenario.interceptor.ephemeris->get_state_at_epoch(seed.intercept_epoch);
        auto aim = scenario.target.ephemeris->get_state_at_epoch(seed.intercept_epoch);
        ASSERT_TRUE(hit && aim && hit->velocity && aim->velocity);
        EXPECT_LT(elements::distance(hit->position, aim->position), 1e-3);
        EXPECT_GT(report.departure_burn_duration, 0.0);
        ASSERT_EQ(scenario.interceptor.tanks.size(), 1u);
        EXPECT_EQ(scenario.interceptor.tanks.front().id, kScenarioTankId);
        ASSERT_TRUE(report.closing_speed);
        if (endgame == InterceptEndgame::KineticHit) {
            EXPECT_NEAR(report.propellant_consumed, mass_flow * report.departure_burn_duration,
                        1e-6 * report.propellant_consumed);
            EXPECT_NEAR(*report.closing_speed, elements::magnitude(*hit->velocity - *aim->velocity), 1e-6);
        } else {
            // The arrival burn's fuel comes on top of the departure's; the velocities match after it.
            EXPECT_GT(report.propellant_consumed, mass_flow * report.departure_burn_duration * (1.0 + 1e-6));
            EXPECT_LT(*report.closing_speed, 1e-6);
            EXPECT_LT(elements::magnitude(*hit->velocity - *aim->velocity), 1e-6);
        }
        EXPECT_EQ(report.endgame, endgame);
    }
}

// A chase to near the antipode with a large change of plane: the injection state of a launch from
// 28.5 N lifting off at 2026-05-30 23:26 UTC and the ISS's TEME state at injection (from the
// 2026-05-30 CelesTrak set), 3831 s before the intercept, replayed at this suite's epoch. The
// intercept point lies 177.7 degrees from the injection point and the injection velocity crosses
// the transfer plane at 3.8 km/s, so during the 5 s burn the interceptor drifts kilometres off
// that plane. The finite seed then arrives off along track, at almost exactly half a revolution,
// where the arrival hardly moves with the out-of-plane velocity; the flown burn must still be
// solved onto the target.
TEST_F(InterceptScenario, FiniteBurnsAreSolvedOntoANearlyAntipodalTarget) {
    Satellite target = new_interceptor_satellite(CartesianState{
        kEpoch, {{1187.366115, 4712.241375, 4738.408082}}, CartesianVector{{-7.099603816, -0.967113888, 2.727507032}},
        std::nullopt, core::ReferenceFrame::TEME});
    target.id = "target";
    InterceptSeed seed = chase_seed();
    seed.departure_state = CartesianState{kEpoch, {{-5373.780245, 1136.804025, 3767.560593}},
                                          CartesianVector{{0.531302016, -6.050706821, 4.721233897}}, std::nullopt,
                                          core::ReferenceFrame::TEME};
    seed.intercept_epoch = kEpoch + TimeSpan::from_seconds(3830.944);
    seed.departure_delta_v = 4.035;

    for (const BurnExecutionMode mode : {BurnExecutionMode::Impulsive, BurnExecutionMode::Finite}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ScenarioConfig config;
        config.burn_mode = mode;
        config.post_intercept_tail = TimeSpan{0, 60'000'000'000};  // the arc dives into the Earth after
        auto built = build_intercept_scenario(seed, target, config);
        ASSERT_TRUE(built.ok()) << built.error().display();
        ASSERT_TRUE(built->interceptor.ephemeris && built->target.ephemeris);
        auto hit = built->interceptor.ephemeris->get_state_at_epoch(seed.intercept_epoch);
        auto aim = built->target.ephemeris->get_state_at_epoch(seed.intercept_epoch);
        ASSERT_TRUE(hit && aim);
        EXPECT_LT(elements::distance(hit->position, aim->position), 1e-3);
        EXPECT_EQ(built->report.departure_burn_duration > 5.0, mode == BurnExecutionMode::Finite);
    }
}

TEST_F(InterceptScenario, BuildFailuresAndTheirTexts) {
    const Satellite target = target_body();
    InterceptSeed no_velocity = chase_seed();
    no_velocity.departure_state.velocity.reset();
    auto failed = build_intercept_scenario(no_velocity, target, ScenarioConfig{});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().display(), "truth-arc propagation failed: departure state has no velocity");

    // An intercept before the departure has no Lambert transfer on either branch.
    InterceptSeed backwards = chase_seed();
    backwards.intercept_epoch = kEpoch - TimeSpan{0, 600'000'000'000};
    backwards.launch_epoch = backwards.intercept_epoch;
    failed = build_intercept_scenario(backwards, target, ScenarioConfig{});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().display(), "could not recover a Lambert departure-velocity seed for the intercept");
}

}  // namespace test_events_intercept_scenario
}  // namespace
}  // namespace velunor::events::launch
