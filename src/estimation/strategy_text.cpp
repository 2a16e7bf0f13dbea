/*
 * Turns a time span into seconds and appends name=value pieces to a caller's string, the span's
 * text going through the same conversion.
 */
#include "estimation/strategy_text.hpp"

#include <cstdint>
#include <limits>

#include "core/float_text.hpp"

namespace velunor::estimation {

double span_seconds(const time::TimeSpan& span) noexcept {
    std::int64_t day_seconds = 0;
    if (__builtin_mul_overflow(span.days, std::int64_t{86400}, &day_seconds)) {
        // Since 86400 is positive, the sign of the day count alone tells which limit was passed.
        // Without overflow, 1 day and 500000000 ns give 0.5 + 86400 = 86400.5.
        day_seconds =
            span.days < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<double>(span.nanoseconds) / 1e9 + static_cast<double>(day_seconds);
}

void append_float_argument(std::string& out, std::string_view name, double value) {
    out += name;
    out += '=';
    core::append_float_display(out, value);
}

void append_span_argument(std::string& out, std::string_view name, const time::TimeSpan& span) {
    out += name;
    out += "=TimeSpan.from_seconds(";
    core::append_float_display(out, span_seconds(span));
    out += ')';
}

}  // namespace velunor::estimation
