// The one pattern of the enumeration classes: a fieldless native enumeration becomes a frozen
// Python class with one class attribute per variant, its name text through get_name / __str__ /
// __repr__, an optional integer code, and the comparison and hash kinds the class declares.
//
// An enumeration binds by describing itself:
//
//   template <> struct EnumInfo<time::TimeSystem> {
//       static constexpr const char* name = "TimeSystem";
//       static constexpr const char* doc = "Time reference system for epoch values. ...";
//       static constexpr std::array<EnumVariant, 6> variants{{{"UTC", "UTC"}, ...}};
//       static constexpr EnumCode code = EnumCode::Index;
//       static constexpr EnumComparison comparison = EnumComparison::Standard;
//       static constexpr EnumHash hash = EnumHash::None;
//   };
//   VELUNOR_ENUM_CLASS(time::TimeSystem)   // in a header: its ClassInfo
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings/glue/bind.hpp"

namespace velunor::bindings {

struct EnumVariant {
    const char* attribute;  // class attribute name ("UTC"); null for a variant without one
    const char* text;       // name text shown by get_name, __str__ and __repr__
};

enum class EnumCode { None, Index, TwoMinusIndex };
enum class EnumComparison { Standard, Ordered, EqualityOnly, EqualityOrderingRefused };
enum class EnumHash { None, Index, NameDigest };

template <class E>
struct EnumInfo;

// Optional members of EnumInfo<E>, with their defaults.
template <class E>
constexpr bool enum_has_get_name() {
    if constexpr (requires { EnumInfo<E>::has_get_name; }) {
        return EnumInfo<E>::has_get_name;
    } else {
        return true;
    }
}
template <class E>
constexpr bool enum_has_str() {
    if constexpr (requires { EnumInfo<E>::has_str; }) {
        return EnumInfo<E>::has_str;
    } else {
        return true;
    }
}

template <class E>
constexpr std::size_t enum_index(E value) {
    return static_cast<std::size_t>(value);
}

template <class E>
std::string_view enum_text(const E& value) {
    return EnumInfo<E>::variants[enum_index(value)].text;
}

// 64-bit FNV-1a of the name text, as a signed hash.
constexpr std::int64_t fnv1a_hash(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return static_cast<std::int64_t>(h);
}

namespace enum_detail {

template <class E>
std::string get_name(const E& value) {
    return std::string(enum_text(value));
}

template <class E>
std::int64_t get_value(const E& value) {
    if constexpr (EnumInfo<E>::code == EnumCode::TwoMinusIndex) {
        return 2 - static_cast<std::int64_t>(enum_index(value));
    } else {
        return static_cast<std::int64_t>(enum_index(value));
    }
}

template <class E>
std::string repr(const E& value) {
    std::string out = EnumInfo<E>::name;
    out += "('";
    out += enum_text(value);
    out += "')";
    return out;
}

template <class E>
PyObject* compare(const E& a, const E& b, int op) {
    constexpr EnumComparison kind = EnumInfo<E>::comparison;
    const bool equal = a == b;
    switch (op) {
        case Py_EQ: return bool_object(equal);
        case Py_NE: return bool_object(!equal);
        default: break;
    }
    if constexpr (kind == EnumComparison::Standard) {
        return bool_object(false);
    } else if constexpr (kind == EnumComparison::Ordered) {
        const auto x = enum_index(a), y = enum_index(b);
        switch (op) {
            case Py_LT: return bool_object(x < y);
            case Py_LE: return bool_object(x <= y);
            case Py_GT: return bool_object(x > y);
            case Py_GE: return bool_object(x >= y);
        }
        return not_implemented();
    } else if constexpr (kind == EnumComparison::EqualityOrderingRefused) {
        raise(PyExc_TypeError, std::string(EnumInfo<E>::name) + " supports only equality comparison");
        return nullptr;
    } else {
        return not_implemented();
    }
}

template <class E>
std::int64_t hash(const E& value) {
    if constexpr (EnumInfo<E>::hash == EnumHash::NameDigest) {
        return fnv1a_hash(enum_text(value));
    } else {
        return static_cast<std::int64_t>(enum_index(value));
    }
}

template <class E, std::size_t I>
E variant() {
    return static_cast<E>(I);
}

template <class E, std::size_t... I>
void add_attributes(std::vector<ClassItem>& items, std::index_sequence<I...>) {
    (
        [&] {
            if (EnumInfo<E>::variants[I].attribute != nullptr) {
                items.push_back(Bind<E>::template class_attribute<&variant<E, I>>(EnumInfo<E>::variants[I].attribute));
            }
        }(),
        ...);
}

}  // namespace enum_detail

// The item table of an enumeration class, plus any extra items (methods of its own).
template <class E>
std::vector<ClassItem> enum_items(std::vector<ClassItem> extra = {}) {
    using B = Bind<E>;
    std::vector<ClassItem> items;
    enum_detail::add_attributes<E>(items, std::make_index_sequence<EnumInfo<E>::variants.size()>{});
    if constexpr (enum_has_get_name<E>()) {
        items.push_back(B::template method<&enum_detail::get_name<E>, "get_name($self)">(
            "Returns the name of this value as a str."));
    }
    if constexpr (EnumInfo<E>::code != EnumCode::None) {
        items.push_back(B::template method<&enum_detail::get_value<E>, "get_value($self)">(
            "Returns the integer code of this value."));
    }
    items.insert(items.end(), extra.begin(), extra.end());
    if constexpr (enum_has_str<E>()) items.push_back(B::template str<&enum_detail::get_name<E>>());
    items.push_back(B::template repr<&enum_detail::repr<E>>());
    // Against another class the comparison answers NotImplemented, and Python's identity fallback
    // makes `==` False and `!=` True.
    items.push_back(B::template richcompare<&enum_detail::compare<E>>());
    if constexpr (EnumInfo<E>::hash != EnumHash::None) items.push_back(B::template hash<&enum_detail::hash<E>>());
    return items;
}

// The class description of an enumeration, built once.
template <class E>
const ClassTypeSpec& enum_spec(std::vector<ClassItem> extra = {}) {
    static const std::vector<ClassItem> items = enum_items<E>(std::move(extra));
    static const ClassTypeSpec spec = Bind<E>::spec(EnumInfo<E>::doc, items);
    return spec;
}

}  // namespace velunor::bindings

// Declares the Python class of a native enumeration whose EnumInfo is defined.
#define VELUNOR_ENUM_CLASS(NativeType, ClassName)                            \
    template <>                                                              \
    struct velunor::bindings::ClassInfo<NativeType> {                        \
        static constexpr bool bound = true;                                  \
        static constexpr const char* name = ClassName;                       \
        static constexpr const char* module_text = "velunor.enums";          \
        static constexpr bool is_mutable = false;                            \
        static const ClassTypeSpec& spec();                                  \
    }
