// Maneuver execution, trial flights and separations of a satellite. Integration uses two-body
// settings (degree 0 of EGM96 alone) within the Earth-orientation fixture tables, so the finite-burn
// checks compare the integrated velocity change with the rocket equation's delta-v.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "events/satellite/maneuvers.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/tle/tle.hpp"
#include "frames_fixtures.hpp"

namespace velunor::bodies {
namespace {
namespace test_bodies_satellite_maneuvers {

using core::ReferenceFrame;
using elements::CartesianState;
using elements::CartesianVector;
using propagation::Maneuver;
using propagation::targeting::TrialBurn;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;
using Vec3 = std::array<double, 3>;

// Burn times below are offsets in seconds from this epoch, which is also the epoch of leo_state(),
// so offset 0 falls on the start state itself.
const ModifiedJulianDate kEpoch{57750, 0, TimeSystem::UTC};  // inside the fixture tables

ModifiedJulianDate plus_seconds(ModifiedJulianDate epoch, double seconds) {
    return epoch + TimeSpan::from_seconds(seconds);
}

// Position in km and velocity in km/s. The velocity is perpendicular to the position, with a speed
// of √(5² + 5.8²) ≈ 7.658 km/s. The in-track check relies on that right angle, so changing either
// vector means deriving its expected direction again. The frame is left at the default of
// CartesianState.
CartesianState leo_state() {
    CartesianState state;
    state.epoch = kEpoch;
    state.position = {{6778.0, 0.0, 0.0}};
    state.velocity = CartesianVector{{0.0, 5.0, 5.8}};
    return state;
}

// Gives the satellite an orbit, an id and a two-body force model, but no dry mass, tanks or
// thrusters, so tests that need them set them afterwards. The id matters: the separation tests
// compare it with the child's, and the dispersion test uses it as the key.
Satellite two_body() {
    Satellite s = Satellite{}.with_cartesian_state(leo_state());
    s.id = "SAT-1";
    // A reference into the satellite's own settings, so the edits below reach the satellite that
    // is returned.
    auto& model = s.integrator.settings.force_model;
    model.gravity_order = 0;
    model.use_adaptive_gravity = false;
    model.third_bodies.clear();
    model.use_srp = false;
    model.include_tides = false;
    model.include_drag = false;
    return s;
}

// The worked example: 1 N, isp 300 s, dry mass 100 kg, one 10 kg tank drawn with fraction 1.
Satellite propelled() {
    Satellite s = two_body();
    s.dry_mass = 100.0;
    s.tanks = {Tank{"tank", 10.0}};
    s.thrusters = {Thruster{"main", {TankConnection{"tank", 1.0}}, 1.0, 300.0}};
    // mass is stored separately from dry_mass and tanks and does not follow them, so it is
    // refreshed once both are set: 100 + 10 = 110 kg. Tests that replace the tanks repeat this
    // step.
    s.mass = s.wet_mass();
    return s;
}

// The direction need not have unit length, because the size of the burn comes from the magnitude
// alone, in km/s. The impulsive test passes (0, 2, 0) with 0.01 and expects a change of 0.01, not
// 0.02.
Maneuver maneuver(double seconds, Vec3 direction, double magnitude, ReferenceFrame frame = ReferenceFrame::TEME) {
    return Maneuver{plus_seconds(kEpoch, seconds), {direction}, frame, magnitude};
}

// Dereferences the velocity without a check, so the state must carry one.
Vec3 velocity(const CartesianState& state) { return state.velocity->inner; }

double norm(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// What a failure must leave untouched.
struct Snapshot {
    std::optional<CartesianState> orbit;
    std::vector<Tank> tanks;
    double mass;
    double dry_mass;
    // Copies the values, so a snapshot stays as it was when the satellite changes later. The
    // defaulted comparison is exact, down to the last bit of each mass; a NaN in a field would
    // make even two equal snapshots differ. Other members, such as id, tle and
    // last_integrated_state, are not covered.
    explicit Snapshot(const Satellite& s)
        : orbit(s.cartesian_state), tanks(s.tanks), mass(s.mass), dry_mass(s.dry_mass) {}
    bool operator==(const Snapshot&) const = default;
};

class SatelliteManeuvers : public ::testing::Test {
protected:
    // A fatal assertion in SetUp keeps the test body from running, so a failed table load shows up
    // here and not as a string of propagation errors.
    void SetUp() override { ASSERT_TRUE(velunor::testing::load_fixture_tables()); }
};

// ---- impulsive ---------------------------------------------------------------------------------

TEST_F(SatelliteManeuvers, ImpulsiveAddsTheDeltaVAtTheEpoch) {
    Satellite s = propelled();
    // The copy is taken before the burn and propagated on its own, so the query for the expected
    // state cannot disturb s. The exact comparisons below hold only while execute_maneuver reaches
    // the epoch by the same integration as get_state_at_epoch.
    Satellite reference = s;
    const auto before = reference.get_state_at_epoch(plus_seconds(kEpoch, 600.0), ReferenceFrame::TEME);
    ASSERT_TRUE(before);
    // Without a thruster name the burn is impulsive: the velocity jumps at the epoch, with no fuel
    // drawn and no duration, even though this satellite has a thruster. The last argument, when
    // true, leaves burn_states empty.
    const auto result = execute_maneuver(s, maneuver(600.0, {0.0, 2.0, 0.0}, 0.01), std::nullopt, false);
    ASSERT_TRUE(result) << result.error().display();
    const Vec3 v = velocity(*before);
    EXPECT_EQ(velocity(result->state), (Vec3{v[0], v[1] + 0.01, v[2]}));
    EXPECT_EQ(result->state.position, before->position);
    EXPECT_EQ(result->state.epoch, before->epoch);
    EXPECT_FALSE(result->state.acceleration);
    EXPECT_EQ(result->fuel_consumed, 0.0);
    EXPECT_EQ(result->duration, 0.0);
    ASSERT_EQ(result->burn_states.size(), 1u);
    EXPECT_EQ(result->burn_states[0], result->state);
    EXPECT_EQ(s.cartesian_state, result->state);
    EXPECT_EQ(s.tanks[0].mass, 10.0);
    EXPECT_EQ(s.mass, 110.0);
    // The last integrated state belongs to the orbit before the burn, so it must not outlive the
    // change of orbit.
    EXPECT_FALSE(s.last_integrated_state);

    // The same burn with recording switched off: only the list of burn states may differ, and the
    // final state must match bit for bit.
    Satellite quiet = propelled();
    const auto skipped = execute_maneuver(quiet, maneuver(600.0, {0.0, 2.0, 0.0}, 0.01), std::nullopt, true);
    ASSERT_TRUE(skipped);
    EXPECT_TRUE(skipped->burn_states.empty());
    EXPECT_EQ(skipped->state, result->state);
}

TEST_F(SatelliteManeuvers, ImpulsiveRicInTrackIsAlongCrossTrackTimesRadial) {
    Satellite s = two_body();
    const auto result = execute_maneuver(s, maneuver(0.0, {0.0, 1.0, 0.0}, 0.002, ReferenceFrame::RIC), std::nullopt,
                                         false);
    ASSERT_TRUE(result) << result.error().display();
    // At the start state r = (6778, 0, 0) and v = (0, 5, 5.8): R̂ = x̂, Ĉ = (0, −5.8, 5)/|·|, Î = Ĉ × R̂.
    const double h = std::sqrt(5.8 * 5.8 + 5.0 * 5.0);
    // With r perpendicular to v, the in-track direction equals v/|v|, here about (0, 0.653,
    // 0.757). The burn of 0.002 km/s therefore raises the speed from about 7.6577 to 7.6597 km/s
    // without turning the velocity.
    const Vec3 in_track{0.0, 5.0 / h, 5.8 / h};
    const Vec3 v = velocity(result->state);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], velocity(leo_state())[i] + 0.002 * in_track[i], 1e-15);
}

TEST_F(SatelliteManeuvers, AManeuverReplacesTheOrbit) {
    // The ISS set of the CelesTrak stations file of 2026-05-30 (tests/data/tle).
    Satellite s = Satellite::from_tle(*elements::TLE::from_lines(
        "1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998",
        "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014", std::nullopt));
    // Establishes that the propagator exists before the burn; otherwise the check that it is gone
    // afterwards would prove nothing.
    ASSERT_TRUE(s.sgp4_propagator);
    // This ephemeris has nothing to do with the orbit of the element set. It is attached so that
    // the satellite carries a third description of its motion, which the burn must remove along
    // with the other two, leaving the Cartesian state as the only orbit.
    s.ephemeris = std::make_shared<const elements::Ephemeris>(
        elements::Ephemeris::create("x", std::nullopt, leo_state()));
    const auto result =
        execute_maneuver(s, Maneuver{s.tle->keplerian_state.epoch, {{1.0, 0.0, 0.0}}, ReferenceFrame::TEME, 0.001},
                         std::nullopt, true);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_FALSE(s.tle);
    EXPECT_FALSE(s.sgp4_propagator);
    EXPECT_FALSE(s.ephemeris);
    EXPECT_EQ(s.cartesian_state, result->state);
}

TEST_F(SatelliteManeuvers, RefusalsChangeNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Maneuver maneuver;
        std::optional<std::string> thruster;
        std::string message;
    };
    // NaN is reported as not positive, since it fails any ordered comparison, while infinity is
    // positive and is caught by the finiteness check. Some cases name a thruster to show that
    // impulsive and finite burns share the magnitude and direction checks. The last case has a
    // valid maneuver, so only the thruster lookup can refuse it.
    const Case cases[] = {
        {maneuver(0.0, {1.0, 0.0, 0.0}, 0.0), std::nullopt, "Maneuver is invalid because magnitude must be positive"},
        {maneuver(0.0, {1.0, 0.0, 0.0}, -1.0), "main", "Maneuver is invalid because magnitude must be positive"},
        {maneuver(0.0, {1.0, 0.0, 0.0}, nan), std::nullopt, "Maneuver is invalid because magnitude must be positive"},
        {maneuver(0.0, {1.0, 0.0, 0.0}, inf), std::nullopt, "Maneuver is invalid because magnitude must be finite"},
        {maneuver(0.0, {0.0, 0.0, 0.0}, 0.001), std::nullopt,
         "Maneuver is invalid because direction must be a non-zero, finite vector"},
        {maneuver(0.0, {nan, 0.0, 1.0}, 0.001), "main",
         "Maneuver is invalid because direction must be a non-zero, finite vector"},
        {maneuver(0.0, {1.0, 0.0, 0.0}, 0.001), "aux", "Thruster aux was not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case gets a fresh satellite, so a change left by one refusal cannot hide or cause a
        // failure in the next.
        Satellite s = propelled();
        const Snapshot before(s);
        const auto result = execute_maneuver(s, c.maneuver, c.thruster, false);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), c.message);
        EXPECT_EQ(Snapshot(s), before);
    }
}

// ---- finite burns ------------------------------------------------------------------------------

TEST_F(SatelliteManeuvers, WorkedExampleFiniteBurn) {
    Satellite s = propelled();
    const auto result = execute_maneuver(s, maneuver(600.0, {0.0, 1.0, 0.0}, 0.001), "main", false);
    ASSERT_TRUE(result) << result.error().display();
    // The rocket equation at m0 = 110 kg: ṁ = 1 / (300 · 9.80665), P = m0 (1 − exp(−Δv / (isp · g0))).
    const double flow = 1.0 / (300.0 * 9.80665);
    // g0 is in km/s² here because delta-v is in km/s, but in m/s² in the flow rate, where thrust
    // is in newtons. The exponent is only 0.001 / 2.941995 ≈ 3.4e-4, and expm1 keeps the digits
    // that 1 − exp would lose to cancellation, which the 1e-9 relative checks below need.
    const double propellant = 110.0 * -std::expm1(-0.001 / (300.0 * 0.00980665));
    const double duration = propellant / flow;
    // These three checks pin the test's own formulas to absolute numbers, so a slip in units
    // cannot pass by appearing on both sides of the comparisons that follow.
    EXPECT_NEAR(flow, 3.3991e-4, 1e-8);
    EXPECT_NEAR(propellant, 0.037383, 1e-6);
    EXPECT_NEAR(duration, 109.981, 1e-3);
    EXPECT_NEAR(result->fuel_consumed, propellant, 1e-9 * propellant);
    EXPECT_NEAR(result->duration, duration, 1e-9 * duration);
    EXPECT_NEAR(s.tanks[0].mass, 10.0 - propellant, 1e-9 * 10.0);
    // Exact equality, because the stored mass must be the sum of dry mass and what is left in the
    // tank, not a separately reduced figure.
    EXPECT_EQ(s.mass, s.dry_mass + s.tanks[0].mass);
    EXPECT_NEAR(s.mass, 109.962617, 1e-6);

    // Centred on the epoch: start and end half the duration (rounded to the nanosecond) away.
    ASSERT_EQ(result->burn_states.size(), 3u);
    // Half the duration in nanoseconds is duration · 1e9 / 2. For 109.981 s this is about 5.499e10
    // ns, so the burn runs from about 545.0 s to 655.0 s after kEpoch, and neither end crosses a
    // day boundary.
    const auto half_ns = static_cast<std::int64_t>(std::round(result->duration * 5e8));
    const ModifiedJulianDate centre = plus_seconds(kEpoch, 600.0);
    EXPECT_EQ(result->burn_states[0].epoch, ModifiedJulianDate::from_parts(centre.days, centre.nanoseconds - half_ns,
                                                                          TimeSystem::UTC));
    EXPECT_EQ(result->burn_states[1].epoch, centre);
    EXPECT_EQ(result->burn_states[2].epoch, ModifiedJulianDate::from_parts(centre.days, centre.nanoseconds + half_ns,
                                                                          TimeSystem::UTC));
    EXPECT_EQ(result->burn_states[2], result->state);
    EXPECT_EQ(s.cartesian_state, result->state);

    // The burn delivers the commanded delta-v: against a coast over the same arc the velocity
    // differs by 0.001 km/s along y, up to the gravity difference the burn's displacement makes
    // over two minutes (a few 1e-6 km/s).
    Satellite coast = two_body();
    // The coast is evaluated at the end of the burn, not at its centre, so both velocities belong
    // to the same instant. It has no propulsion set up, which does not matter because two-body
    // acceleration does not depend on mass.
    const auto coasted = coast.get_state_at_epoch(result->state.epoch, ReferenceFrame::TEME);
    ASSERT_TRUE(coasted);
    const Vec3 a = velocity(result->state), b = velocity(*coasted);
    EXPECT_NEAR(a[1] - b[1], 0.001, 5e-6);
    EXPECT_NEAR(a[0] - b[0], 0.0, 5e-6);
    EXPECT_NEAR(a[2] - b[2], 0.0, 5e-6);
}

TEST_F(SatelliteManeuvers, SecondBurnUsesTheWetMassTheFirstLeft) {
    Satellite s = propelled();
    // This burn is centred on the epoch of the start state, so it begins about 55 s before that
    // state and the satellite must first be carried backward. It ends near +55 s, well before the
    // second burn begins near +545 s.
    const auto first = execute_maneuver(s, maneuver(0.0, {0.0, 1.0, 0.0}, 0.001), "main", true);
    const auto second = execute_maneuver(s, maneuver(600.0, {0.0, 1.0, 0.0}, 0.001), "main", true);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->burn_states.empty());
    // The second burn starts from about 109.9626 kg instead of 110 kg. Propellant scales with the
    // starting mass and the flow rate is unchanged, so the burn is shorter by the same ratio,
    // about 0.04 s.
    EXPECT_LT(second->duration, first->duration);
    EXPECT_NEAR(second->fuel_consumed, (110.0 - first->fuel_consumed) * -std::expm1(-0.001 / (300.0 * 0.00980665)),
                1e-12 * second->fuel_consumed);
    EXPECT_NEAR(s.tanks[0].mass, 10.0 - first->fuel_consumed - second->fuel_consumed, 1e-12);
}

TEST_F(SatelliteManeuvers, ConnectionFractionsMustSumToOne) {
    // The tolerance is 1e-6 on the sum: 0.5 + 0.4999995 misses 1 by 5e-7 and passes, while 0.5 +
    // 0.499998 misses it by 2e-6 and is refused.
    for (const auto& [second, passes] : {std::pair{0.4999995, true}, std::pair{0.499998, false}}) {
        Satellite s = propelled();
        s.tanks.push_back(Tank{"aux", 10.0});
        s.mass = s.wet_mass();
        s.thrusters[0].connections = {TankConnection{"tank", 0.5}, TankConnection{"aux", second}};
        const Snapshot before(s);
        const auto result = execute_maneuver(s, maneuver(0.0, {0.0, 1.0, 0.0}, 0.001), "main", true);
        EXPECT_EQ(result.ok(), passes);
        if (!passes) {
            EXPECT_EQ(result.error().display(),
                      "Maneuver is invalid because thruster main tank-connection fractions sum to 0.9999979999999999, "
                      "expected 1.0 within 1e-6");
            EXPECT_EQ(Snapshot(s), before);
        }
    }
    // An empty connection list is not a special case: its fractions sum to 0 and fail the same
    // check with the same message.
    Satellite unconnected = propelled();
    unconnected.thrusters[0].connections.clear();
    EXPECT_EQ(execute_maneuver(unconnected, maneuver(0.0, {0.0, 1.0, 0.0}, 0.001), "main", true).error().display(),
              "Maneuver is invalid because thruster main tank-connection fractions sum to 0, expected 1.0 within 1e-6");
}

TEST_F(SatelliteManeuvers, ThrustAndIspMustBePositiveAndFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The flow rate is thrust / (isp · g0) and the duration is propellant / flow, so a zero in
    // either input would lead to a division by zero. All five pairs must give the one message,
    // whichever of the two values is bad.
    for (const auto& [thrust, isp] : {std::pair{0.0, 300.0}, std::pair{1.0, 0.0}, std::pair{-1.0, 300.0},
                                      std::pair{1.0, nan}, std::pair{std::numeric_limits<double>::infinity(), 300.0}}) {
        Satellite s = propelled();
        s.thrusters[0].thrust = thrust;
        s.thrusters[0].isp = isp;
        const Snapshot before(s);
        const auto result = execute_maneuver(s, maneuver(0.0, {0.0, 1.0, 0.0}, 0.001), "main", false);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(),
                  "Maneuver is invalid because thruster main must have positive, finite thrust and isp");
        EXPECT_EQ(Snapshot(s), before);
    }
}

TEST_F(SatelliteManeuvers, EachConnectedTankMustHoldItsShare) {
    const std::string exhausted = "Fuel was exhausted before the maneuver completed";
    // The total over all tanks (101 kg) would cover the 0.037 kg, but the only connected tank
    // holds 0.01 kg: the burn cannot draw what it needs.
    Satellite s = propelled();
    s.tanks = {Tank{"tank", 0.01}, Tank{"reserve", 100.0}};
    s.mass = s.wet_mass();
    Snapshot before(s);
    auto result = execute_maneuver(s, maneuver(0.0, {0.0, 1.0, 0.0}, 0.001), "main", false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), exhausted);
    EXPECT_EQ(Snapshot(s), before);

    // A connection to a tank the satellite does not carry draws on nothing.
    s = propelled();
    s.tanks = {Tank{"reserve", 100.0}};
    s.mass = s.wet_mass();
    before = Snapshot(s);
    result = execute_maneuver(s, maneuver(0.0, {0.0, 1.0, 0.0}, 0.001), "main", false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), exhausted);
    EXPECT_EQ(Snapshot(s), before);

    // Without tanks only a burn needing no more than 1e-9 kg may fly; with wet mass 0 none.
    s = propelled();
    s.tanks.clear();
    // The mass is set by hand to the 110 kg of the worked example, since there are no tanks left
    // to make up the 10 kg above the dry mass.
    s.mass = 110.0;
    EXPECT_EQ(execute_maneuver(s, maneuver(0.0, {0.0, 1.0, 0.0}, 0.001), "main", true).error().display(), exhausted);
    s.dry_mass = 0.0;
    // Both masses must be zero for this case: a satellite with dry mass 0 can still have a wet
    // mass, as the separated child further down does with its 100 kg.
    s.mass = 0.0;
    EXPECT_EQ(execute_maneuver(s, maneuver(0.0, {0.0, 1.0, 0.0}, 0.001), "main", true).error().display(), exhausted);

    // A tank holding exactly its share within the 1e-9 kg slack flies and ends at zero or above.
    s = propelled();
    const double share = 110.0 * -std::expm1(-0.001 / (300.0 * 0.00980665));
    s.tanks = {Tank{"tank", share * 0.5}, Tank{"aux", share * 0.5}};
    s.thrusters[0].connections = {TankConnection{"tank", 0.5}, TankConnection{"aux", 0.5}};
    // Choosing the dry mass this way brings the wet mass back to 110 kg, so the burn needs the
    // very share computed above, about 0.0374 kg, and each tank holds its half of it. Rounding may
    // make the need exceed a tank's content by a last digit, which is why the slack exists and why
    // the remainder must not go below zero.
    s.dry_mass = 110.0 - share;
    s.mass = s.wet_mass();
    result = execute_maneuver(s, maneuver(0.0, {0.0, 1.0, 0.0}, 0.001), "main", true);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_GE(s.tanks[0].mass, 0.0);
    EXPECT_LT(s.tanks[0].mass, 1e-9);
}

TEST_F(SatelliteManeuvers, BurnTooShortForANanosecondIsRefusedByTheIntegrator) {
    Satellite s = propelled();
    // The flow rate becomes about 3.4e8 kg/s and the propellant about 3.7e-5 kg, so the burn lasts
    // near 1e-13 s. Half of that rounds to 0 ns, and start and end coincide. The thrust is
    // positive and finite, so the earlier checks pass and the refusal comes later; the snapshot
    // shows that no fuel or orbit change remains even then.
    s.thrusters[0].thrust = 1e12;
    const Snapshot before(s);
    const auto result = execute_maneuver(s, maneuver(0.0, {0.0, 1.0, 0.0}, 1e-6), "main", false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "Maneuver is invalid because backward propagation through a finite burn is not supported");
    EXPECT_EQ(Snapshot(s), before);
}

// ---- trial flights -----------------------------------------------------------------------------

TEST_F(SatelliteManeuvers, TrialFlightWithoutBurnsIsAPropagation) {
    Satellite s = two_body();
    Satellite reference = s;
    const ModifiedJulianDate arrival = plus_seconds(kEpoch, 1200.0);
    const auto flight = trial_flight(s, {}, arrival, ReferenceFrame::TEME, false);
    ASSERT_TRUE(flight) << flight.error().display();
    EXPECT_EQ(flight->arrival_state, *reference.get_state_at_epoch(arrival, ReferenceFrame::TEME));
    EXPECT_TRUE(flight->burn_results.empty());
    EXPECT_TRUE(flight->burn_durations.empty());
    EXPECT_EQ(flight->fuel_consumed, 0.0);
    // The longest duration of an empty list is 0, not an error.
    EXPECT_EQ(flight->longest_burn_duration(), 0.0);
}

TEST_F(SatelliteManeuvers, TrialFlightFliesInEpochOrderAndReportsInSuppliedOrder) {
    const TrialBurn t1 = TrialBurn::impulsive(plus_seconds(kEpoch, 300.0), {{0.0, 0.001, 0.0}});
    // A burn with zero delta-v is not flown. Passed to execute_maneuver it would be refused for
    // its magnitude, so the trial flight has to skip it and leave an empty result in its place.
    const TrialBurn t2 = TrialBurn::impulsive(plus_seconds(kEpoch, 600.0), {{0.0, 0.0, 0.0}});
    const TrialBurn t3 = TrialBurn::finite(plus_seconds(kEpoch, 900.0), {{0.0, 0.0, 0.002}}, "main");
    // The finite burn of 0.002 km/s lasts about 220 s, from about 790 s to 1010 s. The arrival at
    // 800 s is therefore reached by coasting back from the end of the burn, on the orbit that the
    // burn produced.
    const ModifiedJulianDate arrival = plus_seconds(kEpoch, 800.0);  // before the last burn: flown back
    Satellite s = propelled();
    const std::vector<TrialBurn> burns{t3, t1, t2};
    const auto flight = trial_flight(s, burns, arrival, ReferenceFrame::J2000, false);
    ASSERT_TRUE(flight) << flight.error().display();

    // Repeats the flight by hand in epoch order, t1 and then t3. The order matters for exact
    // equality, because each burn starts from the orbit and mass left by the one before it.
    Satellite manual = propelled();
    const auto r1 = execute_maneuver(manual, t1.get_maneuver(), std::nullopt, false);
    const auto r3 = execute_maneuver(manual, t3.get_maneuver(), "main", false);
    ASSERT_TRUE(r1 && r3);
    ASSERT_EQ(flight->burn_results.size(), 3u);
    // Index 0 is the last burn flown, because results follow the order of the supplied list: t3,
    // t1, t2.
    EXPECT_EQ(flight->burn_results[0], *r3);
    EXPECT_EQ(flight->burn_results[1], *r1);
    EXPECT_FALSE(flight->burn_results[2]);
    // The impulsive burn and the skipped one both report a duration of 0; only the empty result
    // above tells them apart.
    EXPECT_EQ(flight->burn_durations, (std::vector<double>{r3->duration, 0.0, 0.0}));
    EXPECT_EQ(flight->fuel_consumed, r3->fuel_consumed);
    EXPECT_GT(flight->longest_burn_duration(), 0.0);
    const auto expected = manual.get_state_at_epoch(arrival, ReferenceFrame::J2000);
    ASSERT_TRUE(expected);
    EXPECT_EQ(flight->arrival_state, *expected);
    EXPECT_EQ(flight->arrival_state.reference_frame, ReferenceFrame::J2000);
}

TEST_F(SatelliteManeuvers, TrialFlightStopsAtTheFirstFailure) {
    Satellite s = propelled();
    // The burn itself is valid but names a thruster that propelled() does not have, so the error
    // text of execute_maneuver must come through the trial flight unchanged.
    const std::vector<TrialBurn> burns{TrialBurn::finite(plus_seconds(kEpoch, 300.0), {{0.0, 0.001, 0.0}}, "aux")};
    const auto flight = trial_flight(s, burns, plus_seconds(kEpoch, 600.0), ReferenceFrame::TEME, false);
    ASSERT_FALSE(flight);
    EXPECT_EQ(flight.error().display(), "Thruster aux was not found");
}

// ---- separations -------------------------------------------------------------------------------

TEST_F(SatelliteManeuvers, SeparationConservesMomentumWithoutTanks) {
    Satellite parent = two_body();
    parent.mass = 1000.0;
    Satellite reference = parent;
    const ModifiedJulianDate epoch = plus_seconds(kEpoch, 600.0);
    const auto before = reference.get_state_at_epoch(epoch, ReferenceFrame::TEME);
    const auto event = separate(parent, epoch, {{0.0, 0.001, 0.0}}, 100.0, "CHILD");
    ASSERT_TRUE(before && event) << event.error().display();
    const Vec3 v = velocity(*before);
    // The child receives the whole delta-v relative to the velocity before the separation, not
    // relative to the parent afterwards.
    EXPECT_EQ(velocity(event->child_state_at_separation), (Vec3{v[0] + 0.0, v[1] + 0.001, v[2] + 0.0}));
    // Momentum balance: the 900 kg left recoil by 0.001 · 100 / 900 ≈ 1.11e-4 km/s against the
    // child. The comparison is exact, so the order of operations matters; grouping 100 / 900 first
    // could change the last bit.
    EXPECT_EQ(velocity(event->parent_state_at_separation),
              (Vec3{v[0] - 0.0 * 100.0 / 900.0, v[1] - 0.001 * 100.0 / 900.0, v[2] - 0.0 * 100.0 / 900.0}));
    EXPECT_EQ(event->parent_state_at_separation.position, before->position);
    EXPECT_EQ(parent.mass, 900.0);
    EXPECT_EQ(parent.cartesian_state, event->parent_state_at_separation);
    EXPECT_EQ(event->parent_id, "SAT-1");
    EXPECT_EQ(event->child_id, "CHILD");
    EXPECT_EQ(event->epoch, epoch);
    EXPECT_EQ(event->delta_v_frame, ReferenceFrame::TEME);
    const Satellite& child = event->child;
    EXPECT_EQ(child.id, "CHILD");
    EXPECT_EQ(child.mass, 100.0);
    EXPECT_EQ(child.dry_mass, 0.0);
    EXPECT_EQ(child.wet_mass(), 100.0);
    EXPECT_FALSE(child.tle);
    EXPECT_EQ(child.cartesian_state, event->child_state_at_separation);
    EXPECT_EQ(child.drag_area, 10.0);
    // The child does not inherit the parent's two-body force model; it starts with the default
    // settings, so propagating it gives a different kind of arc than propagating the parent.
    EXPECT_EQ(child.integrator.settings, propagation::IntegratorSettings::defaults());
}

TEST_F(SatelliteManeuvers, SeparationTakesDryMassFirstThenTanksInProportion) {
    Satellite parent = two_body();
    // The stored mass is not refreshed here. The expected 40 kg shows that the total is counted
    // from dry mass and tanks: 50 + 30 + 20 = 100 kg before, less 60 kg for the child. The dry
    // mass gives its 50 kg, the tanks the other 10 of their 50 kg, so each keeps 4/5: 24 kg and 16
    // kg.
    parent.dry_mass = 50.0;
    parent.tanks = {Tank{"a", 30.0}, Tank{"b", 20.0}};
    const auto event = separate(parent, kEpoch, {{0.0, 0.001, 0.0}}, 60.0, "CHILD");
    ASSERT_TRUE(event) << event.error().display();
    EXPECT_EQ(parent.dry_mass, 0.0);
    EXPECT_DOUBLE_EQ(parent.tanks[0].mass, 24.0);
    EXPECT_DOUBLE_EQ(parent.tanks[1].mass, 16.0);
    EXPECT_DOUBLE_EQ(parent.mass, 40.0);
}

TEST_F(SatelliteManeuvers, SeparationRefusals) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The upper limit is the parent's own mass, 1000 kg for two_body(). Both ends are excluded, so
    // neither child nor parent can end up without mass.
    const std::string mass_message = "Maneuver is invalid because child mass must be finite and in (0, 1000) kg";
    const std::string id_message =
        "Maneuver is invalid because child id must be non-empty and different from parent id";
    struct Case {
        double mass;
        std::string id;
        Vec3 delta_v;
        std::string message;
    };
    // An id of nothing but white space counts as empty, including the no-break space U+00A0, which
    // a test for ASCII blanks alone would let through.
    const Case cases[] = {
        {1000.0, "CHILD", {0.0, 0.001, 0.0}, mass_message},
        {0.0, "CHILD", {0.0, 0.001, 0.0}, mass_message},
        {-1.0, "CHILD", {0.0, 0.001, 0.0}, mass_message},
        {std::numeric_limits<double>::infinity(), "CHILD", {0.0, 0.001, 0.0}, mass_message},
        {nan, "", {0.0, 0.001, 0.0}, mass_message},  // the mass is checked first
        {10.0, "   ", {0.0, 0.001, 0.0}, id_message},
        {10.0, "\u00a0\t", {0.0, 0.001, 0.0}, id_message},
        {10.0, "SAT-1", {0.0, 0.001, 0.0}, id_message},
        {10.0, "CHILD", {nan, 0.0, 0.0}, "Maneuver is invalid because child delta-v must be finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Satellite parent = two_body();
        const Snapshot before(parent);
        const auto event = separate(parent, kEpoch, {c.delta_v}, c.mass, c.id);
        ASSERT_FALSE(event);
        EXPECT_EQ(event.error().display(), c.message);
        EXPECT_EQ(Snapshot(parent), before);
    }
    // Differing from the parent only by surrounding blanks is a different identifier.
    Satellite parent = two_body();
    EXPECT_TRUE(separate(parent, kEpoch, {{0.0, 0.001, 0.0}}, 10.0, " SAT-1 "));
}

TEST_F(SatelliteManeuvers, DispersedSeparation) {
    const ModifiedJulianDate epoch = plus_seconds(kEpoch, 600.0);
    const CartesianVector delta_v{{0.0, 0.001, 0.0005}};
    Satellite plain = two_body();
    const auto undispersed = separate(plain, epoch, delta_v, 10.0, "CHILD");
    ASSERT_TRUE(undispersed);
    // Dispersion is off when none is given and also when the first three values are zero, even
    // though the fourth is 9. Both must match the plain separation exactly.
    for (const std::optional<events::launch::BurnDispersion>& none :
         {std::optional<events::launch::BurnDispersion>{}, std::optional{events::launch::BurnDispersion{0, 0, 0, 9}}}) {
        Satellite s = two_body();
        const auto event = separate_with_dispersion(s, epoch, delta_v, 10.0, "CHILD", none);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->delta_v, undispersed->delta_v);
        EXPECT_EQ(event->child_state_at_separation, undispersed->child_state_at_separation);
    }

    const events::launch::BurnDispersion dispersion{0.05, 0.01, 2.0, 42};
    // Builds the expected burn directly, with the parent's id as the key and the length of the
    // delta-v, about 0.001118 km/s, as its magnitude.
    const Maneuver dispersed = events::launch::disperse_burn(
        Maneuver{epoch, delta_v, ReferenceFrame::TEME, norm(delta_v.inner)}, "SAT-1", dispersion);
    // A separation changes its parent's mass and orbit, so the repeat runs on a second identical
    // satellite and not on the first again.
    Satellite a = two_body(), b = two_body(), other = two_body();
    other.id = "SAT-2";
    const auto first = separate_with_dispersion(a, epoch, delta_v, 10.0, "CHILD", dispersion);
    const auto again = separate_with_dispersion(b, epoch, delta_v, 10.0, "CHILD", dispersion);
    const auto keyed = separate_with_dispersion(other, epoch, delta_v, 10.0, "CHILD", dispersion);
    ASSERT_TRUE(first && again && keyed);
    EXPECT_EQ(first->epoch, dispersed.epoch);
    // The dispersion moves the time as well as the vector, so the separation takes place at the
    // shifted epoch and not at the requested one.
    EXPECT_NE(first->epoch, epoch);
    const Vec3& u = dispersed.direction.inner;
    EXPECT_EQ(first->delta_v.inner,
              (Vec3{dispersed.magnitude * u[0], dispersed.magnitude * u[1], dispersed.magnitude * u[2]}));
    EXPECT_EQ(first->delta_v, again->delta_v);
    EXPECT_EQ(first->child_state_at_separation, again->child_state_at_separation);
    // The same dispersion values with another parent id give another delta-v, while the same id
    // repeats it bit for bit.
    EXPECT_NE(first->delta_v, keyed->delta_v);
}

}  // namespace test_bodies_satellite_maneuvers
}  // namespace
}  // namespace velunor::bodies
