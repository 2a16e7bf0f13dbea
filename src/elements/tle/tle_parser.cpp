#include "elements/tle/tle_parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/classification.hpp"
#include "core/float_text.hpp"
#include "core/text_parse.hpp"
#include "core/uuid.hpp"
#include "elements/tle/tle_ranges.hpp"
#include "eop/calendar.hpp"

namespace velunor::elements {
namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

Err<TLEError> parse_failure(std::string message, std::uint8_t line = 0) {
    return Err{TLEError(InvalidTle{std::move(message), line})};
}

// The failure placed in line 1 or 2 of the set, for a reader of a file to name that line; a
// failure already placed keeps its line.
Err<TLEError> in_line(std::uint8_t line, TLEError error) {
    const InvalidTle* invalid = error.get_if<InvalidTle>();
    if (invalid == nullptr || invalid->line != 0) return Err{std::move(error)};
    return parse_failure(invalid->message, line);
}
Err<TLEError> in_line(std::uint8_t line, Err<TLEError> failure) { return in_line(line, std::move(failure.error)); }

Err<TLEError> missing(std::string_view field, std::string_view line) {
    return parse_failure(fmt::format("TLE missing {} in line: {}", field, line));
}

Err<TLEError> unparsable(std::string_view field, std::string_view got, std::string_view line) {
    return parse_failure(fmt::format("Unable to parse TLE {} (got '{}') in line: {}", field, got, line));
}

// A value that reads but lies outside its field's range (or is not finite).
Err<TLEError> out_of_range(std::string_view field, std::string_view requirement, std::string_view got,
                           std::string_view line) {
    return parse_failure(fmt::format("TLE {} must be {} (got '{}') in line: {}", field, requirement, got, line));
}

// The longest a line may be: 68 columns and the checksum.
constexpr std::size_t kLineLength = 69;

// A line as shown in a message: whole up to 128 bytes (a line with a stray character or a few
// columns of trailing text stays readable), else its first 69 bytes (cut back to a character
// boundary) and "...", so a runaway line does not become a runaway message.
std::string shown(std::string_view line) {
    if (line.size() <= 128) return std::string(line);
    std::size_t cut = kLineLength;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    return std::string(line.substr(0, cut)) + "...";
}

// A line longer than 69 columns whose tail after the checksum is a blank-separated annotation of
// printable text, the whole line no longer than the 128 columns a message shows.
bool annotated(std::string_view line) {
    if (line.size() <= kLineLength || line.size() > 128 || line[kLineLength] != ' ') return false;
    for (const char c : line.substr(kLineLength)) {
        if (c < ' ' || c > '~') return false;
    }
    return true;
}

// The blank columns between fields, each with the fields on either side: a character dropped or
// added in a field shifts the columns after it onto a blank, which is how a damaged line is told
// apart from one whose shifted values merely happen to read.
struct Separator {
    std::size_t column;
    std::string_view before;
    std::string_view after;
};
constexpr Separator kLine2Separators[] = {
    {2, "line number", "satellite number"},
    {8, "satellite number", "inclination"},
    {17, "inclination", "ascending node"},
    {26, "ascending node", "eccentricity"},
    {34, "eccentricity", "argument of periapsis"},
    {43, "argument of periapsis", "mean anomaly"},
    {52, "mean anomaly", "mean motion"},
};

// The first separator column that is not blank, as a failure of its line. Line 1's force-term
// columns are named as the ephemeris type in column 63 reads them (a damaged type falls back to
// the common names; the check itself does not depend on it).
std::optional<TLEError> separator_failure(std::string_view line1, std::string_view line2) {
    const char type = line1[62];
    const std::string_view first = type == '6' ? "b term" : "mean motion dot";
    const std::string_view second = type == '4' ? "agom" : type == '6' ? "outgassing" : "mean motion dot dot";
    const std::string_view third = type == '6' ? "agom" : "b term";
    const Separator line1_separators[] = {
        {2, "line number", "satellite number"},
        {9, "classification", "international designator"},
        {18, "international designator", "epoch year"},
        {33, "epoch day-of-year", first},
        {44, first, second},
        {53, second, third},
        {62, third, "ephemeris type"},
        {64, "ephemeris type", "element set number"},
    };
    const auto check = [](std::string_view line, std::uint8_t number,
                          std::span<const Separator> separators) -> std::optional<TLEError> {
        for (const Separator& s : separators) {
            if (line[s.column - 1] != ' ') {
                std::string message =
                    fmt::format("TLE line{} column {} between the {} and the {} must be blank in line: {}", number,
                                s.column, s.before, s.after, line);
                return parse_failure(std::move(message), number).error;
            }
        }
        return std::nullopt;
    };
    if (auto failure = check(line1, 1, line1_separators)) return failure;
    return check(line2, 2, kLine2Separators);
}

// The 1-based, inclusive columns [first, last] as bytes of the line, when both ends fall on
// character boundaries inside it.
std::optional<std::string_view> columns(std::string_view line, std::size_t first, std::size_t last) noexcept {
    return core::byte_range(line, first - 1, last);
}

// An optional "+" then decimal digits only, within max.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) noexcept {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// An unsigned field of the line; a blank field takes `blank` when given, else fails.
Result<std::uint64_t, TLEError> unsigned_field(std::string_view line, std::size_t first, std::size_t last,
                                               std::string_view field, std::uint64_t max,
                                               std::optional<std::uint64_t> blank = std::nullopt) {
    const auto raw = columns(line, first, last);
    if (!raw) return missing(field, line);
    const std::string_view text = core::trim_whitespace(*raw);
    if (text.empty() && blank) return *blank;
    const auto value = parse_unsigned(text, max);
    if (!value) return unparsable(field, text, line);
    return *value;
}

// A decimal field of the line, which must also lie within the range of `kind`.
Result<double, TLEError> decimal_field(std::string_view line, std::size_t first, std::size_t last,
                                       std::string_view field, TLEField kind) {
    const auto raw = columns(line, first, last);
    if (!raw) return missing(field, line);
    const std::string_view text = core::trim_whitespace(*raw);
    const auto value = core::parse_f64(text);
    if (!value) return unparsable(field, text, line);
    if (const auto requirement = tle_range_violation(kind, *value)) {
        return out_of_range(field, *requirement, text, line);
    }
    return *value;
}

// An implied-decimal field that must also lie within the range the form can write back.
Result<double, TLEError> exponent_field(std::string_view line, std::size_t first, std::size_t last,
                                        std::string_view field) {
    auto value = parse_tle_exponent_field(line, first, last, field);
    if (!value) return value;
    if (const auto requirement = tle_range_violation(TLEField::ExponentTerm, *value)) {
        // The field read, so its columns exist and hold ASCII text.
        return out_of_range(field, *requirement, core::trim_whitespace(line.substr(first - 1, last - first + 1)), line);
    }
    return value;
}

// A fractional MJD as a canonical epoch in UTC, saturating at the ends of the day range.
time::ModifiedJulianDate epoch_from_day_count(double x) noexcept {
    if (std::isnan(x)) return {0, 0, time::TimeSystem::UTC};
    const double whole = std::floor(x);
    if (whole >= static_cast<double>(time::kMaxDays)) {
        return {time::kMaxDays, time::kNanosPerDay - 1, time::TimeSystem::UTC};
    }
    if (whole <= -static_cast<double>(time::kMaxDays)) return {-time::kMaxDays, 0, time::TimeSystem::UTC};
    const std::int64_t nanoseconds = time::round_to_nanoseconds((x - whole) * 86'400'000'000'000.0);
    return time::ModifiedJulianDate::from_parts(static_cast<std::int64_t>(whole), nanoseconds,
                                                time::TimeSystem::UTC);
}

// Column 8 of line 1, read by the classification code reader the navigation data messages share.
Result<core::Classification, TLEError> classification_field(std::string_view line) {
    const auto raw = columns(line, 8, 8);
    if (!raw) return parse_failure("TLE line1 missing classification");
    auto code = core::parse_classification(*raw);
    if (!code) return parse_failure(std::move(code).error());
    return *code;
}

// Columns 27-33 of line 2: the decimal digits of eccentricity x 1e7.
Result<double, TLEError> eccentricity_field(std::string_view line) {
    const auto raw = columns(line, 27, 33);
    if (!raw) return missing("eccentricity", line);
    const std::string_view text = core::trim_whitespace(*raw);
    if (text.empty()) return 0.0;
    const auto digits = parse_unsigned(text, std::numeric_limits<std::uint64_t>::max());
    if (!digits) return unparsable("eccentricity", text, line);
    return static_cast<double>(*digits) * 1e-7;
}

// Columns 45-52 of a type-4 set: the area-to-mass term in plain decimal, or in exponent form.
Result<double, TLEError> agom_field(std::string_view line) {
    const auto raw = columns(line, 45, 52);
    if (!raw) return missing("agom", line);
    const std::string_view text = core::trim_whitespace(*raw);
    if (const auto value = core::parse_f64(text)) {
        if (const auto requirement = tle_range_violation(TLEField::ExponentTerm, *value)) {
            return out_of_range("agom", *requirement, text, line);
        }
        return *value;
    }
    return exponent_field(line, 45, 52, "agom");
}

Result<TLEForceTerms, TLEError> force_terms(std::string_view line, std::uint8_t ephemeris_type) {
    TLEForceTerms terms;
    if (ephemeris_type == 4) {
        auto dot = decimal_field(line, 34, 43, "mean motion dot", TLEField::MeanMotionDot);
        if (!dot) return Err{std::move(dot).error()};
        auto b = exponent_field(line, 54, 61, "b term");
        if (!b) return Err{std::move(b).error()};
        auto agom = agom_field(line);
        if (!agom) return Err{std::move(agom).error()};
        terms.mean_motion_dot = *dot;
        terms.b_term = *b;
        terms.agom = *agom;
    } else if (ephemeris_type == 6) {
        auto outgassing = decimal_field(line, 45, 52, "outgassing", TLEField::Outgassing);
        if (!outgassing) return Err{std::move(outgassing).error()};
        auto b = exponent_field(line, 34, 43, "b term");
        if (!b) return Err{std::move(b).error()};
        auto agom = exponent_field(line, 54, 61, "agom");
        if (!agom) return Err{std::move(agom).error()};
        terms.mean_motion_dot_dot = *outgassing;
        terms.b_term = *b;
        terms.agom = *agom;
    } else {
        auto dot = decimal_field(line, 34, 43, "mean motion dot", TLEField::MeanMotionDot);
        if (!dot) return Err{std::move(dot).error()};
        auto dot_dot = exponent_field(line, 45, 52, "mean motion dot dot");
        if (!dot_dot) return Err{std::move(dot_dot).error()};
        auto b = exponent_field(line, 54, 61, "b term");
        if (!b) return Err{std::move(b).error()};
        terms.mean_motion_dot = *dot;
        terms.mean_motion_dot_dot = *dot_dot;
        terms.b_term = *b;
    }
    return terms;
}

}  // namespace

std::string_view trim_tle_line_end(std::string_view line) noexcept {
    const std::string_view trimmed = core::trim_whitespace(line);
    if (trimmed.empty()) return line.substr(0, 0);
    return line.substr(0, static_cast<std::size_t>(trimmed.data() - line.data()) + trimmed.size());
}

Result<std::uint32_t, TLEError> parse_tle_satellite_number(std::string_view line) {
    const auto raw = columns(line, 3, 7);
    if (!raw) return parse_failure(fmt::format("TLE missing satellite number in line: {}", line));
    const std::string_view text = core::trim_whitespace(*raw);
    if (text.empty()) return parse_failure(fmt::format("TLE satellite number is empty in line: {}", line));
    const char lead = text.front();
    const bool upper = lead >= 'A' && lead <= 'Z';
    if (upper || (lead >= 'a' && lead <= 'z')) {
        const char letter = upper ? lead : static_cast<char>(lead - 'a' + 'A');
        if (letter == 'I' || letter == 'O') {
            return parse_failure(
                fmt::format("Invalid Alpha-5 satellite number leading character (got '{}') in line: {}", text, line));
        }
        // A..H = 10..17, J..N = 18..22, P..Z = 23..33: the letters skip I and O.
        std::uint32_t value = static_cast<std::uint32_t>(letter - 'A') + 10;
        if (letter > 'I') --value;
        if (letter > 'O') --value;
        const auto rest =
            parse_unsigned(core::trim_whitespace(text.substr(1)), std::numeric_limits<std::uint32_t>::max());
        if (!rest || *rest > std::numeric_limits<std::uint32_t>::max() - value * 10000u) {
            return parse_failure(
                fmt::format("Unable to parse Alpha-5 satellite number (got '{}') in line: {}", text, line));
        }
        return static_cast<std::uint32_t>(value * 10000u + *rest);
    }
    const auto number = parse_unsigned(text, std::numeric_limits<std::uint32_t>::max());
    if (!number)
        return parse_failure(fmt::format("Unable to parse TLE satellite number (got '{}') in line: {}", text, line));
    // No object has catalogue number 0, and no line could be written back for it.
    if (*number == 0) return parse_failure(fmt::format("TLE satellite number must be > 0 (got '{}') in line: {}", text, line));
    return static_cast<std::uint32_t>(*number);
}

Result<double, TLEError> parse_tle_exponent_field(std::string_view line, std::size_t first, std::size_t last,
                                                  std::string_view field) {
    const auto range = columns(line, first, last);
    if (!range) return missing(field, line);
    std::string_view raw = *range;
    const std::string_view trimmed = core::trim_whitespace(raw);
    if (trimmed.empty()) return 0.0;
    for (const char c : raw) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return parse_failure(
                fmt::format("TLE {} contains non-ASCII characters (got '{}') in line: {}", field, raw, line));
        }
    }
    if (raw.find('.') != std::string_view::npos) {
        const auto value = core::parse_f64(trimmed);
        if (!value) return parse_failure(fmt::format("Unable to parse TLE {}", field));
        return *value;
    }
    if (raw.size() == 10) raw.remove_prefix(2);
    if (raw.size() != 8) return unparsable(field, raw, line);
    const bool negative = raw[0] == '-';
    std::size_t start = 0;
    while (start < 6 && (raw[start] == ' ' || raw[start] == '+' || raw[start] == '-')) ++start;
    const auto mantissa = core::parse_f64(raw.substr(start, 6 - start));
    if (!mantissa) return unparsable(field, raw, line);
    const bool negative_exponent = raw[6] == '-';
    if (raw[7] < '0' || raw[7] > '9') return unparsable(field, raw, line);
    int power = raw[7] - '0';
    if (negative_exponent) power = -power;
    double scale = 1.0;
    for (int i = 0; i < (power < 0 ? -power : power); ++i) scale *= 10.0;
    if (power < 0) scale = 1.0 / scale;
    return (negative ? -*mantissa : *mantissa) * 1e-5 * scale;
}

Result<TLEElementFields, TLEError> parse_tle_elements(std::string_view line1, std::string_view line2,
                                                      std::uint8_t ephemeris_type) {
    auto inclination = decimal_field(line2, 9, 16, "inclination", TLEField::Inclination);
    if (!inclination) return in_line(2, std::move(inclination).error());
    auto node = decimal_field(line2, 18, 25, "ascending node", TLEField::AscendingNode);
    if (!node) return in_line(2, std::move(node).error());
    auto eccentricity = eccentricity_field(line2);
    if (!eccentricity) return in_line(2, std::move(eccentricity).error());
    auto periapsis = decimal_field(line2, 35, 42, "argument of periapsis", TLEField::ArgumentOfPeriapsis);
    if (!periapsis) return in_line(2, std::move(periapsis).error());
    auto anomaly = decimal_field(line2, 44, 51, "mean anomaly", TLEField::MeanAnomaly);
    if (!anomaly) return in_line(2, std::move(anomaly).error());

    const auto motion_columns = columns(line2, 53, 63);
    const std::string_view motion_text = motion_columns ? core::trim_whitespace(*motion_columns) : std::string_view();
    const auto mean_motion = motion_columns ? core::parse_f64(motion_text) : std::nullopt;
    if (!mean_motion) return parse_failure(fmt::format("Unable to parse mean motion from TLE line: {}", line2), 2);
    if (*mean_motion <= 0.0) {
        return parse_failure(
            fmt::format("{} mean motion from TLE line must be positive: {}", core::float_display(*mean_motion), line2),
            2);
    }
    if (const auto requirement = tle_range_violation(TLEField::MeanMotion, *mean_motion)) {
        return in_line(2, out_of_range("mean motion", *requirement, motion_text, line2));
    }

    TLEElementFields fields;
    KeplerianState& state = fields.keplerian_state;
    state.keplerian_type = keplerian_type_from_ephemeris_type(ephemeris_type);
    state.mu = theory_gravity_parameter(state.keplerian_type);
    const double n = *mean_motion * 6.283185307179586 / 86400.0;
    // The mean motion is positive here, so the conversion fails only when n underflows to zero,
    // where cbrt(mu / 0) is an infinite axis.
    const auto axis = mean_motion_to_semi_major_axis(n, state.mu);
    state.keplerian_elements = KeplerianElements{
        .semi_major_axis = axis.ok() ? *axis : std::numeric_limits<double>::infinity(),
        .eccentricity = *eccentricity,
        .inclination = *inclination * kDegreesToRadians,
        .ascending_node = *node * kDegreesToRadians,
        .argument_of_periapsis = *periapsis * kDegreesToRadians,
        .mean_anomaly = *anomaly * kDegreesToRadians,
    };

    auto terms = force_terms(line1, ephemeris_type);
    if (!terms) return in_line(1, std::move(terms).error());
    fields.force_terms = *terms;
    return fields;
}

Result<TLE, TLEError> TLE::from_lines(std::string_view line1, std::string_view line2, std::optional<std::string> name) {
    line1 = trim_tle_line_end(line1);
    line2 = trim_tle_line_end(line2);
    if (line1.empty() || line1.front() != '1' || line2.empty() || line2.front() != '2') {
        const bool line1_numbered = !line1.empty() && line1.front() == '1';
        return parse_failure(fmt::format("TLE line numbers must start with '1' and '2', got:\n  line1: {}\n  line2: {}",
                                         shown(line1), shown(line2)),
                             line1_numbered ? 2 : 1);
    }
    if (line1.size() < 68) {
        return parse_failure(fmt::format("TLE line1 is too short to parse (len={}, need 68): {}", line1.size(), line1),
                             1);
    }
    if (line2.size() < 68) {
        return parse_failure(fmt::format("TLE line2 is too short to parse (len={}, need 68): {}", line2.size(), line2),
                             2);
    }
    // Column 69 is the checksum. The only text a real producer puts after it is a blank-separated
    // annotation (Vallado's verification file carries each set's propagation span there, 35
    // columns): that is read past. Anything else longer than 69 columns is not a TLE line (a
    // character inserted in a field, two lines run together, a runaway line), and reading its
    // first 69 columns would hide that.
    if (line1.size() > kLineLength && !annotated(line1)) {
        return parse_failure(fmt::format("TLE line1 is too long (len={}, at most 69): {}", line1.size(), shown(line1)),
                             1);
    }
    if (line2.size() > kLineLength && !annotated(line2)) {
        return parse_failure(fmt::format("TLE line2 is too long (len={}, at most 69): {}", line2.size(), shown(line2)),
                             2);
    }
    line1 = line1.substr(0, std::min(line1.size(), kLineLength));
    line2 = line2.substr(0, std::min(line2.size(), kLineLength));
    if (auto failure = separator_failure(line1, line2)) return Err{std::move(*failure)};

    auto year = unsigned_field(line1, 19, 20, "epoch year", std::numeric_limits<std::uint32_t>::max());
    if (!year) return in_line(1, std::move(year).error());
    const auto day_columns = columns(line1, 21, 32);
    if (!day_columns) return in_line(1, missing("epoch day-of-year", line1));
    const std::string_view day_text = core::trim_whitespace(*day_columns);
    const auto day = core::parse_f64(day_text);
    if (!day) return in_line(1, unparsable("epoch day-of-year", day_text, line1));
    if (*day < 1.0) return parse_failure("TLE epoch day-of-year must be >= 1", 1);
    if (const auto requirement = tle_range_violation(TLEField::EpochDayOfYear, *day)) {
        return in_line(1, out_of_range("epoch day-of-year", *requirement, day_text, line1));
    }
    const auto yy = static_cast<std::int64_t>(*year);
    const std::int64_t full_year = yy < 57 ? yy + 2000 : yy + 1900;
    const std::int64_t january_first = time::start_of_year_mjd(static_cast<std::int32_t>(full_year));
    const double day_count = (*day - 1.0) + static_cast<double>(january_first);

    auto satellite_number = parse_tle_satellite_number(line1);
    if (!satellite_number) return in_line(1, std::move(satellite_number).error());
    auto classification = classification_field(line1);
    if (!classification) return in_line(1, std::move(classification).error());
    const auto designator = columns(line1, 10, 17);
    if (!designator) return parse_failure("TLE line1 missing international designator", 1);
    auto ephemeris_type = unsigned_field(line1, 63, 63, "ephemeris type", 255, 0);
    if (!ephemeris_type) return in_line(1, std::move(ephemeris_type).error());
    auto element_set = unsigned_field(line1, 65, 68, "element set number", std::numeric_limits<std::uint32_t>::max(),
                                      99999);
    if (!element_set) return in_line(1, std::move(element_set).error());
    auto revolution = unsigned_field(line2, 64, 68, "revolution number", std::numeric_limits<std::uint32_t>::max());
    if (!revolution) return in_line(2, std::move(revolution).error());

    const auto type_code = static_cast<std::uint8_t>(*ephemeris_type);
    auto fields = parse_tle_elements(line1, line2, type_code);
    if (!fields) return Err{std::move(fields).error()};

    // Line 2 repeats the catalogue number: a line 1 paired with another set's line 2 would read as
    // one plausible set of mixed elements. Checked last, so a damaged field keeps its own message.
    auto line2_number = parse_tle_satellite_number(line2);
    if (!line2_number) return in_line(2, std::move(line2_number).error());
    if (*line2_number != *satellite_number) {
        return parse_failure(fmt::format("TLE line 1 and line 2 carry different catalogue numbers ({}, {})",
                                         *satellite_number, *line2_number));
    }

    TLE tle;
    tle.id = core::random_uuid();
    tle.name = std::move(name);
    tle.satellite_number = *satellite_number;
    tle.classification = *classification;
    tle.international_designator = std::string(*designator);
    tle.ephemeris_type = type_code;
    tle.element_set_number = static_cast<std::uint32_t>(*element_set);
    tle.revolution_number = static_cast<std::uint32_t>(*revolution);
    tle.keplerian_state = fields->keplerian_state;
    tle.keplerian_state.epoch = epoch_from_day_count(day_count);
    tle.force_terms = fields->force_terms;
    return tle;
}

}  // namespace velunor::elements
