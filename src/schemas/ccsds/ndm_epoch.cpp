#include "schemas/ccsds/ndm_epoch.hpp"

#include <algorithm>
#include <cstdint>

#include "core/text_parse.hpp"
#include "eop/calendar.hpp"
#include "schemas/ccsds/kvn.hpp"

namespace velunor::schemas::ccsds::ndm {
namespace {

// NDM epochs carry a four-digit year: the days from 0000-01-01 to 9999-12-31 (MJD, proleptic
// Gregorian).
constexpr std::int64_t kFirstWritableDay = -678'941;
constexpr std::int64_t kLastWritableDay = 2'973'483;
constexpr const char* kYearRangeReason = "NDM epochs have a four-digit year, 0000 to 9999";

CcsdsError invalid_epoch(std::string_view field, std::string_view text, const char* reason) {
    return InvalidValue{.keyword = std::string(field), .value = std::string(text), .reason = reason};
}

// MJD of 1 January of a proleptic Gregorian year: the Julian day number
// 365y + u/4 - u/100 + u/400 + 1 719 897 (u = y + 4799, truncating division) less 2 400 001.
std::int64_t first_of_january_mjd(std::int32_t year) noexcept {
    const std::int64_t y = year;
    const std::int64_t u = y + 4799;
    return 365 * y + u / 4 - u / 100 + u / 400 - 680'104;
}

// The year of an epoch's date: four ASCII digits, as the NDM epoch form writes it.
bool is_four_digit_year(std::string_view year) noexcept {
    if (!year.empty() && year.front() == '+') year.remove_prefix(1);  // an explicit sign is kept
    return year.size() == 4 && std::all_of(year.begin(), year.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Result<time::ModifiedJulianDate, CcsdsError> parse_calendar_epoch(std::string_view text,
                                                                  time::TimeSystem time_system) {
    std::string_view body = core::trim_whitespace(text);
    while (!body.empty() && (body.back() == 'Z' || body.back() == 'z')) body.remove_suffix(1);
    body = core::trim_whitespace(body);
    auto epoch = time::parse_calendar_in(body, time_system);
    if (!epoch) return Err{CcsdsError(std::move(epoch).error())};
    return *epoch;
}

Result<std::optional<time::ModifiedJulianDate>, CcsdsError> parse_optional_epoch(std::string_view text,
                                                                                 time::TimeSystem time_system,
                                                                                 std::string_view field) {
    if (core::trim_whitespace(text).empty()) return std::optional<time::ModifiedJulianDate>{};
    auto epoch = parse_epoch(text, time_system, field);
    if (!epoch) return Err{std::move(epoch).error()};
    return std::optional<time::ModifiedJulianDate>(*epoch);
}

namespace {

Result<time::ModifiedJulianDate, CcsdsError> parse_epoch_text(std::string_view text, time::TimeSystem time_system,
                                                              std::string_view field) {
    const std::string_view trimmed = core::trim_whitespace(text);
    const std::size_t separator = trimmed.find_first_of("Tt");
    if (separator == std::string_view::npos) {
        return Err{invalid_epoch(field, text, "epoch must contain a date/time 'T' separator")};
    }
    const std::string_view date = trimmed.substr(0, separator);
    const std::string_view clock = trimmed.substr(separator + 1);
    const auto dashes = std::count(date.begin(), date.end(), '-');
    if (dashes == 2) {
        const std::string_view year = date.substr(0, date.find('-'));
        if (core::parse_i32(year) && !is_four_digit_year(year)) {
            return Err{invalid_epoch(field, text, kYearRangeReason)};
        }
        return parse_calendar_epoch(trimmed, time_system);
    }
    if (dashes != 1) {
        return Err{invalid_epoch(field, text, "epoch date is neither calendar (YYYY-MM-DD) nor day-of-year (YYYY-DOY)")};
    }

    const std::size_t dash = date.find('-');
    const auto year = core::parse_i32(date.substr(0, dash));
    if (!year) return Err{invalid_epoch(field, text, "day-of-year epoch has a non-integer year")};
    if (!is_four_digit_year(date.substr(0, dash))) return Err{invalid_epoch(field, text, kYearRangeReason)};
    const auto day_of_year = core::parse_i64(date.substr(dash + 1));
    if (!day_of_year) return Err{invalid_epoch(field, text, "day-of-year epoch has a non-integer day-of-year")};

    // The day is not range-checked: day 0 is 31 December of the year before. Far-out days are
    // clamped to the epoch range, where the calendar text below no longer reads back.
    const std::int64_t offset = std::clamp<std::int64_t>(*day_of_year, -time::kMaxDays, time::kMaxDays);
    const std::int64_t days = std::clamp<std::int64_t>(first_of_january_mjd(*year) + (offset - 1), -time::kMaxDays,
                                                       time::kMaxDays);
    // A day past the year's end can carry it out of four digits, which no calendar text holds.
    if (!is_writable(time::ModifiedJulianDate{days, 0, time::TimeSystem::UTC})) {
        return Err{invalid_epoch(field, text, kYearRangeReason)};
    }
    // The date is rebuilt in the calendar the calendar reader reads: proleptic Gregorian.
    std::string calendar = format_epoch(time::ModifiedJulianDate{days, 0, time::TimeSystem::UTC});
    calendar.resize(calendar.find('T') + 1);
    calendar += clock;
    return parse_calendar_epoch(calendar, time_system);
}

}  // namespace

Result<time::ModifiedJulianDate, CcsdsError> parse_epoch(std::string_view text, time::TimeSystem time_system,
                                                         std::string_view field) {
    auto epoch = parse_epoch_text(text, time_system, field);
    // The calendar reader takes any signed year, but the epoch form holds four digits and no
    // writer can put a year outside them back: such an epoch is refused here, where it is read.
    if (epoch && !is_writable(*epoch)) return Err{invalid_epoch(field, text, kYearRangeReason)};
    return epoch;
}

void append_epoch(std::string& out, const time::ModifiedJulianDate& epoch) {
    const time::CalendarComponents c = time::to_calendar_components(epoch);
    char text[48];
    char* at = text;
    const auto digits = [&](std::int64_t value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
        at += width;
    };
    // Years outside 0000 to 9999, which the writers refuse, print whole for their error, with
    // a sign when negative and at least four digits (ISO 8601's expanded form).
    if (c.year < 0) *at++ = '-';
    const std::int64_t year = c.year < 0 ? -static_cast<std::int64_t>(c.year) : c.year;
    int year_digits = 4;
    for (std::int64_t rest = year / 10'000; rest > 0; rest /= 10) ++year_digits;
    digits(year, year_digits);
    *at++ = '-';
    digits(c.month, 2);
    *at++ = '-';
    digits(c.day, 2);
    *at++ = 'T';
    digits(c.hour, 2);
    *at++ = ':';
    digits(c.minute, 2);
    *at++ = ':';
    digits(c.second, 2);
    *at++ = '.';
    // Fraction digits up to the last non-zero one, never fewer than three.
    std::int64_t fraction = c.nanosecond;
    int width = 9;
    while (width > 3 && fraction % 10 == 0) {
        fraction /= 10;
        --width;
    }
    digits(fraction, width);
    out.append(text, at);
}

std::string format_epoch(const time::ModifiedJulianDate& epoch) {
    std::string text;
    append_epoch(text, epoch);
    return text;
}

bool is_writable(const time::ModifiedJulianDate& epoch) noexcept {
    // No carry of a 64-bit nanosecond count (at most 106 752 days either way) brings a day count
    // from beyond this distance into the range.
    constexpr std::int64_t kReach = 200'000;
    if (epoch.days < kFirstWritableDay - kReach || epoch.days > kLastWritableDay + kReach) return false;
    // The day the epoch falls in, its nanoseconds carried in as the calendar breakdown does.
    const std::int64_t carry =
        epoch.nanoseconds / time::kNanosPerDay - (epoch.nanoseconds % time::kNanosPerDay < 0 ? 1 : 0);
    const std::int64_t day = epoch.days + carry;
    return day >= kFirstWritableDay && day <= kLastWritableDay;
}

Status<CcsdsError> check_writable(const time::ModifiedJulianDate& epoch, std::string_view keyword) {
    if (is_writable(epoch)) return Unit{};
    return Err{CcsdsError(invalid_epoch(keyword, format_epoch(epoch), kYearRangeReason))};
}

Result<time::TimeSystem, CcsdsError> parse_time_system(std::string_view text) {
    const std::string name = kvn::ascii_upper(core::trim_whitespace(text));
    if (const auto system = time::time_system_from_name(name)) return *system;
    return Err{CcsdsError(UnsupportedTimeSystem{.name = std::string(text)})};
}

}  // namespace velunor::schemas::ccsds::ndm
