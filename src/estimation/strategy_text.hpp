// Pieces shared by the parameterised strategies of tracklet formation and UCT grouping: how a
// span reads as seconds in their texts and domain checks, and the call-form texts some of them
// print ("TrackletFormation.two_pass(coarse_gap=TimeSpan.from_seconds(600), ...)").
#pragma once

#include <string>
#include <string_view>

#include "time/modified_julian_date.hpp"

namespace velunor::estimation {

// nanoseconds / 1e9 + days * 86400, the product saturating at the signed 64-bit limits before it
// becomes a double. The nanoseconds are divided rather than multiplied by the inexact 1e-9, so a
// whole number of seconds reads back whole (120 s prints "120", not "120.00000000000001"). Two
// spans of equal length but different stored parts read the same here, while the strategies still
// compare them by their stored parts.
[[nodiscard]] double span_seconds(const time::TimeSpan& span) noexcept;

// Appends `name=` and a float in the display form (3.0 as "3", NaN as "NaN").
void append_float_argument(std::string& out, std::string_view name, double value);

// Appends `name=TimeSpan.from_seconds(<seconds in the display form>)`.
void append_span_argument(std::string& out, std::string_view name, const time::TimeSpan& span);

}  // namespace velunor::estimation
