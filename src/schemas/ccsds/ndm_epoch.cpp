#include "schemas/ccsds/ndm_epoch.hpp"

#include <algorithm>
#include <cstdint>

#include "core/text_parse.hpp"
#include "schemas/ccsds/kvn.hpp"
#include "time/calendar.hpp"

namespace velunor::schemas::ccsds::ndm {
namespace {

constexpr std::size_t kDateLength = 10;  // "YYYY-MM-DD"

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

Result<time::ModifiedJulianDate, CcsdsError> parse_epoch(std::string_view text, time::TimeSystem time_system,
                                                         std::string_view field) {
    const std::string_view trimmed = core::trim_whitespace(text);
    const std::size_t separator = trimmed.find_first_of("Tt");
    if (separator == std::string_view::npos) {
        return Err{invalid_epoch(field, text, "epoch must contain a date/time 'T' separator")};
    }
    const std::string_view date = trimmed.substr(0, separator);
    const std::string_view clock = trimmed.substr(separator + 1);
    const auto dashes = std::count(date.begin(), date.end(), '-');
    if (dashes == 2) return parse_calendar_epoch(trimmed, time_system);
    if (dashes != 1) {
        return Err{invalid_epoch(field, text, "epoch date is neither calendar (YYYY-MM-DD) nor day-of-year (YYYY-DOY)")};
    }

    const std::size_t dash = date.find('-');
    const auto year = core::parse_i32(date.substr(0, dash));
    if (!year) return Err{invalid_epoch(field, text, "day-of-year epoch has a non-integer year")};
    const auto day_of_year = core::parse_i64(date.substr(dash + 1));
    if (!day_of_year) return Err{invalid_epoch(field, text, "day-of-year epoch has a non-integer day-of-year")};

    // The day is not range-checked: day 0 is 31 December of the year before. Far-out days are
    // clamped to the epoch range, where the calendar text below no longer reads back.
    const std::int64_t offset = std::clamp<std::int64_t>(*day_of_year, -time::kMaxDays, time::kMaxDays);
    const std::int64_t days = std::clamp<std::int64_t>(first_of_january_mjd(*year) + (offset - 1), -time::kMaxDays,
                                                       time::kMaxDays);
    const std::string iso = time::to_iso(time::ModifiedJulianDate{days, 0, time::TimeSystem::UTC});
    std::string calendar = iso.substr(0, std::min(kDateLength, iso.size()));
    calendar += 'T';
    calendar += clock;
    return parse_calendar_epoch(calendar, time_system);
}

std::string format_epoch(const time::ModifiedJulianDate& epoch) {
    std::string text = time::to_iso(epoch);
    if (!text.empty() && text.back() == 'Z') {
        text.pop_back();
    } else if (const std::size_t blank = text.rfind(' '); blank != std::string::npos) {
        text.resize(blank);
    }
    const std::size_t point = text.find('.');
    if (point == std::string::npos) return text;
    const std::size_t digits = text.size() - point - 1;
    std::size_t keep = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        if (text[point + 1 + i] != '0') keep = i + 1;
    }
    keep = std::min(std::max<std::size_t>(keep, 3), digits);
    text.resize(point + 1 + keep);
    return text;
}

Result<time::TimeSystem, CcsdsError> parse_time_system(std::string_view text) {
    const std::string name = kvn::ascii_upper(core::trim_whitespace(text));
    if (const auto system = time::time_system_from_name(name)) return *system;
    return Err{CcsdsError(UnsupportedTimeSystem{.name = std::string(text)})};
}

}  // namespace velunor::schemas::ccsds::ndm
