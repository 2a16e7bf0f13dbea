// A JSON value read ahead into memory. A record reader works on it when the record's value had to
// be read before its kind was known, such as the "data" of an internally tagged event object
// {"type":..,"data":..} whose tag may follow it. Record readers over buffered content accept what
// their text readers accept, and in addition keys given as field indices (the field's position in
// the record) and enumeration variants given as their index.
//
// Errors found in buffered content have no position in a text: they carry the reader's message
// texts (json_reader.hpp) and display without " at line L column C".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_reader.hpp"
#include "core/reference_frame.hpp"

namespace velunor::core {

struct JsonContent {
    JsonValueKind kind = JsonValueKind::Null;
    bool boolean = false;                                   // Bool
    JsonNumber number{};                                    // Number
    std::string text;                                       // String
    std::vector<JsonContent> elements;                      // Array
    std::vector<std::pair<JsonContent, JsonContent>> members;  // Object: key (string or index), value

    [[nodiscard]] static JsonContent null() { return {}; }
    [[nodiscard]] static JsonContent string(std::string value);
    [[nodiscard]] static JsonContent unsigned_integer(std::uint64_t value);
    [[nodiscard]] static JsonContent floating(double value);
};

// Reads one value of any kind at the reader's position into memory; nesting counts against the
// reader's budget.
[[nodiscard]] JsonResult<JsonContent> read_json_content(JsonReader& reader);

// "null", "boolean `true`", "string \"x\"", "integer `5`", "floating point `1.5`", "sequence", "map".
[[nodiscard]] std::string describe_json_content(const JsonContent& content);

// Errors without a position, worded as the reader's.
[[nodiscard]] JsonError content_invalid_type(const JsonContent& found, std::string_view expected);
[[nodiscard]] JsonError content_invalid_value(const JsonContent& found, std::string_view expected);
[[nodiscard]] JsonError content_invalid_length(std::size_t length, std::string_view expected);
[[nodiscard]] JsonError content_missing_field(std::string_view name);
[[nodiscard]] JsonError content_duplicate_field(std::string_view name);
[[nodiscard]] JsonError content_unknown_variant(std::string_view found, std::span<const std::string_view> variants);

// A float from a number (integers converted); anything else fails expecting "f64".
[[nodiscard]] JsonResult<double> content_f64(const JsonContent& content);
// A 64-bit signed integer; a float or another kind fails expecting "i64".
[[nodiscard]] JsonResult<std::int64_t> content_i64(const JsonContent& content);
// null, or anything else refused expecting "unit".
[[nodiscard]] JsonStatus content_null(const JsonContent& content);

// A unit variant of an enumeration whose variants are `names`, as its index: the name as a
// string, the variant index as an integer (a larger one fails with the invalid-value error
// "variant index 0 <= i < N") or an object whose single key is the name with a null value.
[[nodiscard]] JsonResult<std::size_t> content_variant(const JsonContent& content, std::string_view expected,
                                                      std::span<const std::string_view> names);

// A reference frame: its name, its variant index (TEME 0 .. RIC 5) or {"NAME":null}.
[[nodiscard]] JsonResult<ReferenceFrame> read_buffered_frame(const JsonContent& content);

// The field a member key names: its name among `fields`, or its index below their number. Other
// keys name no field and are skipped by the record readers.
[[nodiscard]] std::optional<std::size_t> content_field(const JsonContent& key,
                                                     std::span<const std::string_view> fields);

// A record in its object form (fields by name or index in any order, each at most once, others
// skipped) or its array form (every field in order, exactly as many elements as fields):
// `read(index, value)` reads each field given. `seen` reports which were present; the caller
// tests its required fields in its own order.
template <class Read>
[[nodiscard]] JsonStatus read_content_record(const JsonContent& content, std::string_view expected,
                                             std::string_view array_expectation,
                                             std::span<const std::string_view> fields, std::span<bool> seen,
                                             Read&& read) {
    if (content.kind == JsonValueKind::Array) {
        if (content.elements.size() < fields.size()) {
            return Err(content_invalid_length(content.elements.size(), array_expectation));
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (auto s = read(i, content.elements[i]); !s) return s;
            seen[i] = true;
        }
        if (content.elements.size() > fields.size()) {
            return Err(content_invalid_length(content.elements.size(), array_expectation));
        }
        return Unit{};
    }
    if (content.kind != JsonValueKind::Object) return Err(content_invalid_type(content, expected));
    for (const auto& [key, value] : content.members) {
        const auto field = content_field(key, fields);
        if (!field) continue;
        if (seen[*field]) return Err(content_duplicate_field(fields[*field]));
        if (auto s = read(*field, value); !s) return s;
        seen[*field] = true;
    }
    return Unit{};
}

}  // namespace velunor::core
