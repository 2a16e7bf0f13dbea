#include "core/debug_text.hpp"

#include <charconv>

#include "core/float_text.hpp"
#include "core/quoted_text.hpp"

namespace velunor::core {
namespace {

void indent_to(std::string& out, int depth) {
    if (depth > 0) out.append(static_cast<std::size_t>(depth) * 4, ' ');
}

template <class Integer>
void append_integer(std::string& out, Integer value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

}  // namespace

void write_debug_float(std::string& out, double value, const DebugOptions& options) {
    if (options.precision >= 0) {
        append_float_debug_fixed(out, value, options.precision);
    } else {
        append_float_debug(out, value);
    }
}

void write_debug_signed(std::string& out, std::int64_t value) { append_integer(out, value); }

void write_debug_unsigned(std::string& out, std::uint64_t value) { append_integer(out, value); }

void write_debug_text(std::string& out, std::string_view text, const DebugOptions&) {
    append_quoted(out, text);
}

void write_debug_text(std::string& out, DebugVerbatim text, const DebugOptions&) { out += text.text; }

void write_debug_text(std::string& out, ReferenceFrame frame, const DebugOptions&) {
    out += variant_name(frame);
}

// ---- DebugStruct -------------------------------------------------------------------------------

DebugStruct::DebugStruct(std::string& out, std::string_view name, const DebugOptions& options)
    : out_(&out), options_(options) {
    out += name;
}

DebugOptions DebugStruct::begin_field(std::string_view name) {
    if (options_.alternate) {
        if (!has_fields_) *out_ += " {\n";
        indent_to(*out_, options_.indent + 1);
    } else {
        *out_ += has_fields_ ? ", " : " { ";
    }
    has_fields_ = true;
    *out_ += name;
    *out_ += ": ";
    return options_.nested();
}

void DebugStruct::end_field() {
    if (options_.alternate) *out_ += ",\n";
}

void DebugStruct::finish() {
    if (!has_fields_) return;
    if (options_.alternate) {
        indent_to(*out_, options_.indent);
        *out_ += '}';
    } else {
        *out_ += " }";
    }
}

// ---- DebugTuple --------------------------------------------------------------------------------

DebugTuple::DebugTuple(std::string& out, std::string_view name, const DebugOptions& options)
    : out_(&out), options_(options) {
    out += name;
}

DebugOptions DebugTuple::begin_field() {
    if (options_.alternate) {
        if (!has_fields_) *out_ += "(\n";
        indent_to(*out_, options_.indent + 1);
    } else {
        *out_ += has_fields_ ? ", " : "(";
    }
    has_fields_ = true;
    return options_.nested();
}

void DebugTuple::end_field() {
    if (options_.alternate) *out_ += ",\n";
}

void DebugTuple::finish() {
    if (!has_fields_) return;
    if (options_.alternate) indent_to(*out_, options_.indent);
    *out_ += ')';
}

// ---- DebugList ---------------------------------------------------------------------------------

DebugList::DebugList(std::string& out, const DebugOptions& options) : out_(&out), options_(options) {
    out += '[';
}

DebugOptions DebugList::begin_entry() {
    if (options_.alternate) {
        if (!has_entries_) *out_ += '\n';
        indent_to(*out_, options_.indent + 1);
    } else if (has_entries_) {
        *out_ += ", ";
    }
    has_entries_ = true;
    return options_.nested();
}

void DebugList::end_entry() {
    if (options_.alternate) *out_ += ",\n";
}

void DebugList::finish() {
    if (options_.alternate && has_entries_) indent_to(*out_, options_.indent);
    *out_ += ']';
}

}  // namespace velunor::core
