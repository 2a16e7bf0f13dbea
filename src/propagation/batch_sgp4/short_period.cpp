// The last stage of every batch SGP4 epoch: the published sgp4 routine from the long-period
// periodics to the TEME state, member by member over a column set. The arithmetic is that of the
// single-set propagator (sgp4_propagate.cpp) operation for operation, so that both give the same
// bits: Kepler's equation by the shared solver, the argument of latitude and the inclination
// turned from known sine-cosine pairs by the shared angle helpers.
#include <cmath>
#include <limits>

#include "propagation/batch_sgp4/cpu_job.hpp"
#include "propagation/sgp4/angles.hpp"
#include "propagation/sgp4/sgp4_theory.hpp"

namespace velunor::propagation {

namespace {

using sgp4_angles::reduce_angle;
using sgp4_angles::SinCos;
using sgp4_angles::sincos;
using sgp4_angles::turn;
using sgp4_angles::turned;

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

void short_period_step(SGP4ColumnSet& c, const MeanElementArrays& m) {
    const std::size_t n = c.count;
    for (std::size_t i = 0; i < n; ++i) {
        if (c.error[i] != 0) {
            c.rx[i] = c.ry[i] = c.rz[i] = c.vx[i] = c.vy[i] = c.vz[i] = kNaN;
            continue;
        }
        const double radius = c.radiusearthkm[i];
        const double xke = c.xke[i];
        const double vkmpersec = radius * xke / 60.0;
        const double ep = m.ep[i];
        const double argpp = m.argpp[i];
        const double nodep = m.nodep[i];
        const double am = m.am[i];
        const double nm = m.nm[i];
        const double sinip = m.sinip[i];
        const double cosip = m.cosip[i];
        const double xincp = m.xincp[i];

        // ---- long-period periodics ----
        const double axnl = ep * std::cos(argpp);
        double temp = 1.0 / (am * (1.0 - ep * ep));
        const double aynl = ep * std::sin(argpp) + temp * c.aycof[i];
        const double xl = m.mp[i] + argpp + nodep + temp * c.xlcof[i] * axnl;

        const double u = reduce_angle(xl - nodep);
        const KeplerSolution kepler = sgp4_solve_kepler(u, axnl, aynl);
        const double sineo1 = kepler.sin_e;
        const double coseo1 = kepler.cos_e;

        // ---- short-period preliminary quantities ----
        const double ecose = axnl * coseo1 + aynl * sineo1;
        const double esine = axnl * sineo1 - aynl * coseo1;
        const double el2 = axnl * axnl + aynl * aynl;
        const double pl = am * (1.0 - el2);
        if (pl < 0.0) {
            c.error[i] = 4;
            c.rx[i] = kNaN;
            continue;
        }
        const double rl = am * (1.0 - ecose);
        const double rdotl = m.sqrt_am[i] * esine / rl;
        const double rvdotl = std::sqrt(pl) / rl;
        const double betal = std::sqrt(1.0 - el2);
        temp = esine / (1.0 + betal);
        const double sinu = am / rl * (sineo1 - aynl - axnl * temp);
        const double cosu = am / rl * (coseo1 - axnl + aynl * temp);
        const double sin2u = (cosu + cosu) * sinu;
        const double cos2u = 1.0 - 2.0 * sinu * sinu;
        temp = 1.0 / pl;
        const double temp1 = 0.5 * c.j2[i] * temp;
        const double temp2 = temp1 * temp;

        // ---- short-period periodics ----
        const double con41 = c.con41[i];
        const double x1mth2 = c.x1mth2[i];
        const double mrt = rl * (1.0 - 1.5 * temp2 * betal * con41) + 0.5 * temp1 * x1mth2 * cos2u;
        const double dsu = -0.25 * temp2 * c.x7thm1[i] * sin2u;
        const double xnode = nodep + 1.5 * temp2 * cosip * sin2u;
        const double xinc = xincp + 1.5 * temp2 * cosip * sinip * cos2u;
        const double mvt = rdotl - nm * temp1 * x1mth2 * sin2u / xke;
        const double rvdot = rvdotl + nm * temp1 * (x1mth2 * cos2u + 1.5 * con41) / xke;

        // ---- orientation vectors ----
        // The argument of latitude before its short-period term is the direction (cosu, sinu):
        // its pair is that direction normalised, turned by the term; the inclination's pair is
        // turned from that of the long-period inclination.
        SinCos su_sc;
        const double su_norm = std::sqrt(sinu * sinu + cosu * cosu);
        if (su_norm > 0.0 && std::fabs(dsu) <= sgp4_angles::kSmallAngle) {
            const double inv = 1.0 / su_norm;
            su_sc = turn({sinu * inv, cosu * inv}, dsu);
        } else {
            su_sc = sincos(std::atan2(sinu, cosu) + dsu);
        }
        const SinCos node_sc = sincos(xnode);
        const SinCos inc_sc = turned({sinip, cosip}, xinc - xincp, xinc);
        const double xmx = -node_sc.sin * inc_sc.cos;
        const double xmy = node_sc.cos * inc_sc.cos;
        const double ux = xmx * su_sc.sin + node_sc.cos * su_sc.cos;
        const double uy = xmy * su_sc.sin + node_sc.sin * su_sc.cos;
        const double uz = inc_sc.sin * su_sc.sin;
        const double vx = xmx * su_sc.cos - node_sc.cos * su_sc.sin;
        const double vy = xmy * su_sc.cos - node_sc.sin * su_sc.sin;
        const double vz = inc_sc.sin * su_sc.cos;

        c.rx[i] = (mrt * ux) * radius;
        c.ry[i] = (mrt * uy) * radius;
        c.rz[i] = (mrt * uz) * radius;
        c.vx[i] = (mvt * ux + rvdot * vx) * vkmpersec;
        c.vy[i] = (mvt * uy + rvdot * vy) * vkmpersec;
        c.vz[i] = (mvt * uz + rvdot * vz) * vkmpersec;

        // Below one Earth radius the state lies under the surface: the epoch fails, as the
        // single-set propagator refuses it (a NaN radius fails here too).
        if (!(mrt >= 1.0)) c.error[i] = 6;
        // Any non-finite component, not only x, fails the epoch.
        if (!std::isfinite(c.rx[i]) || !std::isfinite(c.ry[i]) || !std::isfinite(c.rz[i]) ||
            !std::isfinite(c.vx[i]) || !std::isfinite(c.vy[i]) || !std::isfinite(c.vz[i])) {
            c.error[i] = 7;
            c.rx[i] = kNaN;
        }
    }
}

}  // namespace velunor::propagation
