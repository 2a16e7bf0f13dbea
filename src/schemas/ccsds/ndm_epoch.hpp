// Date-times of the navigation data messages (CREATION_DATE, EPOCH, START_TIME, TCA, the first
// field of an ephemeris row) and the TIME_SYSTEM keyword. The caller chooses the time system of
// every epoch; nothing here converts between time systems.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "schemas/ccsds/ccsds_error.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_system.hpp"

namespace velunor::schemas::ccsds::ndm {

// Reads "YYYY-MM-DDThh:mm:ss[.f...][Z...]" or the day-of-year form "YYYY-DDDThh:mm:ss[...]" as an
// epoch in `time_system`. A text without a `T`/`t`, a date that is neither form, or a day-of-year
// date with a non-integer year or day is InvalidValue for `field` (the keyword being read, so the
// error names the field at fault) carrying the text as given, and so is a date outside the years
// 0000 to 9999 that the form holds; an unreadable calendar date-time is the Earth-orientation
// error InvalidISOFormat.
[[nodiscard]] Result<time::ModifiedJulianDate, CcsdsError> parse_epoch(std::string_view text,
                                                                       time::TimeSystem time_system,
                                                                       std::string_view field = "EPOCH");

// An epoch keyword that a real message may leave empty (CelesTrak writes `CREATION_DATE` with no
// value): a blank text is none, anything else reads as parse_epoch does.
[[nodiscard]] Result<std::optional<time::ModifiedJulianDate>, CcsdsError> parse_optional_epoch(
    std::string_view text, time::TimeSystem time_system, std::string_view field);

// The calendar step of parse_epoch: trims, drops trailing `Z`/`z` characters, and reads the rest.
[[nodiscard]] Result<time::ModifiedJulianDate, CcsdsError> parse_calendar_epoch(std::string_view text,
                                                                                time::TimeSystem time_system);

// "YYYY-MM-DDThh:mm:ss.fff" in the epoch's own time system, with 3 to 9 fraction digits (as many
// as the last non-zero digit needs), no zone letter and no time-system name. The date is proleptic
// Gregorian at every year, the calendar parse_epoch reads, so the text reads back to the same
// epoch. A year outside 0000 to 9999 is printed with its sign and all its digits, a form the
// standard does not allow: writers check their epochs with check_writable first.
[[nodiscard]] std::string format_epoch(const time::ModifiedJulianDate& epoch);
void append_epoch(std::string& out, const time::ModifiedJulianDate& epoch);

// Whether the epoch's year is one of the four-digit years 0000 to 9999 of the NDM epoch form.
[[nodiscard]] bool is_writable(const time::ModifiedJulianDate& epoch) noexcept;
// The writers' check of every epoch before anything is written: an epoch outside those years is
// InvalidValue for `keyword`, carrying the epoch's text.
[[nodiscard]] Status<CcsdsError> check_writable(const time::ModifiedJulianDate& epoch, std::string_view keyword);

// UTC, TAI, TT, UT1, TDB or GPS, trimmed and in any letter case; anything else is
// UnsupportedTimeSystem carrying the text as given.
[[nodiscard]] Result<time::TimeSystem, CcsdsError> parse_time_system(std::string_view text);

}  // namespace velunor::schemas::ccsds::ndm
