// Mean-motion conversions of element sets: between the Kozai and Brouwer mean motions of SGP4
// element sets, and between mean motion and semi-major axis.
#pragma once

#include <string>

#include "core/result.hpp"

namespace velunor::elements {

// The Brouwer mean motion [rev/day] of a Kozai mean motion [rev/day], by the SGP4 recovery of the
// original mean motion with the WGS-72 constants. Eccentricity and inclination [rad] are not
// checked: inputs outside their ranges give NaN or an infinite value.
[[nodiscard]] double kozai_to_brouwer(double eccentricity, double inclination, double mean_motion_kozai) noexcept;

// The inverse of `kozai_to_brouwer`: seven Newton steps with a central-difference slope, started
// from the Brouwer mean motion, no convergence test.
[[nodiscard]] double brouwer_to_kozai(double eccentricity, double inclination, double mean_motion_brouwer) noexcept;

// √(mu/a³)·86400/2π [rev/day] of a semi-major axis [km]; "Semi-major axis must be positive" when
// a ≤ 0 (NaN passes and gives NaN).
[[nodiscard]] Result<double, std::string> mean_motion_from_semi_major_axis(double sma_km, double mu);

// ∛(mu/n²) [km] of a mean motion [rev/day] taken to rad/s; "Mean motion must be positive" when it
// is ≤ 0 (NaN passes and gives NaN). The same value as the semi-major axis of an element set read
// with that mean motion and mu.
[[nodiscard]] Result<double, std::string> semi_major_axis_from_mean_motion(double mean_motion_rev_day, double mu);

}  // namespace velunor::elements
