// The Python type of a native value as the class docs write it: "float", "int", "str",
// "TimeSpan | None", "list[float]", "tuple[float, float, float]".
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/glue/wrapper.hpp"

namespace velunor::bindings {

// Spells native types as Python annotations by appending to one caller-owned string, so nested
// types recurse into the same buffer. append_type_text is the entry point and picks a TypeText
// specialisation at compile time. The primary template has no body, so an unsupported type stops
// the build.
template <class T, class = void>
struct TypeText;

template <>
struct TypeText<double> {
    static void append(std::string& out) { out += "float"; }
};
template <>
struct TypeText<bool> {
    static void append(std::string& out) { out += "bool"; }
};
template <class I>
struct TypeText<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static void append(std::string& out) { out += "int"; }
};
template <>
struct TypeText<std::string> {
    static void append(std::string& out) { out += "str"; }
};
template <>
struct TypeText<std::string_view> : TypeText<std::string> {};
// Matches a type only once its ClassInfo specialisation is visible; the unspecialised ClassInfo
// has bound = false.
template <class T>
struct TypeText<T, std::enable_if_t<ClassInfo<T>::bound>> {
    static void append(std::string& out) { out += ClassInfo<T>::name; }
};
template <class T>
struct TypeText<std::optional<T>> {
    static void append(std::string& out) {
        TypeText<T>::append(out);
        out += " | None";
    }
};
template <class T>
struct TypeText<std::vector<T>> {
    static void append(std::string& out) {
        out += "list[";
        TypeText<T>::append(out);
        out += ']';
    }
};

// The comma fold runs left to right, and `first` suppresses the separator once: double, bool gives
// "tuple[float, bool]". An empty pack gives "tuple[]".
template <class... Ts>
void append_tuple_type_text(std::string& out) {
    out += "tuple[";
    bool first = true;
    ((out += first ? "" : ", ", first = false, TypeText<Ts>::append(out)), ...);
    out += ']';
}

template <class... Ts>
struct TypeText<std::tuple<Ts...>> {
    static void append(std::string& out) { append_tuple_type_text<Ts...>(out); }
};
template <class A, class B>
struct TypeText<std::pair<A, B>> {
    static void append(std::string& out) { append_tuple_type_text<A, B>(out); }
};
// The length is part of the type, so the element text is written N times, unlike the open-ended
// list of a vector.
template <class T, std::size_t N>
struct TypeText<std::array<T, N>> {
    static void append(std::string& out) {
        out += "tuple[";
        for (std::size_t i = 0; i < N; ++i) {
            if (i > 0) out += ", ";
            TypeText<T>::append(out);
        }
        out += ']';
    }
};

// Strips const and references from the outermost type only, so a `const std::string&` parameter
// finds the std::string specialisation.
template <class T>
void append_type_text(std::string& out) {
    TypeText<std::remove_cvref_t<T>>::append(out);
}

}  // namespace velunor::bindings
