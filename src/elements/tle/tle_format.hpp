// The field writers of the two-line element set; TLE::line1 and TLE::line2 string them together.
#pragma once

#include <string>
#include <string_view>

namespace velunor::elements {

// Columns 34-43: a rate with 8 decimals and the leading zero dropped (" .00012345"), or the plain
// 8-decimal text right-aligned in 10 columns when that form does not fit.
[[nodiscard]] std::string format_tle_rate_field(double value);

// An implied-decimal exponent field of 8 characters (" 12345-4" for 0.12345e-4); zero, values
// out of the field's reach and non-finite values are written " 00000-0".
[[nodiscard]] std::string format_tle_exponent_field(double value);

// The line cut or padded to 68 characters, followed by its checksum digit: the digits' sum plus
// one per "-", modulo 10.
[[nodiscard]] std::string finish_tle_line(std::string line);

}  // namespace velunor::elements
