// The geopotential rates of the SGP4-XP mean elements: `gdotz` (zonal J2 to second order, J3,
// J4, J5, closed form) and `tesral` (tesseral resonance terms of degree 2 to 6 for orbits near
// one, one and a half, two or three revolutions per day).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "propagation/xp/xp_types.hpp"

namespace velunor::propagation::xp {

inline constexpr std::string_view kForcesRuntimeTarget = "velunor::propagation::xp::forces_runtime";

// Secular and long-periodic zonal rates at the mean elements `kep` with mean motion n (rad/min).
// r0 is always 0.
[[nodiscard]] KepRates gdotz(const Kep& kep, double n) noexcept;

// Tesseral resonance rates at `kep`, Greenwich angle theta (rad), resonance class 1..4 and the
// class's table (resonance_tables.hpp). Another class, or a table too short for a term, gives six
// zeros. For e below 1e-7 or i below 0.0001° the terms are evaluated in their finite limit form
// (no division by e or sin i), so circular and equatorial resonant orbits get finite rates.
[[nodiscard]] KepRates tesral(const Kep& kep, double theta, std::uint32_t resonance_type,
                              std::span<const double> table) noexcept;

}  // namespace velunor::propagation::xp
