// How much accuracy the Earth-orientation and force models buy with processor time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::frames {

// Precision: the full IAU 2000A nutation and precession series. Balanced: IAU 2000B nutation with
// moderate-fidelity frame transforms. Speed: IAU 2000B nutation with IAU 2006 precession
// adjustments. Also picks tabulated (Precision) or analytic (Balanced, Speed) Sun and Moon positions.
enum class PerformancePriority : std::uint8_t { Precision, Balanced, Speed };
VELUNOR_VARIANT_TEXTS(PerformancePriority, "Precision", "Balanced", "Speed")

// The nutation series of the Earth-orientation computation: only the truncated IAU 2000B series
// (77 luni-solar terms and one planetary term) is named here; the full 2000A series is chosen
// through PerformancePriority::Precision instead.
enum class NutationModel : std::uint8_t { IAU2000B };
VELUNOR_VARIANT_TEXTS(NutationModel, "IAU2000B")

}  // namespace velunor::frames
