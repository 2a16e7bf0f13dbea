/*
 * Brings dates and spans of any size into range with 128-bit arithmetic, and writes both records
 * as debug text. from_parts and from_seconds carry whole days out of the nanoseconds and saturate
 * the pair as a whole, while shift_general, the slow path behind add_span and sub_span, clamps the
 * day count alone. No state is kept, so calls may come in any order.
 */
#include "time/modified_julian_date.hpp"

#include <cmath>
#include <limits>

#include "time/wide_arithmetic.hpp"

namespace velunor::time {

using detail::floor_div;
using detail::Int128;

ModifiedJulianDate ModifiedJulianDate::from_parts(std::int64_t days, std::int64_t nanoseconds,
                                                  TimeSystem time_system) noexcept {
    // Canonical input is returned as it stands, without the 128-bit division.
    if (days >= -kMaxDays && days <= kMaxDays && nanoseconds >= 0 && nanoseconds < kNanosPerDay) {
        return {days, nanoseconds, time_system};
    }
    return detail::normalize_wide(days, nanoseconds, time_system);
}

TimeSpan TimeSpan::from_seconds(double seconds) noexcept {
    if (std::isnan(seconds)) return {};
    const double scaled = std::round(seconds * 1e9);  // std::round rounds halves away from zero
    Int128 total;
    // The bound is the largest double below 2^127: anything above it does not fit in Int128, and
    // the cast further down would be undefined. Infinities are caught by these two tests as well.
    if (scaled > 1.7014118346046921e38) {
        total = std::numeric_limits<Int128>::max();
    } else if (scaled < -1.7014118346046923e38) {
        total = std::numeric_limits<Int128>::min();
    } else {
        total = static_cast<Int128>(scaled);
    }
    // Floor division keeps the nanoseconds non-negative: -0.5 s is -500000000 ns, which gives day
    // -1 and 86399500000000 ns.
    const Int128 days = floor_div(total, kNanosPerDay);
    if (days > kMaxDays) return {kMaxDays, kNanosPerDay - 1};
    if (days < -kMaxDays) return {-kMaxDays, 0};
    return {static_cast<std::int64_t>(days), static_cast<std::int64_t>(total - days * kNanosPerDay)};
}

std::int64_t round_to_nanoseconds(double value) noexcept {
    // Below 2^52 the truncation and the fraction left over are both exact, so this is std::round
    // without the library call that every UT1 conversion would otherwise pay.
    if (std::fabs(value) < 0x1p52) {
        const auto whole = static_cast<std::int64_t>(value);
        const double fraction = value - static_cast<double>(whole);
        // -2.5 splits into -2 and -0.5, and the second comparison takes it to -3.
        return whole + static_cast<std::int64_t>(fraction >= 0.5) - static_cast<std::int64_t>(fraction <= -0.5);
    }
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    // 2^63 is exactly representable; everything at or above it saturates.
    if (rounded >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (rounded < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

namespace detail {

ModifiedJulianDate shift_general(const ModifiedJulianDate& epoch, const TimeSpan& span, bool subtract) noexcept {
    // Widening the first operand makes the whole sum 128-bit, so two large 64-bit fields cannot
    // overflow. Adding the span (0, -1) to day 10 at 0 ns gives carry -1, rest 86399999999999 and
    // day 9.
    const Int128 total = subtract ? Int128{epoch.nanoseconds} - span.nanoseconds
                                  : Int128{epoch.nanoseconds} + span.nanoseconds;
    const Int128 carry = floor_div(total, kNanosPerDay);
    const Int128 rest = total - carry * kNanosPerDay;
    Int128 days = subtract ? Int128{epoch.days} - span.days + carry : Int128{epoch.days} + span.days + carry;
    // Only the day count clamps: the nanoseconds keep their carried value.
    if (days > kMaxDays) days = kMaxDays;
    if (days < -kMaxDays) days = -kMaxDays;
    return {static_cast<std::int64_t>(days), static_cast<std::int64_t>(rest), epoch.time_system};
}

}  // namespace detail

void write_debug_text(std::string& out, const ModifiedJulianDate& epoch, const core::DebugOptions& options) {
    core::write_record_debug_text(out, epoch, options);
}

void write_debug_text(std::string& out, const TimeSpan& span, const core::DebugOptions& options) {
    core::DebugStruct(out, "TimeSpan", options).field("days", span.days).field("nanoseconds", span.nanoseconds).finish();
}

std::string debug_text(const ModifiedJulianDate& epoch, bool alternate) {
    std::string out;
    write_debug_text(out, epoch, core::DebugOptions{alternate});
    return out;
}

std::string debug_text(const TimeSpan& span, bool alternate) {
    std::string out;
    write_debug_text(out, span, core::DebugOptions{alternate});
    return out;
}

}  // namespace velunor::time
