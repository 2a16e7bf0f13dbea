// The vocabulary of SGP4-XP shared by its force routines, the derivative routine and the
// integration driver.
//
// XpElements (this order everywhere: stored state, integrator vectors, derivative vectors):
//   0 n    mean motion, rad/min
//   1 chi  tan(i/2)·sin Ω
//   2 psi  tan(i/2)·cos Ω
//   3 af   e·cos(ω+Ω)
//   4 ag   e·sin(ω+Ω)
//   5 L    mean longitude M+ω+Ω, rad (not wrapped during integration)
// Kep: a (Earth radii), e, i, M, Ω, ω (rad).
#pragma once

#include <array>
#include <cstdint>

namespace velunor::propagation::xp {

using XpElements = std::array<double, 6>;
using Kep = std::array<double, 6>;

// Sines and cosines of a Kep's inclination, node and argument of perigee, formed once and shared
// by the routines of one evaluation.
struct OrbitTrig {
    double si, ci, sO, cO, sw, cw;
};
[[nodiscard]] OrbitTrig orbit_trig(const Kep& kep) noexcept;

// Rates returned by gdotz, tesral, lsrate and lsdotz (and the increments of lsper, perod3):
// ṅ, ė, di/dt, e·dϖ/dt (ϖ = ω+Ω), sin i·dΩ/dt, rate of L beyond the mean motion.
using KepRates = std::array<double, 6>;

// Rates in the order L̇, ṅ, χ̇, ψ̇, ȧf, ȧg, ė: the output of rpdotz and the drag contribution.
using EqRates = std::array<double, 7>;

// The drag rates of sdrag: ṅ, ė, di/dt, e·dω/dt, dΩ/dt, d(M+ω)/dt beyond n; code 0 on success.
struct DragRates {
    std::array<double, 6> rates{};
    std::int32_t code = 0;
};

}  // namespace velunor::propagation::xp
