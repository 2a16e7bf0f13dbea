// Solar radiation pressure of SGP4-XP: the mean-element rates averaged over the sunlit part of a
// revolution behind a cylindrical Earth shadow (`rpdotz`), and the short-periodic corrections of
// the same force as functions of the eccentric anomaly (`radper`).
#pragma once

#include <array>

#include "propagation/xp/sun_moon_series.hpp"
#include "propagation/xp/xp_types.hpp"

namespace velunor::propagation::xp {

// P̂·Ŝ, Q̂·Ŝ, −sin ω·(Ŵ·Ŝ), −cos ω·(Ŵ·Ŝ) with the Sun direction rebuilt from its ecliptic
// longitude (ls[10]) and the obliquity (ls[11]).
[[nodiscard]] std::array<double, 4> rp_sun_geometry(const Kep& kep, double cos_i, double sin_i,
                                                    const LsData& ls) noexcept;

// Averaged rates (L̇, ṅ, χ̇, ψ̇, ȧf, ȧg, ė) for the radiation-pressure coefficient rp_coeff (m²/kg).
[[nodiscard]] EqRates rpdotz(const Kep& kep, double rp_coeff, const LsData& ls) noexcept;

// Periodic corrections δL, δn, δχ, δψ, δaf, δag at the eccentric anomaly E.
[[nodiscard]] std::array<double, 6> radper(const Kep& kep, double n, const LsData& ls, double rp_coeff,
                                           double E) noexcept;
// The same with the orbit's and E's sines and cosines given.
[[nodiscard]] std::array<double, 6> radper(const Kep& kep, double n, const LsData& ls, double rp_coeff,
                                           const OrbitTrig& trig, double cos_E, double sin_E) noexcept;

}  // namespace velunor::propagation::xp
