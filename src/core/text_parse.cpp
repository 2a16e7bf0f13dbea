/*
 * Readers that work on views into the caller's text and report failure as an empty optional. Two
 * helpers recognise one white-space character at either end of a view, and trimming and tokenising
 * are loops over them. The column readers chain the rest: byte_range cuts the field,
 * trim_whitespace strips its padding and parse_f64 must then consume all that remains.
 */
#include "core/text_parse.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

namespace velunor::core {
namespace {

// Length of the White_Space character at the start of `text`, or 0.
std::size_t leading_space_length(std::string_view text) noexcept {
    // Plain char may be signed, so bytes are compared as unsigned; otherwise 0xc2 and the like
    // could never match.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text.empty()) return 0;
    const unsigned char b0 = byte(0);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0d)) return 1;
    if (b0 == 0xc2 && text.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xa0)) return 2;  // U+0085, U+00A0
    if (text.size() >= 3) {
        const unsigned char b1 = byte(1), b2 = byte(2);
        if (b0 == 0xe1 && b1 == 0x9a && b2 == 0x80) return 3;                // U+1680
        if (b0 == 0xe2 && b1 == 0x80 &&
            ((b2 >= 0x80 && b2 <= 0x8a) || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf)) {
            return 3;                                                        // U+2000-200A, 2028, 2029, 202F
        }
        if (b0 == 0xe2 && b1 == 0x81 && b2 == 0x9f) return 3;                // U+205F
        if (b0 == 0xe3 && b1 == 0x80 && b2 == 0x80) return 3;                // U+3000
    }
    return 0;
}

// Length of the White_Space character that ends `text`, or 0.
std::size_t trailing_space_length(std::string_view text) noexcept {
    // Tries each possible encoded length and accepts only if the whole tail is one white-space
    // character. For E3 80 80 the tails of one and two bytes do not match, and the three-byte tail
    // does.
    for (std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        if (text.size() < length) break;
        const std::string_view tail = text.substr(text.size() - length);
        if (leading_space_length(tail) == length) return length;
    }
    return 0;
}

template <class Int>
std::optional<Int> parse_integer(std::string_view text) noexcept {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Covers both empty text and a lone sign.
    if (text.empty()) return std::nullopt;
    // Accumulate toward the sign so the most negative value parses without overflow.
    Int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const Int digit = static_cast<Int>(c - '0');
        if (negative) {
            // Tests before multiplying, since signed overflow is undefined. For 32 bits with value
            // -214748364, digit 8 gives the limit -214748364 and is accepted as the minimum, while
            // digit 9 gives -214748363 and is refused.
            if (value < (std::numeric_limits<Int>::min() + digit) / 10) return std::nullopt;
            value = static_cast<Int>(value * 10 - digit);
        } else {
            // The same test upward: at 214748364 a digit 7 is accepted, giving 2147483647, and a
            // digit 8 is refused.
            if (value > (std::numeric_limits<Int>::max() - digit) / 10) return std::nullopt;
            value = static_cast<Int>(value * 10 + digit);
        }
    }
    return value;
}

bool is_continuation_byte(char c) noexcept { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

}  // namespace

std::string_view trim_whitespace(std::string_view text) noexcept {
    while (std::size_t n = leading_space_length(text)) text.remove_prefix(n);
    while (std::size_t n = trailing_space_length(text)) text.remove_suffix(n);
    return text;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) noexcept {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // With digits assured here, overflow is the one failure left for from_chars:
    // 18446744073709551615 parses, and one more gives none.
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The token is a view into the same buffer. The separator after it stays in the text for the next
// call to strip: " ab  cd" yields "ab" and leaves "  cd". Stepping byte by byte cannot stop inside
// a well-formed character, because no continuation byte starts a white-space match.
std::string_view next_token(std::string_view& text) noexcept {
    while (std::size_t n = leading_space_length(text)) text.remove_prefix(n);
    std::size_t end = 0;
    while (end < text.size() && leading_space_length(text.substr(end)) == 0) ++end;
    const std::string_view token = text.substr(0, end);
    text.remove_prefix(end);
    return token;
}

std::optional<double> parse_f64(std::string_view text) noexcept {
    // from_chars takes no leading plus sign; a second sign after it must still fail.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    // "nan(...)" payload syntax is a C-library extension, not part of a decimal float.
    if (text.find('(') != std::string_view::npos) return std::nullopt;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Checked before the range error, because from_chars also reports the end of the matched text
    // for an out-of-range number; "1e999x" is thus refused here.
    if (ptr != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Overflow reads as an infinity and underflow as zero, like every other decimal reader;
        // strtod gives exactly those values for a text from_chars has already validated.
        const std::string copy(text);
        // strtod needs a terminated string, which a view does not guarantee, hence the copy.
        // "1e999" gives infinity.
        return std::strtod(copy.c_str(), nullptr);
    }
    if (ec != std::errc{}) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parse_i64(std::string_view text) noexcept { return parse_integer<std::int64_t>(text); }
std::optional<std::int32_t> parse_i32(std::string_view text) noexcept { return parse_integer<std::int32_t>(text); }

std::optional<std::string_view> byte_range(std::string_view line, std::size_t begin, std::size_t end) noexcept {
    // Testing begin first keeps end - begin from wrapping around. A line shorter than the column
    // gives none, not a partial field.
    if (begin > end || end > line.size()) return std::nullopt;
    // An offset equal to the line's size is a valid boundary with no byte to inspect. In the bytes
    // 61 C3 A9, the range [1, 3) is accepted, but [0, 2) would cut a character and gives none.
    if (begin < line.size() && is_continuation_byte(line[begin])) return std::nullopt;
    if (end < line.size() && is_continuation_byte(line[end])) return std::nullopt;
    return line.substr(begin, end - begin);
}

std::optional<double> parse_column(std::string_view line, std::size_t begin, std::size_t end) noexcept {
    const auto field = byte_range(line, begin, end);
    if (!field) return std::nullopt;
    // A blank column trims to empty text, which parse_f64 refuses, so it reads as none.
    return parse_f64(trim_whitespace(*field));
}

// A result of 0 does not tell a blank or malformed field from a written zero; call parse_column
// where that matters.
double parse_optional_column(std::string_view line, std::size_t begin, std::size_t end) noexcept {
    return parse_column(line, begin, end).value_or(0.0);
}

}  // namespace velunor::core
