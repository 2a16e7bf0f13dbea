// Model choices of the force models: the atmospheric density model of drag and the source of
// Sun and Moon positions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::bodies {

// Ballistic folds the density into the B* coefficient; the others compute a density.
enum class DragModel : std::uint8_t {
    Ballistic,
    Exponential,
    HarrisPriester,
    NRLMSISE00,
    JacchiaRoberts71,
    JacchiaBowman2008,
};
VELUNOR_VARIANT_TEXTS(DragModel, "Ballistic", "Exponential", "HarrisPriester", "NRLMSISE00", "JacchiaRoberts71",
                      "JacchiaBowman2008")

// Analytical: the internal low-precision series; Horizons: tabulated vectors in the Horizons form.
enum class EphemerisSource : std::uint8_t { Analytical, Horizons };
VELUNOR_VARIANT_TEXTS(EphemerisSource, "Analytical", "Horizons")

}  // namespace velunor::bodies
