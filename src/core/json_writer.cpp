/*
 * Appends JSON text to a caller's string, from bare scalars up to nested objects and arrays. A
 * JsonCompound stands for one open object or array, and nested ones write to the same string as
 * their parent, so a child has to be finished before its parent gets another item. Member writers
 * go through write_json_key, which separates the item and writes key and colon, then append the
 * value directly. Element writers have no key and call separate() themselves.
 */
#include "core/json_writer.hpp"

#include <charconv>

#include "core/float_text.hpp"

namespace velunor::core {
namespace {

template <class Integer>
void append_writer_integer(std::string& out, Integer value) {
    // The longest 64-bit values, -9223372036854775808 and 18446744073709551615, take 20
    // characters, so to_chars always has room and its error code needs no test. It writes no
    // terminator; result.ptr gives the end.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// The escape written for each byte below 0x20, quotation mark and reverse solidus; 0 for bytes
// copied as they are. The short forms are used where JSON has them, \u00xx for the rest.
constexpr char kShortEscape[0x20] = {
    0, 0, 0, 0, 0, 0, 0, 0, 'b', 't', 'n', 0, 'f', 'r', 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0,   0,   0,   0, 0,   0,   0, 0,
};

// The parameter must be unsigned: with a signed char, the bytes of multi-byte UTF-8 characters
// would be negative and pass the test c < 0x20.
bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

// `text` must not be a view of `out`, since the first push_back may move the buffer. For the three
// characters a"b, the quote at i = 1 flushes the run "a", writes \" and sets run to 2; the final
// append then adds "b".
void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    // Copy unescaped runs in one append: keys and names are almost always a single run.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!needs_escape(c)) continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        out.push_back('\\');
        // Tested before the table lookup, because 0x22 and 0x5C lie beyond the 32 entries of
        // kShortEscape.
        if (c == '"' || c == '\\') {
            out.push_back(static_cast<char>(c));
        } else if (kShortEscape[c] != 0) {
            out.push_back(kShortEscape[c]);
        } else {
            constexpr char hex[] = "0123456789abcdef";
            const char code[] = {'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(code, sizeof code);
        }
    }
    // Adds what follows the last escape, or the whole text when nothing was escaped.
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

void append_json_f64(std::string& out, double value) { append_float_json(out, value); }
void append_json_i64(std::string& out, std::int64_t value) { append_writer_integer(out, value); }
void append_json_u64(std::string& out, std::uint64_t value) { append_writer_integer(out, value); }
void append_json_bool(std::string& out, bool value) { out += value ? "true" : "false"; }
void append_json_null(std::string& out) { out += "null"; }

// The opening brace is written at once; the matching closing character is handed to the compound.
JsonCompound JsonCompound::object(std::string& out) {
    out.push_back('{');
    return JsonCompound(out, '}');
}

JsonCompound JsonCompound::array(std::string& out) {
    out.push_back('[');
    return JsonCompound(out, ']');
}

// The value must be appended to c.out() next, without another separate(), because key and value
// form one item. Repeated keys are not detected.
void write_json_key(JsonCompound& c, std::string_view key) {
    c.separate();
    append_json_string(c.out(), key);
    c.out().push_back(':');
}

// Until the returned compound is closed, anything written through `c` would land inside it.
JsonCompound begin_json_object_field(JsonCompound& c, std::string_view key) {
    write_json_key(c, key);
    return JsonCompound::object(c.out());
}

JsonCompound begin_json_array_field(JsonCompound& c, std::string_view key) {
    write_json_key(c, key);
    return JsonCompound::array(c.out());
}

JsonCompound begin_json_object_element(JsonCompound& c) {
    c.separate();
    return JsonCompound::object(c.out());
}

JsonCompound begin_json_array_element(JsonCompound& c) {
    c.separate();
    return JsonCompound::array(c.out());
}

void write_json_f64_element(JsonCompound& c, double value) {
    c.separate();
    append_float_json(c.out(), value);
}

void write_json_f64_field(JsonCompound& c, std::string_view key, double value) {
    write_json_key(c, key);
    append_float_json(c.out(), value);
}

// The key is written even without a value, so an absent number shows as null rather than as a
// missing member.
void write_json_optional_f64_field(JsonCompound& c, std::string_view key, std::optional<double> value) {
    write_json_key(c, key);
    if (value) {
        append_float_json(c.out(), *value);
    } else {
        append_json_null(c.out());
    }
}

void write_json_i64_field(JsonCompound& c, std::string_view key, std::int64_t value) {
    write_json_key(c, key);
    append_writer_integer(c.out(), value);
}

// All digits are written exactly, also above 2^53, where a double could no longer hold every
// integer.
void write_json_u64_field(JsonCompound& c, std::string_view key, std::uint64_t value) {
    write_json_key(c, key);
    append_writer_integer(c.out(), value);
}

void write_json_bool_field(JsonCompound& c, std::string_view key, bool value) {
    write_json_key(c, key);
    append_json_bool(c.out(), value);
}

void write_json_null_field(JsonCompound& c, std::string_view key) {
    write_json_key(c, key);
    append_json_null(c.out());
}

void write_json_string_field(JsonCompound& c, std::string_view key, std::string_view value) {
    write_json_key(c, key);
    append_json_string(c.out(), value);
}

void write_json_schema_version_field(JsonCompound& c, std::uint32_t version) {
    write_json_key(c, "schema_version");
    append_writer_integer(c.out(), version);
}

// read_json_frame matches names exactly, including case, so the text from variant_name has to
// agree with the names it accepts.
void write_json_frame_field(JsonCompound& c, std::string_view key, ReferenceFrame frame) {
    write_json_key(c, key);
    append_json_string(c.out(), variant_name(frame));
}

}  // namespace velunor::core
