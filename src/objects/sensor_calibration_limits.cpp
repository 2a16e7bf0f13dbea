#include "objects/sensor_calibration_limits.hpp"

#include <cmath>

#include "core/float_text.hpp"

namespace velunor::bodies {
namespace {

// π/180, the double nearest to it.
constexpr double kRadiansPerDegree = 0.017453292519943295;

// Floor first, then ceiling, so a floor above the ceiling ends every value at the ceiling. A NaN
// noise is no noise at all, the most unphysical of values: it takes the ceiling, the loosest noise
// the limits allow, so that the observation weighs least (with no ceiling it stays NaN, for the
// caller to refuse). A NaN bound compares false and never binds.
void clamp_one(std::optional<double>& noise, const std::optional<double>& floor,
               const std::optional<double>& ceiling, double scale) noexcept {
    if (!noise) return;
    if (std::isnan(*noise) && ceiling) {
        *noise = *ceiling * scale;
        return;
    }
    if (floor) {
        const double bound = *floor * scale;
        if (bound > *noise) *noise = bound;
    }
    if (ceiling) {
        const double bound = *ceiling * scale;
        if (*noise > bound) *noise = bound;
    }
}

void append_pair(std::string& out, const std::optional<double>& floor, const std::optional<double>& ceiling) {
    const auto one = [&out](const std::optional<double>& bound) {
        if (bound) {
            core::append_float_display(out, *bound);
        } else {
            out += "None";
        }
    };
    one(floor);
    out += ", ";
    one(ceiling);
}

}  // namespace

SensorCalibrationLimits SensorCalibrationLimits::telescope() noexcept {
    SensorCalibrationLimits l;
    l.minimum_angular_noise = 0.0003;
    l.maximum_angular_noise = 0.03;
    l.minimum_angular_rate_noise = 0.00001;
    l.maximum_angular_rate_noise = 0.01;
    return l;
}

SensorCalibrationLimits SensorCalibrationLimits::antenna() noexcept {
    SensorCalibrationLimits l;
    l.minimum_angular_noise = 0.05;
    l.maximum_angular_noise = 0.5;
    l.minimum_angular_rate_noise = 0.0001;
    l.maximum_angular_rate_noise = 0.1;
    l.minimum_range_noise = 0.25;
    l.maximum_range_noise = 5.0;
    l.minimum_range_rate_noise = 0.001;
    l.maximum_range_rate_noise = 0.05;
    l.minimum_tdoa_noise = 0.00000001;
    l.maximum_tdoa_noise = 0.0000001;
    l.minimum_fdoa_noise = 0.1;
    l.maximum_fdoa_noise = 100.0;
    return l;
}

void SensorCalibrationLimits::clamp(Sensor& sensor) const noexcept {
    clamp_one(sensor.angular_noise, minimum_angular_noise, maximum_angular_noise, kRadiansPerDegree);
    clamp_one(sensor.angular_rate_noise, minimum_angular_rate_noise, maximum_angular_rate_noise, kRadiansPerDegree);
    clamp_one(sensor.range_noise, minimum_range_noise, maximum_range_noise, 1.0);
    clamp_one(sensor.range_rate_noise, minimum_range_rate_noise, maximum_range_rate_noise, 1.0);
    clamp_one(sensor.tdoa_noise, minimum_tdoa_noise, maximum_tdoa_noise, 1.0);
    clamp_one(sensor.fdoa_noise, minimum_fdoa_noise, maximum_fdoa_noise, 1.0);
}

std::string repr(const SensorCalibrationLimits& l) {
    std::string out = "SensorCalibrationLimits(angular=[";
    append_pair(out, l.minimum_angular_noise, l.maximum_angular_noise);
    out += "] deg, angular_rate=[";
    append_pair(out, l.minimum_angular_rate_noise, l.maximum_angular_rate_noise);
    out += "] deg/s, range=[";
    append_pair(out, l.minimum_range_noise, l.maximum_range_noise);
    out += "] km, range_rate=[";
    append_pair(out, l.minimum_range_rate_noise, l.maximum_range_rate_noise);
    out += "] km/s, tdoa=[";
    append_pair(out, l.minimum_tdoa_noise, l.maximum_tdoa_noise);
    out += "] s, fdoa=[";
    append_pair(out, l.minimum_fdoa_noise, l.maximum_fdoa_noise);
    out += "] Hz)";
    return out;
}

}  // namespace velunor::bodies
