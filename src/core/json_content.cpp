/*
 * Turns one JSON value from a reader into an owned tree, then interprets that tree as typed
 * values. Reading recurses through arrays and objects and stops at the reader's first error. The
 * typed readers take a finished tree, leave it unchanged and can be tried one after another on the
 * same value. Their failures go through shared message builders, which describe what was found and
 * what was expected.
 */
#include "core/json_content.hpp"

#include <charconv>
#include <limits>

#include "core/quoted_text.hpp"

namespace velunor::core {
namespace {

// The tree records no place in the source text, so errors raised from it cannot name a line or
// column.
JsonError positionless(std::string message) { return JsonError::without_position(std::move(message)); }

// The first argument brings its own trailing separator: "invalid type: " with a null value and
// "f64" gives "invalid type: null, expected f64".
std::string found_expected(std::string_view what, const JsonContent& found, std::string_view expected) {
    std::string message(what);
    message += describe_json_content(found);
    message += ", expected ";
    message += expected;
    return message;
}

}  // namespace

JsonContent JsonContent::string(std::string value) {
    JsonContent content;
    content.kind = JsonValueKind::String;
    content.text = std::move(value);
    return content;
}

JsonContent JsonContent::unsigned_integer(std::uint64_t value) {
    JsonContent content;
    content.kind = JsonValueKind::Number;
    content.number = {JsonNumber::Kind::Unsigned, value, 0, 0.0};
    return content;
}

// The number keeps the Float kind even for a whole value, so content_i64 rejects floating(2.0)
// while content_f64 accepts it.
JsonContent JsonContent::floating(double value) {
    JsonContent content;
    content.kind = JsonValueKind::Number;
    content.number = {JsonNumber::Kind::Float, 0, 0, value};
    return content;
}

// Consumes exactly one value, nested ones included, with one call level per level of nesting. On
// failure the partly built tree is dropped and the reader's own error is passed on.
JsonResult<JsonContent> read_json_content(JsonReader& reader) {
    auto kind = reader.peek_value();
    if (!kind) return Err(std::move(kind).error());
    JsonContent content;
    content.kind = *kind;
    switch (*kind) {
        case JsonValueKind::Null:
            if (auto s = reader.read_null(); !s) return Err(std::move(s).error());
            break;
        case JsonValueKind::Bool: {
            auto value = reader.read_bool();
            if (!value) return Err(std::move(value).error());
            content.boolean = *value;
            break;
        }
        case JsonValueKind::String: {
            auto value = reader.read_string();
            if (!value) return Err(std::move(value).error());
            // Copied into the tree's own string, so the result does not depend on what the reader
            // handed out.
            content.text.assign(*value);
            break;
        }
        case JsonValueKind::Number: {
            auto value = reader.read_number();
            if (!value) return Err(std::move(value).error());
            content.number = *value;
            break;
        }
        case JsonValueKind::Array: {
            if (auto s = reader.enter_array("any value"); !s) return Err(std::move(s).error());
            for (;;) {
                auto more = reader.next_element();
                if (!more) return Err(std::move(more).error());
                if (!*more) break;
                auto element = read_json_content(reader);
                if (!element) return Err(std::move(element).error());
                content.elements.push_back(std::move(*element));
            }
            break;
        }
        case JsonValueKind::Object: {
            if (auto s = reader.enter_object("any value"); !s) return Err(std::move(s).error());
            for (;;) {
                auto key = reader.next_key();
                if (!key) return Err(std::move(key).error());
                if (!*key) break;
                // The key is copied before the recursive call moves the same reader on. It is
                // stored as string content, the form content_field and content_variant expect of a
                // key.
                JsonContent name = JsonContent::string(std::string(**key));
                auto value = read_json_content(reader);
                if (!value) return Err(std::move(value).error());
                // Members stay in document order and are not compared with earlier ones, so a
                // caller that forbids repeated keys has to check for them itself.
                content.members.emplace_back(std::move(name), std::move(*value));
            }
            break;
        }
    }
    return content;
}

// Scalars are described with their value, containers only by their kind, so a message does not
// grow with the size of an array or object.
std::string describe_json_content(const JsonContent& content) {
    switch (content.kind) {
        case JsonValueKind::Null: return "null";
        case JsonValueKind::Bool: return content.boolean ? "boolean `true`" : "boolean `false`";
        case JsonValueKind::String: {
            std::string found = "string ";
            append_quoted(found, content.text);
            return found;
        }
        case JsonValueKind::Number: return describe_json_number(content.number);
        case JsonValueKind::Array: return "sequence";
        case JsonValueKind::Object: return "map";
    }
    return "value";
}

JsonError content_invalid_type(const JsonContent& found, std::string_view expected) {
    return positionless(found_expected("invalid type: ", found, expected));
}

JsonError content_invalid_value(const JsonContent& found, std::string_view expected) {
    return positionless(found_expected("invalid value: ", found, expected));
}

JsonError content_invalid_length(std::size_t length, std::string_view expected) {
    std::string message = "invalid length ";
    // A 64-bit length needs at most 20 digits. to_chars writes no terminator, so the append stops
    // at the end pointer it returns.
    char digits[24];
    message.append(digits, std::to_chars(digits, digits + sizeof digits, length).ptr);
    message += ", expected ";
    message += expected;
    return positionless(std::move(message));
}

JsonError content_missing_field(std::string_view name) {
    std::string message = "missing field `";
    message += name;
    message += '`';
    return positionless(std::move(message));
}

JsonError content_duplicate_field(std::string_view name) {
    std::string message = "duplicate field `";
    message += name;
    message += '`';
    return positionless(std::move(message));
}

JsonError content_unknown_variant(std::string_view found, std::span<const std::string_view> variants) {
    return positionless(json_unknown_name_message("variant", found, variants));
}

JsonResult<double> content_f64(const JsonContent& content) {
    if (content.kind != JsonValueKind::Number) return Err(content_invalid_type(content, "f64"));
    return content.number.to_f64();
}

// Tells two failures apart: an unsigned number above the int64 maximum, such as
// 9223372036854775808, is an invalid value, while a Float number or a non-number is an invalid
// type.
JsonResult<std::int64_t> content_i64(const JsonContent& content) {
    if (content.kind == JsonValueKind::Number) {
        switch (content.number.kind) {
            case JsonNumber::Kind::Negative: return content.number.negative_value;
            case JsonNumber::Kind::Unsigned: {
                constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
                // Compared while still unsigned, so the cast below cannot change the value.
                if (content.number.unsigned_value <= kMax) {
                    return static_cast<std::int64_t>(content.number.unsigned_value);
                }
                return Err(content_invalid_value(content, "i64"));
            }
            // Leaves only the switch and so reaches the invalid type error at the end, even for a
            // float without a fraction.
            case JsonNumber::Kind::Float: break;
        }
    }
    return Err(content_invalid_type(content, "i64"));
}

JsonStatus content_null(const JsonContent& content) {
    if (content.kind != JsonValueKind::Null) return Err(content_invalid_type(content, "unit"));
    return Unit{};
}

// Accepts a variant as its name, its index or a single-key object. With names A and B, the string
// "B", the number 1 and {"B":null} all give 1, while the number 2 fails with "expected variant
// index 0 <= i < 2".
JsonResult<std::size_t> content_variant(const JsonContent& content, std::string_view expected,
                                        std::span<const std::string_view> names) {
    // The match is exact, including case, and the first equal name wins.
    const auto by_name = [&](const std::string& text) -> JsonResult<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == text) return i;
        }
        return Err(content_unknown_variant(text, names));
    };
    switch (content.kind) {
        case JsonValueKind::String: return by_name(content.text);
        case JsonValueKind::Number:
            if (content.number.kind == JsonNumber::Kind::Unsigned) {
                if (content.number.unsigned_value < names.size()) {
                    return static_cast<std::size_t>(content.number.unsigned_value);
                }
                std::string bound = "variant index 0 <= i < ";
                char digits[24];
                bound.append(digits, std::to_chars(digits, digits + sizeof digits, names.size()).ptr);
                return Err(content_invalid_value(content, bound));
            }
            // Negative and float numbers end up here and are reported as an invalid type against
            // the caller's `expected` text.
            break;
        case JsonValueKind::Object: {
            // The externally tagged form of a unit variant: {"TEME":null}.
            if (content.members.size() != 1) return Err(content_invalid_value(content, "map with a single key"));
            const auto& [key, value] = content.members.front();
            if (key.kind != JsonValueKind::String) return Err(content_invalid_type(key, "variant identifier"));
            auto index = by_name(key.text);
            // The name is resolved before the payload is checked, so an unknown variant is
            // reported as such whatever value it carries.
            if (!index) return index;
            if (auto unit = content_null(value); !unit) return Err(std::move(unit).error());
            return index;
        }
        default: break;
    }
    return Err(content_invalid_type(content, expected));
}

JsonResult<ReferenceFrame> read_buffered_frame(const JsonContent& content) {
    auto index = content_variant(content, "enum ReferenceFrame", kReferenceFrameNames);
    if (!index) return Err(std::move(index).error());
    // The index was found in kReferenceFrameNames, so both tables must list the frames in the same
    // order and be equally long.
    return kReferenceFrames[*index];
}

// Finds a field by name or by unsigned index. Unlike content_variant it reports no error: an
// unknown name, an index past the end or another kind of key gives nullopt, and the caller decides
// what that means. With three fields, key 2 gives 2 and key 3 gives nullopt.
std::optional<std::size_t> content_field(const JsonContent& key, std::span<const std::string_view> fields) {
    if (key.kind == JsonValueKind::String) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i] == key.text) return i;
        }
        return std::nullopt;
    }
    if (key.kind == JsonValueKind::Number && key.number.kind == JsonNumber::Kind::Unsigned &&
        key.number.unsigned_value < fields.size()) {
        return static_cast<std::size_t>(key.number.unsigned_value);
    }
    return std::nullopt;
}

}  // namespace velunor::core
