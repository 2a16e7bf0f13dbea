// SensorConstraints: the visibility gates of a sensor. The getters come from the record's field
// list; the five numeric fields are validated on construction and on set: the boresight half-angle
// is >= 0 (anything from pi up, inf included, gates nothing), each exclusion angle lies between two
// directions and so within [0, pi], and the slant-range limit is > 0 with inf for no limit.
#include <string>
#include <utility>

#include "bindings/bodies/sensor_constraints_class.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "elements/sensor_checks.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace bodies_sensor_constraints_local {

using bodies::SensorConstraints;

// Every argument is converted (by the binder, in parameter order) before anything is validated.
Result<SensorConstraints, std::string> make(Omittable<double> maximum_target_angle, Omittable<double> minimum_sun_angle,
                                            Omittable<double> minimum_earth_angle,
                                            Omittable<double> minimum_moon_angle, Omittable<double> maximum_range,
                                            Omittable<bool> allow_target_eclipse, Omittable<bool> allow_sensor_eclipse,
                                            std::optional<time::TimeSpan> minimum_duration) {
    // The record starts from its own defaults and each argument that was given overwrites one
    // field, so the defaults are not repeated in this function. With only minimum_sun_angle = 0.5
    // given, maximum_target_angle and maximum_range keep what the record starts with; the
    // signature text in kItems shows those two as `...`.
    SensorConstraints c;
    if (maximum_target_angle.value) c.maximum_target_angle = *maximum_target_angle.value;
    if (minimum_sun_angle.value) c.minimum_sun_angle = *minimum_sun_angle.value;
    if (minimum_earth_angle.value) c.minimum_earth_angle = *minimum_earth_angle.value;
    if (minimum_moon_angle.value) c.minimum_moon_angle = *minimum_moon_angle.value;
    if (maximum_range.value) c.maximum_range = *maximum_range.value;
    if (allow_target_eclipse.value) c.allow_target_eclipse = *allow_target_eclipse.value;
    if (allow_sensor_eclipse.value) c.allow_sensor_eclipse = *allow_sensor_eclipse.value;
    // A plain optional instead of an Omittable: None and a left-out argument arrive here alike,
    // and both keep the record's default duration.
    if (minimum_duration) c.minimum_duration = *minimum_duration;
    // The checks read the finished record, not the arguments, so defaults pass through them too.
    // They run in a fixed order (target angle, Sun, Earth, Moon, range) and the first failure is
    // the one reported: minimum_sun_angle = -1 together with maximum_range = 0 is refused for the
    // Sun angle.
    if (auto checked = bodies::check_maximum_target_angle(c.maximum_target_angle); !checked) {
        return Err{std::move(checked).error()};
    }
    // Each angle is copied here, so this table has to come after the assignments above. The string
    // is the field name handed to the check for its message, and the row order is the order of
    // reporting.
    const std::pair<const char*, double> exclusions[] = {{"minimum_sun_angle", c.minimum_sun_angle},
                                                         {"minimum_earth_angle", c.minimum_earth_angle},
                                                         {"minimum_moon_angle", c.minimum_moon_angle}};
    for (const auto& [name, angle] : exclusions) {
        // Both ends of [0, pi] are accepted and inf is refused, unlike for the target angle. With
        // Sun 0.5 and Earth 4.0, the Sun angle passes, the Earth angle is above pi (about 3.1416)
        // and returns its error, and the Moon angle is not looked at.
        if (auto checked = check_value<ValueRule::Pi>(name, angle); !checked) return Err{std::move(checked).error()};
    }
    if (auto checked = bodies::check_maximum_range(c.maximum_range); !checked) return Err{std::move(checked).error()};
    return c;
}

using B = Bind<SensorConstraints>;

// Checks first and writes only on success, so a refused value leaves the field as it was: setting
// -1.0 on a record holding pi returns the error and keeps pi. An accepted value is stored
// unchanged; 4.0 stays 4.0 and is not cut down to pi.
Status<std::string> set_maximum_target_angle(SensorConstraints& c, double value) {
    auto checked = bodies::check_maximum_target_angle(value);
    if (checked) c.maximum_target_angle = value;
    return checked;
}

// Same pattern as the target angle, with zero on the refused side: 0.0 returns an error and keeps
// the old limit, while inf is stored and means no limit.
Status<std::string> set_maximum_range(SensorConstraints& c, double value) {
    auto checked = bodies::check_maximum_range(value);
    if (checked) c.maximum_range = value;
    return checked;
}

// The setter of an exclusion angle: an angle between two directions, within [0, pi].
template <double SensorConstraints::*Field, FixedString Name>
ClassItem exclusion_setter(const char* doc) {
    // Field and Name are separate template arguments that nothing here compares. They must be
    // given as a matching pair, or the Python attribute would write a different field from the one
    // it is called after.
    return B::setter<&checked_set<Field, Name, ValueRule::Pi>>(Name.c_str(), doc);
}

// The signature text lists the arguments in the parameter order of make; change both together. The
// setters of the two eclipse flags and of minimum_duration point straight at the member and add no
// range rule, just as make checks none for them.
const ClassItem kItems[] = {
    B::constructor<&make,
                   "(maximum_target_angle=..., minimum_sun_angle=0.0, minimum_earth_angle=0.0, "
                   "minimum_moon_angle=0.0, maximum_range=..., allow_target_eclipse=True, "
                   "allow_sensor_eclipse=True, minimum_duration=None)">(),
    B::setter<&set_maximum_target_angle>("maximum_target_angle",
                                         "Sets the boresight half-angle [rad]; must be >= 0 (pi or more, inf "
                                         "included, gates nothing)."),
    exclusion_setter<&SensorConstraints::minimum_sun_angle, "minimum_sun_angle">(
        "Sets the Sun exclusion angle [rad]; finite and within [0, pi]."),
    exclusion_setter<&SensorConstraints::minimum_earth_angle, "minimum_earth_angle">(
        "Sets the Earth exclusion angle (from the local nadir on the ground) [rad]; finite and within [0, pi]."),
    exclusion_setter<&SensorConstraints::minimum_moon_angle, "minimum_moon_angle">(
        "Sets the Moon exclusion angle [rad]; finite and within [0, pi]."),
    B::setter<&set_maximum_range>("maximum_range", "Sets the largest slant range [km]; must be > 0 (inf: no limit)."),
    B::setter<&SensorConstraints::allow_target_eclipse>("allow_target_eclipse",
                                                        "Sets whether the target may be in eclipse."),
    B::setter<&SensorConstraints::allow_sensor_eclipse>("allow_sensor_eclipse",
                                                        "Sets whether the sensor host may be in eclipse."),
    B::setter<&SensorConstraints::minimum_duration>("minimum_duration",
                                                    "Sets the shortest access window kept (a TimeSpan)."),
};

}  // namespace bodies_sensor_constraints_local
}  // namespace

// The spec is a function-local static: it is built on the first call, and every later call returns
// a reference to the same object.
const ClassTypeSpec& ClassInfo<bodies::SensorConstraints>::spec() {
    static const ClassTypeSpec spec = Bind<bodies::SensorConstraints>::spec(
        R"doc(Geometry, lighting and dwell-time gates that decide whether a sensor sees a target.

A target is in access when it lies within maximum_target_angle of the boresight, is not farther than maximum_range, the line of sight keeps the minimum angles from the Sun, the Moon and the way down to the Earth (the Earth's centre for a sensor in space; for a ground sensor the site's local geodetic nadir, so that pi/2 + e is an elevation mask e at the site's horizon, and nothing below that horizon is ever seen), and neither the target nor the sensor host is in the Earth's cylindrical shadow where that is not allowed. Access windows shorter than minimum_duration are dropped from reports. The default record gates nothing.

Args:
    maximum_target_angle (float): boresight half-angle [rad], >= 0; default pi (pi or more, inf included, gates nothing).
    minimum_sun_angle (float): Sun exclusion angle [rad], within [0, pi]; default 0.
    minimum_earth_angle (float): Earth exclusion angle [rad], within [0, pi], from the Earth's centre in space and from the local geodetic nadir on the ground; default 0.
    minimum_moon_angle (float): Moon exclusion angle [rad], within [0, pi]; default 0.
    maximum_range (float): largest slant range [km], > 0; default inf (no limit).
    allow_target_eclipse (bool): whether the target may be in eclipse; default True.
    allow_sensor_eclipse (bool): whether the sensor host may be in eclipse; default True.
    minimum_duration (TimeSpan | None): shortest window kept; None for zero.

Raises:
    ValueError: maximum_target_angle is negative or NaN, an exclusion angle is not finite or outside [0, pi], or maximum_range is NaN, zero or negative.)doc",
        bodies_sensor_constraints_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
