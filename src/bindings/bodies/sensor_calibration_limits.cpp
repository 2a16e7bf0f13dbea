// SensorCalibrationLimits: per-dimension bounds on a sensor's noise. Every bound is optional and
// settable; a bound is a noise, so NaN and negatives are refused, a floor is finite and a ceiling
// may be +inf (no bound, like None); a setter names its field when the value is not a float or
// None. The getters come from the record's field list.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bindings/bodies/sensor_calibration_limits_class.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"

namespace velunor::bindings {
namespace {
namespace bodies_sensor_calibration_limits_local {

using bodies::SensorCalibrationLimits;
using Bound = std::optional<double>;

// The floor and ceiling of one noise dimension.
struct BoundPair {
    Bound SensorCalibrationLimits::*floor;
    std::string_view floor_name;
    Bound SensorCalibrationLimits::*ceiling;
    std::string_view ceiling_name;
};
constexpr BoundPair kPairs[] = {
    {&SensorCalibrationLimits::minimum_angular_noise, "minimum_angular_noise",
     &SensorCalibrationLimits::maximum_angular_noise, "maximum_angular_noise"},
    {&SensorCalibrationLimits::minimum_angular_rate_noise, "minimum_angular_rate_noise",
     &SensorCalibrationLimits::maximum_angular_rate_noise, "maximum_angular_rate_noise"},
    {&SensorCalibrationLimits::minimum_range_noise, "minimum_range_noise",
     &SensorCalibrationLimits::maximum_range_noise, "maximum_range_noise"},
    {&SensorCalibrationLimits::minimum_range_rate_noise, "minimum_range_rate_noise",
     &SensorCalibrationLimits::maximum_range_rate_noise, "maximum_range_rate_noise"},
    {&SensorCalibrationLimits::minimum_tdoa_noise, "minimum_tdoa_noise", &SensorCalibrationLimits::maximum_tdoa_noise,
     "maximum_tdoa_noise"},
    {&SensorCalibrationLimits::minimum_fdoa_noise, "minimum_fdoa_noise", &SensorCalibrationLimits::maximum_fdoa_noise,
     "maximum_fdoa_noise"},
};

// A floor must be finite (an infinite floor would raise every noise to inf); a ceiling of +inf is
// no bound, like None. The order of a pair is left free: clamping defines a floor above its
// ceiling (the ceiling wins), and a setter checked against the other end would make the order in
// which a pair is set matter.
Status<std::string> check_pair(std::string_view floor_name, const Bound& floor, std::string_view ceiling_name,
                               const Bound& ceiling) {
    if (auto ok = check_value<ValueRule::NonNegative>(floor_name, floor); !ok) return ok;
    return check_value<ValueRule::NonNegativeOrInfinite>(ceiling_name, ceiling);
}

Result<SensorCalibrationLimits, std::string> make(Bound minimum_angular_noise, Bound maximum_angular_noise,
                             Bound minimum_angular_rate_noise, Bound maximum_angular_rate_noise,
                             Bound minimum_range_noise, Bound maximum_range_noise, Bound minimum_range_rate_noise,
                             Bound maximum_range_rate_noise, Bound minimum_tdoa_noise, Bound maximum_tdoa_noise,
                             Bound minimum_fdoa_noise, Bound maximum_fdoa_noise) {
    SensorCalibrationLimits limits{minimum_angular_noise,      maximum_angular_noise,    minimum_angular_rate_noise,
                                   maximum_angular_rate_noise, minimum_range_noise,      maximum_range_noise,
                                   minimum_range_rate_noise,   maximum_range_rate_noise, minimum_tdoa_noise,
                                   maximum_tdoa_noise,         minimum_fdoa_noise,       maximum_fdoa_noise};
    for (const auto& pair : kPairs) {
        if (auto ok = check_pair(pair.floor_name, limits.*pair.floor, pair.ceiling_name, limits.*pair.ceiling); !ok) {
            return Err{std::move(ok).error()};
        }
    }
    return limits;
}

SensorCalibrationLimits telescope() { return SensorCalibrationLimits::telescope(); }
SensorCalibrationLimits antenna() { return SensorCalibrationLimits::antenna(); }

using C = Bind<SensorCalibrationLimits>;

// A bound's setter: its value converts as the field's type and a failure names the field; a floor
// that is NaN, negative or infinite, or a ceiling that is NaN or negative, is refused naming it.
template <Bound SensorCalibrationLimits::*Field, FixedString Name>
ClassItem bound_setter(const char* doc) {
    constexpr bool is_floor = Name.view().starts_with("minimum_");
    constexpr ValueRule rule = is_floor ? ValueRule::NonNegative : ValueRule::NonNegativeOrInfinite;
    return C::setter<&checked_set<Field, Name, rule>, Name>(Name.c_str(), doc);
}

const ClassItem kItems[] = {
    C::constructor<&make,
                   "(minimum_angular_noise=None, maximum_angular_noise=None, minimum_angular_rate_noise=None, "
                   "maximum_angular_rate_noise=None, minimum_range_noise=None, maximum_range_noise=None, "
                   "minimum_range_rate_noise=None, maximum_range_rate_noise=None, minimum_tdoa_noise=None, "
                   "maximum_tdoa_noise=None, minimum_fdoa_noise=None, maximum_fdoa_noise=None)">(),
    C::static_method<&telescope, "telescope()">(
        "Returns the bounds for optical sensors: angular noise 0.0003..0.03 deg, angular-rate noise "
        "0.00001..0.01 deg/s, every other dimension unbounded."),
    C::static_method<&antenna, "antenna()">(
        "Returns the bounds for radar and direction-of-arrival sensors: angular 0.05..0.5 deg, angular rate "
        "0.0001..0.1 deg/s, range 0.25..5 km, range rate 0.001..0.05 km/s, TDOA 1e-8..1e-7 s, FDOA 0.1..100 Hz."),
    bound_setter<&SensorCalibrationLimits::minimum_angular_noise, "minimum_angular_noise">("Sets the floor of the angular noise [deg]; None removes it."),
    bound_setter<&SensorCalibrationLimits::maximum_angular_noise, "maximum_angular_noise">("Sets the ceiling of the angular noise [deg]; None removes it."),
    bound_setter<&SensorCalibrationLimits::minimum_angular_rate_noise, "minimum_angular_rate_noise">("Sets the floor of the angular-rate noise [deg/s]; None removes it."),
    bound_setter<&SensorCalibrationLimits::maximum_angular_rate_noise, "maximum_angular_rate_noise">("Sets the ceiling of the angular-rate noise [deg/s]; None removes it."),
    bound_setter<&SensorCalibrationLimits::minimum_range_noise, "minimum_range_noise">("Sets the floor of the range noise [km]; None removes it."),
    bound_setter<&SensorCalibrationLimits::maximum_range_noise, "maximum_range_noise">("Sets the ceiling of the range noise [km]; None removes it."),
    bound_setter<&SensorCalibrationLimits::minimum_range_rate_noise, "minimum_range_rate_noise">("Sets the floor of the range-rate noise [km/s]; None removes it."),
    bound_setter<&SensorCalibrationLimits::maximum_range_rate_noise, "maximum_range_rate_noise">("Sets the ceiling of the range-rate noise [km/s]; None removes it."),
    bound_setter<&SensorCalibrationLimits::minimum_tdoa_noise, "minimum_tdoa_noise">("Sets the floor of the TDOA noise [s]; None removes it."),
    bound_setter<&SensorCalibrationLimits::maximum_tdoa_noise, "maximum_tdoa_noise">("Sets the ceiling of the TDOA noise [s]; None removes it."),
    bound_setter<&SensorCalibrationLimits::minimum_fdoa_noise, "minimum_fdoa_noise">("Sets the floor of the FDOA noise [Hz]; None removes it."),
    bound_setter<&SensorCalibrationLimits::maximum_fdoa_noise, "maximum_fdoa_noise">("Sets the ceiling of the FDOA noise [Hz]; None removes it."),
    C::repr<&bodies::repr>(),
};

}  // namespace bodies_sensor_calibration_limits_local
}  // namespace

const ClassTypeSpec& ClassInfo<bodies_sensor_calibration_limits_local::SensorCalibrationLimits>::spec() {
    static const ClassTypeSpec spec = Bind<bodies_sensor_calibration_limits_local::SensorCalibrationLimits>::spec(
        R"doc(Inclusive bounds on a sensor's 1-sigma measurement noise, one optional floor and ceiling per dimension.

Angular and angular-rate bounds are in degrees and degrees per second (the sensor's noise is in radians); range, range-rate, TDOA and FDOA bounds are in the sensor's own units. Clamping raises a present noise to a floor above it, then lowers it to a ceiling below it; an absent noise stays absent, and a NaN noise changes nothing. A floor must be finite and >= 0, a ceiling >= 0 with +inf for no bound (like None): the constructor and the setters refuse a NaN, negative or infinite floor and a NaN or negative ceiling with a ValueError naming them, and store nothing. The order of a pair is not enforced: a floor above its ceiling ends every value at the ceiling.

Args:
    minimum_angular_noise (float | None): floor of the angular noise [deg].
    maximum_angular_noise (float | None): ceiling of the angular noise [deg].
    minimum_angular_rate_noise (float | None): floor of the angular-rate noise [deg/s].
    maximum_angular_rate_noise (float | None): ceiling of the angular-rate noise [deg/s].
    minimum_range_noise (float | None): floor of the range noise [km].
    maximum_range_noise (float | None): ceiling of the range noise [km].
    minimum_range_rate_noise (float | None): floor of the range-rate noise [km/s].
    maximum_range_rate_noise (float | None): ceiling of the range-rate noise [km/s].
    minimum_tdoa_noise (float | None): floor of the TDOA noise [s].
    maximum_tdoa_noise (float | None): ceiling of the TDOA noise [s].
    minimum_fdoa_noise (float | None): floor of the FDOA noise [Hz].
    maximum_fdoa_noise (float | None): ceiling of the FDOA noise [Hz].)doc",
        bodies_sensor_calibration_limits_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
