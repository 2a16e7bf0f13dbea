// Text forms of native enumerations. Every enumeration offers `variant_name(value)` (its owned
// name text) and, when it is fieldless, a constexpr `name(value)`; `write_text` appends the same
// text to a message being built. The text is written in one piece: no quotes, no escaping, no
// width or precision, so a frame prints as "TEME" in any surrounding format.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velunor::core {

// The text of a fieldless variant from its table of texts in declaration order. A value outside
// the table (only a corrupted byte can make one) reads "?" rather than running off the table.
template <class E, std::size_t N>
[[nodiscard]] constexpr std::string_view indexed_text(const std::string_view (&texts)[N], E value) noexcept {
    const auto index = static_cast<std::size_t>(value);
    return index < N ? texts[index] : std::string_view("?");
}

// Appends the text form of any enumeration value that offers `variant_name`.
template <class E>
    requires requires(const E& value) { variant_name(value); }
void write_text(std::string& out, const E& value) {
    out += variant_name(value);
}

}  // namespace velunor::core

// Declares `name` and `variant_name` of a fieldless enumeration from its texts in declaration
// order, in the enumeration's own namespace:
//
//   enum class HBRShape : std::uint8_t { Circle, Square, SquareEquivalentArea };
//   VELUNOR_VARIANT_TEXTS(HBRShape, "Circle", "Square", "SquareEquivalentArea")
#define VELUNOR_VARIANT_TEXTS(E, ...)                                              \
    [[nodiscard]] constexpr std::string_view name(E value) noexcept {              \
        constexpr std::string_view kTexts[] = {__VA_ARGS__};                       \
        return ::velunor::core::indexed_text(kTexts, value);                       \
    }                                                                              \
    [[nodiscard]] inline std::string variant_name(E value) { return std::string(name(value)); }
