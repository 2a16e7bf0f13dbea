#include "eop/calendar.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "core/text_parse.hpp"
#include "eop/eop_tables.hpp"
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

// The year of an ISO 8601 date: four digits, 0000 to 9999, or the expanded form of a sign and at
// least four digits (+10000, -0058). A shorter year ("25-11-17") is a truncated date rather than
// one of the first century. Eighteen digits at most keep every value inside 64 bits.
std::optional<std::int64_t> read_year(std::string_view text) noexcept {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
        if (text.size() < 4 || text.size() > 18) return std::nullopt;
    } else if (text.size() != 4) {
        return std::nullopt;
    }
    std::int64_t year = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        year = year * 10 + (c - '0');
    }
    return negative ? -year : year;
}

// The year as ISO 8601 writes it: four digits from 0000 to 9999, else the expanded form with its
// sign (+10000, -0058), which read_year takes back.
void append_year(std::string& out, std::int64_t year) {
    if (year >= 0 && year <= 9999) {
        append_padded(out, year, 4);
        return;
    }
    out += year < 0 ? '-' : '+';
    append_padded(out, year < 0 ? -year : year, 4);
}

bool is_continuation_byte(char c) noexcept { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// Proleptic Gregorian date of an MJD day count, in integers (the civil-from-days count of
// H. Hinnant: 400-year eras of 146 097 days starting on 1 March). It is the calendar
// from_calendar_components and the ISO readers build epochs in (ISO 8601 and CCSDS use it at every
// date), so a breakdown reads back to its epoch before 1582-10-15 as after it. The day counts of
// the epoch range stay far inside 64 bits, and so do the years (within +-2.93e11).
struct CivilDate {
    std::int64_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
};

CivilDate civil_date(Int128 mjd) noexcept {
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
    return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), static_cast<std::int32_t>(month),
            static_cast<std::int32_t>(day_of_year - (153 * shifted_month + 2) / 5 + 1)};
}

void gregorian_date(Int128 mjd, CalendarComponents& c) noexcept {
    const CivilDate date = civil_date(mjd);
    c.year = date.year;
    c.month = date.month;
    c.day = date.day;
}

// The epoch of a proleptic Gregorian date and time of day, with a 64-bit year: the Julian Day
// Number formula with floor division on the year terms (truncation toward zero for the month
// terms, as out-of-range months have always carried), saturating at the ends of the epoch range.
ModifiedJulianDate epoch_from_fields(std::int64_t year, std::int32_t month, std::int32_t day, std::int64_t hour,
                                     std::int64_t minute, std::int64_t second, std::int64_t nanosecond,
                                     TimeSystem time_system) noexcept {
    const Int128 time_of_day = Int128{hour} * kNanosPerHour + Int128{minute} * kNanosPerMinute +
                               Int128{second} * kNanosPerSecond + Int128{nanosecond};
    const std::int64_t a = (14 - static_cast<std::int64_t>(month)) / 12;
    const Int128 y = Int128{year} + 4800 - a;
    const std::int64_t m = static_cast<std::int64_t>(month) + 12 * a - 3;
    const Int128 jdn = Int128{day} + (153 * m + 2) / 5 + 365 * y + floor_div(y, 4) - floor_div(y, 100) +
                       floor_div(y, 400) - 32045;
    // JDN - 0.5 is the Julian Date of 0h; the MJD subtracts 2400000.5 more.
    return detail::normalize_wide(jdn - 2400001, time_of_day, time_system);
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
    return epoch_from_fields(c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanosecond, time_system);
}

std::int64_t start_of_year_mjd(std::int64_t year) noexcept {
    // The Julian Day Number of 1 January, as epoch_from_fields forms it: floor division keeps the
    // leap days right before year -4799 too, and 128 bits give any 64-bit year a count to saturate.
    const Int128 l = Int128{year} + 4799;
    const Int128 mjd = 365 * Int128{year} + floor_div(l, 4) - floor_div(l, 100) + floor_div(l, 400) + 1719897 - 2400001;
    constexpr Int128 kHigh = std::numeric_limits<std::int64_t>::max();
    constexpr Int128 kLow = std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(mjd > kHigh ? kHigh : (mjd < kLow ? kLow : mjd));
}

void append_iso(std::string& out, const ModifiedJulianDate& epoch) {
    CalendarComponents c;
    const CivilDate date = civil_date(time_of_day(epoch, c));
    append_year(out, date.year);
    out += '-';
    append_padded(out, date.month, 2);
    out += '-';
    append_padded(out, date.day, 2);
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

    // Out-of-range fields are refused by the general reader, with its error; second 60 is left to
    // it as well, which checks it against the leap seconds.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    return from_calendar_components(CalendarComponents{year, month, day, hour, minute, second, nanosecond}, system);
}

namespace {

// Whether the UTC day `mjd` ends in an inserted second: a row of the leap-second table starts the
// next day with whole seconds (every row from 1972-07-01 on adds one). With no table loaded any
// day may; the table is not loaded for this.
bool day_may_end_in_leap_second(std::int64_t mjd) noexcept {
    // 1972-01-01 (MJD 41317) switched to whole seconds by a fractional step, not a leap second.
    constexpr double kFirstWholeSecondRow = 41317.0;
    const eop::LeapSecondTable* table = eop::loaded_leap_second_table();
    if (table == nullptr || table->rows.empty()) return true;
    const double next_day = static_cast<double>(mjd) + 1.0;
    return std::any_of(table->rows.begin(), table->rows.end(), [&](const eop::LeapSecondRow& row) {
        return row.start == next_day && row.start > kFirstWholeSecondRow;
    });
}

// The date and time fields of `body` (no suffix) in `system`; a failure carries `reported`, and a
// field out of its range is named in the reason.
Result<ModifiedJulianDate, eop::EopError> read_calendar_fields(std::string_view body, TimeSystem system,
                                                               std::string_view reported) {
    const auto invalid = [&](std::string reason = {}) {
        return Err{eop::EopError(eop::InvalidISOFormat{std::string(reported), std::move(reason)})};
    };

    std::string normalized(body);
    if (normalized.find('T') == std::string::npos) {
        for (char& c : normalized) {
            if (c == ' ') c = 'T';
        }
    }

    const auto halves = split(normalized, 'T');
    if (halves.size() != 2) return invalid();
    // An expanded year's sign is set aside so that a minus sign does not split the date.
    std::string_view date_text = halves[0];
    std::string_view sign;
    if (!date_text.empty() && (date_text.front() == '+' || date_text.front() == '-')) {
        sign = date_text.substr(0, 1);
        date_text.remove_prefix(1);
    }
    const auto date = split(date_text, '-');
    if (date.size() != 3) return invalid();
    const auto clock = split(halves[1], ':');
    if (clock.size() != 3) return invalid();

    const auto year = read_year(std::string(sign) + std::string(date[0]));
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

    const auto outside = [&](std::string_view field, std::int64_t value, int low, int high) {
        return invalid(fmt::format("{} {} is outside {} to {}", field, value, low, high));
    };
    if (*month < 1 || *month > 12) return outside("month", *month, 1, 12);
    if (*second < 0 || *second > 60) return outside("second", *second, 0, 60);
    if (*minute < 0 || *minute > 59) return outside("minute", *minute, 0, 59);
    if (*hour < 0 || *hour > 23) return outside("hour", *hour, 0, 23);
    if (*day < 1 || *day > 31) return outside("day", *day, 1, 31);

    const ModifiedJulianDate epoch =
        epoch_from_fields(*year, *month, *day, *hour, *minute, *second, nanosecond, system);
    // Second 60 names the second a leap second inserts at the end of a UTC day; it reads as the
    // first second of the next day. Anywhere else it would silently stand for the next minute.
    if (*second == 60) {
        if (system != TimeSystem::UTC) {
            return invalid(fmt::format("second 60 in {}, which has no leap seconds", name(system)));
        }
        if (*hour != 23 || *minute != 59) {
            return invalid("second 60 outside 23:59, the only minute a leap second ends");
        }
        const Int128 day_of_leap = Int128{epoch.days} - 1;  // the epoch is 0h of the next day
        if (!day_may_end_in_leap_second(static_cast<std::int64_t>(day_of_leap))) {
            return invalid("second 60 on a day that ends without a leap second in the leap-second table");
        }
    }
    return epoch;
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
    const std::int64_t mjd0 = start_of_year_mjd(date.year);
    const double day_of_year =
        static_cast<double>(utc.nanoseconds) / kNanosPerDayF64 + (static_cast<double>(utc.days - mjd0) + 1.0);
    return std::pair{day_of_year, hours};
}

}  // namespace velunor::time
