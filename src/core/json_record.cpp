/*
 * Reads single JSON values, either straight from a JsonReader or from buffered JsonContent, and
 * hands failures back as JsonError results. The readers peek at the kind first where the wording
 * of a refusal depends on it, since peeking leaves the value itself unread. Names of variants
 * become indices into the caller's list, so the order of that list carries meaning. Errors from
 * buffered content start without a position and get one through place_content_error.
 */
#include "core/json_record.hpp"

#include <limits>

namespace velunor::core {
namespace {

constexpr std::string_view kExpectedValue = "expected value";

// A number read for an integer member of a narrower type than 64 bits.
template <class Int>
JsonResult<Int> read_narrow_integer(JsonReader& reader, std::string_view expected) {
    // Peeking first lets a string or null be refused with the narrow type's own name; read_number
    // alone would report "a number" as the expectation.
    auto kind = reader.peek_value();
    if (!kind) return Err(std::move(kind).error());
    if (*kind != JsonValueKind::Number) return Err(reader.invalid_type(expected));
    auto number = reader.read_number();
    if (!number) return Err(std::move(number).error());
    // Each bound has the type of the field it is compared with, so no comparison mixes signs. For
    // u32, kMin is 0: "-0" arrives as Negative with value 0 and is accepted, while -1 is refused.
    constexpr auto kMin = static_cast<std::int64_t>(std::numeric_limits<Int>::min());
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
    switch (number->kind) {
        case JsonNumber::Kind::Unsigned:
            // Only the upper bound can fail here. For i32, 2147483648 exceeds 2147483647, leaves
            // the switch and becomes an invalid-value error.
            if (number->unsigned_value <= kMax) return static_cast<Int>(number->unsigned_value);
            break;
        case JsonNumber::Kind::Negative:
            if (number->negative_value >= kMin) return static_cast<Int>(number->negative_value);
            break;
        case JsonNumber::Kind::Float: {
            std::string message = "invalid type: ";
            message += describe_json_number(*number);
            message += ", expected ";
            message += expected;
            // The number is already consumed, so the message is built by hand: invalid_type would
            // read the following value and describe that instead.
            return Err(reader.error(message));
        }
    }
    return Err(reader.invalid_value(describe_json_number(*number), expected));
}

JsonResult<std::size_t> variant_index(const JsonReader& reader, std::string_view text,
                                      std::span<const std::string_view> names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) return i;
    }
    return Err(reader.unknown_variant(text, names));
}

}  // namespace

// The copy is needed because the view may point into the reader's scratch buffer, which the next
// string read overwrites.
JsonResult<std::string> read_json_owned_string(JsonReader& reader) {
    auto text = reader.read_string();
    if (!text) return Err(std::move(text).error());
    return std::string(*text);
}

JsonResult<std::int32_t> read_json_i32(JsonReader& reader) { return read_narrow_integer<std::int32_t>(reader, "i32"); }

JsonResult<std::uint32_t> read_json_u32(JsonReader& reader) {
    return read_narrow_integer<std::uint32_t>(reader, "u32");
}

JsonResult<bool> take_json_null(JsonReader& reader) {
    auto kind = reader.peek_value();
    if (!kind) return Err(std::move(kind).error());
    // On false the value is still unread, so the caller goes on to read it as its real type.
    if (*kind != JsonValueKind::Null) return false;
    if (auto unit = reader.read_null(); !unit) return Err(std::move(unit).error());
    return true;
}

JsonResult<std::size_t> read_json_unit_variant(JsonReader& reader, std::span<const std::string_view> names) {
    auto kind = reader.peek_value();
    if (!kind) return Err(std::move(kind).error());
    if (*kind == JsonValueKind::String) {
        auto text = reader.read_string();
        if (!text) return Err(std::move(text).error());
        return variant_index(reader, *text, names);
    }
    // Nothing of the value is consumed yet, so peek_error places the error at its first character.
    if (*kind != JsonValueKind::Object) return Err(reader.peek_error(kExpectedValue));
    // {"NAME":null}: one member naming the variant, with no content.
    if (auto entered = reader.enter_object("variant identifier"); !entered) return Err(std::move(entered).error());
    auto key = reader.next_key();
    if (!key) return Err(std::move(key).error());
    if (!*key) return Err(reader.error(kExpectedValue));
    // The key is resolved to an index before next_key runs again, as that call may invalidate the
    // view.
    auto index = variant_index(reader, **key, names);
    if (!index) return index;
    if (auto unit = reader.read_null(); !unit) return Err(std::move(unit).error());
    auto end = reader.next_key();
    if (!end) return Err(std::move(end).error());
    // A second member is refused whatever its name, even a repeat of the first.
    if (*end) return Err(reader.error(kExpectedValue));
    return index;
}

JsonResult<std::string> content_string(const JsonContent& content) {
    if (content.kind != JsonValueKind::String) return Err(content_invalid_type(content, "a string"));
    return content.text;
}

JsonResult<bool> content_bool(const JsonContent& content) {
    if (content.kind != JsonValueKind::Bool) return Err(content_invalid_type(content, "a boolean"));
    return content.boolean;
}

JsonResult<std::size_t> content_unit_variant(const JsonContent& content, std::span<const std::string_view> names) {
    // Null, booleans and arrays stop here; numbers go on to content_variant along with strings and
    // objects.
    if (content.kind != JsonValueKind::String && content.kind != JsonValueKind::Object &&
        content.kind != JsonValueKind::Number) {
        return Err(JsonError::without_position(std::string(kExpectedValue)));
    }
    return content_variant(content, "variant identifier", names);
}

JsonError place_content_error(const JsonReader& reader, JsonError error) {
    // Real lines count from 1, so 0 marks an error without a position. One that already has a
    // position passes through unchanged.
    if (error.line() != 0) return error;
    return reader.error(error.message());
}

}  // namespace velunor::core
