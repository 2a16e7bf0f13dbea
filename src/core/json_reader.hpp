// A streaming (pull) JSON reader over one text (RFC 8259). Record readers walk their documents
// with it value by value, straight from the text: no tree is built, strings without escapes are
// handed out as views of the text, numbers go directly into the record.
//
//   JsonReader r(text);                       // nesting budget 128
//   if (auto s = r.enter_object("struct Foo"); !s) return Err(s.error());
//   for (;;) {
//       auto key = r.next_key();              // the colon is read by the next value read
//       if (!key) return Err(std::move(key).error());
//       if (!*key) break;                     // the closing brace
//       if (**key == "x") { auto x = r.read_f64(); ... } else if (auto s = r.skip_value(); !s) ...
//   }
//
// Every key returned by next_key must be followed by reading or skipping its value.
//
// Errors carry a message and the position where the problem was found, displayed as
// "<message> at line L column C". Lines count line feeds from 1; columns count bytes within the
// line, so the column is that of the offending character for syntax errors, that of the last
// character of a value that was read and then refused, and that of the last character of the
// text for errors at its end.
//
// Message texts:
//   syntax    EOF while parsing a value | a list | an object | a string; expected value;
//             expected `:`; expected `,` or `]`; expected `,` or `}`; key must be a string;
//             trailing comma; trailing characters; expected ident (a misspelt null/true/false);
//             invalid number; number out of range; recursion limit exceeded; invalid escape;
//             control character (\u0000-\u001F) found while parsing a string;
//             lone leading surrogate in hex escape; lone trailing surrogate in hex escape
//   records   invalid type: <found>, expected <what>; invalid value: <found>, expected <what>;
//             invalid length <n>, expected <what>; missing field `<name>`;
//             duplicate field `<name>`; unknown variant `<name>`, expected one of `A`, `B`, `C`;
//             unknown field `<name>`, expected one of `A`, `B`, `C` (with one or two names:
//             expected `A` | expected `A` or `B`; with none: there are no variants | fields)
//   <found>   null | boolean `true` | string "x" (quoted text form) | integer `5` |
//             floating point `1.5` (debug float form) | sequence | map
//
// Numbers follow the JSON grammar: no plus sign, no leading zeros, at least one digit after the
// point and in the exponent. Integers that fit 64 bits are kept exact; everything else is
// converted to double with correct rounding. A magnitude beyond the double range is an error,
// one below the smallest subnormal reads as a zero of the number's sign. "-0" is an integer
// zero, and negative zero as a double.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/reference_frame.hpp"
#include "core/result.hpp"

namespace velunor::core {

class JsonError {
public:
    JsonError(std::string message, std::size_t line, std::size_t column)
        : message_(std::move(message)), line_(line), column_(column) {}
    // An error found outside any text (buffered content): displayed without a position.
    [[nodiscard]] static JsonError without_position(std::string message) {
        return JsonError(std::move(message), 0, 0);
    }

    [[nodiscard]] const std::string& message() const noexcept { return message_; }
    [[nodiscard]] std::size_t line() const noexcept { return line_; }  // 0 when there is none
    [[nodiscard]] std::size_t column() const noexcept { return column_; }

    // "trailing characters at line 1 column 10"
    void append_display(std::string& out) const;
    [[nodiscard]] std::string display() const;

    friend bool operator==(const JsonError&, const JsonError&) = default;

private:
    std::string message_;
    std::size_t line_;
    std::size_t column_;
};

template <class T>
using JsonResult = Result<T, JsonError>;
using JsonStatus = Status<JsonError>;

enum class JsonValueKind : std::uint8_t { Null, Bool, String, Number, Array, Object };

// A number as read: exact when it is an integer that fits 64 bits.
struct JsonNumber {
    enum class Kind : std::uint8_t { Unsigned, Negative, Float };
    Kind kind;
    std::uint64_t unsigned_value;  // Kind::Unsigned
    std::int64_t negative_value;   // Kind::Negative: -2^63 ..= 0 ("-0" is a zero here)
    double float_value;            // Kind::Float

    [[nodiscard]] double to_f64() const noexcept;
};

class JsonReader {
public:
    // The nesting budget the library's document readers start with.
    static constexpr int kDefaultDepth = 128;

    // `depth` is the number of objects and arrays that may be open at once; it also bounds the
    // recursion of skip_value, so it must stay far below what the stack can hold.
    explicit JsonReader(std::string_view text, int depth = kDefaultDepth) noexcept
        : begin_(text.data()), end_(text.data() + text.size()), p_(begin_), remaining_depth_(depth) {}

    [[nodiscard]] std::string_view text() const noexcept {
        return {begin_, static_cast<std::size_t>(end_ - begin_)};
    }
    [[nodiscard]] std::size_t offset() const noexcept { return static_cast<std::size_t>(p_ - begin_); }
    [[nodiscard]] int remaining_depth() const noexcept { return remaining_depth_; }

    // Space, tab, line feed and carriage return.
    void skip_whitespace() noexcept;

    // The kind of the next value, read from its first character after white space (and after a
    // member's colon, which it consumes). Fails at the end of the text or on a character that
    // starts no value. Nothing of the value itself is consumed.
    [[nodiscard]] JsonResult<JsonValueKind> peek_value();

    // Scalars. A value of another kind fails with the invalid-type error naming the expectation
    // ("f64", "i64", "u64", "a boolean", "a string", "unit").
    [[nodiscard]] JsonResult<double> read_f64();
    [[nodiscard]] JsonResult<std::int64_t> read_i64();
    [[nodiscard]] JsonResult<std::uint64_t> read_u64();
    [[nodiscard]] JsonResult<bool> read_bool();
    [[nodiscard]] JsonStatus read_null();
    [[nodiscard]] JsonResult<JsonNumber> read_number();  // expectation "a number"
    // The string's content with escapes resolved: a view of the text when it has no escapes,
    // else of the reader's scratch buffer, valid until the next string is read.
    [[nodiscard]] JsonResult<std::string_view> read_string();

    // Objects: enter_object consumes "{" and takes one nesting level (a value of another kind
    // fails with the invalid-type error naming `expected`). next_key returns the next member's
    // key, or no key after consuming the closing brace, which gives the level back.
    [[nodiscard]] JsonStatus enter_object(std::string_view expected);
    [[nodiscard]] JsonResult<std::optional<std::string_view>> next_key();

    // Arrays: next_element returns true when an element follows (its value is read next) and
    // false after consuming the closing bracket. end_array is for arrays of a fixed length: the
    // array must close right here, and a comma or anything else is refused.
    [[nodiscard]] JsonStatus enter_array(std::string_view expected);
    [[nodiscard]] JsonResult<bool> next_element();
    [[nodiscard]] JsonStatus end_array();

    // Reads and checks one value of any kind, whatever it is, and drops it. Numbers are checked
    // against the grammar only, since their value is never used.
    [[nodiscard]] JsonStatus skip_value();

    // Nothing but white space may follow the document's value.
    [[nodiscard]] JsonStatus finish();

    // ---- errors for record readers ------------------------------------------------------------
    // Positioned at the last character consumed.
    [[nodiscard]] JsonError error(std::string_view message) const;
    // Positioned at the next character (or the end of the text).
    [[nodiscard]] JsonError peek_error(std::string_view message) const;
    // "invalid type: <found>, expected <expected>": reads the next value to describe it (a
    // malformed value fails with its own syntax error instead).
    [[nodiscard]] JsonError invalid_type(std::string_view expected);
    [[nodiscard]] JsonError invalid_value(std::string_view found, std::string_view expected) const;
    [[nodiscard]] JsonError invalid_length(std::size_t length, std::string_view expected) const;
    [[nodiscard]] JsonError missing_field(std::string_view name) const;
    [[nodiscard]] JsonError duplicate_field(std::string_view name) const;
    [[nodiscard]] JsonError unknown_variant(std::string_view found,
                                            std::span<const std::string_view> variants) const;
    [[nodiscard]] JsonError unknown_field(std::string_view found, std::span<const std::string_view> fields) const;

private:
    JsonError unknown_name(std::string_view what, std::string_view found,
                           std::span<const std::string_view> names) const;
    JsonError error_ending_at(const char* end, std::string_view message) const;
    JsonStatus consume_pending_colon();
    JsonStatus read_literal(std::string_view literal);
    JsonResult<const char*> scan_number();
    JsonResult<JsonNumber> parse_number();
    JsonResult<std::string_view> parse_string(bool keep);
    JsonResult<std::uint32_t> parse_hex4();
    JsonError unexpected_value(std::string_view found, std::string_view expected) const;
    JsonStatus take_level();
    void close_compound() noexcept;

    const char* begin_;
    const char* end_;
    const char* p_;
    int remaining_depth_;
    // The compound being read awaits its first item (no comma before it).
    bool first_ = false;
    // A key was read; its colon is consumed with the next value.
    bool colon_pending_ = false;
    std::string scratch_;
};

// Reads one document: `read(reader)` for its value, then nothing but white space may follow.
template <class Read>
auto read_json_document(std::string_view text, Read&& read, int depth = JsonReader::kDefaultDepth)
    -> decltype(read(std::declval<JsonReader&>())) {
    JsonReader reader(text, depth);
    auto value = std::forward<Read>(read)(reader);
    if (!value) return value;
    if (auto end = reader.finish(); !end) return Err(std::move(end).error());
    return value;
}

// The members of an object of named fields, from its opening brace: each known key is read by
// `read_field(index)` (a key met twice is refused before its value is looked at) and marked in
// `seen`; unknown keys are skipped wherever they stand. Missing fields are the caller's to test.
template <std::size_t N, class ReadField>
JsonStatus read_object_fields(JsonReader& reader, std::string_view expected,
                              const std::array<std::string_view, N>& names, std::array<bool, N>& seen,
                              ReadField&& read_field) {
    if (auto entered = reader.enter_object(expected); !entered) return entered;
    for (;;) {
        auto key = reader.next_key();
        if (!key) return Err(std::move(key).error());
        if (!*key) return Unit{};
        std::size_t index = 0;
        while (index < N && names[index] != **key) ++index;
        if (index == N) {
            if (auto skipped = reader.skip_value(); !skipped) return skipped;
            continue;
        }
        if (seen[index]) return Err(reader.duplicate_field(names[index]));
        if (auto read = read_field(index); !read) return read;
        seen[index] = true;
    }
}

// ---- vectors -----------------------------------------------------------------------------------
// Three-component vectors are written as {"inner":[x,y,z]}. These read them back: the record
// that owns the vector type wraps read_json_vector3.

// The component array [x, y, z]: exactly three numbers.
[[nodiscard]] JsonResult<std::array<double, 3>> read_json_f64_triple(JsonReader& reader);

// A vector in its object form {"inner":[x,y,z]} (other members skipped wherever they stand) or
// its array form [[x,y,z]].
[[nodiscard]] JsonResult<std::array<double, 3>> read_json_vector3(JsonReader& reader);

// ---- message texts ----------------------------------------------------------------------------
// Shared with the readers of buffered content (json_content.hpp).

// "integer `5`" or "floating point `1.5`".
[[nodiscard]] std::string describe_json_number(const JsonNumber& number);
// "unknown <what> `<found>`, expected one of `A`, `B`, `C`" and its shorter forms.
[[nodiscard]] std::string json_unknown_name_message(std::string_view what, std::string_view found,
                                                    std::span<const std::string_view> names);

// ---- frames ------------------------------------------------------------------------------------

// A reference frame by its exact (case-sensitive) name, "TEME". Another string fails with the
// unknown-variant error listing the six names, a value of another kind with the invalid-type
// error expecting "enum ReferenceFrame".
[[nodiscard]] JsonResult<ReferenceFrame> read_json_frame(JsonReader& reader);

}  // namespace velunor::core
