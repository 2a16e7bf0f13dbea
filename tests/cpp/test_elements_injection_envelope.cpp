// The injection-envelope records: the configuration's checks in their order, the grid density and
// ascent step of each priority, the column and summary reads of an envelope (NaN-skipping bands,
// NaN velocities of states without one), the texts of the sweep's error and of the records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "elements/injection_envelope.hpp"

namespace velunor::elements {
namespace {

using frames::PerformancePriority;

// Serves both as a bad input that validation must reject and as the open ends expected of a band
// that has seen no values.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Written out to the nearest double of pi/2, because the first case of the order test uses it as
// an accepted kick angle: the upper bound is inclusive, so a smaller value of pi/2 in the check
// would reject it.
constexpr double kHalfPi = 1.5707963267948966;

// Folds success and failure into one string, so a single comparison pins both whether a
// configuration passes and the exact message it fails with.
std::string check(const InjectionEnvelopeConfig& config) {
    auto status = validate(config);
    return status ? std::string("ok") : status.error();
}

// The defaults are compared exactly and must also pass validation themselves, so a changed default
// has to stay inside the accepted ranges.
TEST(InjectionEnvelopeConfig, Defaults) {
    const InjectionEnvelopeConfig config;
    EXPECT_EQ(config.priority, PerformancePriority::Balanced);
    EXPECT_EQ(config.kick_trigger, (KickTrigger{KickTriggerKind::Altitude, 2000.0}));
    EXPECT_EQ(config.kick_angle_range, std::make_pair(0.30, 0.60));
    EXPECT_EQ(config.energy_range, std::make_pair(0.85, 1.0));
    EXPECT_EQ(config.perigee_altitude_floor, 0.0);
    EXPECT_EQ(check(config), "ok");
}

TEST(InjectionEnvelopeConfig, ChecksInOrder) {
    struct Case {
        std::pair<double, double> kick, energy;
        double floor;
        const char* expected;
    };
    // Rows with several faults pin the order: the one with NaN in both the kick range and the
    // floor, and an energy minimum of 0, must report the kick angle first. Equal bounds are
    // accepted, as is a negative floor such as -100, while an infinite one is not. A minimum of 0
    // is valid for the kick angle but not for the energy allocation. The value 1.6 lies just above
    // pi/2, about 1.5708.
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
        EXPECT_EQ(check(config), c.expected) << c.kick.first << " " << c.kick.second << " " << c.energy.first;
    }
    // The trigger is not checked here.
    InjectionEnvelopeConfig config;
    config.kick_trigger = KickTrigger::time(-1.0);
    EXPECT_EQ(check(config), "ok");
}

// From Speed to Precision the grid gets denser while the ascent step shrinks, so both settings
// move towards more work per sweep.
TEST(InjectionEnvelopeConfig, GridDensityAndStepByPriority) {
    EXPECT_EQ(grid_points_per_axis(PerformancePriority::Speed), 3u);
    EXPECT_EQ(grid_points_per_axis(PerformancePriority::Balanced), 5u);
    EXPECT_EQ(grid_points_per_axis(PerformancePriority::Precision), 7u);
    EXPECT_EQ(ascent_step(PerformancePriority::Speed), 0.5);
    EXPECT_EQ(ascent_step(PerformancePriority::Balanced), 0.1);
    EXPECT_EQ(ascent_step(PerformancePriority::Precision), 0.02);
}

// One azimuth drives three fields, which lets a test tell samples apart: 0.1 gives a position x of
// 7000.1, a velocity y of 7.6 and an inclination of 1.0. A NaN azimuth therefore makes the
// inclination NaN too. Without velocity the state's optional stays empty.
InjectionSample sample(double azimuth, double a, double e, double node, bool with_velocity = true) {
    InjectionSample s;
    s.launch_azimuth = azimuth;
    s.kick_angle = 0.3;
    s.energy_allocation = 0.85;
    s.state.position = {{7000.0 + azimuth, 1.0, 2.0}};
    if (with_velocity) s.state.velocity = CartesianVector{{0.1, 7.5 + azimuth, 0.2}};
    s.elements = {a, e, 0.9 + azimuth, node, 0.0, 0.0};
    return s;
}

TEST(InjectionEnvelope, ColumnsInSampleOrder) {
    InjectionEnvelope envelope;
    envelope.samples = {sample(0.1, 7000.0, 0.01, 6.2), sample(0.2, 7100.0, 0.02, 0.05, false)};
    envelope.total_grid_points = 27;
    // Together with the two samples this accounts for all 27 grid points.
    envelope.excluded_count = 25;
    EXPECT_EQ(injection_envelope::launch_azimuths(envelope), (std::vector<double>{0.1, 0.2}));
    EXPECT_EQ(injection_envelope::semi_major_axes(envelope), (std::vector<double>{7000.0, 7100.0}));
    EXPECT_EQ(injection_envelope::ascending_nodes(envelope), (std::vector<double>{6.2, 0.05}));
    // Vectors come back flattened, three numbers per sample in x, y, z order.
    EXPECT_EQ(injection_envelope::positions(envelope), (std::vector<double>{7000.1, 1.0, 2.0, 7000.2, 1.0, 2.0}));
    const std::vector<double> velocities = injection_envelope::velocities(envelope);
    // Stops the test on a wrong size, since the lines below index up to element 5.
    ASSERT_EQ(velocities.size(), 6u);
    EXPECT_EQ(velocities[1], 7.6);
    // The sample without a velocity still fills its three slots, which keeps the column aligned
    // with the positions. NaN never equals itself, so these slots need isnan instead of a vector
    // comparison.
    for (int i = 3; i < 6; ++i) EXPECT_TRUE(std::isnan(velocities[i]));
    EXPECT_EQ(injection_envelope::excluded_fraction(envelope), 25.0 / 27.0);
    // Nodes on both sides of 0 rad give a band over nearly the whole circle: no wrap-around.
    EXPECT_EQ(injection_envelope::raan_band(envelope), std::make_pair(0.05, 6.2));
    // Apogee altitude is a(1 + e) less the radius 6378.137: 7000 * 1.01 gives 691.863 and 7100 *
    // 1.02 gives 863.863. The comparison tolerates a few units in the last place, as the products
    // may round differently.
    const auto [apogee_low, apogee_high] = injection_envelope::apogee_range(envelope);
    EXPECT_DOUBLE_EQ(apogee_low, 7000.0 * 1.01 - 6378.137);
    EXPECT_DOUBLE_EQ(apogee_high, 7100.0 * 1.02 - 6378.137);
    const auto [perigee_low, perigee_high] = injection_envelope::perigee_range(envelope);
    EXPECT_DOUBLE_EQ(perigee_low, 7000.0 * 0.99 - 6378.137);
    EXPECT_DOUBLE_EQ(perigee_high, 7100.0 * 0.98 - 6378.137);
    EXPECT_EQ(injection_envelope::repr(envelope), "InjectionEnvelope(samples=2, excluded=25)");
}

TEST(InjectionEnvelope, BandsSkipNaNAndStartOpen) {
    InjectionEnvelope envelope;
    // With no samples the low end is above the high end, so a caller can recognise an empty band
    // by low > high.
    EXPECT_EQ(injection_envelope::inclination_band(envelope), std::make_pair(kInf, -kInf));
    // Each sample has its NaN in a different input, and is dropped only from the bands that use
    // it. The second has no semi-major axis, yet still supplies node 2.0 and inclination 0.9 + 0.5
    // = 1.4.
    envelope.samples = {sample(kNaN, 7000.0, 0.0, 1.0), sample(0.5, kNaN, 0.0, 2.0), sample(0.1, 7200.0, 0.0, kNaN)};
    EXPECT_EQ(injection_envelope::raan_band(envelope), std::make_pair(1.0, 2.0));
    EXPECT_EQ(injection_envelope::inclination_band(envelope), std::make_pair(1.0, 1.4));
    // Zero eccentricity makes perigee a plain subtraction, so exact equality holds here.
    EXPECT_EQ(injection_envelope::perigee_range(envelope), std::make_pair(7000.0 - 6378.137, 7200.0 - 6378.137));
}

TEST(InjectionEnvelope, Texts) {
    EXPECT_EQ(InjectionEnvelopeError(InvalidEnvelopeConfig{"kick-angle range must satisfy 0 <= min <= max <= pi/2"})
                  .display(),
              "invalid injection-envelope configuration: kick-angle range must satisfy 0 <= min <= max <= pi/2");
    EXPECT_EQ(InjectionEnvelopeError(EnvelopeAscentFailure{"failed to build the liftoff state: no data"}).display(),
              "ascent failed during the injection sweep: failed to build the liftoff state: no data");
    EXPECT_EQ(InjectionEnvelopeError(NoAdmissibleInjection{125}).display(),
              "no admissible injection orbit over 125 grid points (all suborbital or non-elliptic)");
    // The debug text uses a shorter name than the type, so it must not be derived from the type's
    // name.
    EXPECT_EQ(InjectionEnvelopeError(NoAdmissibleInjection{125}).debug(), "NoAdmissible(125)");

    InjectionSample s = sample(1.25, 7000.0, 0.0, 0.0);
    s.kick_angle = 0.3;
    s.energy_allocation = 1.0;
    EXPECT_EQ(injection_envelope::repr(s), "InjectionSample(azimuth=1.25, kick=0.3, energy=1)");
    EXPECT_EQ(repr(KickTrigger::altitude(2000.0)), "KickTrigger.Altitude(2000)");
    EXPECT_EQ(repr(KickTrigger::time(12.5)), "KickTrigger.Time(12.5)");
    // Small numbers are written in plain decimals; default stream formatting would give 1e-07
    // instead.
    EXPECT_EQ(repr(KickTrigger::time(1e-7)), "KickTrigger.Time(0.0000001)");
}

}  // namespace
}  // namespace velunor::elements
