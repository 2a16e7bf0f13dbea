// Constants of the SGP4-XP theory. They differ from the WGS-72 constants of plain SGP4: the
// theory works in Earth radii of 6378.1363 km and minutes, with the EGM-96 gravitational
// parameter 398600.4415 km³/s².
#pragma once

namespace velunor::propagation::xp {

inline constexpr double kXke = 0.07436685995417885;          // √μ in Earth radii^1.5 per minute
inline constexpr double kEarthRadiusKm = 6378.1363;          // length unit of the whole theory
inline constexpr double kEarthRotation = 0.0043752690880113;  // rad/min
inline constexpr double kMinutesPerDay = 1440.0;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kJ2 = 0.00108262668355315;
// Earth radii per canonical time unit to km/s: 6378.1363 · xke / 60.
inline constexpr double kVelocityToKmPerSecond = 7.905366149846075;
// Days since 1950 January 0.0 UTC = Modified Julian Date − 33281.
inline constexpr double kMjdOfDs50Origin = 33281.0;

// Reduces an angle into [0, 2π): the remainder by 2π when the magnitude is 2π or more, then 2π
// added when the result is negative.
[[nodiscard]] double wrap_two_pi(double angle) noexcept;

// True when `x` is zero or subnormal (every exponent bit zero).
[[nodiscard]] bool is_zero_or_subnormal(double x) noexcept;

}  // namespace velunor::propagation::xp
