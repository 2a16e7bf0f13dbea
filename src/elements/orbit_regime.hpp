// The orbital regime of an object by its semi-major axis.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::elements {

// Ordered from the lowest to the highest orbits; the order is meaningful (LEO < MEO < GEO < HEO).
enum class OrbitRegime : std::uint8_t { LEO, MEO, GEO, HEO };
VELUNOR_VARIANT_TEXTS(OrbitRegime, "LEO", "MEO", "GEO", "HEO")

// The regime of a semi-major axis [km]. Total over the doubles: anything that is not a positive
// finite number (zeros, negatives, NaN, infinities) counts as LEO, so callers never need a check.
[[nodiscard]] constexpr OrbitRegime regime_from_semi_major_axis(double a) noexcept {
    if (!(a > 0.0 && a < std::numeric_limits<double>::infinity())) return OrbitRegime::LEO;
    if (a < 8000.0) return OrbitRegime::LEO;
    if (a < 35000.0) return OrbitRegime::MEO;
    if (a < 50000.0) return OrbitRegime::GEO;
    return OrbitRegime::HEO;
}

}  // namespace velunor::elements
