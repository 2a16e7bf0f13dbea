// Calendar breakdown and construction of epochs, and their ISO 8601 text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "eop/time_conversions.hpp"
#include "time/eop_error.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::time {

// A date and time of day in integer fields. Values are not range-checked anywhere: building an
// epoch carries out-of-range fields through the formulas (month 13 is January of the next year).
// The year has 64 bits: the epoch range spans years -292277022769 to +292277026485.
struct CalendarComponents {
    std::int64_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    std::int64_t nanosecond = 0;
    bool operator==(const CalendarComponents&) const = default;
};

}  // namespace velunor::time

template <>
struct velunor::core::RecordFields<velunor::time::CalendarComponents> {
    using R = velunor::time::CalendarComponents;
    static constexpr std::string_view name = "CalendarComponents";
    static constexpr std::tuple fields{
        field("year", &R::year, "Gregorian calendar year."),
        field("month", &R::month, "Month of the year [1..=12]."),
        field("day", &R::day, "Day of the month [1..=31]."),
        field("hour", &R::hour, "Hour of the day [0..=23]."),
        field("minute", &R::minute, "Minute of the hour [0..=59]."),
        field("second", &R::second, "Second of the minute [0..=60]; 60 during a positive leap second."),
        field("nanosecond", &R::nanosecond, "Nanosecond offset within the second [ns; 0..=999_999_999]."),
    };
};

namespace velunor::time {

// The epoch's own-time-system date in the proleptic Gregorian calendar at every date (the calendar
// of ISO 8601 and CCSDS, which from_calendar_components and the ISO readers build epochs in, so the
// fields read back to the same epoch) and its time of day. Every epoch breaks down, to its true
// year, and builds back from its components.
[[nodiscard]] CalendarComponents to_calendar_components(const ModifiedJulianDate& epoch) noexcept;

// Proleptic Gregorian date plus time of day, saturating at the ends of the epoch range.
[[nodiscard]] ModifiedJulianDate from_calendar_components(const CalendarComponents& components,
                                                          TimeSystem time_system) noexcept;

// "2025-04-02T04:02:42.419999926Z" for UTC, "... TAI" etc. for the other systems; nothing converted.
// Years outside 0000 to 9999 take the ISO 8601 expanded form, a sign and at least four digits
// ("+100000-01-01T...", "-0058-05-06T..."), with the true 64-bit year.
void append_iso(std::string& out, const ModifiedJulianDate& epoch);
[[nodiscard]] std::string to_iso(const ModifiedJulianDate& epoch);

// Reads "YYYY-MM-DDThh:mm:ss[.fffffffff]" with a "Z" or " UTC"/" TAI"/" TT"/" UT1"/" TDB"/" GPS"
// suffix (none means UTC); a blank may stand for the "T". The year is four ASCII digits, or a sign
// and at least four digits (the expanded form append_iso writes). Fraction digits past the ninth
// are cut, not rounded. Second 60 is taken only at 23:59 of a UTC day that ends in a leap second
// of the loaded leap-second table (of any UTC day while no table is loaded; none is loaded for
// this) and reads as the first second of the next day. Fails with InvalidISOFormat carrying the
// trimmed text, and for a field out of its range a reason naming it.
[[nodiscard]] Result<ModifiedJulianDate, eop::EopError> from_iso(std::string_view text);

// Reads "YYYY-MM-DDThh:mm:ss[.fraction]" as a date and time in the given time system: no suffix,
// and a blank may stand for the "T" only when the text holds no "T" at all. The same fields,
// ranges and carries as from_iso. Fails with InvalidISOFormat carrying the text as given.
[[nodiscard]] Result<ModifiedJulianDate, eop::EopError> parse_calendar_in(std::string_view text,
                                                                          TimeSystem time_system);

namespace detail {
// The two readers behind from_iso. The fixed layout "YYYY-MM-DDThh:mm:ss", optionally "." and
// fraction digits, then nothing, "Z" or a blank and a system name, is read in place from text
// already trimmed; any other text, or one with a field out of range, gives none. The general
// reader takes every form from_iso accepts and gives every error it returns.
[[nodiscard]] std::optional<ModifiedJulianDate> from_iso_fixed_layout(std::string_view text) noexcept;
[[nodiscard]] Result<ModifiedJulianDate, eop::EopError> from_iso_general(std::string_view text);
}  // namespace detail

// (day of year, local solar time in hours) of the epoch's UTC form at a longitude (degrees east);
// none when the epoch cannot be converted to UTC.
[[nodiscard]] std::optional<std::pair<double, double>> doy_and_local_solar_time(const ModifiedJulianDate& epoch,
                                                                                double longitude_deg,
                                                                                const ConversionTables& tables = {});

// The MJD of 1 January of a proleptic Gregorian year, saturating at the ends of 64 bits.
[[nodiscard]] std::int64_t start_of_year_mjd(std::int64_t year) noexcept;

}  // namespace velunor::time
