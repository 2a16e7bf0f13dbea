// ErrorFamily: the one shape of every error family of the library. A family is a variant of plain
// payload records, one record per failure; its kind names, display texts and debug texts come from
// the records, and its kind enumeration mirrors the alternatives (checked at compile time). A new
// family is declared like this, with the display texts and named constructors in its .cpp:
//
//   struct MissingThruster {
//       static constexpr std::string_view kind_name = "MissingThruster";
//       std::string thruster_id;
//       void append_display(std::string& out) const;  // "Thruster main-1 was not found"
//       void debug_fields(core::DebugTuple& fields) const { fields.field(thruster_id); }
//       bool operator==(const MissingThruster&) const = default;
//   };
//   struct FuelExhausted { /* kind_name, append_display, operator==; no fields, no debug_fields */ };
//   enum class ThrusterErrorKind : std::uint8_t { MissingThruster, FuelExhausted };  // same names, same order
//   class ThrusterError : public core::ErrorFamily<ThrusterErrorKind, MissingThruster, FuelExhausted> {
//   public:
//       using ErrorFamily::ErrorFamily;  // implicit from any record: `return MissingThruster{id};`
//       [[nodiscard]] static ThrusterError missing_thruster(std::string thruster_id);
//   };
//
// A record's debug text is its kind name followed by the fields it describes: `debug_fields` taking
// a DebugStruct writes `Name { field: value }`, one taking a DebugTuple writes `Name(value)`, a
// record without fields writes its name alone, and a record with `append_debug(out, options)`
// writes its own text. A failure of another family is wrapped in a record of this one that shows
// the inner text (see EarthOrientation in schemas/ccsds/ccsds_error.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/debug_text.hpp"

namespace velunor::core {
namespace error_family_detail {

// The name of an enumerator as the compiler spells it in the signature of this function; empty
// for a value that no enumerator names. Used only to check a kind enumeration against the
// alternatives at compile time.
template <auto V>
constexpr std::string_view enumerator_name() noexcept {
#if defined(__GNUC__)
    constexpr std::string_view signature = __PRETTY_FUNCTION__;  // "... [with auto V = ns::Kind::Name]"
    constexpr std::string_view key = "V = ";
    const std::size_t start = signature.find(key);
    if (start == std::string_view::npos) return {};
    std::string_view text = signature.substr(start + key.size());
    text = text.substr(0, text.find_first_of(";]"));
    if (text.empty() || text.front() == '(') return {};  // "(ns::Kind)21": no enumerator
    const std::size_t scope = text.rfind("::");
    return scope == std::string_view::npos ? text : text.substr(scope + 2);
#else
    return {};
#endif
}

// Whether this compiler spells enumerators the way enumerator_name reads them; where it does
// not, the names go unchecked rather than failing every family.
enum class Probe { Value };
inline constexpr bool kEnumeratorNamesKnown = enumerator_name<Probe::Value>() == "Value";

// Whether the kind enumeration names exactly the alternatives, in their order: the i-th
// enumerator carries the i-th record's kind name, and the value after the last one is unnamed.
template <class Kind, class... Payloads>
constexpr bool kinds_match_alternatives() noexcept {
    if constexpr (!kEnumeratorNamesKnown) {
        return true;
    } else {
        return []<std::size_t... I>(std::index_sequence<I...>) {
            return ((enumerator_name<static_cast<Kind>(I)>() == Payloads::kind_name) && ...) &&
                   enumerator_name<static_cast<Kind>(sizeof...(Payloads))>().empty();
        }(std::index_sequence_for<Payloads...>{});
    }
}

template <class P>
concept HasStructDebug = requires(const P& payload, DebugStruct& fields) { payload.debug_fields(fields); };
template <class P>
concept HasTupleDebug = requires(const P& payload, DebugTuple& fields) { payload.debug_fields(fields); };
template <class P>
concept HasOwnDebug = requires(const P& payload, std::string& out, const DebugOptions& options) {
    payload.append_debug(out, options);
};

template <class P>
void append_payload_debug(std::string& out, const P& payload, const DebugOptions& options) {
    if constexpr (HasOwnDebug<P>) {
        payload.append_debug(out, options);
    } else if constexpr (HasStructDebug<P>) {
        DebugStruct fields(out, P::kind_name, options);
        payload.debug_fields(fields);
        fields.finish();
    } else if constexpr (HasTupleDebug<P>) {
        DebugTuple fields(out, P::kind_name, options);
        payload.debug_fields(fields);
        fields.finish();
    } else {
        // A record that holds fields must describe them; only an empty record is its name alone.
        static_assert(std::is_empty_v<P>, "an error record with fields needs debug_fields or append_debug");
        out += P::kind_name;
    }
}

}  // namespace error_family_detail

template <class Kind, class... Payloads>
class ErrorFamily {
public:
    using KindType = Kind;
    using Variant = std::variant<Payloads...>;

    static constexpr std::size_t kind_count = sizeof...(Payloads);
    static constexpr std::array<std::string_view, kind_count> kind_names = {Payloads::kind_name...};

    static_assert(std::is_enum_v<Kind>, "the kind of an error family is its enumeration");
    static_assert(error_family_detail::kinds_match_alternatives<Kind, Payloads...>(),
                  "the kind enumeration must name the payload records, with their kind names, in their order");

    // Implicit from any of the family's records, so `return Err{Error(Record{...})}` and
    // `return Record{...}` (where the family is the return type) read naturally.
    template <class P>
        requires(std::is_same_v<std::remove_cvref_t<P>, Payloads> || ...)
    ErrorFamily(P&& payload) : value_(std::in_place_type<std::remove_cvref_t<P>>, std::forward<P>(payload)) {}

    [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
    // The record's name (its kind enumerator's name); "?" for a value outside the enumeration.
    [[nodiscard]] static constexpr std::string_view kind_name(Kind kind) noexcept {
        const auto index = static_cast<std::size_t>(kind);
        return index < kind_count ? kind_names[index] : std::string_view("?");
    }
    [[nodiscard]] std::string_view kind_name() const noexcept { return kind_name(kind()); }

    [[nodiscard]] const Variant& value() const noexcept { return value_; }
    template <class P>
    [[nodiscard]] const P* get_if() const noexcept {
        return std::get_if<P>(&value_);
    }

    // The display text: the message the Python user sees.
    void append_display(std::string& out) const {
        std::visit([&out](const auto& payload) { payload.append_display(out); }, value_);
    }
    [[nodiscard]] std::string display() const {
        std::string out;
        append_display(out);
        return out;
    }

    // The debug text: kind name and fields, for logs, diagnostics and records that embed the error.
    void append_debug(std::string& out, const DebugOptions& options = {}) const {
        std::visit(
            [&](const auto& payload) { error_family_detail::append_payload_debug(out, payload, options); }, value_);
    }
    [[nodiscard]] std::string debug() const {
        std::string out;
        append_debug(out);
        return out;
    }

    friend bool operator==(const ErrorFamily&, const ErrorFamily&) = default;
    // The debug-text protocol of core/debug_text.hpp, so records and messages can embed the error.
    friend void write_debug_text(std::string& out, const ErrorFamily& error, const DebugOptions& options) {
        error.append_debug(out, options);
    }

private:
    Variant value_;
};

}  // namespace velunor::core
