// The compact JSON writer shared by every JSON document the library produces (ephemerides, truth
// objects, states, vectors, epochs, event and launch documents). Documents are appended to one
// std::string with nothing between tokens, and every member of a given kind is written by the
// same field writer, so floats, integers, frames and absent values look alike in all documents.
//
//   std::string out;
//   JsonCompound state = JsonCompound::object(out);            // {
//   write_json_frame_field(state, "reference_frame", frame);   // "reference_frame":"TEME"
//   JsonCompound position = begin_json_object_field(state, "position");
//   ...
//   position.end();
//   write_json_optional_f64_field(state, "mass", std::nullopt); // ,"mass":null
//   state.end();                                                // }
//
// Floats use the JSON float form (float_text.hpp): plain from 1e-5 below 1e16, else exponent
// with a signed exponent, always a point or an exponent so a float never reads back as an
// integer; NaN and the infinities, which JSON cannot express, are written null. Keys and string
// values are escaped per RFC 8259 (quotation mark, reverse solidus, control characters); other
// bytes are copied, so UTF-8 text stays UTF-8.
//
// The buffer is a std::string whose only failure is running out of memory, which no caller can
// recover from; the writers therefore return nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/reference_frame.hpp"

namespace velunor::core {

// ---- value texts -------------------------------------------------------------------------------

void append_json_string(std::string& out, std::string_view text);
void append_json_f64(std::string& out, double value);  // null when not finite
void append_json_i64(std::string& out, std::int64_t value);
void append_json_u64(std::string& out, std::uint64_t value);
void append_json_bool(std::string& out, bool value);
void append_json_null(std::string& out);

// ---- compounds ---------------------------------------------------------------------------------

// One object or array being written: where it writes, whether it still awaits its first member
// or element (no comma before that one), and the bracket that closes it.
class JsonCompound {
public:
    // Write the opening bracket and return the compound's state.
    [[nodiscard]] static JsonCompound object(std::string& out);
    [[nodiscard]] static JsonCompound array(std::string& out);

    [[nodiscard]] std::string& out() const noexcept { return *out_; }
    [[nodiscard]] bool first() const noexcept { return first_; }

    // The comma rule: a comma before every member or element but the first.
    void separate() {
        if (!first_) out_->push_back(',');
        first_ = false;
    }

    // Write the closing bracket.
    void end() { out_->push_back(closer_); }

private:
    JsonCompound(std::string& out, char closer) : out_(&out), closer_(closer) {}

    std::string* out_;
    char closer_;
    bool first_ = true;
};

// Separator, quoted key and colon; the caller then appends exactly one value to `c.out()`.
// This is how a record writes a member whose value has a writer of its own.
void write_json_key(JsonCompound& c, std::string_view key);

// A nested object or array as a member value or as an array element; the caller ends it.
[[nodiscard]] JsonCompound begin_json_object_field(JsonCompound& c, std::string_view key);
[[nodiscard]] JsonCompound begin_json_array_field(JsonCompound& c, std::string_view key);
[[nodiscard]] JsonCompound begin_json_object_element(JsonCompound& c);
[[nodiscard]] JsonCompound begin_json_array_element(JsonCompound& c);

// ---- field writers -----------------------------------------------------------------------------

void write_json_f64_element(JsonCompound& c, double value);
void write_json_f64_field(JsonCompound& c, std::string_view key, double value);
void write_json_optional_f64_field(JsonCompound& c, std::string_view key, std::optional<double> value);
void write_json_i64_field(JsonCompound& c, std::string_view key, std::int64_t value);
void write_json_u64_field(JsonCompound& c, std::string_view key, std::uint64_t value);
void write_json_bool_field(JsonCompound& c, std::string_view key, bool value);
void write_json_null_field(JsonCompound& c, std::string_view key);
void write_json_string_field(JsonCompound& c, std::string_view key, std::string_view value);
// "schema_version":N, the version stamp of the versioned documents.
void write_json_schema_version_field(JsonCompound& c, std::uint32_t version);
// The frame's name as a JSON string: "reference_frame":"TEME".
void write_json_frame_field(JsonCompound& c, std::string_view key, ReferenceFrame frame);
// The frame as a value of its own ("TEME"), so described records holding a frame write it by name.
inline void append_json_value(std::string& out, ReferenceFrame frame) { append_json_string(out, variant_name(frame)); }

// A member that holds a record's JSON form or null when absent. `write_value(out, value)` appends
// the record's JSON form to `out`; the optional vector and epoch fields are written with it:
//
//   write_json_optional_field(c, "velocity", state.velocity, write_json);
template <class T, class WriteValue>
void write_json_optional_field(JsonCompound& c, std::string_view key, const std::optional<T>& value,
                               WriteValue&& write_value) {
    write_json_key(c, key);
    if (value) {
        std::forward<WriteValue>(write_value)(c.out(), *value);
    } else {
        append_json_null(c.out());
    }
}

}  // namespace velunor::core
