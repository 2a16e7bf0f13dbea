// The failures of reading configs.toml. ConfigReadError says why a document's content is not a
// usable configuration; ConfigFileError is the whole-file failure whose display text is the warning
// that loading logs before it falls back to the built-in values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/debug_text.hpp"
#include "core/error_family.hpp"

namespace velunor::config {

// "{description} at line {line}, column {column}": the TOML reader's own fault (a syntax error, a
// key defined twice, an integer out of range).
struct TomlSyntax {
    static constexpr std::string_view kind_name = "TomlSyntax";
    std::string description;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const TomlSyntax&) const = default;
};

// "invalid type for `{key}` at line {line}, column {column}: found {found}, expected {expected}"
struct InvalidType {
    static constexpr std::string_view kind_name = "InvalidType";
    std::string key;
    std::string_view found;     // static text: "a float", "an array of tables", ...
    std::string_view expected;  // static text: "a non-negative integer", ...
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const InvalidType&) const = default;
};

// "invalid value for `{key}` at line {line}, column {column}: found {value}, expected {expected}"
struct InvalidValue {
    static constexpr std::string_view kind_name = "InvalidValue";
    std::string key;
    std::int64_t value = 0;
    std::string_view expected;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const InvalidValue&) const = default;
};

// "invalid length for `{key}` at line {line}, column {column}: found an array of {length} elements,
// expected at least {minimum}"
struct InvalidLength {
    static constexpr std::string_view kind_name = "InvalidLength";
    std::string key;
    std::uint64_t length = 0;
    std::uint64_t minimum = 0;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const InvalidLength&) const = default;
};

// "missing field `{field}` in `{key}` at line {line}, column {column}"
struct MissingField {
    static constexpr std::string_view kind_name = "MissingField";
    std::string key;
    std::string_view field;  // static text: a field name of the record
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const MissingField&) const = default;
};

enum class ConfigReadErrorKind : std::uint8_t { TomlSyntax, InvalidType, InvalidValue, InvalidLength, MissingField };

class ConfigReadError : public core::ErrorFamily<ConfigReadErrorKind, TomlSyntax, InvalidType, InvalidValue,
                                                 InvalidLength, MissingField> {
public:
    using ErrorFamily::ErrorFamily;
};

// "Failed to read config at {path}: {message}": the file exists but cannot be read as UTF-8 text.
struct ReadFailed {
    static constexpr std::string_view kind_name = "ReadFailed";
    std::string path;
    std::string message;  // the system's error text, or "stream did not contain valid UTF-8"
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const ReadFailed&) const = default;
};

// "Failed to parse config at {path}: {error}"
struct ParseFailed {
    static constexpr std::string_view kind_name = "ParseFailed";
    std::string path;
    ConfigReadError error;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const ParseFailed&) const = default;
};

enum class ConfigFileErrorKind : std::uint8_t { ReadFailed, ParseFailed };

class ConfigFileError : public core::ErrorFamily<ConfigFileErrorKind, ReadFailed, ParseFailed> {
public:
    using ErrorFamily::ErrorFamily;
};

}  // namespace velunor::config
