// The checks a sensor's values pass where they come from a user: a 1-sigma noise is absent or
// finite and >= 0 (a negative or NaN sigma would poison every weight computed from it), and the
// slant-range limit of the gates is > 0 with +inf meaning no limit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "elements/sensor.hpp"

namespace velunor::bodies {

// "{field} must be finite and >= 0; got {value}"; an absent noise passes.
[[nodiscard]] Status<std::string> check_noise(std::string_view field, std::optional<double> sigma);

// NaN as check_real refuses it ("maximum_range must be a real number, not NaN"); then "maximum_range
// must be > 0 km (float('inf') allowed); got <value>": zero or less would refuse every target.
[[nodiscard]] Status<std::string> check_maximum_range(double value);

namespace sensor {

// sensor::make for a user's angular noise, refused as check_noise("angular_noise", ...) refuses it.
[[nodiscard]] Result<Sensor, std::string> make_checked(std::optional<double> angular_noise);

}  // namespace sensor
}  // namespace velunor::bodies
