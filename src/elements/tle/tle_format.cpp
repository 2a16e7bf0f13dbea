#include "elements/tle/tle_format.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/result.hpp"
#include "core/text_parse.hpp"
#include "elements/tle/tle.hpp"
#include "eop/calendar.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::elements {
namespace {

constexpr std::string_view kZeroExponentField = " 00000-0";
constexpr double kRadiansToDegrees = 57.29577951308232;

Err<TLEError> fail(std::string message) { return Err{TLEError(InvalidTle{std::move(message)})}; }

// The five columns of a catalogue number: decimal below 100000, Alpha-5 from there to 339999
// (the letters skip I and O).
Result<std::string, TLEError> satellite_number_text(std::uint32_t number) {
    if (number == 0 || number >= 340000) {
        return fail(fmt::format("NORAD ID must be > 0 and < 340000, got {}", number));
    }
    if (number < 100000) return fmt::format("{:>5}", number);
    constexpr char kLetters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ";
    return fmt::format("{}{:04}", kLetters[number / 10000 - 10], number % 10000);
}

// The two epoch-year columns name 1957 to 2056 (57..99 the 1900s, 00..56 the 2000s): another
// year would be written as one of these and read back a century off.
Result<std::int64_t, TLEError> epoch_year_text(const time::ModifiedJulianDate& epoch) {
    const std::int64_t year = time::to_calendar_components(epoch).year;
    if (year < kFirstTleEpochYear || year > kLastTleEpochYear) {
        return fail(fmt::format("TLE epoch year must be within {} to {}, got {}", kFirstTleEpochYear,
                                kLastTleEpochYear, year));
    }
    return year % 100;
}

char classification_letter(core::Classification classification) noexcept {
    switch (classification) {
        case core::Classification::Confidential: return 'C';
        case core::Classification::Secret: return 'S';
        default: return 'U';
    }
}

// An angle in degrees within [0, 360), written in 8 columns with 4 decimals. An angle just below
// 360 rounds to "360.0000", which no reader takes as an angle: it is the same direction as 0.
std::string angle_text(double radians) {
    double degrees = std::fmod(radians * kRadiansToDegrees, 360.0);
    if (degrees < 0.0) degrees += 360.0;
    std::string text = fmt::format("{:8.4f}", degrees);
    if (text == "360.0000") text = "  0.0000";
    return text;
}

// Eccentricity x 1e7, rounded half away from zero; negative and NaN give 0, the top saturates.
std::uint64_t eccentricity_digits(double eccentricity) noexcept {
    const double scaled = std::round(eccentricity * 10'000'000.0);
    if (!(scaled > 0.0)) return 0;
    if (scaled >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(scaled);
}

}  // namespace

std::string format_tle_rate_field(double value) {
    std::string field(1, value < 0.0 ? '-' : ' ');
    std::string digits = fmt::format("{:.8f}", std::fabs(value));
    field += std::string_view(digits).substr(!digits.empty() && digits.front() == '0' ? 1 : 0);
    if (field.size() == 10) return field;
    return fmt::format("{:10.8f}", value);
}

std::string format_tle_exponent_field(double value) {
    if (value == 0.0 || !std::isfinite(value)) return std::string(kZeroExponentField);
    const double magnitude = std::fabs(value);
    const double exponent = std::floor(std::log10(magnitude));
    const std::int32_t b = exponent >= 2147483647.0    ? std::numeric_limits<std::int32_t>::max()
                           : exponent <= -2147483648.0 ? std::numeric_limits<std::int32_t>::min()
                                                       : static_cast<std::int32_t>(exponent);
    std::int64_t c = static_cast<std::int64_t>(b) + 1;
    double m = magnitude / std::pow(10.0, static_cast<double>(c));
    double d = std::round(m * 100000.0);
    if (d > 99999.0) {
        d = 10000.0;
        c = static_cast<std::int64_t>(b) + 2;
        m = 0.1;
    }
    if (!(m >= 0.0 && m < 1.0) || c < -9 || c > 9) return std::string(kZeroExponentField);
    return fmt::format("{}{:05}{}{}", value < 0.0 ? '-' : ' ', static_cast<std::int64_t>(d), c < 0 ? '-' : '+',
                       c < 0 ? -c : c);
}

std::string finish_tle_line(std::string line) {
    line.resize(68, ' ');
    int sum = 0;
    for (const char ch : line) {
        if (ch >= '0' && ch <= '9') sum += ch - '0';
        if (ch == '-') sum += 1;
    }
    line.push_back(static_cast<char>('0' + sum % 10));
    return line;
}

Result<std::string, TLEError> TLE::line1() const {
    auto number = satellite_number_text(satellite_number);
    if (!number) return Err{std::move(number).error()};

    auto year = epoch_year_text(keplerian_state.epoch);
    if (!year) return Err{std::move(year).error()};
    auto [yy, day_of_year] = time::to_yydoy(keplerian_state.epoch);
    // The last 0.43 ms of a leap year round to day 367.00000000, which no reader takes: they are
    // written as what they round to, the first instant of the next year.
    if (fmt::format("{:012.8f}", day_of_year).starts_with("367")) {
        auto next = epoch_year_text(keplerian_state.epoch + time::TimeSpan{1, 0});
        if (!next) return Err{std::move(next).error()};
        yy = static_cast<decltype(yy)>(*next);
        day_of_year = 1.0;
    }

    // Bytes, not characters: a designator outside the format (non-ASCII) may be cut inside a
    // character here and is padded by fmt's width rules; the line is still cut to 68 bytes.
    std::string_view designator = std::string_view(international_designator).substr(0, 8);
    if (core::trim_whitespace(designator).empty()) designator = "99999A  ";

    std::string first;
    std::string second;
    std::string third;
    if (ephemeris_type == 4) {
        first = format_tle_rate_field(force_terms.mean_motion_dot);
        second = format_tle_exponent_field(force_terms.agom.value_or(0.0));
        third = format_tle_exponent_field(force_terms.b_term);
    } else if (ephemeris_type == 6) {
        first = "  " + format_tle_exponent_field(force_terms.b_term);
        second = fmt::format("{:8.5f}", force_terms.mean_motion_dot_dot);
        third = format_tle_exponent_field(force_terms.agom.value_or(0.0));
    } else {
        first = format_tle_rate_field(force_terms.mean_motion_dot);
        second = format_tle_exponent_field(force_terms.mean_motion_dot_dot);
        third = format_tle_exponent_field(force_terms.b_term);
    }

    return finish_tle_line(fmt::format("1 {}{} {:<8} {:02}{:012.8f} {} {} {} {} {:>4}", *number,
                                       classification_letter(classification), designator, yy, day_of_year, first,
                                       second, third, ephemeris_type, element_set_number));
}

Result<std::string, TLEError> TLE::line2() const {
    auto number = satellite_number_text(satellite_number);
    if (!number) return Err{std::move(number).error()};
    const KeplerianElements& e = keplerian_state.keplerian_elements;
    return finish_tle_line(fmt::format("2 {} {} {} {:07} {} {} {:11.8f}{:>5}", *number, angle_text(e.inclination),
                                       angle_text(e.ascending_node), eccentricity_digits(e.eccentricity),
                                       angle_text(e.argument_of_periapsis), angle_text(e.mean_anomaly),
                                       mean_motion(keplerian_state), revolution_number));
}

}  // namespace velunor::elements
