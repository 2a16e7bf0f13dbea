// A record's fields, described once: name, member pointer and a one-line doc per field. The one
// list drives everything that walks a record field by field (its debug text, its JSON object, the
// Python getters and setters, and the "Attributes:" section of the Python class doc), so adding a
// field is one line and the forms never disagree.
//
//   template <>
//   struct RecordFields<time::CalendarComponents> {
//       using R = time::CalendarComponents;
//       static constexpr std::string_view name = "CalendarComponents";
//       static constexpr std::tuple fields{
//           field("year", &R::year, "Gregorian calendar year."),
//           field("month", &R::month, "Month of the year [1..=12]."),
//       };
//   };
//
// The specialisation sits next to the record. A field's value is written by the value writers of
// debug_text.hpp and json_writer.hpp, found for enumerations and nested records by
// argument-dependent lookup (`write_debug_text`, `append_json_value` in the value's namespace).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "core/debug_text.hpp"
#include "core/json_writer.hpp"

namespace velunor::core {

template <class R, class F>
struct RecordField {
    using record_type = R;
    using field_type = F;

    std::string_view name;
    F R::*member;
    std::string_view doc;
};

template <class R, class F>
[[nodiscard]] constexpr RecordField<R, F> field(std::string_view name, F R::*member, std::string_view doc) {
    return {name, member, doc};
}

template <class R>
struct RecordFields;

template <class R>
concept DescribedRecord = requires {
    { RecordFields<R>::name } -> std::convertible_to<std::string_view>;
    RecordFields<R>::fields;
};

template <class R>
inline constexpr std::size_t field_count_v = std::tuple_size_v<std::remove_cvref_t<decltype(RecordFields<R>::fields)>>;

// Calls `f(field)` for every field description, in declaration order.
template <class R, class F>
constexpr void for_each_field(F&& f) {
    std::apply([&](const auto&... each) { (f(each), ...); }, RecordFields<R>::fields);
}

// ---- debug text ----------------------------------------------------------------------------------

// Name { field: value, ... } over the described fields.
template <DescribedRecord R>
void write_record_debug_text(std::string& out, const R& record, const DebugOptions& options) {
    DebugStruct text(out, RecordFields<R>::name, options);
    for_each_field<R>([&](const auto& each) { text.field(each.name, record.*(each.member)); });
    text.finish();
}

// ---- JSON ----------------------------------------------------------------------------------------

// Value writers of the JSON form. A type outside this list takes part by an `append_json_value`
// overload in its own namespace (an enumeration writing its name, a record its object).
inline void append_json_value(std::string& out, double value) { append_json_f64(out, value); }
inline void append_json_value(std::string& out, bool value) { append_json_bool(out, value); }
inline void append_json_value(std::string& out, std::string_view value) { append_json_string(out, value); }
inline void append_json_value(std::string& out, const std::string& value) { append_json_string(out, value); }
template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
void append_json_value(std::string& out, I value) {
    if constexpr (std::is_signed_v<I>) {
        append_json_i64(out, static_cast<std::int64_t>(value));
    } else {
        append_json_u64(out, static_cast<std::uint64_t>(value));
    }
}
template <class T>
void append_json_value(std::string& out, const std::optional<T>& value);
template <class T, std::size_t N>
void append_json_value(std::string& out, const std::array<T, N>& values);
template <DescribedRecord R>
void append_json_value(std::string& out, const R& record);

template <class T>
void append_json_value(std::string& out, const std::optional<T>& value) {
    if (value) {
        append_json_value(out, *value);
    } else {
        append_json_null(out);
    }
}

// [a,b,c]: fixed-size arrays such as a vector's components.
template <class T, std::size_t N>
void append_json_value(std::string& out, const std::array<T, N>& values) {
    JsonCompound array = JsonCompound::array(out);
    for (const T& value : values) {
        array.separate();
        append_json_value(out, value);
    }
    array.end();
}

// {"field":value,...} over the described fields.
template <DescribedRecord R>
void append_json_value(std::string& out, const R& record) {
    JsonCompound object = JsonCompound::object(out);
    for_each_field<R>([&](const auto& each) {
        write_json_key(object, each.name);
        append_json_value(out, record.*(each.member));
    });
    object.end();
}

}  // namespace velunor::core
