// Reading helpers for the records of the persisted documents (ephemerides, truth objects, scenario
// artefacts, events, launch reports), which all follow one rule set:
//
//   - a record is an object of named members in any order (others skipped, a known one at most
//     once) or an array of its member values in field order;
//   - an array with fewer values than its required leading part fails with
//     "invalid length N, expected struct X with K elements", one with more with "trailing characters";
//   - a value of another kind fails with "invalid type: <found>, expected struct X";
//   - missing required members are the caller's to test, in the caller's order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/json_content.hpp"
#include "core/json_reader.hpp"

namespace velunor::core {

// The expectation texts of one record: "struct X" for its kind, "struct X with N elements" for its
// array form.
struct JsonRecordNames {
    std::string_view struct_name;
    std::string_view array_expectation;
};

// One record at the reader's position, in either form: `read_field(index)` reads the value of the
// field `names[index]` and `seen[index]` marks it. In the array form the first `array_required`
// values must be present; later ones may be left out (the array closing early), and a value past
// the last field fails with "trailing characters".
template <std::size_t N, class ReadField>
JsonStatus read_json_record(JsonReader& reader, const JsonRecordNames& record,
                            const std::array<std::string_view, N>& names, std::array<bool, N>& seen,
                            std::size_t array_required, ReadField&& read_field) {
    auto kind = reader.peek_value();
    if (!kind) return Err(std::move(kind).error());
    if (*kind == JsonValueKind::Object) return read_object_fields(reader, record.struct_name, names, seen, read_field);
    if (*kind != JsonValueKind::Array) return Err(reader.invalid_type(record.struct_name));
    if (auto entered = reader.enter_array(record.struct_name); !entered) return entered;
    for (std::size_t index = 0; index < N; ++index) {
        auto more = reader.next_element();
        if (!more) return Err(std::move(more).error());
        if (!*more) {
            if (index < array_required) return Err(reader.invalid_length(index, record.array_expectation));
            return Unit{};  // the array is closed
        }
        if (auto read = read_field(index); !read) return read;
        seen[index] = true;
    }
    return reader.end_array();
}

// The first of `required` (field indices, in the order they are tested) not marked in `seen`.
template <std::size_t N>
[[nodiscard]] JsonStatus require_json_fields(const JsonReader& reader, const std::array<std::string_view, N>& names,
                                             const std::array<bool, N>& seen,
                                             std::initializer_list<std::size_t> required) {
    for (const std::size_t index : required) {
        if (!seen[index]) return Err(reader.missing_field(names[index]));
    }
    return Unit{};
}

// A string member's text, copied.
[[nodiscard]] JsonResult<std::string> read_json_owned_string(JsonReader& reader);

// A 32-bit integer member: any other JSON number fails ("invalid value: integer `N`, expected
// i32" out of range, "invalid type: floating point `1.5`, expected i32" for a fraction).
[[nodiscard]] JsonResult<std::int32_t> read_json_i32(JsonReader& reader);
// The same for an unsigned 32-bit member, such as a schema version ("expected u32").
[[nodiscard]] JsonResult<std::uint32_t> read_json_u32(JsonReader& reader);

// Whether the next value is null; when it is, it is consumed.
[[nodiscard]] JsonResult<bool> take_json_null(JsonReader& reader);

// A unit variant of an enumeration whose variants are `names`, as its index: the name as a string,
// or an object whose single member is the name with a null value. Another name fails with the
// unknown-variant error listing `names`; a value of another kind (null included) with
// "expected value".
[[nodiscard]] JsonResult<std::size_t> read_json_unit_variant(JsonReader& reader,
                                                             std::span<const std::string_view> names);

// Buffered content ---------------------------------------------------------------------------------

// Text, a boolean, a 32-bit unsigned integer, from buffered content (worded as the text readers).
[[nodiscard]] JsonResult<std::string> content_string(const JsonContent& content);
[[nodiscard]] JsonResult<bool> content_bool(const JsonContent& content);

// A unit variant from buffered content: the forms of content_variant, and "expected value" for a
// value of any other kind (null included).
[[nodiscard]] JsonResult<std::size_t> content_unit_variant(const JsonContent& content,
                                                           std::span<const std::string_view> names);

// An error of buffered content has no place in the text: it is given the reader's position, the
// place where reading stopped to interpret the content.
[[nodiscard]] JsonError place_content_error(const JsonReader& reader, JsonError error);

}  // namespace velunor::core
