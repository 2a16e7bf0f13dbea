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

}  // namespace velunor::core
