// Field-by-field debug texts of records: the record name followed by every field with its value.
// Messages, log records and several reprs embed them, so every record writes its text through
// these builders and the layout rules live in one place.
//
// One-line form:   CartesianVector { inner: [1.0, 2.0, 3.0] }
// Multi-line form (alternate): every compound value (record, list, Some(...)) puts each item on
// its own line, indented four spaces per nesting level and followed by a comma:
//
//   CartesianState {
//       position: CartesianVector {
//           inner: [
//               1.0,
//               2.0,
//               3.0,
//           ],
//       },
//       velocity: None,
//   }
//
// Value texts: floats in the debug float form (or with a fixed number of fractional digits for
// every float when a precision is requested); integers in decimal; flags true/false; optional
// values Some(...) or None; lists in square brackets; texts quoted (the quoted text form);
// frames and other names verbatim; nested records through their own debug text.
//
// A record R takes part by providing, in its own namespace (found by argument-dependent lookup),
//
//   void write_debug_text(std::string& out, const R& value, const DebugOptions& options);
//
// which is usually a few lines:
//
//   DebugStruct(out, "CartesianVector", options).field("inner", std::span<const double>(v.inner)).finish();
//
// A field value may also be a callable `void(std::string&, const DebugOptions&)`, for values whose
// text comes from elsewhere (an epoch whose writer takes the alternate flag and depth directly).
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/reference_frame.hpp"

namespace velunor::core {

struct DebugOptions {
    // The multi-line form.
    bool alternate = false;
    // Digits after the point for every float; negative means the shortest round-trip form.
    int precision = -1;
    // Nesting depth of the value being written; only the multi-line form uses it. A value at
    // depth d indents its items by 4·(d + 1) spaces and its closing bracket by 4·d.
    int indent = 0;

    [[nodiscard]] DebugOptions nested() const noexcept { return {alternate, precision, indent + 1}; }
};

// A text written as it is, without quotes: frame and time-system names, enumeration tokens.
struct DebugVerbatim {
    std::string_view text;
};
[[nodiscard]] constexpr DebugVerbatim debug_verbatim(std::string_view text) noexcept { return {text}; }

// ---- leaf values -------------------------------------------------------------------------------

void write_debug_float(std::string& out, double value, const DebugOptions& options);
void write_debug_signed(std::string& out, std::int64_t value);
void write_debug_unsigned(std::string& out, std::uint64_t value);

// The overloads below are the value kinds the builders know. Only double is accepted as a float
// (the library computes in double throughout); char is excluded from the integers so a stray
// character never prints as its code; bool matches only bool, so a pointer never prints as a flag.
template <class F>
    requires std::same_as<F, double>
void write_debug_text(std::string& out, F value, const DebugOptions& options) {
    write_debug_float(out, value, options);
}

template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
void write_debug_text(std::string& out, I value, const DebugOptions&) {
    if constexpr (std::is_signed_v<I>) {
        write_debug_signed(out, static_cast<std::int64_t>(value));
    } else {
        write_debug_unsigned(out, static_cast<std::uint64_t>(value));
    }
}

template <class B>
    requires std::same_as<B, bool>
void write_debug_text(std::string& out, B value, const DebugOptions&) {
    out += value ? "true" : "false";
}

// Texts are quoted and escaped: "ISS (ZARYA)".
void write_debug_text(std::string& out, std::string_view text, const DebugOptions& options);
void write_debug_text(std::string& out, DebugVerbatim text, const DebugOptions& options);
void write_debug_text(std::string& out, ReferenceFrame frame, const DebugOptions& options);

// Compound values; declared here so that the builders below find them for nested values of any
// depth (std types have no namespace of ours for argument-dependent lookup to search).
template <class T>
void write_debug_text(std::string& out, const std::optional<T>& value, const DebugOptions& options);
template <class T, std::size_t Extent>
void write_debug_text(std::string& out, std::span<T, Extent> items, const DebugOptions& options);
template <class T, std::size_t N>
void write_debug_text(std::string& out, const std::array<T, N>& items, const DebugOptions& options);
template <class T, class A>
void write_debug_text(std::string& out, const std::vector<T, A>& items, const DebugOptions& options);

namespace detail {

template <class T>
concept DebugWriterFn = std::invocable<const T&, std::string&, const DebugOptions&>;

template <class T>
void write_debug_value(std::string& out, const T& value, const DebugOptions& options) {
    if constexpr (DebugWriterFn<T>) {
        value(out, options);
    } else {
        write_debug_text(out, value, options);
    }
}

}  // namespace detail

// ---- builders ----------------------------------------------------------------------------------

// Name { field: value, ... }. A record without fields writes its name alone.
class DebugStruct {
public:
    DebugStruct(std::string& out, std::string_view name, const DebugOptions& options);

    template <class T>
    DebugStruct& field(std::string_view name, const T& value) {
        const DebugOptions inner = begin_field(name);
        detail::write_debug_value(*out_, value, inner);
        end_field();
        return *this;
    }

    void finish();

private:
    DebugOptions begin_field(std::string_view name);
    void end_field();

    std::string* out_;
    DebugOptions options_;
    bool has_fields_ = false;
};

// Name(value, ...): Some(0.5). A tuple without fields writes its name alone.
class DebugTuple {
public:
    DebugTuple(std::string& out, std::string_view name, const DebugOptions& options);

    template <class T>
    DebugTuple& field(const T& value) {
        const DebugOptions inner = begin_field();
        detail::write_debug_value(*out_, value, inner);
        end_field();
        return *this;
    }

    void finish();

private:
    DebugOptions begin_field();
    void end_field();

    std::string* out_;
    DebugOptions options_;
    bool has_fields_ = false;
};

// [value, ...]; an empty list is [] in both forms.
class DebugList {
public:
    DebugList(std::string& out, const DebugOptions& options);

    template <class T>
    DebugList& entry(const T& value) {
        const DebugOptions inner = begin_entry();
        detail::write_debug_value(*out_, value, inner);
        end_entry();
        return *this;
    }

    template <class Range>
    DebugList& entries(const Range& values) {
        for (const auto& value : values) entry(value);
        return *this;
    }

    void finish();

private:
    DebugOptions begin_entry();
    void end_entry();

    std::string* out_;
    DebugOptions options_;
    bool has_entries_ = false;
};

// ---- compound values ---------------------------------------------------------------------------

template <class T>
void write_debug_text(std::string& out, const std::optional<T>& value, const DebugOptions& options) {
    if (value) {
        DebugTuple(out, "Some", options).field(*value).finish();
    } else {
        out += "None";
    }
}

template <class T, std::size_t Extent>
void write_debug_text(std::string& out, std::span<T, Extent> items, const DebugOptions& options) {
    DebugList(out, options).entries(items).finish();
}

template <class T, std::size_t N>
void write_debug_text(std::string& out, const std::array<T, N>& items, const DebugOptions& options) {
    DebugList(out, options).entries(items).finish();
}

template <class T, class A>
void write_debug_text(std::string& out, const std::vector<T, A>& items, const DebugOptions& options) {
    DebugList(out, options).entries(items).finish();
}

// The debug text of any value the builders know, as a new string.
template <class T>
[[nodiscard]] std::string to_debug_text(const T& value, const DebugOptions& options = {}) {
    std::string out;
    detail::write_debug_value(out, value, options);
    return out;
}

}  // namespace velunor::core
