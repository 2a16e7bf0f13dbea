/*
 * Turns the six mean equinoctial elements into rates per minute by converting them to Keplerian
 * form, calling the force routines and summing what they return. Derivs receives the routines as a
 * table of function pointers, so a caller can substitute its own; xp_force_routines supplies the
 * standard set. State carried between calls sits in the context: the tesseral table and the first
 * mean motion, both filled on first use, so calls sharing a context depend on their order and must
 * not run concurrently.
 */
#include "propagation/xp/derivs.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/log.hpp"
#include "propagation/xp/drag.hpp"
#include "propagation/xp/forces_runtime.hpp"
#include "propagation/xp/ls_rp.hpp"
#include "propagation/xp/resonance_tables.hpp"
#include "propagation/xp/rp.hpp"
#include "propagation/xp/xp_constants.hpp"

namespace velunor::propagation::xp {

// Brings the angle into one turn: −7 becomes −0.717 by fmod and then 5.566. fmod keeps the sign of
// its argument, hence the second step; NaN also enters that step and stays NaN.
double wrap_two_pi(double angle) noexcept {
    if (std::fabs(angle) >= kTwoPi) angle = std::fmod(angle, kTwoPi);
    if (!(angle >= 0.0)) angle += kTwoPi;
    return angle;
}

// The threshold is the smallest normal double; convert treats a pair of components below it as
// having no direction.
bool is_zero_or_subnormal(double x) noexcept { return std::fabs(x) < std::numeric_limits<double>::min(); }

namespace {

// Inverts af = e·cos ϖ, ag = e·sin ϖ, chi = tan(i/2)·sin Ω and psi = tan(i/2)·cos Ω. For af = 0,
// ag = 0.1, chi = 0, psi = 1 it gives e = 0.1, i = π/2, Ω = 0, ω = π/2 and M = L − π/2.
Kep convert(double af, double ag, double chi, double psi, double L, double n, double xke) noexcept {
    Kep kep;
    const double ratio = xke / n;
    kep[0] = std::cbrt(ratio * ratio);
    kep[1] = std::sqrt(af * af + ag * ag);
    kep[2] = 2.0 * std::atan(std::sqrt(chi * chi + psi * psi));
    // Without inclination the node is undefined and is set to 0. The next line does the same for ϖ
    // in a circular orbit, where M then equals L.
    const double node = is_zero_or_subnormal(chi) && is_zero_or_subnormal(psi) ? 0.0 : std::atan2(chi, psi);
    const double varpi = is_zero_or_subnormal(ag) && is_zero_or_subnormal(af) ? 0.0 : std::atan2(ag, af);
    kep[3] = L - varpi;
    kep[4] = node;
    kep[5] = varpi - node;
    return kep;
}

}  // namespace

Kep equinoctial_to_kep(std::span<const double> v, double xke) noexcept {
    if (v.size() < 6) return Kep{};
    return convert(v[0], v[1], v[2], v[3], v[4], v[5], xke);
}

Kep state_to_kep(std::span<const double> y, double xke) noexcept {
    if (y.size() < 6) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan, nan, nan, nan};
    }
    return convert(y[3], y[4], y[1], y[2], y[5], y[0], xke);
}

// Whole days k and the day fraction have separate coefficients: the first is the second less 2π,
// so full turns are left out and precision is kept at large d. For d = 7306.5, k = 1 and the angle
// is 1.73213 + 0.01720 + 3.15019 = 4.89953 rad, before the tiny square term.
double thetag_ds50(double d) noexcept {
    const double dp = d - 7305.0;
    double k = 0.0;
    if (!std::isnan(dp)) {
        k = std::trunc(dp);
        // Days beyond the clamp stay in dp − k. A NaN date skips this block with k = 0 and still
        // yields a NaN angle.
        k = std::clamp(k, -2147483648.0, 2147483647.0);
    }
    const double theta =
        1.7321343856509375 + 0.017202791694070362 * k + 6.300388098873657 * (dp - k) + 5.075514194322695e-15 * dp * dp;
    return wrap_two_pi(theta);
}

const XpForceRoutines& xp_force_routines() noexcept {
    // The initialisers match the struct's slots by position. lsrate and lsdotz share a signature,
    // so exchanging them would compile and silently swap the two models.
    static const XpForceRoutines routines{&equinoctial_to_kep, &gdotz, &resonance_ecc_table, &tesral, &sdrag,
                                          &sun_moon_series,   &lsrate, &lsdotz,           &rpdotz};
    return routines;
}

Result<DerivsOutput, std::string> Derivs(double t_min, const XpElements& y, XpForceContext& ctx,
                                        const XpForceRoutines& routines) {
    const double n = y[0];
    const LsData ls = routines.sun_moon(ctx.epoch_ds50 + t_min / kMinutesPerDay, kEarthRadiusKm);
    // y holds n, chi, psi, af, ag, L; the conversion slot expects n last and the af, ag pair
    // first.
    const std::array<double, 6> order = {y[3], y[4], y[1], y[2], y[5], y[0]};
    Kep kep = routines.equinoctial_to_kep(order, kXke);
    kep[3] = wrap_two_pi(kep[3]);
    kep[4] = wrap_two_pi(kep[4]);
    kep[5] = wrap_two_pi(kep[5]);
    // Recorded before the checks below, so an evaluation that fails them can still set it.
    if (ctx.n_first == 0.0) ctx.n_first = n;
    const double e = kep[1];
    if (e > 1.0) {
        return Err{fmt::format("Derivs: corrected eccentricity hyperbolic (t={:.9f}, e={:.15f}, n={:.15f})", t_min,
                               e, n)};
    }
    if (n <= 0.0) {
        return Err{fmt::format("Derivs: corrected mean-motion negative (t={:.9f}, e={:.15f}, n={:.15f})", t_min, e, n)};
    }
    VELUNOR_LOG(log::Level::Trace, kDerivsTarget, "xp_derivs n={:.15f} rp_coeff={:.15f} kep=[{:.15f}]", n, ctx.rp_coeff,
                fmt::join(kep, ", "));

    const double cO = std::cos(kep[4]), sO = std::sin(kep[4]);
    const double varpi = kep[4] + kep[5];
    const double cw = std::cos(varpi), sw = std::sin(varpi);
    const double ci = std::cos(kep[2]);
    // chi and psi contain tan(i/2), whose rate is di/dt / (1 + cos i), and tan(i/2)·Ω̇ equals sin
    // i·Ω̇ / (1 + cos i), so f serves both. It grows without bound as i nears π.
    const double f = 1.0 / (1.0 + ci);

    DerivsOutput out;
    XpElements& r = out.rates;
    // Maps KepRates (ṅ, ė, di/dt, e·ϖ̇, sin i·Ω̇, L̇ beyond n) onto the element rates.
    auto add = [&](const KepRates& g) {
        // Taking e·ϖ̇ and sin i·Ω̇ as inputs avoids dividing by e or sin i, so circular and
        // equatorial orbits need no special case.
        r[0] += g[0];
        r[1] += f * (cO * g[4] + sO * g[2]);
        r[2] += f * (cO * g[2] - sO * g[4]);
        r[3] += g[1] * cw - g[3] * sw;
        r[4] += g[1] * sw + g[3] * cw;
        r[5] += g[5];
    };

    const KepRates g = routines.gdotz(kep, n);
    VELUNOR_LOG(log::Level::Trace, kDerivsTarget, "xp_derivs gdotz=[{:.15f}]", fmt::join(g, ", "));
    // The routines give L̇ only beyond n, so the unperturbed motion goes in once, here.
    r[5] = n;
    add(g);

    if (ctx.resonance_on) {
        if (ctx.tesseral_table.empty()) {
            // Built from the eccentricity and inclination of the first resonant evaluation and
            // kept while the elements go on changing. A context reused for another element set
            // needs the table cleared.
            ctx.tesseral_table = routines.resonance_ecc_table(e, ctx.resonance_type);
            resonance_inc_table(kep[2], ctx.tesseral_table);
        }
        VELUNOR_LOG(log::Level::Trace, kDerivsTarget,
                    "xp_derivs tesral_ctx resonance_type={} table_len={} theta_base={:.15f} t_minutes={:.15f}",
                    ctx.resonance_type, ctx.tesseral_table.size(), ctx.theta_base, t_min);
        const KepRates t = routines.tesral(kep, ctx.theta_base + kEarthRotation * t_min, ctx.resonance_type,
                                           ctx.tesseral_table);
        VELUNOR_LOG(log::Level::Trace, kDerivsTarget, "xp_derivs tesral=[{:.15f}]", fmt::join(t, ", "));
        add(t);
    }

    VELUNOR_LOG(log::Level::Trace, kDerivsTarget, "xp_derivs lsdata=[{:.15f}]", fmt::join(ls, ", "));
    if (ctx.drag_on) {
        const std::array<double, 3> sun{ls[5], ls[6], ls[7]};
        VELUNOR_LOG(log::Level::Trace, kDerivsTarget,
                    "xp_derivs drag_ctx drag_coeff={:.15f} epoch_ds50={:.15f} t_minutes={:.15f} sun_frame=[{:.15f}]",
                    ctx.drag_coeff, ctx.epoch_ds50, t_min, fmt::join(sun, ", "));
        const DragRates d = routines.sdrag(kep, n, ctx.drag_coeff, ctx.epoch_ds50, t_min, sun);
        if (d.code != 0) return Err{fmt::format("sdrag failed with code {}", d.code)};
        const auto& D = d.rates;
        const double s = std::sin(kep[2]);
        // sdrag returns e·ω̇ in D[3], the bare node rate in D[4] and Ṁ + ω̇ in D[5], unlike the
        // KepRates form. So e and sin i are applied here, q becomes e·ϖ̇, and D[4] + D[5] is L̇.
        const double q = D[3] + e * D[4];
        out.drag = {D[4] + D[5],
                    D[0],
                    f * (sO * D[2] + cO * s * D[4]),
                    f * (cO * D[2] - sO * s * D[4]),
                    D[1] * cw - sw * q,
                    D[1] * sw + cw * q,
                    D[1]};
        // out.drag puts L̇ first while the element rates put it last, so the indices shift by one.
        // Its seventh value, ė, is not added, being already contained in ȧf and ȧg.
        r[0] += out.drag[1];
        r[1] += out.drag[2];
        r[2] += out.drag[3];
        r[3] += out.drag[4];
        r[4] += out.drag[5];
        r[5] += out.drag[0];
    }

    const KepRates lsr = ctx.ls_mode == 3 ? routines.lsrate(kep, n, ls) : routines.lsdotz(kep, n, ls);
    VELUNOR_LOG(log::Level::Trace, kDerivsTarget, "xp_derivs {}=[{:.15f}]", ctx.ls_mode == 3 ? "lsrate" : "lsdotz",
                fmt::join(lsr, ", "));
    add(lsr);

    if (ctx.rp_on) {
        out.rp = routines.rpdotz(kep, ctx.rp_coeff, ls);
        VELUNOR_LOG(log::Level::Trace, kDerivsTarget, "xp_derivs rpdotz=[{:.15f}]", fmt::join(out.rp, ", "));
        // rpdotz already returns equinoctial rates with L̇ first, so they bypass add.
        r[0] += out.rp[1];
        r[1] += out.rp[2];
        r[2] += out.rp[3];
        r[3] += out.rp[4];
        r[4] += out.rp[5];
        r[5] += out.rp[0];
    }
    VELUNOR_LOG(log::Level::Trace, kDerivsTarget, "xp_derivs out=[{:.15f}]", fmt::join(r, ", "));
    return out;
}

}  // namespace velunor::propagation::xp
