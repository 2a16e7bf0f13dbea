/*
 * Turns KVN text into classified lines, then one block of lines into a keyword map, and reads
 * typed values out of that map. tokenize splits a trailing bracket group from each value, and
 * index_keywords copies the pieces so that the map no longer depends on the text. The text readers
 * return all that followed the equals sign, while the number readers use the split value and
 * compare its unit. An absent keyword is a normal result for the optional readers and an error for
 * the required ones. No state is kept between calls, and failures come back as results.
 */
#include "schemas/ccsds/kvn.hpp"

#include <cmath>

#include "core/quoted_text.hpp"
#include "core/text_parse.hpp"

namespace velunor::schemas::ccsds::kvn {
namespace {

constexpr std::string_view kCommentWord = "COMMENT";
constexpr std::string_view kUserDefinedPrefix = "USER_DEFINED_";

// Lets key_value_line keep a view of a keyword already in capitals and pay for a copy only when a
// letter has to change.
bool has_ascii_lower(std::string_view text) noexcept {
    for (char c : text) {
        if (c >= 'a' && c <= 'z') return true;
    }
    return false;
}

// Folds A to Z by hand, independent of the locale, so "KM/S" equals "km/s". The size test comes
// first because the loop indexes both texts by the length of `a`.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A keyword line's parts after the first `=`: the value and its trailing `[unit]` group, if any.
KvnLine key_value_line(std::string_view keyword, std::string_view rest, std::uint64_t line) {
    // Kept beside `value`, which is cut down below, so that the full text is still at hand if a
    // group is split off.
    const std::string_view written = core::trim_whitespace(rest);
    std::string_view value = written;
    std::optional<TextRef> unit;
    std::optional<TextRef> whole;
    if (!value.empty() && value.back() == ']') {
        // Searching from the end splits off the last group only: "1 [a] [b]" gives the value "1
        // [a]", the unit "b" and the whole text "1 [a] [b]". A closing bracket without an opening
        // one leaves the value as it is.
        const std::size_t open = value.rfind('[');
        if (open != std::string_view::npos) {
            // The closing bracket is the last character, so the opening one lies at size - 2 at
            // the latest and the length cannot go below zero. For "5 [km]" the size is 6 and
            // `open` is 2, which takes two characters from position 3. "5 []" gives a unit that is
            // present but empty.
            unit.emplace(core::trim_whitespace(value.substr(open + 1, value.size() - open - 2)));
            value = core::trim_whitespace(value.substr(0, open));
            whole.emplace(written);
        }
    }
    // An upper-cased keyword is a new string, so the line has to own it; otherwise the line views
    // the source text.
    TextRef key = has_ascii_lower(keyword) ? TextRef(ascii_upper(keyword)) : TextRef(keyword);
    return KvnLine::key_value(std::move(key), value, std::move(unit), line, std::move(whole));
}

// A value that still ends in a bracket group after its line was split (an XML element's text
// "[km]", or the "1 [a]" of "X = 1 [a] [b]") would be written back as a value and its unit, and
// read so: what is no text keyword is refused rather than read otherwise.
std::optional<CcsdsError> bracketed_value(std::string_view keyword, std::string_view value) {
    // Both brackets are needed: "[km]" and "1 [a]" are refused here, while "km]" is left for the
    // caller's own parsing to judge.
    if (!value.ends_with(']') || value.find('[') == std::string_view::npos) return std::nullopt;
    return CcsdsError(InvalidValue{.keyword = std::string(keyword),
                                   .value = std::string(value),
                                   .reason = "a value cannot end in a bracketed group, which KVN reads as a unit"});
}

}  // namespace

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

Result<std::vector<KvnLine>, CcsdsError> tokenize(std::string_view text) {
    std::vector<KvnLine> lines;
    std::uint64_t number = 0;
    // The callback can only say whether to go on, so an error is parked here, the callback returns
    // false to stop the scan, and the error is returned after it.
    std::optional<CcsdsError> failure;
    core::for_each_line(text, [&](std::string_view raw_line) {
        ++number;
        const std::string_view line = core::trim_whitespace(raw_line);
        if (line.empty()) return true;
        // A line ends only at a line feed: a carriage return left inside one would be read into a
        // comment or value that no KVN writer can put back on one line.
        if (line.find('\r') != std::string_view::npos) {
            failure.emplace(KvnSyntax{.line_number = number,
                                      .message = "carriage return inside a line (a line ends at a line feed)",
                                      .line = std::string(line)});
            return false;
        }
        // Tested before the search for an equals sign, so "COMMENT a = b" stays a comment and does
        // not become a keyword.
        if (line.starts_with(kCommentWord)) {
            std::string_view rest = line.substr(kCommentWord.size());
            // Only one blank is the separator; further ones belong to the comment, so its
            // indentation survives.
            if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            lines.push_back(KvnLine::comment(rest, number));
            return true;
        }
        // Splits at the first equals sign, so "X = a=b" has the keyword X and the value "a=b".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            lines.push_back(KvnLine::raw(line, number));
            return true;
        }
        const std::string_view keyword = core::trim_whitespace(line.substr(0, equals));
        if (keyword.empty()) {
            failure.emplace(KvnSyntax{.line_number = number, .message = "empty keyword before '='", .line = std::string(line)});
            return false;
        }
        lines.push_back(key_value_line(keyword, line.substr(equals + 1), number));
        return true;
    });
    // The lines gathered before the failure are dropped: the caller gets all of the text's lines
    // or none.
    if (failure) return Err{std::move(*failure)};
    return lines;
}

Result<KvnKeywordMap, CcsdsError> index_keywords(std::span<const KvnLine> lines) {
    KvnKeywordMap map;
    for (const KvnLine& line : lines) {
        const KvnLine::KeyValue* kv = line.as_key_value();
        if (kv == nullptr) continue;
        const std::string_view keyword = kv->keyword.view();
        if (map.contains(keyword)) {
            std::string message = "duplicated keyword ";
            core::append_quoted(message, keyword);
            // The source line is not kept in a KvnLine, so it is put together again from the
            // keyword and the split value. The unit is left out: a repeated "X = 1 [km]" is
            // reported as "X = 1".
            std::string text(keyword);
            text += " = ";
            text += kv->value.view();
            return Err{CcsdsError(KvnSyntax{.line_number = kv->line, .message = std::move(message), .line = std::move(text)})};
        }
        std::optional<std::string> unit;
        if (kv->unit) unit.emplace(kv->unit->view());
        // Goes in together with the map entry below, so that the list and the map hold the same
        // keywords.
        map.keywords.emplace_back(keyword);
        // `written` is set only when a group was split off; without one the value is already the
        // whole text. "5 [km]" is stored as value "5", unit "km" and text "5 [km]".
        const std::string_view text = kv->written ? kv->written->view() : kv->value.view();
        map.entries.emplace(std::string(keyword),
                            KvnEntry{std::string(kv->value.view()), std::move(unit), kv->line, std::string(text)});
    }
    return map;
}

std::optional<std::string> optional_text(const KvnKeywordMap& map, std::string_view keyword) {
    const KvnEntry* entry = map.find(keyword);
    if (entry == nullptr) return std::nullopt;
    return entry->text;
}

Result<std::string, CcsdsError> required_text(const KvnKeywordMap& map, std::string_view keyword,
                                              std::string_view block) {
    const KvnEntry* entry = map.find(keyword);
    // Only absence is an error here: a keyword with nothing after its equals sign is present and
    // gives an empty string.
    if (entry == nullptr) return Err{CcsdsError(MissingField{.keyword = std::string(keyword), .block = std::string(block)})};
    return entry->text;
}

Result<std::optional<std::uint32_t>, CcsdsError> optional_unsigned(const KvnKeywordMap& map,
                                                                   std::string_view keyword) {
    const KvnEntry* entry = map.find(keyword);
    if (entry == nullptr) return std::optional<std::uint32_t>{};
    // Checked ahead of the parse so that "7 [a]", left from "7 [a] [b]", is refused with the
    // reason that fits it.
    if (auto refused = bracketed_value(keyword, entry->value)) return Err{std::move(*refused)};
    const auto parsed = core::parse_u64(core::trim_whitespace(entry->value));
    // The range is tested on the 64-bit value before it is narrowed: 4294967295 is accepted,
    // whereas 4294967296 would narrow to 0.
    if (!parsed || *parsed > 0xFFFF'FFFFull) {
        return Err{CcsdsError(InvalidValue{
            .keyword = std::string(keyword), .value = entry->value, .reason = "expected a non-negative integer"})};
    }
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*parsed));
}

Status<CcsdsError> check_unit(std::optional<std::string_view> found, std::string_view keyword,
                              std::optional<std::string_view> expected) {
    // Nothing is converted: with "km" expected, "KM" passes and "m" is a mismatch, even though the
    // two differ only by a factor.
    if (!found || !expected || equal_ignoring_ascii_case(*found, *expected)) return Unit{};
    return Err{CcsdsError(UnitMismatch{
        .keyword = std::string(keyword), .expected = std::string(*expected), .found = std::string(*found)})};
}

Result<double, CcsdsError> parse_number(std::string_view keyword, std::string_view value) {
    if (auto refused = bracketed_value(keyword, core::trim_whitespace(value))) return Err{std::move(*refused)};
    const auto parsed = core::parse_f64(core::trim_whitespace(value));
    if (!parsed) {
        return Err{CcsdsError(InvalidValue{
            .keyword = std::string(keyword), .value = std::string(value), .reason = "expected a floating-point number"})};
    }
    // A separate test after the parse, so that a number that is not finite gets its own reason
    // rather than being called no number.
    if (!std::isfinite(*parsed)) {
        return Err{CcsdsError(
            InvalidValue{.keyword = std::string(keyword), .value = std::string(value), .reason = "value must be finite"})};
    }
    return *parsed;
}

Result<std::optional<double>, CcsdsError> optional_number(const KvnKeywordMap& map, std::string_view keyword,
                                                          std::optional<std::string_view> expected_unit) {
    const KvnEntry* entry = map.find(keyword);
    if (entry == nullptr) return std::optional<double>{};
    std::optional<std::string_view> found;
    if (entry->unit) found = *entry->unit;
    // The unit is judged first, so a line with both a wrong unit and an unreadable number reports
    // the unit.
    if (auto unit_ok = check_unit(found, keyword, expected_unit); !unit_ok) return Err{std::move(unit_ok).error()};
    auto number = parse_number(keyword, entry->value);
    if (!number) return Err{std::move(number).error()};
    return std::optional<double>(*number);
}

Result<double, CcsdsError> required_number(const KvnKeywordMap& map, std::string_view keyword, std::string_view block,
                                           std::optional<std::string_view> expected_unit) {
    auto number = optional_number(map, keyword, expected_unit);
    if (!number) return Err{std::move(number).error()};
    // Two layers are unwrapped: the Result, whose error was passed on above, and the optional
    // inside it, which is empty when the keyword is absent. The second star below is then allowed.
    if (!*number) return Err{CcsdsError(MissingField{.keyword = std::string(keyword), .block = std::string(block)})};
    return **number;
}

Result<std::optional<bool>, CcsdsError> optional_yes_no(const KvnKeywordMap& map, std::string_view keyword) {
    const KvnEntry* entry = map.find(keyword);
    if (entry == nullptr) return std::optional<bool>{};
    if (auto refused = bracketed_value(keyword, entry->value)) return Err{std::move(*refused)};
    const std::string word = ascii_upper(core::trim_whitespace(entry->value));
    if (word == "YES") return std::optional<bool>(true);
    if (word == "NO") return std::optional<bool>(false);
    return Err{CcsdsError(
        InvalidValue{.keyword = std::string(keyword), .value = entry->value, .reason = "expected YES or NO"})};
}

Result<std::vector<std::pair<std::string, std::string>>, CcsdsError> user_defined(const KvnKeywordMap& map) {
    std::vector<std::pair<std::string, std::string>> out;
    // Walks the keyword list and not the entries, because an unordered map would lose the order of
    // the lines.
    for (const std::string& keyword : map.keywords) {
        if (!keyword.starts_with(kUserDefinedPrefix)) continue;
        const KvnEntry* entry = map.find(keyword);
        // Cannot happen for a map built by index_keywords, which fills both containers; it covers
        // a map filled by hand, whose members are public.
        if (entry == nullptr) continue;
        // The value is written back without its unit, so a group left in it would be read as one.
        if (auto refused = bracketed_value(keyword, entry->value)) return Err{std::move(*refused)};
        out.emplace_back(keyword, entry->value);
    }
    return out;
}

// An empty word list matches nothing.
bool matches_any(std::string_view text, std::span<const std::string_view> words) noexcept {
    for (std::string_view word : words) {
        if (text == word) return true;
    }
    return false;
}

}  // namespace velunor::schemas::ccsds::kvn
