/*
 * Validates the gates of a sensor field by field and returns the first error. The range check
 * lives with the sensor checks and calls check_real from here, so the two sources depend on each
 * other.
 */
#include "elements/sensor_constraints.hpp"

#include <cmath>

#include "core/float_text.hpp"
#include "elements/sensor_checks.hpp"

namespace velunor::bodies {

Status<std::string> check_maximum_target_angle(double value) {
    // Written so that NaN fails too.
    if (!(value >= 0.0)) {
        return Err{std::string("maximum_target_angle must be >= 0 rad (float('inf') allowed); got ") +
                   core::float_display(value)};
    }
    return Unit{};
}

Status<std::string> check_real(std::string_view field, double value) {
    if (std::isnan(value)) {
        return Err{std::string(field) + " must be a real number, not NaN"};
    }
    return Unit{};
}

Status<std::string> validate(const SensorConstraints& c) {
    if (auto s = check_maximum_target_angle(c.maximum_target_angle); !s) return s;
    // The exclusion angles are refused only for NaN: -0.1 or infinity passes here, while -0.1
    // fails as a maximum target angle.
    if (auto s = check_real("minimum_sun_angle", c.minimum_sun_angle); !s) return s;
    if (auto s = check_real("minimum_earth_angle", c.minimum_earth_angle); !s) return s;
    if (auto s = check_real("minimum_moon_angle", c.minimum_moon_angle); !s) return s;
    return check_maximum_range(c.maximum_range);
}

}  // namespace velunor::bodies
