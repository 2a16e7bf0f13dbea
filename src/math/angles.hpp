// Angle wrapping in the conventions of the SGP4 family of theories: angles in [0, 2pi) and
// differences in [-pi, pi).
#pragma once

namespace velunor::math {

// atan2(y, x) moved into [0, 2pi) by adding 2pi to negative results (no modulo).
[[nodiscard]] double actan(double y, double x) noexcept;

// An angle in radians wrapped into [0, 2pi). A tiny negative angle whose wrapped value
// rounds up to 2pi returns 2pi itself (6.283185307179586).
[[nodiscard]] double wrap_angle(double angle) noexcept;

// An angle in degrees wrapped into [0, 360).
[[nodiscard]] double wrap_degrees(double angle) noexcept;

// An angle difference in radians wrapped into [-pi, pi); both pi and -pi give -pi.
[[nodiscard]] double wrap_delta_angle(double delta) noexcept;

}  // namespace velunor::math
