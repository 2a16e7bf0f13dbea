// Small text readers shared by the ISO reader and the fixed-column data-file parsers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velunor::core {

// Strips leading and trailing characters of the Unicode White_Space property (UTF-8 encoded).
[[nodiscard]] std::string_view trim_whitespace(std::string_view text) noexcept;

// The next token of `text` separated by White_Space characters, removed from `text` with the
// white space before it; an empty view when only white space is left.
[[nodiscard]] std::string_view next_token(std::string_view& text) noexcept;

// A decimal float: optional sign, digits with an optional point, optional exponent, or the words
// inf / infinity / nan (any case). The whole text must be consumed; empty text fails.
[[nodiscard]] std::optional<double> parse_f64(std::string_view text) noexcept;

// A decimal integer: optional "+" or "-", then one or more ASCII digits, within the type's range.
[[nodiscard]] std::optional<std::int64_t> parse_i64(std::string_view text) noexcept;
[[nodiscard]] std::optional<std::int32_t> parse_i32(std::string_view text) noexcept;

// An unsigned decimal integer: an optional "+", then one or more ASCII digits, within 64 bits. A
// lone sign, any other character or an overflow gives none.
[[nodiscard]] std::optional<std::uint64_t> parse_u64(std::string_view text) noexcept;

// The byte range [begin, end) of a line when it lies inside the line and both ends fall on
// character boundaries; none otherwise.
[[nodiscard]] std::optional<std::string_view> byte_range(std::string_view line, std::size_t begin,
                                                         std::size_t end) noexcept;

// A fixed-column decimal float: the byte range [begin, end) of the line, trimmed, read by
// parse_f64. None when the range is not inside the line or its text is not a number.
[[nodiscard]] std::optional<double> parse_column(std::string_view line, std::size_t begin, std::size_t end) noexcept;

// The same column where a missing or unreadable value counts as 0.
[[nodiscard]] double parse_optional_column(std::string_view line, std::size_t begin, std::size_t end) noexcept;

// Splits a text into lines at line feeds, dropping a carriage return just before each; a last
// line without a line feed is still a line, a final line feed does not start an empty one.
template <class F>
void for_each_line(std::string_view text, F&& f) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!f(line)) return;
        if (end == std::string_view::npos) return;
        text.remove_prefix(end + 1);
    }
}

}  // namespace velunor::core
