// The injection-envelope records: the configuration's checks in their order, the grid density and
// ascent step of each priority, the column and summary reads of an envelope (NaN-skipping bands,
// NaN velocities of states without one), the texts of the sweep's error and of the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "objects/injection_envelope.hpp"

namespace velunor::elements {
namespace {
namespace test_elements_injection_envelope {

using frames::PerformancePriority;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The double nearest pi/2 is also the largest kick angle that validate accepts: {0.0, kHalfPi}
// passes below while 1.6 is refused.
constexpr double kHalfPi = 1.5707963267948966;

// Flattens the outcome of validate into one string, "ok" for success and the error text otherwise,
// so that passing and failing configurations can share one table and one comparison.
std::string check(const InjectionEnvelopeConfig& config) {
    auto status = validate(config);
    return status ? std::string("ok") : status.error();
}

TEST(InjectionEnvelopeConfig, Defaults) {
    const InjectionEnvelopeConfig config;
    EXPECT_EQ(config.priority, PerformancePriority::Balanced);
    // The extra parentheses are needed because the preprocessor splits macro arguments at commas
    // inside braces; without them EXPECT_EQ would see three arguments.
    EXPECT_EQ(config.kick_trigger, (KickTrigger{KickTriggerKind::Altitude, 2000.0}));
    EXPECT_EQ(config.kick_angle_range, std::make_pair(0.30, 0.60));
    EXPECT_EQ(config.energy_range, std::make_pair(0.85, 1.0));
    EXPECT_EQ(config.perigee_altitude_floor, 0.0);
    EXPECT_EQ(check(config), "ok");
}

// Each row goes through check, and some rows carry more than one fault so that the order of the
// checks shows. The row with a NaN kick bound, a zero energy minimum and a NaN floor must report
// only the kick-angle bounds. Finiteness is tested before range, and kick angle before energy
// allocation before floor.
TEST(InjectionEnvelopeConfig, ChecksInOrder) {
    struct Case {
        std::pair<double, double> kick, energy;
        double floor;
        const char* expected;
    };
    // The first two rows hold the limits that still pass: kick angles of exactly 0 and pi/2,
    // ranges whose minimum equals their maximum, and a negative floor. The lower ends differ
    // between the axes, as 0 is allowed for the kick angle but refused for the energy allocation.
    const Case cases[] = {
        {{0.0, kHalfPi}, {1.0, 1.0}, 0.0, "ok"},
        {{0.3, 0.3}, {0.5, 0.5}, -100.0, "ok"},
        {{0.3, kInf}, {0.85, 1.0}, 0.0, "kick-angle bounds must be finite"},
        {{kNaN, 0.6}, {0.0, 1.0}, kNaN, "kick-angle bounds must be finite"},
        {{0.7, 0.6}, {0.85, 1.0}, 0.0, "kick-angle range must satisfy 0 <= min <= max <= pi/2"},
        {{0.7, 0.2}, {0.85, 1.0}, 0.0, "kick-angle range must satisfy 0 <= min <= max <= pi/2"},
        {{-0.1, 0.2}, {0.85, 1.0}, 0.0, "kick-angle range must satisfy 0 <= min <= max <= pi/2"},
        {{0.1, 1.6}, {0.85, 1.0}, 0.0, "kick-angle range must satisfy 0 <= min <= max <= pi/2"},
        {{0.3, 0.6}, {kNaN, 1.0}, 0.0, "energy-allocation bounds must be finite"},
        {{0.3, 0.6}, {0.0, 1.0}, 0.0, "energy-allocation range must satisfy 0 < min <= max <= 1"},
        {{0.3, 0.6}, {0.9, 0.8}, 0.0, "energy-allocation range must satisfy 0 < min <= max <= 1"},
        {{0.3, 0.6}, {0.9, 1.1}, 0.0, "energy-allocation range must satisfy 0 < min <= max <= 1"},
        {{0.3, 0.6}, {0.85, 1.0}, kNaN, "perigee-altitude floor must be finite"},
        {{0.3, 0.6}, {0.85, 1.0}, -kInf, "perigee-altitude floor must be finite"},
    };
    for (const Case& c : cases) {
        InjectionEnvelopeConfig config;
        config.kick_angle_range = c.kick;
        config.energy_range = c.energy;
        config.perigee_altitude_floor = c.floor;
        // The left side is a std::string, so this compares text and not pointers. The streamed
        // bounds identify the failing row, since many rows expect the same message.
        EXPECT_EQ(check(config), c.expected) << c.kick.first << " " << c.kick.second << " " << c.energy.first;
    }
    // The trigger is not checked here.
    InjectionEnvelopeConfig config;
    // A negative trigger time passes validate, so a bad threshold surfaces only once an ascent is
    // flown; FailuresAndExclusions shows this with a NaN time, which comes back as an ascent
    // failure.
    config.kick_trigger = KickTrigger::time(-1.0);
    EXPECT_EQ(check(config), "ok");
}

// The count applies to each of the three axes (azimuth, kick angle, energy allocation), so the
// number of flights grows with its cube: 27 for Speed, 125 for Balanced and 343 for Precision. The
// sweep tests below rely on the first two totals and on the 0.5 s step of Speed.
TEST(InjectionEnvelopeConfig, GridDensityAndStepByPriority) {
    EXPECT_EQ(grid_points_per_axis(PerformancePriority::Speed), 3u);
    EXPECT_EQ(grid_points_per_axis(PerformancePriority::Balanced), 5u);
    EXPECT_EQ(grid_points_per_axis(PerformancePriority::Precision), 7u);
    EXPECT_EQ(ascent_step(PerformancePriority::Speed), 0.5);
    EXPECT_EQ(ascent_step(PerformancePriority::Balanced), 0.1);
    EXPECT_EQ(ascent_step(PerformancePriority::Precision), 0.02);
}

// Builds a record by hand, without flying anything, so its state and elements need not agree with
// each other. The azimuth is mixed into the position, velocity and inclination to tell the samples
// apart in every column. A NaN azimuth therefore also makes the inclination NaN, which the band
// test uses.
InjectionSample sample(double azimuth, double a, double e, double node, bool with_velocity = true) {
    InjectionSample s;
    s.launch_azimuth = azimuth;
    s.kick_angle = 0.3;
    s.energy_allocation = 0.85;
    s.state.position = {{7000.0 + azimuth, 1.0, 2.0}};
    if (with_velocity) s.state.velocity = CartesianVector{{0.1, 7.5 + azimuth, 0.2}};
    // The order is semi-major axis, eccentricity, inclination, ascending node and two further
    // angles left at zero. An azimuth of 0.1 gives an inclination of 1.0, and 0.5 gives 1.4.
    s.elements = {a, e, 0.9 + azimuth, node, 0.0, 0.0};
    return s;
}

TEST(InjectionEnvelope, ColumnsInSampleOrder) {
    InjectionEnvelope envelope;
    // The second sample has no velocity. The counters set next are consistent with the two
    // samples, 27 - 25 = 2, but they are plain fields that nothing here derives from the list.
    envelope.samples = {sample(0.1, 7000.0, 0.01, 6.2), sample(0.2, 7100.0, 0.02, 0.05, false)};
    envelope.total_grid_points = 27;
    envelope.excluded_count = 25;
    EXPECT_EQ(injection_envelope::launch_azimuths(envelope), (std::vector<double>{0.1, 0.2}));
    EXPECT_EQ(injection_envelope::semi_major_axes(envelope), (std::vector<double>{7000.0, 7100.0}));
    EXPECT_EQ(injection_envelope::ascending_nodes(envelope), (std::vector<double>{6.2, 0.05}));
    EXPECT_EQ(injection_envelope::positions(envelope), (std::vector<double>{7000.1, 1.0, 2.0, 7000.2, 1.0, 2.0}));
    const std::vector<double> velocities = injection_envelope::velocities(envelope);
    // The size is asserted, not just expected, because the lines below index into the vector.
    ASSERT_EQ(velocities.size(), 6u);
    EXPECT_EQ(velocities[1], 7.6);
    // A state without velocity still fills its three slots, with NaN, so entry 3 * i + k of the
    // velocities belongs to the same sample as entry 3 * i + k of the positions. Dropping the
    // slots would shift every later sample.
    for (int i = 3; i < 6; ++i) EXPECT_TRUE(std::isnan(velocities[i]));
    EXPECT_EQ(injection_envelope::excluded_fraction(envelope), 25.0 / 27.0);
    // Nodes on both sides of 0 rad give a band over nearly the whole circle: no wrap-around.
    EXPECT_EQ(injection_envelope::raan_band(envelope), std::make_pair(0.05, 6.2));
    const auto [apogee_low, apogee_high] = injection_envelope::apogee_range(envelope);
    // Apogee altitude is a * (1 + e) less the equatorial radius in km: 7000 * 1.01 - 6378.137 =
    // 691.863 for the first sample and 7100 * 1.02 - 6378.137 = 863.863 for the second.
    EXPECT_DOUBLE_EQ(apogee_low, 7000.0 * 1.01 - 6378.137);
    EXPECT_DOUBLE_EQ(apogee_high, 7100.0 * 1.02 - 6378.137);
    const auto [perigee_low, perigee_high] = injection_envelope::perigee_range(envelope);
    // Perigee altitude uses a * (1 - e) in the same way, giving 6930 - 6378.137 = 551.863 and 6958
    // - 6378.137 = 579.863.
    EXPECT_DOUBLE_EQ(perigee_low, 7000.0 * 0.99 - 6378.137);
    EXPECT_DOUBLE_EQ(perigee_high, 7100.0 * 0.98 - 6378.137);
    EXPECT_EQ(injection_envelope::repr(envelope), "InjectionEnvelope(samples=2, excluded=25)");
}

TEST(InjectionEnvelope, BandsSkipNaNAndStartOpen) {
    InjectionEnvelope envelope;
    // With no samples the band keeps the starting values of a minimum and maximum search, +inf and
    // -inf. A low end above the high end thus marks an empty band, and callers have to expect it.
    EXPECT_EQ(injection_envelope::inclination_band(envelope), std::make_pair(kInf, -kInf));
    // Each sample carries its NaN in a different quantity: inclination (through the azimuth),
    // semi-major axis, then node. A sample is skipped only in the band that its NaN affects, so
    // the first one still supplies the lower node 1.0 and the lower perigee although it is absent
    // from the inclination band.
    envelope.samples = {sample(kNaN, 7000.0, 0.0, 1.0), sample(0.5, kNaN, 0.0, 2.0), sample(0.1, 7200.0, 0.0, kNaN)};
    EXPECT_EQ(injection_envelope::raan_band(envelope), std::make_pair(1.0, 2.0));
    EXPECT_EQ(injection_envelope::inclination_band(envelope), std::make_pair(1.0, 1.4));
    EXPECT_EQ(injection_envelope::perigee_range(envelope), std::make_pair(7000.0 - 6378.137, 7200.0 - 6378.137));
}

TEST(InjectionEnvelope, Texts) {
    EXPECT_EQ(InjectionEnvelopeError(InvalidEnvelopeConfig{"kick-angle range must satisfy 0 <= min <= max <= pi/2"})
                  .display(),
              "invalid injection-envelope configuration: kick-angle range must satisfy 0 <= min <= max <= pi/2");
    // Three nested errors make one sentence: the sweep error puts its prefix before the ascent
    // error, which puts its own before the liftoff text.
    EXPECT_EQ(InjectionEnvelopeError(EnvelopeAscentFailure{AscentError(LiftoffStateFailure{"no data"})}).display(),
              "ascent failed during the injection sweep: failed to build the liftoff state: no data");
    EXPECT_EQ(InjectionEnvelopeError(NoAdmissibleInjection{125}).display(),
              "no admissible injection orbit over 125 grid points (all suborbital or non-elliptic)");
    // The debug text names the variant NoAdmissible, not the payload type NoAdmissibleInjection,
    // so the two spellings must not be unified carelessly.
    EXPECT_EQ(InjectionEnvelopeError(NoAdmissibleInjection{125}).debug(), "NoAdmissible(125)");

    InjectionSample s = sample(1.25, 7000.0, 0.0, 0.0);
    s.kick_angle = 0.3;
    s.energy_allocation = 1.0;
    // Whole numbers lose their decimal point (1.0 prints as 1), and the 1e-7 case below shows that
    // small values are written out in full, without an exponent.
    EXPECT_EQ(injection_envelope::repr(s), "InjectionSample(azimuth=1.25, kick=0.3, energy=1)");
    EXPECT_EQ(repr(KickTrigger::altitude(2000.0)), "KickTrigger.Altitude(2000)");
    EXPECT_EQ(repr(KickTrigger::time(12.5)), "KickTrigger.Time(12.5)");
    EXPECT_EQ(repr(KickTrigger::time(1e-7)), "KickTrigger.Time(0.0000001)");
}


// ---- the sweep ------------------------------------------------------------------------------

namespace sweep_fixture {

// Two stages and a 300 kg payload, 36300 kg at liftoff. That weighs about 356 kN against 600 kN of
// first-stage thrust, so the vehicle climbs from the pad. The calls to value() need the factories
// to accept these numbers.
bodies::LaunchVehicle vehicle() {
    auto stage = [](double dry, double propellant, double thrust, double isp) {
        return bodies::LaunchStage::make(dry, {bodies::Tank{"fuel", propellant}}, bodies::Thruster{"e", {}, thrust, isp})
            .value();
    };
    return bodies::LaunchVehicle::make({stage(3000.0, 27000.0, 6e5, 290.0), stage(800.0, 5200.0, 2e5, 340.0)}, 300.0)
        .value();
}

// The pad on the equator with its rotation velocity, so no Earth-orientation table is needed.
CartesianState pad() {
    CartesianState state;
    state.position = CartesianVector{{6378.137, 0.0, 0.0}};
    // Rotation rate times radius, about 0.4651 km/s, points along +y because the pad lies on the
    // +x axis.
    state.velocity = CartesianVector{{0.0, 7.2921158553e-5 * 6378.137, 0.0}};
    return state;
}

const time::ModifiedJulianDate kEpoch{60000, 0, time::TimeSystem::UTC};

// Flies the fixture vehicle from the fixed pad state, so that tests vary only the launch corridor,
// in radians, and the configuration. The corridor minimum may exceed the maximum, which means a
// corridor across north.
Result<InjectionEnvelope, InjectionEnvelopeError> sweep(double corridor_min, double corridor_max,
                                                        const InjectionEnvelopeConfig& config) {
    const bodies::LaunchSite site = bodies::LaunchSite::make({}, corridor_min, corridor_max).value();
    return InjectionEnvelope::sweep(vehicle(), site, kEpoch, config, pad());
}

}  // namespace sweep_fixture

TEST(InjectionEnvelopeSweep, GridAxesEndOnTheirMaxima) {
    constexpr double kDeg = 0.017453292519943295;
    InjectionEnvelopeConfig config;
    config.perigee_altitude_floor = -1e9;  // every closed orbit is admitted
    config.kick_angle_range = {0.3, kHalfPi};
    config.kick_trigger = KickTrigger::altitude(100000.0);  // even a horizontal kick stays clear of the ground
    // The corridor runs from 350 through 0 to 10 degrees, 20 degrees wide. Five points give steps
    // of 5 degrees: 350, 355, 0, 5, 10. Treating the bounds as an ordinary interval would sweep
    // the other way round the circle.
    const auto swept = sweep_fixture::sweep(350.0 * kDeg, 10.0 * kDeg, config);
    ASSERT_TRUE(swept.ok()) << swept.error().display();
    const InjectionEnvelope& envelope = swept.value();
    ASSERT_EQ(envelope.samples.size(), 125u);
    EXPECT_EQ(envelope.total_grid_points, 125u);
    EXPECT_EQ(envelope.excluded_count, 0u);
    const double expected_azimuths[] = {350.0, 355.0, 0.0, 5.0, 10.0};
    for (std::size_t a = 0; a < 5; ++a) {
        // Samples are stored with azimuth as the slowest axis, then kick angle, then energy
        // allocation. With five points per axis, index 25 * a + j has kick index j / 5 and energy
        // index j % 5; sample 37, for instance, has azimuth 1, kick 2 and energy 2.
        for (std::size_t j = 0; j < 25; ++j) {
            const InjectionSample& sample = envelope.samples[25 * a + j];
            // The azimuth is wrapped, so some rounding is tolerated. At north the expected value
            // is 0, hence a result just below a full turn would fail here even though it is the
            // same direction.
            EXPECT_NEAR(sample.launch_azimuth, expected_azimuths[a] * kDeg, 1e-12);
            EXPECT_GE(sample.launch_azimuth, 0.0);
            EXPECT_LT(sample.launch_azimuth, kTwoPi);
            // Kick angles are compared exactly. The last entry is the configured maximum itself,
            // not 0.3 + 1.0 * (kHalfPi - 0.3), because interpolating could round past pi/2 or fall
            // short of it.
            EXPECT_EQ(sample.kick_angle, (std::array{0.3, 0.3 + 0.25 * (kHalfPi - 0.3), 0.3 + 0.5 * (kHalfPi - 0.3),
                                                     0.3 + (0.75 * (kHalfPi - 0.3)), kHalfPi})[j / 5]);
        }
    }
    // Index 4 still belongs to the first azimuth, as only the energy allocation has advanced by
    // then. The corridor bounds must come back without rounding.
    EXPECT_EQ(envelope.samples[4].launch_azimuth, 350.0 * kDeg);
    EXPECT_EQ(envelope.samples.back().launch_azimuth, 10.0 * kDeg);
    EXPECT_EQ(envelope.samples.back().kick_angle, kHalfPi);
    EXPECT_EQ(envelope.samples.back().energy_allocation, 1.0);
}

// Repeats each grid point as a single flight through fly_to_injection and requires the same state
// and elements, which pins down how an energy allocation becomes a cutoff time.
TEST(InjectionEnvelopeSweep, EnergyAllocationCommandsTheCutoff) {
    InjectionEnvelopeConfig config;
    config.priority = PerformancePriority::Speed;
    config.perigee_altitude_floor = -1e9;
    config.energy_range = {0.5, 1.0};
    config.kick_trigger = KickTrigger::altitude(20000.0);  // every grid point's ascent stays clear of the ground
    const auto swept = sweep_fixture::sweep(1.0, 1.0, config);
    ASSERT_TRUE(swept.ok()) << swept.error().display();
    const InjectionEnvelope& envelope = swept.value();
    ASSERT_EQ(envelope.samples.size(), 27u);
    const bodies::LaunchSite site = bodies::LaunchSite::make({}, 1.0, 1.0).value();
    // Burn time is propellant over mass flow, and mass flow is thrust / (g0 * isp). The stages
    // burn for about 127.98 s and 86.69 s, 214.67 s together. An allocation of 0.5 then gives a
    // cutoff of 107.3 s, within the first stage's burn, and 0.75 gives 161.0 s, within the
    // second's.
    const double depletion = 27000.0 / (6e5 / (9.80665 * 290.0)) + 5200.0 / (2e5 / (9.80665 * 340.0));
    for (const InjectionSample& sample : envelope.samples) {
        GravityTurnSteering steering{sample.kick_angle, config.kick_trigger, std::nullopt};
        // A full allocation leaves the cutoff empty instead of setting it to the depletion time,
        // so the flight burns out naturally and does not depend on rounding of that time.
        if (sample.energy_allocation < 1.0) steering.cutoff = sample.energy_allocation * depletion;
        const AscentInjection flown = AscentProfile::fly_to_injection(sweep_fixture::vehicle(), site, 1.0,
                                                                      sweep_fixture::kEpoch, 0.5, steering,
                                                                      sweep_fixture::pad())
                                          .value();
        EXPECT_EQ(envelope.ground_impact_count, 0u);
        // Exact equality requires the same step, steering and pad state as the sweep; 0.5 is the
        // ascent step of the Speed priority set above.
        EXPECT_EQ(sample.state, flown.state);
        EXPECT_EQ(sample.elements, to_keplerian(flown.state, kLaunchMu).value());
    }
    // Equal corridor bounds: every repeated azimuth is flown and counted.
    EXPECT_EQ(envelope.samples.front().launch_azimuth, 1.0);
}

TEST(InjectionEnvelopeSweep, FailuresAndExclusions) {
    InjectionEnvelopeConfig config;
    config.priority = PerformancePriority::Speed;
    config.kick_angle_range = {0.7, 0.6};
    // The configuration is refused with the text of validate behind a prefix.
    const auto refused = sweep_fixture::sweep(1.0, 2.0, config);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(),
              "invalid injection-envelope configuration: kick-angle range must satisfy 0 <= min <= max <= pi/2");
    config = InjectionEnvelopeConfig{};
    // No orbit reaches this floor, so every point is excluded. The sweep then returns an error
    // carrying the grid size, 5 * 5 * 5 = 125 under the default priority, and not an empty
    // envelope.
    config.perigee_altitude_floor = 1e9;
    const auto none = sweep_fixture::sweep(1.0, 2.0, config);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().display(),
              "no admissible injection orbit over 125 grid points (all suborbital or non-elliptic)");
    config = InjectionEnvelopeConfig{};
    config.priority = PerformancePriority::Speed;
    // An ascent that cannot be flown ends the whole sweep; it is not counted as an excluded point.
    config.kick_trigger = KickTrigger::time(kNaN);
    const auto failed = sweep_fixture::sweep(1.0, 2.0, config);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().display(),
              "ascent failed during the injection sweep: kick trigger threshold NaN is not finite and non-negative");
    EXPECT_EQ(failed.error().kind(), InjectionEnvelopeErrorKind::Ascent);
    // An upper stage of 1e-6 N would burn for ages: the first grid point's flight is refused.
    config.kick_trigger = KickTrigger::altitude(2000.0);
    const bodies::LaunchVehicle feeble =
        bodies::LaunchVehicle::make({sweep_fixture::vehicle().stages.front(),
                                     bodies::LaunchStage::make(800.0, {bodies::Tank{"fuel", 5200.0}},
                                                               bodies::Thruster{"e", {}, 1e-6, 340.0})
                                         .value()},
                                    300.0)
            .value();
    const auto endless = InjectionEnvelope::sweep(feeble, bodies::LaunchSite::make({}, 1.0, 2.0).value(),
                                                  sweep_fixture::kEpoch, config, sweep_fixture::pad());
    ASSERT_FALSE(endless.ok());
    // The step count belongs to the first grid point, whose allocation is the default minimum
    // 0.85. The upper stage needs 5200 * 9.80665 * 340 / 1e-6, about 1.734e13 s, to burn out; 0.85
    // of that in steps of 0.5 s is about 2.947e13.
    EXPECT_EQ(endless.error().display(),
              "ascent failed during the injection sweep: ascent flight needs 29474867240218 integration steps of "
              "0.5 s, more than the limit of 10000000");

    // A floor between the perigees splits the grid into admitted and excluded points.
    config = InjectionEnvelopeConfig{};
    config.priority = PerformancePriority::Speed;
    config.perigee_altitude_floor = -1e9;
    config.kick_trigger = KickTrigger::altitude(20000.0);  // every grid point's ascent stays clear of the ground
    const auto swept_all = sweep_fixture::sweep(1.0, 2.0, config);
    ASSERT_TRUE(swept_all.ok()) << swept_all.error().display();
    const InjectionEnvelope& all = swept_all.value();
    ASSERT_EQ(all.samples.size(), 27u);
    std::vector<double> perigees;
    // The floor below is taken from these values and compared exactly, so this expression must
    // round as the sweep's own perigee altitude does. Rearranging it could move the boundary point
    // to the other side.
    for (const InjectionSample& s : all.samples) perigees.push_back(s.elements.semi_major_axis * (1.0 - s.elements.eccentricity) - 6378.137);
    std::vector<double> sorted = perigees;
    std::sort(sorted.begin(), sorted.end());
    // Index 13 is the median of 27 values. Without ties 14 points are admitted and 13 excluded;
    // perigees equal to the median are admitted as well.
    config.perigee_altitude_floor = sorted[13];  // a perigee exactly on the floor is admitted
    const auto swept_split = sweep_fixture::sweep(1.0, 2.0, config);
    ASSERT_TRUE(swept_split.ok()) << swept_split.error().display();
    const InjectionEnvelope& split = swept_split.value();
    std::vector<InjectionSample> expected;
    for (std::size_t i = 0; i < all.samples.size(); ++i) {
        if (perigees[i] >= sorted[13]) expected.push_back(all.samples[i]);
    }
    // The filter above keeps grid order, so this also checks that exclusion does not reorder the
    // remaining samples.
    EXPECT_EQ(split.samples, expected);
    EXPECT_EQ(split.excluded_count, 27u - expected.size());
    // Guards against an empty test: if all perigees were equal, nothing would be excluded and the
    // comparisons above would prove little.
    EXPECT_GT(split.excluded_count, 0u);
}

}  // namespace test_elements_injection_envelope
}  // namespace
}  // namespace velunor::elements
