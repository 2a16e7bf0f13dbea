// The epoch and span records: exact nanosecond arithmetic, saturating at the ends of the range.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "core/debug_text.hpp"
#include "core/record_fields.hpp"
#include "time/time_system.hpp"

namespace velunor::time {

inline constexpr std::int64_t kNanosPerDay = 86'400'000'000'000;
// floor((2^63 - 1) / 86400): the largest day count whose seconds still fit in 64 bits.
inline constexpr std::int64_t kMaxDays = 106'751'991'167'300;
inline constexpr double kNanosPerDayF64 = 8.64e13;
inline constexpr double kJulianDateMinusMjd = 2400000.5;

// A signed duration of days * D + nanoseconds. Canonical spans have 0 <= nanoseconds < D, but
// every operation accepts any pair.
struct TimeSpan {
    std::int64_t days = 0;
    std::int64_t nanoseconds = 0;

    // Seconds rounded to the nearest nanosecond (halves away from zero); NaN gives the zero span,
    // out-of-range values saturate at (M, D - 1) and (-M, 0).
    [[nodiscard]] static TimeSpan from_seconds(double seconds) noexcept;

    friend bool operator==(const TimeSpan&, const TimeSpan&) = default;
};

// An epoch: whole days since MJD 0 and nanoseconds into that day, counted in its own time system.
struct ModifiedJulianDate {
    std::int64_t days = 0;
    std::int64_t nanoseconds = 0;
    TimeSystem time_system = TimeSystem::UTC;

    // The canonical epoch of any (days, nanoseconds) pair: nanoseconds are carried into the days
    // and the result saturates at (M, D - 1) and (-M, 0).
    [[nodiscard]] static ModifiedJulianDate from_parts(std::int64_t days, std::int64_t nanoseconds,
                                                       TimeSystem time_system) noexcept;

    // Lexicographic on (days, nanoseconds, time-system code); nothing is converted.
    friend constexpr auto operator<=>(const ModifiedJulianDate&, const ModifiedJulianDate&) = default;
    friend constexpr bool operator==(const ModifiedJulianDate&, const ModifiedJulianDate&) = default;
};

[[nodiscard]] constexpr bool is_canonical(const ModifiedJulianDate& epoch) noexcept {
    return epoch.days >= -kMaxDays && epoch.days <= kMaxDays && epoch.nanoseconds >= 0 &&
           epoch.nanoseconds < kNanosPerDay;
}

// nanoseconds / 8.64e13 + days, in that order: the day count every table lookup and formula uses.
[[nodiscard]] inline double day_count(const ModifiedJulianDate& epoch) noexcept {
    return static_cast<double>(epoch.nanoseconds) / kNanosPerDayF64 + static_cast<double>(epoch.days);
}
[[nodiscard]] inline double julian_date(const ModifiedJulianDate& epoch) noexcept {
    return day_count(epoch) + kJulianDateMinusMjd;
}

// A double as whole nanoseconds: nearest integer with halves away from zero, saturated to 64 bits,
// NaN giving 0.
[[nodiscard]] std::int64_t round_to_nanoseconds(double value) noexcept;

namespace detail {
// The general 128-bit path of a span shift, for large or non-canonical operands.
[[nodiscard]] ModifiedJulianDate shift_general(const ModifiedJulianDate& epoch, const TimeSpan& span,
                                               bool subtract) noexcept;
}  // namespace detail

// The epoch moved later by a span, in the epoch's own time system; never consults a table.
// The day count clamps to [-M, M] while the nanoseconds keep their carried value.
[[nodiscard]] inline ModifiedJulianDate add_span(const ModifiedJulianDate& epoch, const TimeSpan& span) noexcept {
    // One carry covers every canonical operand pair; propagation loops live on this path.
    if (span.nanoseconds >= 0 && span.nanoseconds < kNanosPerDay && span.days >= -kMaxDays &&
        span.days <= kMaxDays && is_canonical(epoch)) {
        std::int64_t nanoseconds = epoch.nanoseconds + span.nanoseconds;
        std::int64_t days = epoch.days + span.days;
        if (nanoseconds >= kNanosPerDay) {
            nanoseconds -= kNanosPerDay;
            ++days;
        }
        days = days > kMaxDays ? kMaxDays : (days < -kMaxDays ? -kMaxDays : days);
        return {days, nanoseconds, epoch.time_system};
    }
    return detail::shift_general(epoch, span, false);
}

// The epoch moved earlier by a span (see add_span).
[[nodiscard]] inline ModifiedJulianDate sub_span(const ModifiedJulianDate& epoch, const TimeSpan& span) noexcept {
    if (span.nanoseconds >= 0 && span.nanoseconds < kNanosPerDay && span.days >= -kMaxDays &&
        span.days <= kMaxDays && is_canonical(epoch)) {
        std::int64_t nanoseconds = epoch.nanoseconds - span.nanoseconds;
        std::int64_t days = epoch.days - span.days;
        if (nanoseconds < 0) {
            nanoseconds += kNanosPerDay;
            --days;
        }
        days = days > kMaxDays ? kMaxDays : (days < -kMaxDays ? -kMaxDays : days);
        return {days, nanoseconds, epoch.time_system};
    }
    return detail::shift_general(epoch, span, true);
}

[[nodiscard]] inline ModifiedJulianDate operator+(const ModifiedJulianDate& epoch, const TimeSpan& span) noexcept {
    return add_span(epoch, span);
}
[[nodiscard]] inline ModifiedJulianDate operator+(const TimeSpan& span, const ModifiedJulianDate& epoch) noexcept {
    return add_span(epoch, span);
}
[[nodiscard]] inline ModifiedJulianDate operator-(const ModifiedJulianDate& epoch, const TimeSpan& span) noexcept {
    return sub_span(epoch, span);
}

// Debug texts: "ModifiedJulianDate { days: 60000, nanoseconds: 0, time_system: UTC }" and
// "TimeSpan { days: 0, nanoseconds: 1 }", written through the debug-text protocol of
// core/debug_text.hpp so that records embedding an epoch or a span print it the same way.
void write_debug_text(std::string& out, const ModifiedJulianDate& epoch, const core::DebugOptions& options);
void write_debug_text(std::string& out, const TimeSpan& span, const core::DebugOptions& options);
[[nodiscard]] std::string debug_text(const ModifiedJulianDate& epoch, bool alternate = false);
[[nodiscard]] std::string debug_text(const TimeSpan& span, bool alternate = false);

}  // namespace velunor::time

template <>
struct velunor::core::RecordFields<velunor::time::ModifiedJulianDate> {
    using R = velunor::time::ModifiedJulianDate;
    static constexpr std::string_view name = "ModifiedJulianDate";
    static constexpr std::tuple fields{
        field("days", &R::days, "Whole-day MJD component [days since 1858-11-17]."),
        field("nanoseconds", &R::nanoseconds, "Intra-day nanosecond component [ns; 0..86_400_000_000_000)."),
        field("time_system", &R::time_system, "Time system of this epoch."),
    };
};
