// 128-bit helpers behind the saturating epoch arithmetic (internal to the time code).
#pragma once

#include <cstdint>

#include "time/modified_julian_date.hpp"

namespace velunor::time::detail {

using Int128 = __int128;

[[nodiscard]] constexpr Int128 floor_div(Int128 value, Int128 divisor) noexcept {
    Int128 quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
    return quotient;
}

// Algorithm shared by every constructor and conversion: carry the nanoseconds into the days, then
// saturate the whole epoch at (M, D - 1) / (-M, 0).
[[nodiscard]] constexpr ModifiedJulianDate normalize_wide(Int128 days, Int128 nanoseconds,
                                                          TimeSystem system) noexcept {
    const Int128 carry = floor_div(nanoseconds, kNanosPerDay);
    const Int128 rest = nanoseconds - carry * kNanosPerDay;
    const Int128 total = days + carry;
    if (total > kMaxDays) return {kMaxDays, kNanosPerDay - 1, system};
    if (total < -kMaxDays) return {-kMaxDays, 0, system};
    return {static_cast<std::int64_t>(total), static_cast<std::int64_t>(rest), system};
}

}  // namespace velunor::time::detail
