/*
 * Turns one column cell into a double, a string or an epoch, in two layers. Private helpers decide
 * whether a text is a number and strip white space; the exported readers dispatch on the cell's
 * kind and word the refusals. Readers that take a column pointer try a direct array read first and
 * otherwise fetch the cell through read_cell, while those that take a cell leave that fetch to the
 * caller. Null is tested before conversion, because a failed conversion also gives an empty
 * optional and the two need different outcomes. Ranges and finiteness are not judged here: "nan"
 * and "inf" come out as numbers, and the observation row converter refuses them.
 */
#include "schemas/database_cells.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "eop/calendar.hpp"

namespace velunor::schemas::database {
namespace {

using arrow::CellKind;
using arrow::TimeUnit;

// A signed decimal integer that fits 128 bits: optional single sign, then digits only.
std::optional<double> integer_text(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Catches both an empty text and a lone sign, which would otherwise pass the loop and read as
    // 0.
    if (s.empty()) return std::nullopt;
    unsigned __int128 magnitude = 0;
    constexpr unsigned __int128 kMax = (static_cast<unsigned __int128>(1) << 127);  // |min| of int128
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const unsigned digit = static_cast<unsigned>(c - '0');
        // Tested before the multiplication, so magnitude * 10 + digit stays at or below kMax. With
        // a limit of 128 for illustration, 12 followed by 8 passes, as (128 - 8) / 10 is 12, but
        // 12 followed by 9 is refused, as 119 / 10 is 11.
        if (magnitude > (kMax - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative && magnitude == kMax) return std::nullopt;  // one above int128's maximum
    // Negated after the conversion: 2^127 has no positive int128 form, and "-0" keeps its sign as
    // -0.0.
    if (negative) return -static_cast<double>(magnitude);
    return static_cast<double>(magnitude);
}

// Folds ASCII capitals of `a` only, so `b` must be passed in lower case; a capital in `b` could
// not match.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

// A decimal floating-point number: [sign] digits [. digits] [e|E [sign] digits], or
// inf/infinity/nan in any case after the sign.
std::optional<double> decimal_text(std::string_view s) {
    bool negative = false;
    std::string_view body = s;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        // from_chars accepts no leading '+', so the sign is taken off here and put back on the
        // result.
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (equals_ignoring_case(body, "nan")) {
        return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
    }
    // The syntax is checked here; from_chars only converts.
    std::size_t i = 0, digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    }
    // Digits on either side of the point suffice: "5." and ".5" pass, "." and ".e5" do not.
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exponent_digits;
        // Without this "1e" would reach from_chars, which reads the 1 and stops before the 'e'.
        if (exponent_digits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large gives infinity, too small zero, as a correctly rounded reader would.
        const std::string copy(body);
        // from_chars leaves `value` untouched when out of range, so strtod supplies the result; it
        // needs the terminated copy because a view has no closing zero.
        value = std::strtod(copy.c_str(), nullptr);
    } else if (error != std::errc() || end != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Whole numbers go first. Digits too large for 128 bits are not lost: integer_text gives none and
// decimal_text reads the same digits as a floating-point number.
std::optional<double> text_to_f64(std::string_view s) {
    if (auto v = integer_text(s)) return v;
    return decimal_text(s);
}

// The number of UTF-8 bytes of a white-space character starting at s[i], or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
    // Plain char may be signed, and then a byte such as 0xc2 would compare as negative and match
    // none of the tests below. The caller must keep i below s.size().
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    // Gives 0 past the end, so a sequence cut short by the end of the text matches nothing.
    auto tail = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0U; };
    if (c == 0xc2 && (tail(1) == 0x85 || tail(1) == 0xa0)) return 2;
    if (c == 0xe1 && tail(1) == 0x9a && tail(2) == 0x80) return 3;  // U+1680
    if (c == 0xe2 && tail(1) == 0x80) {
        const unsigned d = tail(2);
        if ((d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf) return 3;  // U+2000-200A, 2028, 2029, 202F
    }
    if (c == 0xe2 && tail(1) == 0x81 && tail(2) == 0x9f) return 3;  // U+205F
    if (c == 0xe3 && tail(1) == 0x80 && tail(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Returns a view into the caller's characters, valid only as long as they are. A text of white
// space alone is emptied by the first loop.
std::string_view trim_unicode(std::string_view s) {
    for (;;) {
        if (s.empty()) return s;
        const std::size_t n = space_at(s, 0);
        if (n == 0) break;
        s.remove_prefix(n);
    }
    for (;;) {
        bool trimmed = false;
        // A white-space character ends the text: try its 1-, 2- and 3-byte forms.
        for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
            // The length must equal n, so that the character found reaches exactly to the end. In
            // "5 Z" the try at n = 2 finds the blank, but its length is 1, and nothing is cut.
            if (space_at(s, s.size() - n) == n) {
                s.remove_suffix(n);
                trimmed = true;
                break;
            }
        }
        if (!trimmed) return s;
    }
}

std::int64_t nanoseconds_per(TimeUnit unit) {
    switch (unit) {
        case TimeUnit::Seconds: return 1'000'000'000;
        case TimeUnit::Milliseconds: return 1'000'000;
        case TimeUnit::Microseconds: return 1'000;
        case TimeUnit::Nanoseconds: return 1;
    }
    return 1;
}

}  // namespace

std::string out_of_bounds_text(std::string_view name, std::size_t row, std::size_t length) {
    return fmt::format("failed to read column {}: index {} is out of bounds for sequence of length {}", name, row,
                       length);
}

// Integers beyond 2^53 are rounded to the nearest double: 9007199254740993 becomes
// 9007199254740992.
std::optional<double> cell_to_f64(const CellValue& v) {
    switch (v.kind) {
        case CellKind::Boolean: return v.boolean ? 1.0 : 0.0;
        case CellKind::Unsigned: return static_cast<double>(v.unsigned_value);
        case CellKind::Signed: return static_cast<double>(v.signed_value);
        case CellKind::Float32:
        case CellKind::Float64: return v.float_value;
        case CellKind::Text: return text_to_f64(v.text);
        default: return std::nullopt;
    }
}

Result<double, std::string> required_f64(const CellValue& value, std::string_view name) {
    if (value.kind == CellKind::Null) return Err{fmt::format("{} must not be null", name)};
    if (auto number = cell_to_f64(value)) return *number;
    return Err{fmt::format("{} must be numeric", name)};
}

Result<std::optional<double>, std::string> optional_f64(const Column* column, std::size_t row, std::string_view name) {
    if (column == nullptr) return std::optional<double>{};
    // The direct read hands a null on as an empty optional. A row past the end skips it, so that
    // read_cell can word the out-of-bounds message.
    if (column->is_plain_float64() && row < column->length()) return column->float64_at(row);
    auto cell = read_cell(*column, row, name);
    if (!cell) return Err{std::move(cell).error()};
    if (cell->kind == CellKind::Null) return std::optional<double>{};
    if (auto number = cell_to_f64(*cell)) return std::optional<double>(*number);
    return Err{fmt::format("{} must be numeric or null", name)};
}

Result<std::string, std::string> required_string(const CellValue& value, std::string_view name) {
    if (value.kind == CellKind::Null) return Err{fmt::format("{} must not be null", name)};
    if (value.kind == CellKind::Text) return std::string(value.text);
    return arrow::display_text(value);
}

Result<std::optional<std::string>, std::string> optional_string(const Column* column, std::size_t row,
                                                                std::string_view name) {
    if (column == nullptr) return std::optional<std::string>{};
    if (column->is_plain_text() && row < column->length()) {
        const std::optional<std::string_view> text = column->text_at(row);
        if (!text) return std::optional<std::string>{};
        // Built in place because a string converts from a view only explicitly. The copy is the
        // caller's own and does not depend on the column.
        return std::optional<std::string>(std::in_place, *text);
    }
    auto cell = read_cell(*column, row, name);
    if (!cell) return Err{std::move(cell).error()};
    if (cell->kind == CellKind::Null) return std::optional<std::string>{};
    // A text of length zero stays a present, empty string; only null gives none.
    if (cell->kind == CellKind::Text) return std::optional<std::string>(std::string(cell->text));
    return std::optional<std::string>(arrow::display_text(*cell));
}

Result<time::ModifiedJulianDate, std::string> parse_epoch_text(std::string_view raw) {
    const std::string_view trimmed = trim_unicode(raw);
    std::string text(trimmed);
    // At most one suffix is replaced: "2024-01-01 12:00:00+00" becomes "2024-01-01 12:00:00Z".
    // Other offsets, "-00:00" among them, go to from_iso unchanged.
    for (std::string_view suffix : {std::string_view("+00:00"), std::string_view("+0000"), std::string_view("+00")}) {
        if (text.size() >= suffix.size() && std::string_view(text).ends_with(suffix)) {
            text.resize(text.size() - suffix.size());
            text.push_back('Z');
            break;
        }
    }
    auto epoch = time::from_iso(text);
    if (!epoch) return Err{epoch.error().display()};
    return *epoch;
}

Result<time::ModifiedJulianDate, std::string> cell_to_epoch(const CellValue& value) {
    switch (value.kind) {
        case CellKind::Null: return Err{std::string("epoch must not be null")};
        case CellKind::Text: return parse_epoch_text(value.text);
        case CellKind::Datetime: {
            std::int64_t n = 0;
            // Signed overflow is undefined in C++, so the product is checked as it is formed. An
            // int64 of nanoseconds spans about 292 years either side of 1970, which a count in
            // seconds can easily exceed.
            if (__builtin_mul_overflow(value.signed_value, nanoseconds_per(value.unit), &n)) {
                return Err{std::string("epoch overflows nanosecond range")};
            }
            constexpr std::int64_t kDayNs = 86'400'000'000'000;
            std::int64_t days = n / kDayNs;
            std::int64_t rest = n % kDayNs;
            // Division truncates toward zero, so times before 1970 leave a negative remainder;
            // borrowing a day keeps `rest` within [0, kDayNs). For n = -1, days 0 and rest -1
            // become days -1 and rest 86,399,999,999,999.
            if (rest < 0) {
                rest += kDayNs;
                --days;
            }
            // 40,587 is the Modified Julian Date of 1970-01-01, so n = -1 falls on day 40,586.
            return time::ModifiedJulianDate{40'587 + days, rest, time::TimeSystem::UTC};
        }
        default: return parse_epoch_text(arrow::display_text(value));
    }
}

}  // namespace velunor::schemas::database
