// Lunar-solar perturbations of SGP4-XP: the long-period rates of near-Earth orbits from the doubly
// averaged third-body expansion (`lsdotz`), the rates of deep-space orbits from the instantaneous
// third-body acceleration in Gauss's equations (`lsrate`), and the short-period increments the
// predictor adds to the mean elements (`lsper`).
#pragma once

#include <array>

#include "propagation/xp/sun_moon_series.hpp"
#include "propagation/xp/xp_types.hpp"

namespace velunor::propagation::xp {

// Factors and direction cosines of both bodies: 0 Sun factor k_S = n·332946.038·(a/r_S)³,
// 1 k_S·a/r_S, 2..4 the Sun direction cosines with the perifocal P, Q, W, 5..7 the Moon's,
// 8 Moon factor k_M, 9 k_M·a/r_M.
using LsParams = std::array<double, 10>;

[[nodiscard]] LsParams getlsparams(const Kep& kep, double n, const LsData& ls) noexcept;
[[nodiscard]] LsParams getlsparams(const Kep& kep, double n, const LsData& ls, const OrbitTrig& trig) noexcept;
// One body's averaged rates from its quadrupole factor k, octupole factor k3 and direction
// cosines (A, B, C).
[[nodiscard]] KepRates pert3(const Kep& kep, double k, double k3, double A, double B, double C) noexcept;
[[nodiscard]] KepRates lsdotz(const Kep& kep, double n, const LsData& ls) noexcept;
// One body's short-period increments at the eccentric anomaly x.
[[nodiscard]] KepRates perod3(const Kep& kep, double n, double k, double k3, double A, double B, double C,
                              double x) noexcept;
// Sun plus Moon short-period increments with n = mean motion of the elements.
[[nodiscard]] KepRates lsper(const Kep& kep, double n, const LsData& ls, double x) noexcept;
// The same with the orbit's and x's sines and cosines given.
[[nodiscard]] KepRates lsper(const Kep& kep, double n, const LsData& ls, const OrbitTrig& trig, double cos_x,
                             double sin_x) noexcept;
[[nodiscard]] KepRates lsrate(const Kep& kep, double n, const LsData& ls) noexcept;

// The eccentric anomaly for e = kep[1] and M = kep[3]: Halley iterations (Newton where the
// Halley denominator vanishes), at most 20, until the correction is below 1e-14.
[[nodiscard]] double xp_solve_kepler(double e, double mean_anomaly) noexcept;

}  // namespace velunor::propagation::xp
