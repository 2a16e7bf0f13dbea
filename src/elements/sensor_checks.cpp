/*
 * Checks the noise and range values of a sensor before they are used; make_checked builds a sensor
 * only once its noise has passed.
 */
#include "elements/sensor_checks.hpp"

#include <utility>

#include "core/value_checks.hpp"
#include "elements/sensor_constraints.hpp"

namespace velunor::bodies {

Status<std::string> check_noise(std::string_view field, std::optional<double> sigma) {
    if (!sigma) return Unit{};
    return core::check_non_negative(field, *sigma);
}

Status<std::string> check_maximum_range(double value) {
    // NaN is refused first so that it gets its own message rather than the one about the sign.
    if (auto checked = check_real("maximum_range", value); !checked) return checked;
    return core::check_positive_or_infinite("maximum_range", value, " km");
}

namespace sensor {

Result<Sensor, std::string> make_checked(std::optional<double> angular_noise) {
    if (auto checked = check_noise("angular_noise", angular_noise); !checked) return Err{std::move(checked).error()};
    return make(angular_noise);
}

}  // namespace sensor
}  // namespace velunor::bodies
