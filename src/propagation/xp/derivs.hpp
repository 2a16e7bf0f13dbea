// The SGP4-XP derivative routine: the rates of the six mean equinoctial elements from the force
// routines (zonal, resonance, drag, lunar-solar, radiation pressure), the element conversions and
// the third-order Runge-Kutta step that advances the elements.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "propagation/xp/sun_moon_series.hpp"
#include "propagation/xp/xp_types.hpp"

namespace velunor::propagation::xp {

inline constexpr std::string_view kDerivsTarget = "velunor::propagation::xp::derivs";

// One per propagator; `Derivs` writes only `tesseral_table` (built once) and `n_first`.
struct XpForceContext {
    std::vector<double> tesseral_table;  // resonance table; empty until built
    double n_first = 0.0;                // mean motion of the first evaluation; 0 = not yet set
    double drag_coeff = 0.0;             // ballistic term, m²/kg
    double rp_coeff = 0.0;               // radiation-pressure coefficient, m²/kg
    double epoch_ds50 = 0.0;             // element-set epoch, days since 1950 January 0.0 UTC
    double theta_base = 0.0;             // Greenwich sidereal angle at the epoch, rad
    std::uint32_t resonance_type = 0;    // 0 none, 1..4 resonance class
    std::int32_t ls_mode = 0;            // 3: deep-space lunar-solar rates (lsrate), else lsdotz
    bool resonance_on = false;
    bool drag_on = false;
    bool rp_on = false;
};

// The nine force routines `Derivs` calls, in slot order.
struct XpForceRoutines {
    Kep (*equinoctial_to_kep)(std::span<const double> values, double xke);
    KepRates (*gdotz)(const Kep& kep, double n);
    std::vector<double> (*resonance_ecc_table)(double e, std::uint32_t resonance_class);
    KepRates (*tesral)(const Kep& kep, double theta, std::uint32_t resonance_type, std::span<const double> table);
    DragRates (*sdrag)(std::span<const double> kep, double n, double drag_coeff, double epoch_ds50, double t_min,
                       const std::array<double, 3>& sun_frame);
    LsData (*sun_moon)(double t, double r_km);
    KepRates (*lsrate)(const Kep& kep, double n, const LsData& ls);
    KepRates (*lsdotz)(const Kep& kep, double n, const LsData& ls);
    EqRates (*rpdotz)(const Kep& kep, double rp_coeff, const LsData& ls);
};

// The routines of this library.
[[nodiscard]] const XpForceRoutines& xp_force_routines() noexcept;

struct DerivsOutput {
    XpElements rates{};  // ṅ, χ̇, ψ̇, ȧf, ȧg, L̇ per minute
    EqRates drag{};      // drag contribution (ΔL̇, Δṅ, Δχ̇, Δψ̇, Δȧf, Δȧg, ė); zero when drag is off
    EqRates rp{};        // rpdotz output; zero when radiation pressure is off
};

// Values in the order af, ag, chi, psi, L, n → kep (M, Ω, ω not wrapped). Fewer than 6 values give
// six zeros.
[[nodiscard]] Kep equinoctial_to_kep(std::span<const double> values, double xke) noexcept;
// The same conversion for values in XpElements order; fewer than 6 values give six NaN.
[[nodiscard]] Kep state_to_kep(std::span<const double> elements, double xke) noexcept;

// Greenwich sidereal angle (rad, [0, 2π)) at d days since 1950 January 0.0.
[[nodiscard]] double thetag_ds50(double d) noexcept;

// The element rates at t_min minutes since the epoch. Fails with the hyperbolic-eccentricity,
// negative-mean-motion or drag-code text.
[[nodiscard]] Result<DerivsOutput, std::string> Derivs(double t_min, const XpElements& y, XpForceContext& context,
                                                      const XpForceRoutines& routines);

// One third-order Runge-Kutta step of length h from (t, y) with rates ydot; f(t, y) gives rates.
// Three evaluations besides the given one; the second's rates enter nothing but its call is
// made, so that a failure the callback records there fails the step like any other stage.
template <class F>
[[nodiscard]] XpElements xp_rk_step(double h, const XpElements& y, const XpElements& ydot, double t, F&& f) {
    XpElements stage;
    for (int k = 0; k < 6; ++k) stage[k] = y[k] + (3.0 * h / 8.0) * ydot[k];
    const XpElements k2 = f(t + 3.0 * h / 8.0, stage);
    for (int k = 0; k < 6; ++k) stage[k] = y[k] + (9.0 * h / 16.0) * k2[k];
    static_cast<void>(f(t + 9.0 * h / 16.0, stage));
    for (int k = 0; k < 6; ++k) stage[k] = y[k] + h * (-0.18601190476190477 * ydot[k] + 0.9672619047619048 * k2[k]);
    const XpElements k3 = f(t + 25.0 * h / 32.0, stage);
    XpElements out;
    for (int k = 0; k < 6; ++k) {
        out[k] = y[k] + h * (0.16444444444444445 * ydot[k] + 0.37606837606837606 * k2[k] + 0.4594871794871795 * k3[k]);
    }
    return out;
}

}  // namespace velunor::propagation::xp
