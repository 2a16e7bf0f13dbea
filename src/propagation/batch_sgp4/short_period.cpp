// The last stage of every batch SGP4 epoch: the published sgp4 routine from the long-period
// periodics to the TEME state, over all members of a column set at once. Three passes, each a loop
// the compiler turns into vector code (batch_math gives them branch-free sine-cosine pairs and
// reductions): the long-period periodics and the Kepler argument; Kepler's equation, Newton steps
// over all members until each has converged (at most ten, each step clamped to ±0.95 rad, a
// member stopping once its correction is below 1e-12); the short-period periodics and outputs.
#include <cmath>
#include <limits>

#include "propagation/batch_sgp4/cpu_job.hpp"
#include "propagation/batch_sgp4/vector_math.hpp"

namespace velunor::propagation {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

MeanElementArrays near_earth_hand_over(const SGP4ColumnSet& c, const SGP4Scratch& s) {
    return {s.em.data(),    c.inclo.data(), c.sinio.data(), c.cosio.data(), s.argpm.data(),
            s.nodem.data(), s.mm.data(),    s.nm.data(),    s.am.data(),    s.sqrt_am.data()};
}

MeanElementArrays deep_space_hand_over(const SGP4Scratch& s) {
    return {s.em.data(),    s.inclm.data(), s.sinip.data(), s.cosip.data(), s.argpm.data(),
            s.nodem.data(), s.mm.data(),    s.nm.data(),    s.am.data(),    s.sqrt_am.data()};
}

VELUNOR_BATCH_SGP4_CLONES void short_period_step(SGP4ColumnSet& c, const MeanElementArrays& m, SGP4Scratch& s) {
    const double* __restrict c_aycof = c.aycof.data();
    const double* __restrict c_con41 = c.con41.data();
    const double* __restrict c_j2 = c.j2.data();
    const double* __restrict c_radiusearthkm = c.radiusearthkm.data();
    double* __restrict c_rx = c.rx.data();
    double* __restrict c_ry = c.ry.data();
    double* __restrict c_rz = c.rz.data();
    double* __restrict c_vx = c.vx.data();
    double* __restrict c_vy = c.vy.data();
    double* __restrict c_vz = c.vz.data();
    const double* __restrict c_x1mth2 = c.x1mth2.data();
    const double* __restrict c_x7thm1 = c.x7thm1.data();
    const double* __restrict c_xke = c.xke.data();
    const double* __restrict c_xlcof = c.xlcof.data();
    const double* __restrict m_am = m.am;
    const double* __restrict m_argpp = m.argpp;
    const double* __restrict m_cosip = m.cosip;
    const double* __restrict m_ep = m.ep;
    const double* __restrict m_mp = m.mp;
    const double* __restrict m_nm = m.nm;
    const double* __restrict m_nodep = m.nodep;
    const double* __restrict m_sinip = m.sinip;
    const double* __restrict m_sqrt_am = m.sqrt_am;
    const double* __restrict m_xincp = m.xincp;
    const std::size_t n = c.count;
    double* __restrict axnl = s.axnl.data();
    double* __restrict aynl = s.aynl.data();
    double* __restrict u = s.u.data();
    double* __restrict eo1 = s.eo1.data();
    double* __restrict sin_e = s.sin_e.data();
    double* __restrict cos_e = s.cos_e.data();
    double* __restrict entered = s.entered.data();
    double* __restrict done = s.done.data();
    double* __restrict fresh = s.fresh.data();
    std::int32_t* __restrict error = c.error.data();

    // ---- long-period periodics and the Kepler argument u in [0, 2π) ----
    #pragma GCC ivdep
    for (std::size_t i = 0; i < n; ++i) {
        const double ep = m_ep[i];
        const double argpp = m_argpp[i];
        const batch_math::SinCos argp = batch_math::sincos(argpp);
        axnl[i] = ep * argp.cos;
        const double temp = 1.0 / (m_am[i] * (1.0 - ep * ep));
        aynl[i] = ep * argp.sin + temp * c_aycof[i];
        const double xl = m_mp[i] + argpp + m_nodep[i] + temp * c_xlcof[i] * axnl[i];
        u[i] = batch_math::reduce_angle(xl - m_nodep[i]);
        eo1[i] = u[i];
        // A member that enters with a code takes no part in the convergence test.
        entered[i] = error[i] != 0 ? 1.0 : 0.0;
        done[i] = entered[i];
    }

    // ---- Kepler's equation: E − axnl·sin E + aynl·cos E = u ----
    for (int k = 0; k < 10; ++k) {
#pragma GCC ivdep
        for (std::size_t i = 0; i < n; ++i) {
            const batch_math::SinCos sc = batch_math::sincos(eo1[i]);
            const double slope = 1.0 - axnl[i] * sc.cos - aynl[i] * sc.sin;
            const double delta = (u[i] - aynl[i] * sc.cos + axnl[i] * sc.sin - eo1[i]) / slope;
            const double size = std::fabs(delta);
            const double clamped = delta > 0.95 ? 0.95 : (delta < -0.95 ? -0.95 : delta);
            const double step = size < 1.0e-12 ? delta : clamped;
            // Weights of 1 and 0 rather than selects, so that each store is unconditional.
            const double open = 1.0 - done[i];
            eo1[i] = eo1[i] + step * open;
            done[i] = 1.0 - open * (size < 1.0e-12 ? 0.0 : 1.0);
        }
        bool open = false;
        for (std::size_t i = 0; i < n && !open; ++i) open = done[i] == 0.0;
        if (!open) break;
    }
    #pragma GCC ivdep
    for (std::size_t i = 0; i < n; ++i) {
        const batch_math::SinCos sc = batch_math::sincos(eo1[i]);
        sin_e[i] = sc.sin;
        cos_e[i] = sc.cos;
    }

    // ---- short-period periodics, orientation and the TEME state ----
    #pragma GCC ivdep
    for (std::size_t i = 0; i < n; ++i) {
        const bool blank = entered[i] != 0.0;
        const double radius = c_radiusearthkm[i];
        const double xke = c_xke[i];
        const double vkmpersec = radius * xke / 60.0;
        const double am = m_am[i];
        const double nm = m_nm[i];
        const double sinip = m_sinip[i];
        const double cosip = m_cosip[i];
        const double ax = axnl[i];
        const double ay = aynl[i];
        const double sineo1 = sin_e[i];
        const double coseo1 = cos_e[i];

        const double ecose = ax * coseo1 + ay * sineo1;
        const double esine = ax * sineo1 - ay * coseo1;
        const double el2 = ax * ax + ay * ay;
        const double pl = am * (1.0 - el2);
        const double rl = am * (1.0 - ecose);
        const double rdotl = m_sqrt_am[i] * esine / rl;
        const double rvdotl = std::sqrt(pl) / rl;
        const double betal = std::sqrt(1.0 - el2);
        double temp = esine / (1.0 + betal);
        const double sinu = am / rl * (sineo1 - ay - ax * temp);
        const double cosu = am / rl * (coseo1 - ax + ay * temp);
        const double sin2u = (cosu + cosu) * sinu;
        const double cos2u = 1.0 - 2.0 * sinu * sinu;
        temp = 1.0 / pl;
        const double temp1 = 0.5 * c_j2[i] * temp;
        const double temp2 = temp1 * temp;

        const double con41 = c_con41[i];
        const double x1mth2 = c_x1mth2[i];
        const double mrt = rl * (1.0 - 1.5 * temp2 * betal * con41) + 0.5 * temp1 * x1mth2 * cos2u;
        const double dsu = -0.25 * temp2 * c_x7thm1[i] * sin2u;
        const double xnode = m_nodep[i] + 1.5 * temp2 * cosip * sin2u;
        const double xinc = m_xincp[i] + 1.5 * temp2 * cosip * sinip * cos2u;
        const double mvt = rdotl - nm * temp1 * x1mth2 * sin2u / xke;
        const double rvdot = rvdotl + nm * temp1 * (x1mth2 * cos2u + 1.5 * con41) / xke;

        // The argument of latitude before its short-period term is the direction (cosu, sinu):
        // normalised and turned by that term.
        const double inv = 1.0 / std::sqrt(sinu * sinu + cosu * cosu);
        const double su0_sin = sinu * inv;
        const double su0_cos = cosu * inv;
        const batch_math::SinCos dsu_sc = batch_math::sincos(dsu);
        const double sinsu = su0_sin * dsu_sc.cos + su0_cos * dsu_sc.sin;
        const double cossu = su0_cos * dsu_sc.cos - su0_sin * dsu_sc.sin;
        const batch_math::SinCos node_sc = batch_math::sincos(xnode);
        const batch_math::SinCos inc_sc = batch_math::sincos(xinc);
        const double xmx = -node_sc.sin * inc_sc.cos;
        const double xmy = node_sc.cos * inc_sc.cos;
        const double ux = xmx * sinsu + node_sc.cos * cossu;
        const double uy = xmy * sinsu + node_sc.sin * cossu;
        const double uz = inc_sc.sin * sinsu;
        const double vx = xmx * cossu - node_sc.cos * sinsu;
        const double vy = xmy * cossu - node_sc.sin * sinsu;
        const double vz = inc_sc.sin * cossu;

        const double rx = (mrt * ux) * radius;
        const double ry = (mrt * uy) * radius;
        const double rz = (mrt * uz) * radius;
        const double ox = (mvt * ux + rvdot * vx) * vkmpersec;
        const double oy = (mvt * uy + rvdot * vy) * vkmpersec;
        const double oz = (mvt * uz + rvdot * vz) * vkmpersec;

        // Codes: one set before keeps its NaN outputs; a negative semi-latus rectum is 4; below
        // one Earth radius the state lies under the surface and the epoch fails (6, as the
        // single-set propagator refuses it); any non-finite component, not only x, is 7.
        // 0 when all six are finite, NaN otherwise (an infinity times 0, or NaN, is NaN).
        const double probe = (rx + ry + rz + ox + oy + oz) * 0.0;
        const double is4 = pl < 0.0 ? 1.0 : 0.0;
        const double is7 = probe == 0.0 ? 0.0 : 1.0;
        const double is6 = mrt >= 1.0 ? 0.0 : 1.0;
        const double code = 4.0 * is4 + (1.0 - is4) * (7.0 * is7 + (1.0 - is7) * 6.0 * is6);
        // NaN added to the outputs that must be blank, 0 to the others, so that every store is
        // unconditional.
        fresh[i] = code * (1.0 - entered[i]);
        const double blank_all = blank ? kNaN : 0.0;
        const double blank_x = is4 + is7 != 0.0 ? kNaN : blank_all;
        c_rx[i] = rx + blank_x;
        c_ry[i] = ry + blank_all;
        c_rz[i] = rz + blank_all;
        c_vx[i] = ox + blank_all;
        c_vy[i] = oy + blank_all;
        c_vz[i] = oz + blank_all;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (fresh[i] != 0.0) error[i] = static_cast<std::int32_t>(fresh[i]);
    }
}

}  // namespace velunor::propagation
