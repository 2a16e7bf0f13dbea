// The averaging theory or osculating convention of an element set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::elements {

// Declaration order is the internal index; the two-line element set numbers the types
// differently (see tle_ephemeris_type).
enum class KeplerianType : std::uint8_t { MeanKozaiGP, MeanBrouwerGP, MeanBrouwerXP, MeanKozaiPPT3, Osculating };
VELUNOR_VARIANT_TEXTS(KeplerianType, "MeanKozaiGP", "MeanBrouwerGP", "MeanBrouwerXP", "MeanKozaiPPT3", "Osculating")

// The ephemeris-type number a two-line element set carries for the type: 0, 2, 4, 3, 6.
[[nodiscard]] constexpr std::int64_t tle_ephemeris_type(KeplerianType type) noexcept {
    constexpr std::int64_t kCodes[] = {0, 2, 4, 3, 6};
    const auto index = static_cast<std::size_t>(type);
    return index < 5 ? kCodes[index] : 0;
}

}  // namespace velunor::elements
