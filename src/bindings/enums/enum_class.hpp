// The one pattern of the enumeration classes: a native enumeration (fieldless, or a small record
// of variants with fields) becomes a frozen Python class with its unit variants as class
// attributes, its name text through get_name / __str__ / __repr__, an optional code, and the
// comparison and hash kinds the class declares.
//
// An enumeration binds by describing itself:
//
//   template <> struct EnumInfo<time::TimeSystem> {
//       static constexpr const char* name = "TimeSystem";
//       static constexpr const char* doc = "Time reference system for epoch values. ...";
//       static constexpr std::array<EnumAttribute<time::TimeSystem>, 6> attributes{{{"UTC", UTC}, ...}};
//       static constexpr EnumCode code = EnumCode::Index;
//       static constexpr EnumComparison comparison = EnumComparison::Standard;
//       static constexpr EnumHash hash = EnumHash::None;
//   };
//   VELUNOR_ENUM_CLASS(velunor::time::TimeSystem, "TimeSystem");  // its ClassInfo
//
// The ClassInfo line sits in a small header of its own (bindings/enums/time_system.hpp) with the one
// native header it needs, for every binding that takes or returns the enumeration; this header, with
// the item-table templates, is included only by the enumeration's binding file.
//
// The name text is always the native `variant_name(value)` (found by argument-dependent lookup),
// so the Python class and the native messages print a value the same way. Optional members of
// EnumInfo, with their defaults:
//
//   code_of              the native code function, when code is EnumCode::Native
//   repr / repr_of       EnumRepr::Quoted "Name('text')"; Dotted "Name.text"; Native calls repr_of
//   has_get_name         true; false for the classes that only print themselves
//   has_str              true; false makes str() fall back on the repr
//   get_name_doc, get_value_doc
//   record_comparison    false; true puts the comparison in the record-level item list
//   default_value()      when present, the class method `default` returning it (default_doc)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/enums/enum_class_info.hpp"
#include "bindings/glue/bind.hpp"

namespace velunor::bindings {

template <class E>
struct EnumAttribute {
    const char* name;  // class attribute name ("UTC", "none")
    E value;
};

enum class EnumCode { None, Index, Native };
enum class EnumComparison { Standard, Ordered, EqualityOnly, EqualityOrderingRefused, Identity };
enum class EnumHash { None, Index, NameDigest };
enum class EnumRepr { Quoted, Dotted, Native };

template <class E>
struct EnumInfo;

namespace enum_detail {

template <class E>
constexpr bool has_get_name() {
    if constexpr (requires { EnumInfo<E>::has_get_name; }) {
        return EnumInfo<E>::has_get_name;
    } else {
        return true;
    }
}
template <class E>
constexpr bool has_str() {
    if constexpr (requires { EnumInfo<E>::has_str; }) {
        return EnumInfo<E>::has_str;
    } else {
        return true;
    }
}
template <class E>
constexpr EnumRepr repr_kind() {
    if constexpr (requires { EnumInfo<E>::repr; }) {
        return EnumInfo<E>::repr;
    } else {
        return EnumRepr::Quoted;
    }
}
template <class E>
constexpr bool record_comparison() {
    if constexpr (requires { EnumInfo<E>::record_comparison; }) {
        return EnumInfo<E>::record_comparison;
    } else {
        return false;
    }
}
template <class E>
constexpr const char* get_name_doc() {
    if constexpr (requires { EnumInfo<E>::get_name_doc; }) {
        return EnumInfo<E>::get_name_doc;
    } else {
        return "Returns the name of this value as a str.";
    }
}
template <class E>
constexpr const char* get_value_doc() {
    if constexpr (requires { EnumInfo<E>::get_value_doc; }) {
        return EnumInfo<E>::get_value_doc;
    } else {
        return "Returns the integer code of this value.";
    }
}
template <class E>
constexpr const char* default_doc() {
    if constexpr (requires { EnumInfo<E>::default_doc; }) {
        return EnumInfo<E>::default_doc;
    } else {
        return "Returns the default value.";
    }
}

}  // namespace enum_detail

// The internal index: the declaration order of a fieldless variant, the alternative of a record.
template <class E>
constexpr std::size_t enum_index(const E& value) {
    if constexpr (std::is_enum_v<E>) {
        return static_cast<std::size_t>(value);
    } else {
        return value.index();
    }
}

// The name text, from the native text form.
template <class E>
std::string enum_text(const E& value) {
    return std::string(variant_name(value));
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
    return enum_text(value);
}

template <class E>
std::int64_t get_index(const E& value) {
    return static_cast<std::int64_t>(enum_index(value));
}

template <class E>
std::string repr(const E& value) {
    if constexpr (repr_kind<E>() == EnumRepr::Native) {
        return EnumInfo<E>::repr_of(value);
    } else if constexpr (repr_kind<E>() == EnumRepr::Dotted) {
        return std::string(EnumInfo<E>::name) + "." + enum_text(value);
    } else {
        return std::string(EnumInfo<E>::name) + "('" + enum_text(value) + "')";
    }
}

template <class E>
PyObject* compare(const E& a, const E& b, int op) {
    constexpr EnumComparison kind = EnumInfo<E>::comparison;
    switch (op) {
        case Py_EQ: return bool_object(a == b);
        case Py_NE: return bool_object(!(a == b));
        default: break;
    }
    if constexpr (kind == EnumComparison::Standard) {
        // Values of one class are never ordered, yet asking is no error.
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
E attribute_value() {
    return EnumInfo<E>::attributes[I].value;
}

template <class E>
E default_value() {
    return EnumInfo<E>::default_value();
}

template <class E>
constexpr std::size_t attribute_count() {
    if constexpr (requires { EnumInfo<E>::attributes; }) {
        return EnumInfo<E>::attributes.size();
    } else {
        return 0;
    }
}

template <class E, std::size_t... I>
void add_attributes(std::vector<ClassItem>& items, std::index_sequence<I...>) {
    (items.push_back(Bind<E>::template class_attribute<&attribute_value<E, I>>(EnumInfo<E>::attributes[I].name)),
     ...);
}

}  // namespace enum_detail

// The item table of an enumeration class, plus any extra items (methods of its own).
template <class E>
std::vector<ClassItem> enum_items(std::vector<ClassItem> extra = {}) {
    using B = Bind<E>;
    using namespace enum_detail;
    std::vector<ClassItem> items;
    add_attributes<E>(items, std::make_index_sequence<attribute_count<E>()>{});
    if constexpr (requires { EnumInfo<E>::default_value(); }) {
        items.push_back(B::template class_method<&enum_detail::default_value<E>, "default($cls)">(default_doc<E>()));
    }
    if constexpr (has_get_name<E>()) {
        items.push_back(B::template method<&enum_detail::get_name<E>, "get_name($self)">(get_name_doc<E>()));
    }
    if constexpr (EnumInfo<E>::code == EnumCode::Index) {
        items.push_back(B::template method<&enum_detail::get_index<E>, "get_value($self)">(get_value_doc<E>()));
    } else if constexpr (EnumInfo<E>::code == EnumCode::Native) {
        items.push_back(B::template method<EnumInfo<E>::code_of, "get_value($self)">(get_value_doc<E>()));
    }
    items.insert(items.end(), extra.begin(), extra.end());
    if constexpr (has_str<E>()) items.push_back(B::template str<&enum_detail::get_name<E>>());
    items.push_back(B::template repr<&enum_detail::repr<E>>());
    // Against another class the comparison answers NotImplemented, and Python's identity fallback
    // makes `==` False and `!=` True.
    if constexpr (EnumInfo<E>::comparison != EnumComparison::Identity && !record_comparison<E>()) {
        items.push_back(B::template richcompare<&enum_detail::compare<E>>());
    }
    if constexpr (EnumInfo<E>::hash != EnumHash::None) items.push_back(B::template hash<&enum_detail::hash<E>>());
    return items;
}

// The record-level items: only the comparison of the classes that declare it there.
template <class E>
std::vector<ClassItem> enum_record_items() {
    if constexpr (enum_detail::record_comparison<E>()) {
        return {Bind<E>::template richcompare<&enum_detail::compare<E>>()};
    } else {
        return {};
    }
}

// The class description of an enumeration, built once.
template <class E>
const ClassTypeSpec& enum_spec(std::vector<ClassItem> extra = {}) {
    static const std::vector<ClassItem> items = enum_items<E>(std::move(extra));
    static const std::vector<ClassItem> record_items = enum_record_items<E>();
    static const ClassTypeSpec spec = Bind<E>::spec(EnumInfo<E>::doc, items, record_items);
    return spec;
}

}  // namespace velunor::bindings
