// The lexical layer of every KVN (keyword = value) message, shared by the OEM, OMM and CDM
// readers, and by their XML readers, which lay their elements out as the same lines.
//
//   auto lines = kvn::tokenize(text);                 // comment, keyword and raw lines
//   auto header = kvn::index_keywords(span_of_block);  // one block's keywords, each once
//   auto version = kvn::required_text(*header, "CCSDS_OEM_VERS", "oem header");
//   auto sma = kvn::required_number(*header, "SEMI_MAJOR_AXIS", "omm mean elements", "km");
//
// The tokenizer copies nothing but upper-cased keywords: its lines view the text they were read
// from, which must outlive them. Lines built by other readers may own their texts instead (see
// TextRef). A keyword map owns copies of its entries and outlives the lines it was built from.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "schemas/ccsds/ccsds_error.hpp"

namespace velunor::schemas::ccsds::kvn {

// A text of a line: either a view into text that outlives the line (what the tokenizer makes) or
// an owned copy (an upper-cased keyword, or a line composed by an XML reader). Copies of a line
// stay valid either way, since the view is taken afresh on every read.
class TextRef {
public:
    TextRef() = default;
    // Views the text; the caller keeps it alive. A std::string lvalue is viewed, not copied.
    TextRef(std::string_view text) noexcept : view_(text) {}
    TextRef(const char* text) noexcept : view_(text) {}
    // Owns the text.
    TextRef(std::string&& text) : owned_(std::move(text)), is_owned_(true) {}

    [[nodiscard]] std::string_view view() const noexcept { return is_owned_ ? std::string_view(owned_) : view_; }
    [[nodiscard]] bool is_owned() const noexcept { return is_owned_; }

    friend bool operator==(const TextRef& a, const TextRef& b) noexcept { return a.view() == b.view(); }

private:
    std::string_view view_;
    std::string owned_;
    bool is_owned_ = false;
};

// One significant line of a KVN text. Line numbers count every line of the text from 1, blank and
// comment lines included; lines made from XML elements carry 0.
struct KvnLine {
    // A line whose trimmed text begins with `COMMENT`: the rest, less one leading blank.
    struct Comment {
        TextRef text;
        std::uint64_t line = 0;
        bool operator==(const Comment&) const = default;
    };
    // A line holding `=`: the keyword before it (trimmed, ASCII letters upper-cased), the value
    // after it (trimmed, without a trailing `[unit]` group) and the unit inside that group. When a
    // group was split off, `written` keeps the whole trimmed text after `=`, group included: a
    // text keyword has no unit, and its value is all of it.
    struct KeyValue {
        TextRef keyword;
        TextRef value;
        std::optional<TextRef> unit;
        std::uint64_t line = 0;
        std::optional<TextRef> written;
        bool operator==(const KeyValue&) const = default;
    };
    // Any other non-blank line, trimmed: structural markers and data rows, judged by each reader.
    struct Raw {
        TextRef text;
        std::uint64_t line = 0;
        bool operator==(const Raw&) const = default;
    };

    std::variant<Comment, KeyValue, Raw> value;

    [[nodiscard]] static KvnLine comment(TextRef text, std::uint64_t line) { return {Comment{std::move(text), line}}; }
    [[nodiscard]] static KvnLine key_value(TextRef keyword, TextRef value, std::optional<TextRef> unit,
                                           std::uint64_t line, std::optional<TextRef> written = std::nullopt) {
        return {KeyValue{std::move(keyword), std::move(value), std::move(unit), line, std::move(written)}};
    }
    [[nodiscard]] static KvnLine raw(TextRef text, std::uint64_t line) { return {Raw{std::move(text), line}}; }

    [[nodiscard]] const Comment* as_comment() const noexcept { return std::get_if<Comment>(&value); }
    [[nodiscard]] const KeyValue* as_key_value() const noexcept { return std::get_if<KeyValue>(&value); }
    [[nodiscard]] const Raw* as_raw() const noexcept { return std::get_if<Raw>(&value); }
    [[nodiscard]] std::uint64_t line_number() const noexcept {
        return std::visit([](const auto& kind) { return kind.line; }, value);
    }

    bool operator==(const KvnLine&) const = default;
};

// One keyword of a block, as its line gave it: the value and unit as a number reads them, and the
// whole text after `=` (the value with its bracket group, if any) as a text keyword reads it.
struct KvnEntry {
    std::string value;
    std::optional<std::string> unit;
    std::uint64_t line = 0;
    std::string text;
    bool operator==(const KvnEntry&) const = default;
};

// The keyword index of one block: each keyword at most once (compared byte for byte), and the
// keywords in the order of their lines.
struct KvnKeywordMap {
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, KvnEntry, Hash, std::equal_to<>> entries;
    std::vector<std::string> keywords;

    [[nodiscard]] const KvnEntry* find(std::string_view keyword) const {
        const auto it = entries.find(keyword);
        return it == entries.end() ? nullptr : &it->second;
    }
    [[nodiscard]] bool contains(std::string_view keyword) const { return find(keyword) != nullptr; }
};

// Splits a whole KVN text into its significant lines, in order. Fails with KvnSyntax "empty
// keyword before '='" for a line that begins with `=`.
[[nodiscard]] Result<std::vector<KvnLine>, CcsdsError> tokenize(std::string_view text);

// Indexes the keyword lines of a run of lines (comment and raw lines are passed over). A keyword
// met twice fails with KvnSyntax on the later line: "duplicated keyword \"K\"", line "K = value".
[[nodiscard]] Result<KvnKeywordMap, CcsdsError> index_keywords(std::span<const KvnLine> lines);

// The text of a keyword, or none when it is absent. A text keyword carries no unit: a trailing
// bracket group ("STARLINK-11072 [DTC]") is part of the text.
[[nodiscard]] std::optional<std::string> optional_text(const KvnKeywordMap& map, std::string_view keyword);

// The same for a keyword the block needs: an absent one is MissingField(keyword, block).
[[nodiscard]] Result<std::string, CcsdsError> required_text(const KvnKeywordMap& map, std::string_view keyword,
                                                            std::string_view block);

// A non-negative 32-bit integer (digits with an optional "+"), or none when absent; anything else
// is InvalidValue "expected a non-negative integer".
[[nodiscard]] Result<std::optional<std::uint32_t>, CcsdsError> optional_unsigned(const KvnKeywordMap& map,
                                                                                 std::string_view keyword);

// A finite number, or none when absent. With an expected unit the line's unit, when it has one,
// must match it (check_unit) before the value is read.
[[nodiscard]] Result<std::optional<double>, CcsdsError> optional_number(
    const KvnKeywordMap& map, std::string_view keyword, std::optional<std::string_view> expected_unit = std::nullopt);

// The same for a keyword the block needs: an absent one is MissingField(keyword, block).
[[nodiscard]] Result<double, CcsdsError> required_number(const KvnKeywordMap& map, std::string_view keyword,
                                                         std::string_view block,
                                                         std::optional<std::string_view> expected_unit = std::nullopt);

// Succeeds when either unit is absent or both are equal ignoring ASCII letter case; otherwise
// UnitMismatch(keyword, expected, found).
[[nodiscard]] Status<CcsdsError> check_unit(std::optional<std::string_view> found, std::string_view keyword,
                                            std::optional<std::string_view> expected);

// A decimal number read from the trimmed value: sign, digits with at most one point, optional
// exponent (no `d`, no hexadecimal, no separators). A value still ending in a bracket group (the
// "1 [a]" of "X = 1 [a] [b]", or an XML text "[km]") is InvalidValue "a value cannot end in a
// bracketed group, which KVN reads as a unit". Other text that is no number is InvalidValue
// "expected a floating-point number"; an infinite or NaN result is InvalidValue "value must be
// finite". The error carries the value as given.
[[nodiscard]] Result<double, CcsdsError> parse_number(std::string_view keyword, std::string_view value);

// YES gives true and NO false (trimmed, any letter case); none when absent; anything else is
// InvalidValue "expected YES or NO".
[[nodiscard]] Result<std::optional<bool>, CcsdsError> optional_yes_no(const KvnKeywordMap& map,
                                                                       std::string_view keyword);

// The (keyword, value) pairs of the keywords beginning with `USER_DEFINED_`, in line order; the
// keyword keeps its prefix and the unit is dropped. A value still ending in a bracket group is
// refused as parse_number refuses it: written back, the group would be read as the unit.
[[nodiscard]] Result<std::vector<std::pair<std::string, std::string>>, CcsdsError> user_defined(
    const KvnKeywordMap& map);

// Whether the text equals one of the given words exactly (case-sensitive).
[[nodiscard]] bool matches_any(std::string_view text, std::span<const std::string_view> words) noexcept;

// The text with its ASCII letters a-z upper-cased; other bytes unchanged.
[[nodiscard]] std::string ascii_upper(std::string_view text);

}  // namespace velunor::schemas::ccsds::kvn
