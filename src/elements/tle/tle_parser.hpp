// The field readers of the two-line element set; TLE::from_lines strings them together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/result.hpp"
#include "elements/tle/tle.hpp"

namespace velunor::elements {

// The catalogue number of columns 3-7 of line 1, decimal or Alpha-5 (A0000 = 100000 ...
// Z9999 = 339999, without I and O).
[[nodiscard]] Result<std::uint32_t, TLEError> parse_tle_satellite_number(std::string_view line);

// An implied-decimal exponent field (" 12345-4" = 0.12345e-4) of the 1-based columns
// [first, last] of the line: 8 columns, or 10 of which the last 8 count. A blank field is 0 and a
// field with a point is read as a plain decimal.
[[nodiscard]] Result<double, TLEError> parse_tle_exponent_field(std::string_view line, std::size_t first,
                                                                std::size_t last, std::string_view field);

// The Keplerian state of line 2 (without its epoch, which line 1 gives) and the force terms of line 1 for the given ephemeris type, both
// lines already stripped of trailing white space.
struct TLEElementFields {
    KeplerianState keplerian_state{};
    TLEForceTerms force_terms{};
};
[[nodiscard]] Result<TLEElementFields, TLEError> parse_tle_elements(std::string_view line1, std::string_view line2,
                                                                    std::uint8_t ephemeris_type);

// The line without trailing white space (leading white space stays).
[[nodiscard]] std::string_view trim_tle_line_end(std::string_view line) noexcept;

}  // namespace velunor::elements
