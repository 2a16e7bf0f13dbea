#include "eop/calendar.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "core/text_parse.hpp"
#include "time/wide_arithmetic.hpp"

namespace velunor::time {
namespace {

using core::parse_i32;
using core::parse_i64;
using core::trim_whitespace;
using detail::floor_div;
using detail::Int128;

constexpr std::int64_t kNanosPerHour = 3'600'000'000'000;
constexpr std::int64_t kNanosPerMinute = 60'000'000'000;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::int32_t saturating_i32(double value) noexcept {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::int64_t saturating_i64(double value) noexcept {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Zero-padded decimal of at least `width` characters, the minus sign counted in the width.
void append_padded(std::string& out, std::int64_t value, std::size_t width) {
    // Unsigned negation keeps the most negative value exact.
    const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const std::string digits = std::to_string(magnitude);
    const std::size_t sign = value < 0 ? 1 : 0;
    if (sign) out += '-';
    if (digits.size() + sign < width) out.append(width - digits.size() - sign, '0');
    out += digits;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

bool is_four_digit_year(std::string_view text) noexcept {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);  // an explicit sign is kept
    if (text.size() != 4) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool is_continuation_byte(char c) noexcept { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// Proleptic Gregorian date of an MJD day count, in integers (the civil-from-days count of
// H. Hinnant: 400-year eras of 146 097 days starting on 1 March). It is the calendar
// from_calendar_components and the ISO readers build epochs in (ISO 8601 and CCSDS use it at every
// date), so a breakdown reads back to its epoch before 1582-10-15 as after it. The day counts of
// the epoch range stay far inside 64 bits; only the year can leave 32 bits, and saturates.
void gregorian_date(Int128 mjd, CalendarComponents& c) noexcept {
    constexpr std::int64_t kMjdOfEraStart = -678'881;  // MJD of 0000-03-01
    // A day count off the epoch range (a non-canonical epoch) is held where the year saturates.
    constexpr Int128 kFar = Int128{1} << 60;
    const Int128 held = mjd > kFar ? kFar : (mjd < -kFar ? -kFar : mjd);
    const std::int64_t z = static_cast<std::int64_t>(held) - kMjdOfEraStart;
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const std::int64_t day_of_era = z - era * 146'097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;  // 0 is March
    const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    c.year = saturating_i32(static_cast<double>(year));
    c.month = static_cast<std::int32_t>(month);
    c.day = static_cast<std::int32_t>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
}

// The time of day of the epoch into `c`; returns the whole days, the nanoseconds carried in.
Int128 time_of_day(const ModifiedJulianDate& epoch, CalendarComponents& c) noexcept {
    const Int128 carry = floor_div(epoch.nanoseconds, kNanosPerDay);
    const std::int64_t within_day = static_cast<std::int64_t>(epoch.nanoseconds - carry * kNanosPerDay);
    c.hour = within_day / kNanosPerHour;
    c.minute = (within_day % kNanosPerHour) / kNanosPerMinute;
    c.second = (within_day % kNanosPerMinute) / kNanosPerSecond;
    c.nanosecond = within_day % kNanosPerSecond;
    return Int128{epoch.days} + carry;
}

}  // namespace

CalendarComponents to_calendar_components(const ModifiedJulianDate& epoch) noexcept {
    CalendarComponents c;
    gregorian_date(time_of_day(epoch, c), c);
    return c;
}

ModifiedJulianDate from_calendar_components(const CalendarComponents& c, TimeSystem time_system) noexcept {
    const Int128 time_of_day = Int128{c.hour} * kNanosPerHour + Int128{c.minute} * kNanosPerMinute +
                               Int128{c.second} * kNanosPerSecond + Int128{c.nanosecond};
    // Julian Day Number of the proleptic Gregorian date; C++ division truncates toward zero as
    // the formula requires.
    const std::int64_t a = (14 - static_cast<std::int64_t>(c.month)) / 12;
    const std::int64_t y = static_cast<std::int64_t>(c.year) + 4800 - a;
    const std::int64_t m = static_cast<std::int64_t>(c.month) + 12 * a - 3;
    const std::int64_t jdn = c.day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
    const std::int64_t mjd0 = saturating_i64(static_cast<double>(jdn) - 0.5 - 2400000.5);
    return detail::normalize_wide(mjd0, time_of_day, time_system);
}

std::int64_t start_of_year_mjd(std::int32_t year) noexcept {
    const std::int64_t l = static_cast<std::int64_t>(year) + 4799;
    const std::int64_t jdn = 365 * static_cast<std::int64_t>(year) + l / 4 - l / 100 + l / 400 + 1719897;
    return saturating_i64(static_cast<double>(jdn) - 0.5 - 2400000.5);
}

void append_iso(std::string& out, const ModifiedJulianDate& epoch) {
    const CalendarComponents c = to_calendar_components(epoch);
    append_padded(out, c.year, 4);
    out += '-';
    append_padded(out, c.month, 2);
    out += '-';
    append_padded(out, c.day, 2);
    out += 'T';
    append_padded(out, c.hour, 2);
    out += ':';
    append_padded(out, c.minute, 2);
    out += ':';
    append_padded(out, c.second, 2);
    out += '.';
    append_padded(out, c.nanosecond, 9);
    if (epoch.time_system == TimeSystem::UTC) {
        out += 'Z';
    } else {
        out += ' ';
        out += name(epoch.time_system);
    }
}

std::string to_iso(const ModifiedJulianDate& epoch) {
    std::string out;
    out.reserve(32);
    append_iso(out, epoch);
    return out;
}

namespace detail {

std::optional<ModifiedJulianDate> from_iso_fixed_layout(std::string_view text) noexcept {
    // "YYYY-MM-DDThh:mm:ss" (a blank may stand for the T), read in place; every field is a run of
    // ASCII digits of fixed width, so none can carry a sign or overflow.
    constexpr std::size_t kClockEnd = 19;
    if (text.size() < kClockEnd) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    bool digits_only = true;
    const auto digit = [&](std::size_t at) {
        const unsigned value = static_cast<unsigned char>(text[at]) - static_cast<unsigned>('0');
        digits_only &= value <= 9;
        return static_cast<std::int32_t>(value);
    };
    const auto two = [&](std::size_t at) { return digit(at) * 10 + digit(at + 1); };
    const std::int32_t year = two(0) * 100 + two(2);
    const std::int32_t month = two(5);
    const std::int32_t day = two(8);
    const std::int32_t hour = two(11);
    const std::int32_t minute = two(14);
    const std::int32_t second = two(17);
    if (!digits_only) return std::nullopt;

    // One or more fraction digits; those past the ninth are dropped, never rounded.
    std::size_t at = kClockEnd;
    std::int64_t nanosecond = 0;
    if (at < text.size() && text[at] == '.') {
        const std::size_t first = ++at;
        while (at < text.size() && static_cast<unsigned char>(text[at]) - static_cast<unsigned>('0') <= 9) {
            if (at - first < 9) nanosecond = nanosecond * 10 + (text[at] - '0');
            ++at;
        }
        const std::size_t count = at - first;
        if (count == 0) return std::nullopt;
        for (std::size_t k = count; k < 9; ++k) nanosecond *= 10;
    }

    TimeSystem system = TimeSystem::UTC;
    const std::string_view suffix = text.substr(at);
    if (!suffix.empty() && suffix != "Z") {
        if (suffix.front() != ' ') return std::nullopt;
        const auto named = time_system_from_name(suffix.substr(1));
        if (!named) return std::nullopt;
        system = *named;
    }

    // Out-of-range fields are refused by the general reader, with its error.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    return from_calendar_components(CalendarComponents{year, month, day, hour, minute, second, nanosecond}, system);
}

namespace {

// The date and time fields of `body` (no suffix) in `system`; a failure carries `reported`.
Result<ModifiedJulianDate, eop::EopError> read_calendar_fields(std::string_view body, TimeSystem system,
                                                               std::string_view reported) {
    const auto invalid = [&] { return Err{eop::EopError(eop::InvalidISOFormat{std::string(reported)})}; };

    std::string normalized(body);
    if (normalized.find('T') == std::string::npos) {
        for (char& c : normalized) {
            if (c == ' ') c = 'T';
        }
    }

    const auto halves = split(normalized, 'T');
    if (halves.size() != 2) return invalid();
    const auto date = split(halves[0], '-');
    if (date.size() != 3) return invalid();
    const auto clock = split(halves[1], ':');
    if (clock.size() != 3) return invalid();

    // ISO 8601 writes the year in four digits, 0000 to 9999: a shorter year ("25-11-17") is a
    // truncated date rather than one of the first century, and a longer one is outside the form.
    if (!is_four_digit_year(date[0])) return invalid();
    const auto year = parse_i32(date[0]);
    const auto month = parse_i32(date[1]);
    const auto day = parse_i32(date[2]);
    const auto hour = parse_i64(clock[0]);
    const auto minute = parse_i64(clock[1]);
    if (!year || !month || !day || !hour || !minute) return invalid();

    const auto seconds_parts = split(clock[2], '.');
    const auto second = parse_i64(seconds_parts[0]);
    if (!second) return invalid();
    std::int64_t nanosecond = 0;
    if (seconds_parts.size() > 1) {
        std::string fraction(seconds_parts[1]);
        if (fraction.size() >= 9) {
            // Digits past the ninth are dropped, never rounded; a cut inside a character is malformed.
            if (fraction.size() > 9 && is_continuation_byte(fraction[9])) return invalid();
            fraction.resize(9);
        } else {
            fraction.append(9 - fraction.size(), '0');
        }
        const auto parsed = parse_i64(fraction);
        if (!parsed) return invalid();
        nanosecond = *parsed;
    }

    if (*month < 1 || *month > 12) return invalid();
    if (*second < 0 || *second > 60) return invalid();
    if (*minute < 0 || *minute > 59) return invalid();
    if (*hour < 0 || *hour > 23) return invalid();
    if (*day < 1 || *day > 31) return invalid();

    return from_calendar_components(CalendarComponents{*year, *month, *day, *hour, *minute, *second, nanosecond},
                                    system);
}

}  // namespace

Result<ModifiedJulianDate, eop::EopError> from_iso_general(std::string_view text) {
    const std::string_view stripped = trim_whitespace(text);
    std::string_view body = stripped;
    TimeSystem system = TimeSystem::UTC;
    if (!body.empty() && body.back() == 'Z') {
        body.remove_suffix(1);
    } else if (body.size() > 3) {
        for (TimeSystem candidate : kAllTimeSystems) {
            const std::string_view suffix = name(candidate);
            if (body.size() > suffix.size() && body.substr(body.size() - suffix.size()) == suffix &&
                body[body.size() - suffix.size() - 1] == ' ') {
                body.remove_suffix(suffix.size() + 1);
                system = candidate;
                break;
            }
        }
    }
    return read_calendar_fields(body, system, stripped);
}

}  // namespace detail

Result<ModifiedJulianDate, eop::EopError> parse_calendar_in(std::string_view text, TimeSystem time_system) {
    // The fixed layout is read in place; it takes no suffix here, so a text ending in anything
    // but a digit goes to the general reader, which refuses it.
    if (!text.empty() && text.back() >= '0' && text.back() <= '9') {
        if (auto epoch = detail::from_iso_fixed_layout(text)) {
            epoch->time_system = time_system;
            return *epoch;
        }
    }
    return detail::read_calendar_fields(text, time_system, text);
}

Result<ModifiedJulianDate, eop::EopError> from_iso(std::string_view text) {
    // Nearly every text is the fixed layout: read it without splitting or allocating, and leave
    // everything else, errors included, to the general reader.
    if (auto epoch = detail::from_iso_fixed_layout(trim_whitespace(text))) return *epoch;
    return detail::from_iso_general(text);
}

std::optional<std::pair<double, double>> doy_and_local_solar_time(const ModifiedJulianDate& epoch,
                                                                  double longitude_deg,
                                                                  const ConversionTables& tables) {
    const auto converted = to_system(epoch, TimeSystem::UTC, tables);
    if (!converted) return std::nullopt;
    const ModifiedJulianDate& utc = *converted;

    double hours = std::fmod(longitude_deg / 15.0 + (static_cast<double>(utc.nanoseconds) * 24.0) / kNanosPerDayF64,
                             24.0);
    if (hours < 0.0) hours += 24.0;

    CalendarComponents date;
    gregorian_date(utc.days, date);
    const std::int32_t year = date.year;
    const std::int64_t mjd0 = start_of_year_mjd(year);
    const double day_of_year =
        static_cast<double>(utc.nanoseconds) / kNanosPerDayF64 + (static_cast<double>(utc.days - mjd0) + 1.0);
    return std::pair{day_of_year, hours};
}

}  // namespace velunor::time
