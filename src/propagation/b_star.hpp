// The conversion between a TLE's B* drag term and the library's ballistic drag coefficient.
#pragma once

namespace velunor::propagation {

// B = B* × 12.741621, the `B_STAR_TO_B_TERM` of the constants submodule.
inline constexpr double kBStarToBTerm = 12.741621;

// A TLE B* drag term (per Earth radius; typically 1e-5 to 1e-3) as the ballistic coefficient B.
[[nodiscard]] constexpr double b_star_to_drag_coefficient(double b_star) noexcept { return b_star * kBStarToBTerm; }

// The inverse: B divided by the factor (not multiplied by a stored reciprocal, which could differ
// in the last bit).
[[nodiscard]] constexpr double drag_coefficient_to_b_star(double drag_coefficient) noexcept {
    return drag_coefficient / kBStarToBTerm;
}

}  // namespace velunor::propagation
