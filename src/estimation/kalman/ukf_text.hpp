// Number forms of the unscented filter's messages: an epoch as its Modified Julian Date with six
// decimals, and a variance in exponent form with six decimals (1.234567e-3).
#pragma once

#include <string>

#include "time/modified_julian_date.hpp"

namespace velunor::estimation::unscented_kalman_filter {

// Whole days plus nanoseconds / 8.64e13, in the epoch's own time system, six decimals.
[[nodiscard]] std::string mjd_text(const time::ModifiedJulianDate& epoch);
[[nodiscard]] std::string exponent_text(double value);
// Fixed notation with six decimals.
[[nodiscard]] std::string fixed6(double value);

// The name of state index i in the variance messages.
[[nodiscard]] const char* state_element_name(std::size_t index) noexcept;

}  // namespace velunor::estimation::unscented_kalman_filter
