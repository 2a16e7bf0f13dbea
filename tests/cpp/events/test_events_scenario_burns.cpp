// Scenario burns: the scenario propulsion a satellite receives, the placement of finite burns
// against the commanded epoch, the rocket-equation duration and propellant of the 5e7 N / 450 s
// thruster, and the interceptor template. Integration runs inside the Earth-orientation fixture
// tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "events/launch/interceptor_satellite.hpp"
#include "events/launch/scenario_propulsion.hpp"
#include "elements/sun_moon.hpp"

namespace velunor::events::launch {
namespace {
namespace test_events_scenario_burns {

using bodies::Satellite;
using bodies::Tank;
using bodies::TankConnection;
using bodies::Thruster;
using elements::CartesianState;
using elements::CartesianVector;
using propagation::Maneuver;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

// Every state and burn here is set at or counted from this date. load_tables probes the Sun and
// Moon at it, so moving it outside the span of the fixture tables makes the ScenarioBurns tests
// fail in SetUp.
const ModifiedJulianDate kEpoch{57750, 0, TimeSystem::UTC};

// The interceptor flies the default force model, which needs the Sun and Moon tables;
// tests/data/sun_moon holds them with the leap-second and finals.1980 excerpts that cover their
// span. Every table stays loaded for the process.
::testing::AssertionResult load_tables() {
    ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_TEST_DATA_DIR "sun_moon", 1);
    const auto priority = frames::PerformancePriority::Precision;  // the tables, not the series
    // Asking for both positions at kEpoch proves that the tables can be read and that they cover
    // the epoch the tests use. A missing table then shows up as one clear message and not as an
    // obscure integration error later.
    if (bodies::Sun::get_position_at_epoch(kEpoch, priority) && bodies::Moon::get_position_at_epoch(kEpoch, priority)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "Sun or Moon table not loaded";
}

// A nearly circular low orbit: the speed is sqrt(5.0² + 5.8²) ≈ 7.66 km/s, and a circular orbit at
// 6778 km needs about 7.67 km/s. The velocity is perpendicular to the position, so the path stays
// clear of the ground for the minute or so that the burns take.
CartesianState leo_state() {
    CartesianState state;
    state.epoch = kEpoch;
    state.position = {{6778.0, 0.0, 0.0}};
    state.velocity = CartesianVector{{0.0, 5.0, 5.8}};
    return state;
}

// Nanoseconds from a to b.
std::int64_t nanoseconds_between(const ModifiedJulianDate& a, const ModifiedJulianDate& b) {
    // Integer arithmetic keeps the result exact to the nanosecond. The time systems are not
    // compared, so both epochs must share one. From 86,399 s of one day to 1 s of the next gives
    // 86,400 − 86,398 = 2 s, in nanoseconds.
    return (b.days - a.days) * time::kNanosPerDay + (b.nanoseconds - a.nanoseconds);
}

class ScenarioBurns : public ::testing::Test {
protected:
    // A fatal assertion in SetUp makes GoogleTest skip the test body, so no burn is integrated
    // without its tables.
    void SetUp() override {
        ASSERT_TRUE(load_tables());
    }
};

// The given mass becomes the dry mass, with a floor of 1 kg, and the new tank holds 99 times that.
// So 500 kg gives 49,500 kg of propellant and a mass of 50,000 kg. The 7 kg in the satellite's own
// tank stays where it is and is not counted in that mass.
TEST(ScenarioPropulsion, DryMassIsTheMassRaisedToOneKilogram) {
    struct Case {
        double mass;
        double dry;
        double tank;
        double wet;
    };
    for (const Case& c : {Case{0.0, 1.0, 99.0, 100.0}, Case{500.0, 500.0, 49500.0, 50000.0}}) {
        Satellite s;
        s.mass = c.mass;
        s.tanks = {Tank{"own", 7.0}};
        configure_scenario_propulsion(s);
        EXPECT_EQ(s.dry_mass, c.dry);
        EXPECT_EQ(s.mass, c.wet);
        ASSERT_EQ(s.tanks.size(), 2u);
        EXPECT_EQ(s.tanks[0], (Tank{"own", 7.0}));
        EXPECT_EQ(s.tanks[1], (Tank{"scenario-propellant", c.tank}));
        ASSERT_EQ(s.thrusters.size(), 1u);
        EXPECT_EQ(s.thrusters[0], (Thruster{"scenario-main", {TankConnection{"scenario-propellant", 1.0}}, 5.0e7, 450.0}));

        // A second call must change nothing. By now the mass is the wet one, so configuring again
        // from it would take 50,000 kg as dry and add a third tank.
        const Satellite once = s;
        configure_scenario_propulsion(s);
        EXPECT_EQ(s.tanks, once.tanks);
        EXPECT_EQ(s.thrusters, once.thrusters);
        EXPECT_EQ(s.mass, once.mass);
        EXPECT_EQ(s.dry_mass, once.dry_mass);
    }
}

// A thruster that already bears the scenario id stops the whole configuration, even though its
// tank connection, thrust and specific impulse differ from the scenario's. No tank is added, and
// the masses keep their default values.
TEST(ScenarioPropulsion, AnOwnScenarioThrusterIsLeftAlone) {
    Satellite s;
    s.thrusters = {Thruster{"scenario-main", {TankConnection{"mine", 1.0}}, 10.0, 200.0}};
    configure_scenario_propulsion(s);
    EXPECT_TRUE(s.tanks.empty());
    EXPECT_EQ(s.thrusters.size(), 1u);
    EXPECT_EQ(s.mass, 1000.0);
    EXPECT_EQ(s.dry_mass, 0.0);
}

// An impulsive burn changes the velocity at a single instant, so it yields one burn state at the
// commanded epoch even with the flag for ending at the epoch set. It attaches no propulsion and
// uses no fuel.
TEST_F(ScenarioBurns, ImpulsiveBurnAttachesNothing) {
    Satellite s = new_interceptor_satellite(leo_state());
    const Maneuver burn{kEpoch + TimeSpan::from_seconds(30.0), {{0.0, 2.0, 0.0}}, core::ReferenceFrame::TEME, 0.01};
    auto result = execute_scenario_burn(burn, s, BurnExecutionMode::Impulsive, std::nullopt, true);
    ASSERT_TRUE(result.ok()) << result.error().display();
    EXPECT_TRUE(s.tanks.empty());
    EXPECT_TRUE(s.thrusters.empty());
    EXPECT_EQ(s.mass, 1000.0);
    EXPECT_EQ(s.dry_mass, 0.0);
    EXPECT_EQ(result->fuel_consumed, 0.0);
    EXPECT_EQ(result->duration, 0.0);
    ASSERT_EQ(result->burn_states.size(), 1u);
    EXPECT_EQ(result->state.epoch, burn.epoch);
}

// A finite burn lasts the rocket equation's propellant over the mass flow rate and is placed so
// that it starts, or ends, at the commanded epoch.
TEST_F(ScenarioBurns, FiniteBurnStartsOrEndsAtTheEpoch) {
    const double delta_v = 0.5;  // km/s
    const double wet = 100000.0;  // 1000 kg dry + 99 × 1000 kg
    // The standard gravity is in km/s² here because delta_v is in km/s, and in m/s² in the next
    // line because thrust is in newtons. The exhaust speed is about 4.413 km/s, so the burn uses
    // about 10,712 kg; at about 11,330 kg/s it lasts about 0.945 s.
    const double propellant = wet - wet * std::exp(-delta_v / (450.0 * 0.00980665));
    const double duration = propellant / (5.0e7 / (450.0 * 9.80665));
    for (const bool ends_at_epoch : {false, true}) {
        // The burn draws down the satellite's tank, so each placement starts with a fresh
        // satellite and the full 99,000 kg.
        Satellite s = new_interceptor_satellite(leo_state());
        // The direction has length 3 while the burn is 0.5 km/s. The fuel expected below comes
        // from delta_v alone, so the length of the direction must not scale the burn.
        const Maneuver burn{kEpoch + TimeSpan::from_seconds(60.0), {{0.0, 3.0, 0.0}}, core::ReferenceFrame::TEME,
                            delta_v};
        auto result = execute_scenario_burn(burn, s, BurnExecutionMode::Finite, std::nullopt, ends_at_epoch);
        ASSERT_TRUE(result.ok()) << result.error().display();
        EXPECT_NEAR(result->fuel_consumed, propellant, 1e-9 * propellant);
        EXPECT_NEAR(result->duration, duration, 1e-9);
        ASSERT_GE(result->burn_states.size(), 2u);
        const ModifiedJulianDate& start = result->burn_states.front().epoch;
        const ModifiedJulianDate& end = result->state.epoch;
        const ModifiedJulianDate& at_epoch = ends_at_epoch ? end : start;
        // One nanosecond of slack allows for rounding the burn's duration to whole nanoseconds
        // when it is placed.
        EXPECT_LE(std::abs(nanoseconds_between(burn.epoch, at_epoch)), 1) << ends_at_epoch;
        EXPECT_NEAR(static_cast<double>(nanoseconds_between(start, end)) * 1e-9, duration, 2e-9);
        // The interceptor starts without tanks, so the last one is the scenario tank. About 88,288
        // kg should be left in it, which shows that the burn updates the satellite passed in and
        // not only the result.
        EXPECT_NEAR(s.tanks.back().mass, 99000.0 - propellant, 1e-6);
        EXPECT_NEAR(s.wet_mass(), wet - propellant, 1e-6);
    }
}

TEST_F(ScenarioBurns, DispersedFiniteBurnIsPlacedAtTheDispersedEpoch) {
    Satellite s = new_interceptor_satellite(leo_state());
    const Maneuver burn{kEpoch + TimeSpan::from_seconds(60.0), {{0.0, 3.0, 0.0}}, core::ReferenceFrame::TEME, 0.2};
    const BurnDispersion dispersion{0.0, 0.0, 5.0, 11};
    // The expected epoch comes from dispersing the same burn with the id that
    // new_interceptor_satellite gives. This works only while equal inputs give an equal
    // dispersion, and a different id here could give another epoch.
    const Maneuver dispersed = disperse_burn(burn, "interceptor", dispersion);
    // Without a real shift, the last check could not tell a burn placed at the dispersed epoch
    // from one placed at the commanded epoch.
    ASSERT_NE(dispersed.epoch, burn.epoch);
    auto result = execute_scenario_burn(burn, s, BurnExecutionMode::Finite, dispersion, false);
    ASSERT_TRUE(result.ok()) << result.error().display();
    EXPECT_LE(std::abs(nanoseconds_between(dispersed.epoch, result->burn_states.front().epoch)), 1);
}

TEST_F(ScenarioBurns, FailedFiniteBurnKeepsThePropulsionAndReturnsTheExecutionError) {
    Satellite s = new_interceptor_satellite(leo_state());
    // A magnitude of zero is what makes this burn invalid.
    const Maneuver burn{kEpoch, {{0.0, 1.0, 0.0}}, core::ReferenceFrame::TEME, 0.0};
    auto result = execute_scenario_burn(burn, s, BurnExecutionMode::Finite, std::nullopt, false);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().display(), "Maneuver is invalid because magnitude must be positive");
    // The propulsion is attached before the burn is refused and is not rolled back. A caller that
    // gets the error still holds a satellite with the scenario thruster and a dry mass of 1000 kg.
    EXPECT_EQ(s.thrusters.size(), 1u);
    EXPECT_EQ(s.dry_mass, 1000.0);
}

TEST(InterceptorSatellite, FliesTheStateAloneWithoutDragOrRadiationPressure) {
    // Left at its defaults, this satellite serves only as the reference for the integrator
    // settings compared at the end.
    Satellite source;
    const Satellite s = new_interceptor_satellite(leo_state());
    EXPECT_EQ(s.id, "interceptor");
    EXPECT_EQ(s.mass, 1000.0);
    EXPECT_EQ(s.dry_mass, 0.0);
    ASSERT_TRUE(s.cartesian_state.has_value());
    EXPECT_EQ(*s.cartesian_state, leo_state());
    EXPECT_FALSE(s.tle.has_value());
    EXPECT_FALSE(s.sgp4_propagator.has_value());
    EXPECT_FALSE(s.ppt3_propagator.has_value());
    EXPECT_EQ(s.ephemeris, nullptr);
    EXPECT_EQ(s.drag_area, 0.0);
    EXPECT_EQ(s.drag_coefficient, 0.0);
    EXPECT_EQ(s.srp_area, 0.0);
    EXPECT_EQ(s.srp_coefficient, 0.0);
    EXPECT_TRUE(s.tanks.empty());
    EXPECT_TRUE(s.thrusters.empty());
    EXPECT_EQ(s.integrator.settings, source.integrator.settings);
}

}  // namespace test_events_scenario_burns
}  // namespace
}  // namespace velunor::events::launch
