// Choices of the numerical integrators.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::propagation {

// The XP propagator's integrator, all in Cartesian coordinates: fixed-step RK4, the adaptive
// Dormand-Prince 5(4) pair, or the eighth-order Gauss-Jackson predictor-corrector.
enum class IntegratorType : std::uint8_t { RungeKutta4, DormandPrince54, GaussJackson8 };
VELUNOR_VARIANT_TEXTS(IntegratorType, "RungeKutta4", "DormandPrince54", "GaussJackson8")

// What the Gauss-Jackson corrector pushes into its acceleration history: the predicted-state
// acceleration (Pec, one force evaluation per step) or a fresh one at the corrected state (Pece,
// the textbook form). They agree to the millimetre over a week, so Pec is the default.
enum class CorrectorForm : std::uint8_t { Pec, Pece };
VELUNOR_VARIANT_TEXTS(CorrectorForm, "Pec", "Pece")

}  // namespace velunor::propagation
