// Stumpff functions of universal-variable two-body motion, for Kepler's equation in universal
// form and the universal-variable Lambert solver.
#pragma once

#include <utility>

namespace velunor::math {

// (C(z), S(z)) with C(z) = (1 - cos sqrt z) / z and S(z) = (sqrt z - sin sqrt z) / sqrt(z^3)
// for z > 0 and their hyperbolic counterparts for z < 0. For |z| < 0.5 the values come from the
// Taylor series, which keeps full precision where the closed forms would cancel; NaN gives NaN.
[[nodiscard]] std::pair<double, double> stumpff_c_s(double z) noexcept;

}  // namespace velunor::math
