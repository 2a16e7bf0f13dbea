// The visibility gates of a sensor: the boresight cone, the Sun, Earth and Moon exclusion angles,
// the slant-range limit, the two eclipse flags and the shortest access window a report keeps.
// Every access, coverage, placement and scheduling computation applies the same record; the
// default record gates nothing.
#pragma once

#include <limits>
#include <numbers>
#include <string>

#include "core/record_fields.hpp"
#include "core/result.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies {

struct SensorConstraints {
    double maximum_target_angle = std::numbers::pi;  // rad, >= 0 (inf allowed)
    double minimum_sun_angle = 0.0;                  // rad, not NaN
    double minimum_earth_angle = 0.0;                // rad, not NaN; pi/2 + e is an elevation mask e
    double minimum_moon_angle = 0.0;                 // rad, not NaN
    double maximum_range = std::numeric_limits<double>::infinity();  // km, not NaN
    bool allow_target_eclipse = true;
    bool allow_sensor_eclipse = true;
    time::TimeSpan minimum_duration{};  // windows shorter than this are dropped; zero keeps all
    // Set by the computations of a sensor on the ground, never by the user: such a sensor sees
    // nothing below its horizon plane (the WGS84 tangent plane at the site), whatever the gates
    // above say; they can only narrow that. Not a field of the Python record.
    bool ground_hosted = false;

    bool operator==(const SensorConstraints&) const = default;
};

// The constraints as a sensor on the ground applies them (ground_hosted set).
[[nodiscard]] inline SensorConstraints on_the_ground(SensorConstraints constraints) noexcept {
    constraints.ground_hosted = true;
    return constraints;
}

// The single checks of the validated fields, as the constructor and the setters apply them:
// "maximum_target_angle must be >= 0 rad (float('inf') allowed); got <value>" and
// "<field> must be a real number, not NaN".
[[nodiscard]] Status<std::string> check_maximum_target_angle(double value);
[[nodiscard]] Status<std::string> check_real(std::string_view field, double value);

// Checks every validated field in declaration order; the first failure is returned.
[[nodiscard]] Status<std::string> validate(const SensorConstraints& constraints);

}  // namespace velunor::bodies

template <>
struct velunor::core::RecordFields<velunor::bodies::SensorConstraints> {
    using R = velunor::bodies::SensorConstraints;
    static constexpr std::string_view name = "SensorConstraints";
    static constexpr std::tuple fields{
        field("maximum_target_angle", &R::maximum_target_angle,
              "Largest boresight-to-line-of-sight angle at which the target is in view [rad]."),
        field("minimum_sun_angle", &R::minimum_sun_angle,
              "Smallest allowed angle between the line of sight and the Sun direction [rad]."),
        field("minimum_earth_angle", &R::minimum_earth_angle,
              "Smallest allowed angle between the line of sight and the way down to the Earth [rad]: from "
              "the Earth's centre for a sensor in space, from the site's local geodetic nadir on the ground "
              "(pi/2 + e is an elevation mask e at the site's horizon)."),
        field("minimum_moon_angle", &R::minimum_moon_angle,
              "Smallest allowed angle between the line of sight and the Moon direction [rad]."),
        field("maximum_range", &R::maximum_range, "Largest slant range to the target [km]."),
        field("allow_target_eclipse", &R::allow_target_eclipse,
              "Whether the target may be in the Earth's shadow."),
        field("allow_sensor_eclipse", &R::allow_sensor_eclipse,
              "Whether the sensor host may be in the Earth's shadow."),
        field("minimum_duration", &R::minimum_duration, "Shortest access window kept in a report."),
    };
};
