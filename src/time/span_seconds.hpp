// A span in seconds as one double, inline for the loops that measure a span per epoch (the batch
// propagators take one per member and epoch).
#pragma once

#include <cstdint>

#include "time/modified_julian_date.hpp"

namespace velunor::time {
namespace detail {

// span_seconds for any days and nanoseconds fields, the day part saturated to 64 bits.
[[nodiscard]] double wide_span_seconds(const TimeSpan& span) noexcept;

}  // namespace detail

// The span's nanoseconds divided by 1e9 (a correctly rounded quotient, so that whole numbers of
// seconds come back exact), plus the day part in seconds.
[[nodiscard]] inline double span_seconds(const TimeSpan& span) noexcept {
    // Within this many days the day part in seconds needs no saturation.
    constexpr std::int64_t kNarrowDays = 100'000;
    if (span.days > -kNarrowDays && span.days < kNarrowDays) {
        return static_cast<double>(span.nanoseconds) / 1e9 + static_cast<double>(span.days * 86400);
    }
    return detail::wide_span_seconds(span);
}

}  // namespace velunor::time
