// The ascent flight: its checks in order with their texts, the kick, cutoff, coast and separation
// bookkeeping, and the sample grid. The trajectory itself is checked against an independent
// high-order integration of the same model in the Python suite.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "objects/ascent_profile/ascent_profile.hpp"

namespace velunor::elements {
namespace {
namespace test_elements_ascent_profile {

using bodies::LaunchSite;
using bodies::LaunchStage;
using bodies::LaunchVehicle;
using bodies::Tank;
using bodies::Thruster;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwoPi = 6.283185307179586;
// Kilometres, as are the state positions, while KickTrigger::altitude takes metres: a trigger of
// 2000 is checked below as 2.0 above this radius.
constexpr double kPadRadius = 6378.137;

// Thrust is in newtons, isp in seconds and masses in kilograms. Zero propellant gives a stage with
// no tank at all, which is how a stage that burns for no time is built.
LaunchStage stage(double dry, double propellant, double thrust, double isp) {
    std::vector<Tank> tanks;
    if (propellant > 0.0) tanks.push_back(Tank{"fuel", propellant});
    return LaunchStage::make(dry, tanks, Thruster{"engine", {}, thrust, isp}).value();
}

// One stage: 132.4 s burn, liftoff thrust-to-weight about 2.
LaunchVehicle single() { return LaunchVehicle::make({stage(2000.0, 18000.0, 4e5, 300.0)}, 500.0).value(); }
// Two stages: 133.9 s, then 218.3 s.
LaunchVehicle two_stage() {
    return LaunchVehicle::make({stage(3000.0, 27000.0, 6e5, 290.0), stage(800.0, 5200.0, 8e4, 340.0)}, 300.0).value();
}

// The azimuth corridor runs from min up to max in radians. When min is larger than max it wraps
// through zero, so (5.5, 0.5) admits 6.0 and 0.2 but not 3.0. The default covers nearly the whole
// circle, so tests about other matters are not stopped by it.
LaunchSite site(double min = 0.0, double max = 6.28) { return LaunchSite::make({}, min, max).value(); }

// The pad on the equator at longitude 0 with its rotation velocity, so no Earth-orientation table
// is needed.
CartesianState pad() {
    // The epoch must stay equal to kEpoch, since the tests measure elapsed time from that
    // constant. The velocity is purely eastward, rotation rate times radius, which leaves the
    // vehicle at rest relative to the turning Earth.
    CartesianState state;
    state.epoch = time::ModifiedJulianDate{60000, 0, time::TimeSystem::UTC};
    state.position = CartesianVector{{kPadRadius, 0.0, 0.0}};
    state.velocity = CartesianVector{{0.0, kEarthRotationRate * kPadRadius, 0.0}};
    return state;
}

const time::ModifiedJulianDate kEpoch{60000, 0, time::TimeSystem::UTC};

// The default trigger of 2000 m leaves a vertical rise before the turn, so tests that give only an
// angle still get a kick part of the way up.
GravityTurnSteering turn(double kick, KickTrigger trigger = KickTrigger::altitude(2000.0)) {
    return GravityTurnSteering::make(kick, trigger).value();
}

// Flies from pad() at kEpoch with 0.1 s steps, the step that the sample counts and indices below
// are worked out from. An empty coast list is accepted for any number of stages and means no
// coasting.
Result<AscentProfile, AscentError> fly(const LaunchVehicle& vehicle, const AscentSteering& steering,
                                       std::vector<double> coasts = {}, double azimuth = 1.2,
                                       const LaunchSite& launch_site = site()) {
    return AscentProfile::fly(vehicle, launch_site, azimuth, kEpoch, 0.1, coasts, steering, pad());
}

// Days and nanoseconds are subtracted as integers before the conversion to double, so the result
// keeps enough precision for the 1e-9 s tolerances used on it.
double seconds_after_liftoff(const CartesianState& state) {
    return static_cast<double>(state.epoch.days - kEpoch.days) * 86400.0 +
           static_cast<double>(state.epoch.nanoseconds - kEpoch.nanoseconds) * 1e-9;
}

// Propellant divided by mass flow, where flow is thrust over standard gravity times isp. For
// single(), 4e5 / (9.80665 * 300) is about 135.96 kg/s, so 18000 kg last about 132.39 s.
double burn_time(double propellant, double thrust, double isp) { return propellant / (thrust / (9.80665 * isp)); }

// Folds both outcomes into one string, so a single comparison covers success and the exact error
// text, and a flight that wrongly succeeds shows up as "flew".
std::string failure(const Result<AscentProfile, AscentError>& flown) {
    return flown.ok() ? std::string("flew") : flown.error().display();
}

// Several inputs here are wrong in more than one way on purpose: the text that comes back shows
// which check runs first. Correcting the second fault in such an input would lose the order being
// tested.
TEST(AscentFlight, ChecksInOrderWithTheirTexts) {
    const LaunchVehicle one = single();
    const LaunchVehicle two = two_stage();
    PitchTableSteering table;
    table.knots = {{0.0, 0.0}, {5.0, 0.1}, {5.0, 0.2}};
    EXPECT_EQ(failure(fly(one, table)), "invalid pitch(t) override table: knot times must strictly increase: 5 <= 5");
    table.knots = {};
    EXPECT_EQ(failure(fly(one, table)), "invalid pitch(t) override table: table is empty");
    // Both numbers are out of range, and the time is the one reported, so a knot's time is checked
    // before its pitch.
    table.knots = {{-1.0, 3.0}};
    EXPECT_EQ(failure(fly(one, table)), "invalid pitch(t) override table: knot time -1 s is not finite and non-negative");
    table.knots = {{1.0, 2.0}};
    EXPECT_EQ(failure(fly(one, table)), "invalid pitch(t) override table: pitch 2 rad is not finite and within [0, pi/2]");
    // The cutoff is checked before the table.
    table.cutoff = -0.0;
    EXPECT_EQ(failure(fly(one, table)), "commanded cutoff time -0 s is not finite and strictly positive");
    // The corridor before everything.
    EXPECT_EQ(failure(fly(one, table, {}, kNaN)), "launch azimuth NaN rad is outside the site range-safety corridor");
    EXPECT_EQ(failure(fly(one, turn(0.3), {}, 3.0, site(5.5, 0.5))),
              "launch azimuth 3 rad is outside the site range-safety corridor");
    // A vehicle has one coast slot between each two stages, so a single stage expects none. The
    // next case passes the right count for two stages, which lets the check reach the NaN value
    // itself.
    EXPECT_EQ(failure(fly(one, turn(0.3), {1.0})), "expected 0 inter-stage coast durations, got 1");
    EXPECT_EQ(failure(fly(two, turn(0.3), {kNaN})), "inter-stage coast duration NaN s is not finite and non-negative");
    // The other arguments are valid here, so the flight gets past the input checks and fails on
    // the pad state.
    CartesianState no_velocity = pad();
    no_velocity.velocity.reset();
    EXPECT_EQ(AscentProfile::fly(one, site(), 1.2, kEpoch, 0.1, {}, turn(0.3), no_velocity).error().display(),
              "failed to build the liftoff state: liftoff state has no velocity");
}

TEST(AscentFlight, CorridorReducesTheAzimuth) {
    const LaunchSite narrow = site(0.05, 0.15);
    // The three angles are one direction, a full turn apart. Reduced to one turn they all land on
    // 0.1, in the middle of the corridor, with 0.05 rad to spare on either side for rounding in
    // the reduction.
    for (double azimuth : {0.1, kTwoPi + 0.1, -kTwoPi + 0.1}) {
        EXPECT_TRUE(fly(single(), turn(0.3), {}, azimuth, narrow).ok()) << azimuth;
    }
    // The corridor crosses zero, so one azimuth is tried on each side: 6.0 passes by lying above
    // the minimum and 0.2 by lying below the maximum.
    const LaunchSite wrapping = site(5.5, 0.5);
    EXPECT_TRUE(fly(single(), turn(0.3), {}, 6.0, wrapping).ok());
    EXPECT_TRUE(fly(single(), turn(0.3), {}, 0.2, wrapping).ok());
}

TEST(AscentFlight, LiftoffThrustToWeightOfOneFails) {
    // Find the thrust whose computed ratio is exactly 1 for a 1000 kg vehicle on this pad.
    const double weight = kLaunchMu / (kPadRadius * kPadRadius);
    // Weight is an acceleration in km/s², about 0.0098. The factor 1e6 is 1000 kg times 1000 m per
    // km, which gives a thrust of about 9798 N.
    double thrust = weight * 1e6;
    // Rounding can leave the quotient just off 1, so the thrust moves one representable value at a
    // time towards it, for eight tries at most. The divisions keep the same order as in the
    // assertion below, because another order could round differently.
    for (int i = 0; i < 8 && (thrust / (1000.0 * 1000.0)) / weight != 1.0; ++i) {
        thrust = std::nextafter(thrust, (thrust / 1e6) / weight < 1.0 ? 1e300 : 0.0);
    }
    // The expected text prints the ratio as exactly 1, so the case means nothing unless the search
    // above succeeded.
    ASSERT_EQ((thrust / (1000.0 * 1000.0)) / weight, 1.0);
    const LaunchVehicle heavy = LaunchVehicle::make({stage(100.0, 900.0, thrust, 300.0)}, 0.0).value();
    EXPECT_EQ(failure(fly(heavy, turn(0.3))), "liftoff thrust-to-weight ratio 1 <= 1; vehicle cannot lift off");
    // One kilogram less propellant makes 999 kg, a ratio of about 1.001.
    const LaunchVehicle lighter = LaunchVehicle::make({stage(100.0, 899.0, thrust, 300.0)}, 0.0).value();
    // A hair above 1 it lifts off and flies until its kicked path comes back down to the ground.
    const auto lifted = fly(lighter, turn(0.3));
    ASSERT_FALSE(lifted.ok());
    // Coming back to the ground is an error, so the caller gets no partial profile.
    ASSERT_EQ(lifted.error().kind(), AscentErrorKind::GroundImpact) << lifted.error().display();
}

TEST(AscentFlight, KickFiresOnceWhenItsTriggerIsReached) {
    const AscentProfile at_liftoff = fly(single(), turn(0.4, KickTrigger::time(0.0))).value();
    EXPECT_EQ(at_liftoff.kick_index, std::optional<std::size_t>(0));
    // At rest on the pad the Earth-relative velocity is zero, so the tipped velocity is the pad's.
    EXPECT_EQ(at_liftoff.states[0].velocity, pad().velocity);
    // The first sample at or after 10.05 s: the 101st step.
    const AscentProfile timed = fly(single(), turn(0.4, KickTrigger::time(10.05))).value();
    ASSERT_TRUE(timed.kick_index.has_value());
    // Sample 100 is at 10.0 s, still short of the trigger, and sample 101 is at 10.1 s. The kick
    // waits for a sample; no extra one is inserted at 10.05 s.
    EXPECT_EQ(*timed.kick_index, 101u);
    EXPECT_NEAR(seconds_after_liftoff(timed.states[*timed.kick_index]), 10.1, 1e-9);
    const AscentProfile never = fly(single(), turn(0.4, KickTrigger::altitude(1e12))).value();
    EXPECT_FALSE(never.kick_index.has_value());
    const AscentProfile altitude = fly(single(), turn(0.4, KickTrigger::altitude(2000.0))).value();
    ASSERT_TRUE(altitude.kick_index.has_value());
    const std::size_t k = *altitude.kick_index;
    // Together the two bounds prove that k is the first sample at or above the trigger height, not
    // merely some later one.
    EXPECT_GE(magnitude(altitude.states[k].position) - kPadRadius, 2.0);
    EXPECT_LT(magnitude(altitude.states[k - 1].position) - kPadRadius, 2.0);
    PitchTableSteering table;
    table.knots = {{0.0, 0.0}, {100.0, 1.0}};
    EXPECT_FALSE(fly(single(), table).value().kick_index.has_value());
}

TEST(AscentFlight, SamplesOneStepApartLandingOnPhaseEnds) {
    const AscentProfile profile = fly(single(), turn(0.3)).value();
    const double burnout = burn_time(18000.0, 4e5, 300.0);
    // The burn of about 132.39 s takes 1323 full steps and a shorter last one, so 1324 steps, plus
    // the liftoff sample: 1325 states.
    ASSERT_EQ(profile.states.size(), static_cast<std::size_t>(std::ceil(burnout / 0.1)) + 1);
    EXPECT_EQ(profile.masses.size(), profile.states.size());
    // The loop leaves out the last interval, which is cut short to end on burnout. The others must
    // be exactly 100 ms in integer nanoseconds, so no rounding drift builds up along the grid.
    for (std::size_t i = 1; i + 1 < profile.states.size(); ++i) {
        const auto& a = profile.states[i - 1].epoch;
        const auto& b = profile.states[i].epoch;
        EXPECT_EQ((b.days - a.days) * 86'400'000'000'000LL + (b.nanoseconds - a.nanoseconds), 100'000'000LL);
    }
    EXPECT_NEAR(seconds_after_liftoff(profile.states.back()), burnout, 1e-9);
    // Liftoff mass is 2000 dry, 18000 propellant and 500 payload. At burnout exactly 2500 remains,
    // with no tolerance, and the last stage's burnout records no separation.
    EXPECT_EQ(profile.masses.front(), 20500.0);
    EXPECT_EQ(profile.masses.back(), 2500.0);
    EXPECT_TRUE(profile.separation_indices.empty());
    for (const CartesianState& state : profile.states) {
        EXPECT_EQ(state.reference_frame, core::ReferenceFrame::TEME);
        EXPECT_TRUE(state.velocity && state.acceleration);
    }
}

TEST(AscentFlight, CutoffEndsTheFlight) {
    const LaunchVehicle two = two_stage();
    const double first_burnout = burn_time(27000.0, 6e5, 290.0);
    const double total = first_burnout + burn_time(5200.0, 8e4, 340.0);
    struct Case {
        double cutoff;
        double end;
        std::size_t separations;
    };
    // The burns last about 127.98 s and 216.73 s, so a cutoff at 200 s falls in the second one,
    // after the only separation.
    const Case cases[] = {
        {50.05, 50.05, 0},                 // before first burnout: the last step shortened onto it
        {first_burnout, first_burnout, 0},  // on a burnout: that boundary is no separation
        {200.0, 200.0, 1},
        {total + 100.0, total, 1},  // later than depletion changes nothing
    };
    for (const Case& c : cases) {
        const AscentProfile profile = fly(two, turn(0.3).with_cutoff(c.cutoff).value()).value();
        EXPECT_NEAR(seconds_after_liftoff(profile.states.back()), c.end, 1e-9) << c.cutoff;
        EXPECT_EQ(profile.separation_indices.size(), c.separations) << c.cutoff;
    }
    const AscentProfile short_flight = fly(two, turn(0.3).with_cutoff(50.05).value()).value();
    // 50.05 s at 0.1 s is 500 full steps and a half step, 501 in all, plus the liftoff sample.
    EXPECT_EQ(short_flight.states.size(), 502u);
    const AscentInjection injection =
        AscentProfile::fly_to_injection(two, site(), 1.2, kEpoch, 0.1, turn(0.3).with_cutoff(200.0).value(), pad())
            .value();
    const AscentProfile recorded = fly(two, turn(0.3).with_cutoff(200.0).value()).value();
    // Exact equality, not a tolerance: the call that returns only the final state must give the
    // same numbers as the last sample of the recorded flight.
    EXPECT_EQ(injection.state, recorded.states.back());
    EXPECT_EQ(injection.mass, recorded.masses.back());
    EXPECT_EQ(injection.separations, 1u);
}

// A flight is refused before it starts when it would take more than ten million steps: an upper
// stage of 1e-6 N burns for 1.7e13 s. The count runs to the cutoff and includes the coasts.
TEST(AscentFlight, RefusesAFlightOfMoreThanTenMillionSteps) {
    const LaunchVehicle feeble =
        LaunchVehicle::make({stage(3000.0, 27000.0, 6e5, 290.0), stage(800.0, 5200.0, 1e-6, 340.0)}, 300.0).value();
    const LaunchVehicle two = two_stage();
    struct Case {
        const LaunchVehicle& vehicle;
        double step;
        std::optional<double> cutoff;
        std::vector<double> coasts;
        std::string outcome;
    };
    // Steps are rounded up per phase. The first burn of 127.98 s takes 1280 and the second 2168,
    // so with the 10,000,000 of the 1e6 s coast the count is 10,003,448. A cutoff at 300 s falls
    // inside that coast and brings the count far below the limit.
    const Case cases[] = {
        {feeble, 0.1, std::nullopt, {}, "ascent flight needs 173381572001280 integration steps of 0.1 s, more than the limit of 10000000"},
        {feeble, 0.1, 200.0, {}, "flew"},
        {feeble, 0.0, std::nullopt, {}, "flew"},  // one step per phase
        {two, 0.1, std::nullopt, {1e6}, "ascent flight needs 10003448 integration steps of 0.1 s, more than the limit of 10000000"},
        {two, 0.1, 300.0, {1e6}, "flew"},
    };
    for (const Case& c : cases) {
        GravityTurnSteering steering = turn(0.3);
        steering.cutoff = c.cutoff;
        const auto flown = AscentProfile::fly(c.vehicle, site(), 1.2, kEpoch, c.step, c.coasts, steering, pad());
        EXPECT_EQ(failure(flown), c.outcome) << c.step;
        // The unrecorded flight must refuse the same inputs with the same text, so the limit holds
        // whether or not samples are stored.
        const auto injected =
            AscentProfile::fly_unrecorded(c.vehicle, site(), 1.2, kEpoch, c.step, c.coasts, steering, pad());
        EXPECT_EQ(injected ? std::string("flew") : injected.error().display(), c.outcome) << c.step;
        if (!flown) {
            EXPECT_EQ(flown.error().kind(), AscentErrorKind::TooManySteps);
        }
    }
}

TEST(AscentFlight, SeparationsAndCoasts) {
    const LaunchVehicle two = two_stage();
    const AscentProfile plain = fly(two, turn(0.3)).value();
    ASSERT_EQ(plain.separation_indices.size(), 1u);
    const std::size_t s = plain.separation_indices[0];
    // The separation index names the last sample that still carries the spent stage; the mass
    // drops only from the next sample on.
    EXPECT_EQ(plain.masses[s], 300.0 + 6000.0 + 3000.0);  // burnout mass of the bottom stage
    EXPECT_LT(plain.masses[s + 1], 6300.0);               // the bottom stage is gone
    // No list, zero and negative zero must all give the same profile, so a coast of no length adds
    // no sample.
    EXPECT_EQ(fly(two, turn(0.3), {}).value(), fly(two, turn(0.3), {-0.0}).value());
    EXPECT_EQ(fly(two, turn(0.3), {0.0}).value(), plain);

    const AscentProfile coasting = fly(two, turn(0.3), {10.0}).value();
    ASSERT_EQ(coasting.separation_indices, plain.separation_indices);
    // Ten seconds at 0.1 s are 100 samples of constant mass, 300 payload plus the 6000 of the full
    // upper stage. Sample s + 101 is the first with the upper engine burning.
    for (std::size_t i = s + 1; i <= s + 100; ++i) EXPECT_EQ(coasting.masses[i], 6300.0) << i;
    EXPECT_LT(coasting.masses[s + 101], 6300.0);
    EXPECT_EQ(coasting.states.size(), plain.states.size() + 100);

    // A stage with no propellant burns for no time but still separates.
    const LaunchVehicle hollow =
        LaunchVehicle::make({stage(3000.0, 27000.0, 6e5, 290.0), stage(500.0, 0.0, 1e4, 300.0),
                             stage(800.0, 5200.0, 8e4, 340.0)},
                            300.0)
            .value();
    const AscentProfile skipped = fly(hollow, turn(0.3)).value();
    ASSERT_EQ(skipped.separation_indices.size(), 2u);
    // The empty stage adds no step between the two separations, so both point to the same sample.
    // Indices may therefore repeat and must not be taken as strictly increasing.
    EXPECT_EQ(skipped.separation_indices[0], skipped.separation_indices[1]);
}

TEST(AscentFlight, KickDuringACoastTurnsTheNextStage) {
    const LaunchVehicle two = two_stage();
    const double first_burnout = burn_time(27000.0, 6e5, 290.0);
    // Burnout is at about 128 s and the coast lasts until about 138 s, so a trigger 5 s after
    // burnout is reached with no engine running.
    const AscentProfile profile = fly(two, turn(0.3, KickTrigger::time(first_burnout + 5.0)), {10.0}).value();
    ASSERT_TRUE(profile.kick_index.has_value());
    EXPECT_GT(*profile.kick_index, profile.separation_indices[0]);
    EXPECT_EQ(profile.masses[*profile.kick_index], 6300.0);
    // A cutoff inside the coast ends the flight in the coast.
    const AscentProfile ended = fly(two, turn(0.3).with_cutoff(first_burnout + 3.0).value(), {10.0}).value();
    EXPECT_NEAR(seconds_after_liftoff(ended.states.back()), first_burnout + 3.0, 1e-9);
    // The full upper stage and payload remain: the bottom stage has gone and the next burn has not
    // begun.
    EXPECT_EQ(ended.masses.back(), 6300.0);
}

TEST(GravityTurnSteering, ChecksAndText) {
    EXPECT_EQ(GravityTurnSteering::make(1.6, KickTrigger::time(1.0)).error().display(),
              "kick angle 1.6 rad is not finite and within [0, pi/2]");
    // The angle and the trigger are both invalid, and the angle is reported, so it is checked
    // first.
    EXPECT_EQ(GravityTurnSteering::make(kNaN, KickTrigger::time(-1.0)).error().display(),
              "kick angle NaN rad is not finite and within [0, pi/2]");
    EXPECT_EQ(GravityTurnSteering::make(0.5, KickTrigger::time(-1.0)).error().display(),
              "kick trigger threshold -1 is not finite and non-negative");
    // Both limits are inclusive: the angle may equal pi/2, and negative zero counts as
    // non-negative. A cutoff differs, since it must be strictly positive and zero is refused.
    EXPECT_TRUE(GravityTurnSteering::make(1.5707963267948966, KickTrigger::altitude(-0.0)).ok());
    const GravityTurnSteering steering = turn(0.5);
    EXPECT_EQ(steering.with_cutoff(0.0).error().display(), "commanded cutoff time 0 s is not finite and strictly positive");
    EXPECT_EQ(repr(steering), "GravityTurnSteering(kick_angle=0.5, cutoff=None)");
    // A second with_cutoff replaces the first, so 120 is what remains.
    EXPECT_EQ(repr(steering.with_cutoff(1.0).value().with_cutoff(120.0).value()),
              "GravityTurnSteering(kick_angle=0.5, cutoff=Some(120.0))");
    // The field can be assigned directly, which bypasses the test in with_cutoff, so check() has
    // to catch the bad value on its own.
    GravityTurnSteering assembled = steering;
    assembled.cutoff = kNaN;
    EXPECT_EQ(check(assembled).error().display(), "commanded cutoff time NaN s is not finite and strictly positive");
}

}  // namespace test_elements_ascent_profile
}  // namespace
}  // namespace velunor::elements
