/*
 * Builds the texts of configuration-reading failures. Each append_display adds to the caller's
 * string without clearing it, which lets ParseFailed write its path prefix and have the nested
 * error continue the same message. The debug_fields methods instead hand over the raw members
 * under their names, in declaration order.
 */
#include "config/config_error.hpp"

namespace velunor::config {
namespace {

// "{what} for `{key}` at line {line}, column {column}: "
void append_location(std::string& out, std::string_view what, std::string_view key, std::uint32_t line,
                     std::uint32_t column) {
    // The text ends in a colon and a space, so callers go straight on with the detail.
    out += what;
    out += " for `";
    out += key;
    out += "` at line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

}  // namespace

void TomlSyntax::append_display(std::string& out) const {
    out += description;
    out += " at line " + std::to_string(line) + ", column " + std::to_string(column);
}
void TomlSyntax::debug_fields(core::DebugStruct& fields) const {
    fields.field("description", description).field("line", line).field("column", column);
}

void InvalidType::append_display(std::string& out) const {
    append_location(out, "invalid type", key, line, column);
    // found and expected are views, so they must refer to text that outlives the error, such as
    // string literals.
    out += "found ";
    out += found;
    out += ", expected ";
    out += expected;
}
void InvalidType::debug_fields(core::DebugStruct& fields) const {
    fields.field("key", key).field("found", found).field("expected", expected).field("line", line).field("column",
                                                                                                        column);
}

void InvalidValue::append_display(std::string& out) const {
    append_location(out, "invalid value", key, line, column);
    // The value is signed, so a refused count keeps its minus sign: -4 gives "found -4, expected a
    // non-negative integer".
    out += "found " + std::to_string(value) + ", expected ";
    out += expected;
}
void InvalidValue::debug_fields(core::DebugStruct& fields) const {
    fields.field("key", key).field("value", value).field("expected", expected).field("line", line).field("column",
                                                                                                        column);
}

void InvalidLength::append_display(std::string& out) const {
    append_location(out, "invalid length", key, line, column);
    // A gpu array of 5 elements against the minimum of 6 gives "found an array of 5 elements,
    // expected at least 6".
    out += "found an array of " + std::to_string(length) + " elements, expected at least " + std::to_string(minimum);
}
void InvalidLength::debug_fields(core::DebugStruct& fields) const {
    fields.field("key", key).field("length", length).field("minimum", minimum).field("line", line).field("column",
                                                                                                        column);
}

void MissingField::append_display(std::string& out) const {
    out += "missing field `";
    out += field;
    out += "` in `";
    out += key;
    // The reader fills in the start of the enclosing table here, since an absent key has no
    // position of its own.
    out += "` at line " + std::to_string(line) + ", column " + std::to_string(column);
}
void MissingField::debug_fields(core::DebugStruct& fields) const {
    fields.field("key", key).field("field", field).field("line", line).field("column", column);
}

void ReadFailed::append_display(std::string& out) const { out += "Failed to read config at " + path + ": " + message; }
void ReadFailed::debug_fields(core::DebugStruct& fields) const { fields.field("path", path).field("message", message); }

void ParseFailed::append_display(std::string& out) const {
    out += "Failed to parse config at " + path + ": ";
    error.append_display(out);
}
// Passes the nested error itself rather than its display text.
void ParseFailed::debug_fields(core::DebugStruct& fields) const { fields.field("path", path).field("error", error); }

}  // namespace velunor::config
