// The closed roster of relative-orbit geometries a proximity-operations planner can fly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::propagation::rpo {

// NMC: the drift-free 2x1 natural-motion ellipse; FMC: a forced constant-range polygon with an
// impulse per vertex; Perch: a v-bar hold; Drift: an energy-mismatched pass at a chosen closest
// approach. Named configurations (safety ellipse, co-elliptic corridor) are parameterisations of
// these, not families.
enum class RelativeOrbitFamily : std::uint8_t { NMC, FMC, Perch, Drift };
VELUNOR_VARIANT_TEXTS(RelativeOrbitFamily, "NMC", "FMC", "Perch", "Drift")

inline constexpr std::array<RelativeOrbitFamily, 4> kRelativeOrbitFamilies = {
    RelativeOrbitFamily::NMC, RelativeOrbitFamily::FMC, RelativeOrbitFamily::Perch, RelativeOrbitFamily::Drift};

// Flown ballistically after one insertion impulse; only FMC burns at every vertex.
[[nodiscard]] constexpr bool is_pure_coast(RelativeOrbitFamily family) noexcept {
    return family != RelativeOrbitFamily::FMC;
}

// The family named by `text`, compared after ASCII upper-casing and nothing else (no trimming,
// no collapsing of blanks): the four short names and the two spelled-out circumnavigations.
[[nodiscard]] std::optional<RelativeOrbitFamily> relative_orbit_family_from_text(std::string_view text);

// The refusal of from_string: "unknown RelativeOrbitFamily variant: '<text as given>'".
struct UnknownRelativeOrbitFamily {
    std::string text;
    [[nodiscard]] std::string display() const;
};

}  // namespace velunor::propagation::rpo
