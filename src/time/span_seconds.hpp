// A span in seconds as one double, inline for the loops that measure a span per epoch (the batch
// propagators take one per member and epoch).
#pragma once

#include <cstdint>

#include "time/modified_julian_date.hpp"

namespace velunor::time {
namespace detail {

// span_seconds for any days and nanoseconds fields, the whole seconds saturated to 64 bits.
[[nodiscard]] double wide_span_seconds(const TimeSpan& span) noexcept;

}  // namespace detail

// The span's nanoseconds divided by 1e9 in one division: correctly rounded for every span within
// 2^53 ns (about 104 days) and exact for every whole number of seconds. Longer spans add the
// fraction of a second to the exact whole seconds.
[[nodiscard]] inline double span_seconds(const TimeSpan& span) noexcept {
    // Within this many days the total nanoseconds fit in 64 bits.
    constexpr std::int64_t kNarrowDays = 100'000;
    constexpr std::int64_t kExactNanos = std::int64_t{1} << 53;
    if (span.days > -kNarrowDays && span.days < kNarrowDays && span.nanoseconds >= 0 &&
        span.nanoseconds < kNanosPerDay) {
        const std::int64_t total = span.days * kNanosPerDay + span.nanoseconds;
        if (total >= -kExactNanos && total <= kExactNanos) return static_cast<double>(total) / 1e9;
    }
    return detail::wide_span_seconds(span);
}

}  // namespace velunor::time
