// The checks that entry points (constructors, setters, the arguments of a computation) apply to a
// physical value before storing or using it, each refusing with a text that names the argument
// and shows the value in its display form (shortest exact decimal, "NaN", "inf"):
//
//     if (auto ok = core::check_positive("mass", kg, " kg"); !ok) return ok;
//     // "mass must be finite and > 0 kg; got -5"
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velunor::core {

// "{name} must be finite; got {value}".
[[nodiscard]] Status<std::string> check_finite(std::string_view name, double value);

// "{name} must be finite and >= 0{unit}; got {value}". Negative zero passes.
[[nodiscard]] Status<std::string> check_non_negative(std::string_view name, double value, std::string_view unit = {});

// "{name} must be finite and > 0{unit}; got {value}".
[[nodiscard]] Status<std::string> check_positive(std::string_view name, double value, std::string_view unit = {});

// "{name} must be > 0{unit} (float('inf') allowed); got {value}": a positive bound where +inf
// means no bound at all.
[[nodiscard]] Status<std::string> check_positive_or_infinite(std::string_view name, double value,
                                                             std::string_view unit = {});

// "{name} must be >= 0{unit} (float('inf') allowed); got {value}": a non-negative bound where +inf
// means no bound at all. Negative zero passes.
[[nodiscard]] Status<std::string> check_non_negative_or_infinite(std::string_view name, double value,
                                                                 std::string_view unit = {});

// "{name} must be finite and within [{low_text}, {high_text}]{unit}; got {value}", the bounds
// inclusive.
[[nodiscard]] Status<std::string> check_within(std::string_view name, double value, double low, double high,
                                               std::string_view low_text, std::string_view high_text,
                                               std::string_view unit = {});

// The geodetic-latitude and elevation-angle range [-pi/2, pi/2] rad, as `check_within` writes it.
[[nodiscard]] Status<std::string> check_half_pi(std::string_view name, double radians);

// "{name} must give an epoch within MJD [-106751991167300, 106751991167300]; got {value}": the
// day count `mjd` that `value` of argument `name` turns into, whole part within the epoch range
// (the constructors would otherwise saturate at its end, year 2147483647, or its start).
[[nodiscard]] Status<std::string> check_epoch_day_count(std::string_view name, double value, double mjd);

// The altitude of a site fixed to the Earth, within [-12, 1.5e6] km: nothing sits deeper than the
// deepest trench (10.9 km below the sea, the geoid at most 0.11 km below the ellipsoid), and
// beyond the Earth's Hill sphere (about 1.5e6 km) nothing is held to the Earth at all.
[[nodiscard]] Status<std::string> check_site_altitude(std::string_view name, double km);

// The norm of a velocity or velocity change, within [0, 299792.458] km/s: nothing moves faster
// than light.
[[nodiscard]] Status<std::string> check_speed(std::string_view name, double km_per_s);

// A longitude in degrees within [-360, 360] (either wrapping convention, not yet reduced).
[[nodiscard]] Status<std::string> check_longitude_degrees(std::string_view name, double degrees);

// A longitude in radians within [-2pi, 2pi]; a value in degrees (such as -104.8) lies outside.
[[nodiscard]] Status<std::string> check_longitude_radians(std::string_view name, double radians);

}  // namespace velunor::core
