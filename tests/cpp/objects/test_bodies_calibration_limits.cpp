// Sensor calibration limits: the presets and the clamp of a sensor's noise fields.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "objects/sensor_calibration_limits.hpp"

namespace velunor::bodies {
namespace {
namespace test_bodies_calibration_limits {

// Ordering comparisons with NaN are false and NaN is unequal even to itself, so the cases below
// expect a finite or absent result, and a NaN that stays is checked with isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One clamp of one noise field: the limits, the field, the value before and after.
using NoiseField = std::optional<double> Sensor::*;
// The pointer to member lets one loop drive all six noise fields: a row names the field, and the
// loop reads and writes it through that pointer.
struct ClampCase {
    const char* what;
    SensorCalibrationLimits limits;
    NoiseField field;
    // An empty value is a sensor without that noise; the clamp has to leave it empty.
    std::optional<double> before;
    // Compared exactly, so an angular row must give the very double that degrees times
    // 0.017453292519943295 yields: 0.03 deg becomes 0.0005235987755982988 rad.
    std::optional<double> after;
};

// Sets the two range bounds and leaves the others unset. Floor and ceiling are not put in order,
// which lets the crossed rows pass a floor of 2.0 with a ceiling of 1.0.
SensorCalibrationLimits range_bounds(std::optional<double> floor, std::optional<double> ceiling) {
    SensorCalibrationLimits l;
    l.minimum_range_noise = floor;
    l.maximum_range_noise = ceiling;
    return l;
}

// Each row clamps a sensor holding one noise and compares that field. With crossed bounds the
// ceiling wins from either side: under floor 2.0 and ceiling 1.0, both 0.5 and 3.0 end at 1.0. A
// NaN bound acts as an absent one, while a NaN noise takes the ceiling.
TEST(SensorCalibrationLimits, ClampsEachNoiseIntoItsBounds) {
    const SensorCalibrationLimits telescope = SensorCalibrationLimits::telescope();
    const SensorCalibrationLimits antenna = SensorCalibrationLimits::antenna();
    const ClampCase cases[] = {
        // Angular bounds are degrees, the noise radians.
        {"telescope floor", telescope, &Sensor::angular_noise, 1e-6, 5.235987755982989e-06},
        {"telescope ceiling", telescope, &Sensor::angular_noise, 1.0, 0.0005235987755982988},
        {"telescope inside", telescope, &Sensor::angular_noise, 1e-4, 1e-4},
        {"telescope angular-rate floor", telescope, &Sensor::angular_rate_noise, 0.0,
         0.00001 * 0.017453292519943295},
        {"telescope leaves range", telescope, &Sensor::range_noise, 1e6, 1e6},
        {"antenna range floor", antenna, &Sensor::range_noise, 0.1, 0.25},
        {"antenna range ceiling", antenna, &Sensor::range_noise, 10.0, 5.0},
        {"antenna range absent", antenna, &Sensor::range_noise, std::nullopt, std::nullopt},
        {"antenna range rate", antenna, &Sensor::range_rate_noise, 1.0, 0.05},
        {"antenna tdoa", antenna, &Sensor::tdoa_noise, 1e-12, 0.00000001},
        {"antenna fdoa", antenna, &Sensor::fdoa_noise, 1e4, 100.0},
        {"antenna angular rate ceiling", antenna, &Sensor::angular_rate_noise, 1.0, 0.1 * 0.017453292519943295},
        {"equal to a bound", antenna, &Sensor::range_noise, 5.0, 5.0},
        {"crossed bounds, low", range_bounds(2.0, 1.0), &Sensor::range_noise, 0.5, 1.0},
        {"crossed bounds, high", range_bounds(2.0, 1.0), &Sensor::range_noise, 3.0, 1.0},
        {"floor only raises", range_bounds(2.0, std::nullopt), &Sensor::range_noise, 0.5, 2.0},
        {"floor only keeps large", range_bounds(2.0, std::nullopt), &Sensor::range_noise, 30.0, 30.0},
        {"ceiling only lowers", range_bounds(std::nullopt, 1.0), &Sensor::range_noise, 3.0, 1.0},
        {"ceiling only keeps small", range_bounds(std::nullopt, 1.0), &Sensor::range_noise, 0.001, 0.001},
        {"NaN floor binds nothing", range_bounds(kNaN, 1.0), &Sensor::range_noise, 0.5, 0.5},
        {"NaN ceiling binds nothing", range_bounds(0.1, kNaN), &Sensor::range_noise, 3.0, 3.0},
        // A NaN noise is corrected to the loosest the limits allow.
        {"NaN noise takes the ceiling", antenna, &Sensor::range_noise, kNaN, 5.0},
        {"NaN angular noise takes the ceiling", telescope, &Sensor::angular_noise, kNaN, 0.0005235987755982988},
        {"NaN noise, crossed bounds", range_bounds(2.0, 1.0), &Sensor::range_noise, kNaN, 1.0},
    };
    for (const ClampCase& c : cases) {
        // A new sensor for each row, so no noise set by an earlier row carries over.
        Sensor sensor;
        sensor.*c.field = c.before;
        c.limits.clamp(sensor);
        // Two empty optionals compare equal, which covers the absent row. A row expecting NaN
        // would fail here even when the clamp left the NaN in place.
        EXPECT_EQ(sensor.*c.field, c.after) << c.what;
    }
}

// One sensor goes through three clamps in turn. The first two must leave its NaN in place, since
// the third needs it there to show that a real ceiling replaces it.
TEST(SensorCalibrationLimits, NaNNoiseWithoutCeilingStaysAndOnlyNoiseFieldsChange) {
    Sensor sensor;
    sensor.id = "s";
    sensor.name = "label";
    sensor.angular_noise = kNaN;
    // Far below the antenna's angular noise floor of 0.05 deg, so a clamp that took the resolution
    // for a noise would change it and fail the final comparison.
    sensor.angular_resolution = 1e-9;
    sensor.steering_constraints = SensorSteeringConstraints{0.1, 2.0, 3.0};
    sensor.constraints.maximum_range = 7.0;
    // Copied before the first clamp, so the last comparison covers what all three clamps did.
    Sensor expected = sensor;
    // A floor alone says nothing of how loose a noise may be: the NaN stays, for the ingest to refuse.
    SensorCalibrationLimits floor_only;
    floor_only.minimum_angular_noise = 0.01;
    floor_only.clamp(sensor);
    EXPECT_TRUE(std::isnan(*sensor.angular_noise));
    SensorCalibrationLimits nan_ceiling;
    // A ceiling that is set but NaN must count as no ceiling, so it gives the noise nothing to
    // fall back to.
    nan_ceiling.maximum_angular_noise = kNaN;
    nan_ceiling.clamp(sensor);
    EXPECT_TRUE(std::isnan(*sensor.angular_noise));
    SensorCalibrationLimits::antenna().clamp(sensor);
    // The NaN becomes the antenna's 0.5 deg ceiling in radians, about 0.0087.
    EXPECT_EQ(sensor.angular_noise, 0.5 * 0.017453292519943295);
    // The expected NaN compares unequal to itself: set both aside, then every other field must match.
    sensor.angular_noise.reset();
    expected.angular_noise.reset();
    EXPECT_EQ(sensor, expected);
    // No bound creates a noise value.
    EXPECT_FALSE(sensor.range_noise || sensor.range_rate_noise || sensor.angular_rate_noise || sensor.tdoa_noise ||
                 sensor.fdoa_noise);
}

// The text gives angular bounds in degrees, as the limits store them, not in the sensor's radians.
// Small bounds are written out without an exponent, whole numbers without a decimal point, and an
// unset bound as None.
TEST(SensorCalibrationLimits, TextForms) {
    EXPECT_EQ(repr(SensorCalibrationLimits{}),
              "SensorCalibrationLimits(angular=[None, None] deg, angular_rate=[None, None] deg/s, range=[None, None] "
              "km, range_rate=[None, None] km/s, tdoa=[None, None] s, fdoa=[None, None] Hz)");
    EXPECT_EQ(repr(SensorCalibrationLimits::antenna()),
              "SensorCalibrationLimits(angular=[0.05, 0.5] deg, angular_rate=[0.0001, 0.1] deg/s, range=[0.25, 5] km, "
              "range_rate=[0.001, 0.05] km/s, tdoa=[0.00000001, 0.0000001] s, fdoa=[0.1, 100] Hz)");
    EXPECT_EQ(repr(SensorCalibrationLimits::telescope()),
              "SensorCalibrationLimits(angular=[0.0003, 0.03] deg, angular_rate=[0.00001, 0.01] deg/s, range=[None, "
              "None] km, range_rate=[None, None] km/s, tdoa=[None, None] s, fdoa=[None, None] Hz)");
}

}  // namespace test_bodies_calibration_limits
}  // namespace
}  // namespace velunor::bodies
