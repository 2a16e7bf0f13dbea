// Guarded elementary functions: forms that stay finite (or clamp) where rounding pushes an
// argument just outside the domain, as happens with cosines of nearly parallel unit vectors.
#pragma once

namespace velunor::math {

// ln x for x > 0; ln(1e-300) = -690.7755278982137 for x <= 0; NaN stays NaN.
[[nodiscard]] double safe_ln(double x) noexcept;

// acos of x clamped to [-1, 1] (NaN passes through); result in [0, pi].
[[nodiscard]] double safe_acos(double x) noexcept;

// asin of x clamped to [-1, 1] (NaN passes through); result in [-pi/2, pi/2].
[[nodiscard]] double safe_asin(double x) noexcept;

// The truncated-division remainder a - b * trunc(a / b); it keeps the sign of a, unlike a
// floored modulo. b = 0 gives NaN.
[[nodiscard]] double get_fractional_modulo(double a, double b) noexcept;

}  // namespace velunor::math
