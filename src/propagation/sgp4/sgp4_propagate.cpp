// SGP4 propagation after Vallado, Crawford, Hujsak and Kelso (2006), routine sgp4, WGS-72,
// operation mode 'a'. Angles are reduced with the floor form throughout, so every reduced angle
// lies in [0, 2π) whatever its sign before.
#include <cmath>

#include "propagation/sgp4/angles.hpp"
#include "propagation/sgp4/deep_space.hpp"
#include "propagation/sgp4/sgp4_constants.hpp"
#include "propagation/sgp4/sgp4_theory.hpp"

namespace velunor::propagation {

namespace {

using namespace sgp4_constants;
using sgp4_angles::reduce_angle;
using sgp4_angles::SinCos;
using sgp4_angles::sincos;
using sgp4_angles::turn;
using sgp4_angles::turned;

inline Sgp4Outcome fail(Satrec& satrec, Sgp4Status status) noexcept {
    satrec.error = status == Sgp4Status::NonFiniteState ? 0 : static_cast<std::int32_t>(status);
    return {{}, status};
}

}  // namespace

std::string_view sgp4_status_message(Sgp4Status status) noexcept {
    switch (status) {
        case Sgp4Status::Ok: return {};
        case Sgp4Status::InvalidEccentricity: return "produced an invalid eccentricity";
        case Sgp4Status::InvalidMeanMotion: return "encountered an invalid mean motion that is less than or equal to zero";
        case Sgp4Status::PerturbedEccentricity: return "produced a perturbed eccentricity outside the valid range";
        case Sgp4Status::NegativeSemilatusRectum: return "produced a negative semilatus rectum";
        case Sgp4Status::Decayed: return "produced a decayed state with radius below one Earth radius";
        case Sgp4Status::NonFiniteState: return "produced a non-finite state";
    }
    return {};
}

std::string sgp4_code_message(std::int32_t code) {
    const bool known = code >= 0 && code <= static_cast<std::int32_t>(Sgp4Status::NonFiniteState);
    const std::string_view text = known ? sgp4_status_message(static_cast<Sgp4Status>(code)) : std::string_view{};
    if (text.empty()) return "failed with SGP4 error code " + std::to_string(code);
    return std::string(text);
}

CoreError sgp4_error(Sgp4Status status) {
    std::string message(sgp4_status_message(status));
    if (status == Sgp4Status::Decayed) return CoreError::satellite_decayed(std::move(message));
    return CoreError::invalid_sgp4_state(std::move(message));
}

KeplerSolution sgp4_solve_kepler(double u, double axnl, double aynl) noexcept {
    double e = u;
    SinCos sc = sincos(e);
    for (int k = 0; k < 10; ++k) {
        const double slope = 1.0 - axnl * sc.cos - aynl * sc.sin;
        const double delta = (u - aynl * sc.cos + axnl * sc.sin - e) / slope;
        if (std::fabs(delta) < 1.0e-12) {
            // Converged: carry sine and cosine to the corrected E to first order instead of
            // evaluating them again.
            return {e + delta, sc.sin + sc.cos * delta, sc.cos - sc.sin * delta};
        }
        const double next = e + (delta > 0.95 ? 0.95 : (delta < -0.95 ? -0.95 : delta));
        // The corrections shrink fast (by about the eccentricity each time): turn the pair by the
        // step actually taken (next − e) rather than evaluate it again. A turned pair
        // carries an ulp of rounding, which the solution passes on amplified by about
        // e / (1 − e cos E): near the perigee of a highly eccentric orbit, where that slope is
        // small, the pair is evaluated afresh.
        if (k < 9) sc = slope > 0.5 ? turned(sc, next - e, next) : sincos(next);
        e = next;
    }
    // Not converged: the tenth iterate with its own sine and cosine.
    return {e, std::sin(e), std::cos(e)};
}

Sgp4Outcome sgp4_propagate(Satrec& s, double tsince) noexcept {
    s.t = tsince;
    s.error = 0;
    const double t = tsince;

    // ---- secular gravity and atmospheric drag ----------------------------------------------
    const double xmdf = s.mo + s.mdot * t;
    const double argpdf = s.argpo + s.argpdot * t;
    const double nodedf = s.nodeo + s.nodedot * t;
    double argpm = argpdf;
    double mm = xmdf;
    const double t2 = t * t;
    double nodem = nodedf + s.nodecf * t2;
    double tempa = 1.0 - s.cc1 * t;
    double tempe = s.bstar * s.cc4 * t;
    double templ = s.t2cof * t2;

    if (s.isimp != 1) {
        const double delomg = s.omgcof * t;
        const SinCos xmdf_sc = sincos(xmdf);
        const double delmtemp = 1.0 + s.eta * xmdf_sc.cos;
        const double delm = s.xmcof * (delmtemp * delmtemp * delmtemp - s.delmo);
        const double temp = delomg + delm;
        mm = xmdf + temp;
        // The drag terms move the mean anomaly only slightly away from xmdf.
        const double sin_mm = turned(xmdf_sc, temp, mm).sin;
        argpm = argpdf - temp;
        const double t3 = t2 * t;
        const double t4 = t3 * t;
        tempa = tempa - s.d2 * t2 - s.d3 * t3 - s.d4 * t4;
        tempe = tempe + s.bstar * s.cc5 * (sin_mm - s.sinmao);
        templ = templ + s.t3cof * t3 + t4 * (s.t4cof + t * s.t5cof);
    }

    double nm = s.no_unkozai;
    double em = s.ecco;
    double inclm = s.inclo;
    const bool deep = s.method == 'd';
    if (deep) {
        const deep_space::SecularState secular = deep_space::dspace(s, t, {em, inclm, nodem, argpm, mm});
        em = secular.elements.em;
        inclm = secular.elements.inclm;
        nodem = secular.elements.nodem;
        argpm = secular.elements.argpm;
        mm = secular.elements.mm;
        nm = secular.nm;
        if (nm <= 0.0) return fail(s, Sgp4Status::InvalidMeanMotion);
    } else if (!(nm > 0.0)) {
        return fail(s, Sgp4Status::InvalidMeanMotion);
    }

    // Near Earth the mean motion is the epoch's, and so is (xke / n)^(2/3).
    const double am = (deep ? std::pow(kXke / nm, kTwoThirds) : s.ao) * tempa * tempa;
    const double sqrt_am = std::sqrt(am);  // once: the errno path keeps the compiler from sharing it
    nm = kXke / (am * sqrt_am);            // am^1.5, a square root cheaper than pow
    em = em - tempe;
    if (em >= 1.0 || em < -0.001) return fail(s, Sgp4Status::InvalidEccentricity);
    if (em < 1.0e-6) em = 1.0e-6;
    mm = mm + s.no_unkozai * templ;
    double xlm = mm + argpm + nodem;

    nodem = reduce_angle(nodem);
    argpm = reduce_angle(argpm);
    xlm = reduce_angle(xlm);
    mm = reduce_angle(xlm - argpm - nodem);

    s.am = am;
    s.em = em;
    s.im = inclm;
    s.Om = nodem;
    s.om = argpm;
    s.mm = mm;
    s.nm = nm;

    // ---- lunar-solar periodics ----------------------------------------------------------------
    double ep = em;
    double xincp = inclm;
    double argpp = argpm;
    double nodep = nodem;
    double mp = mm;
    double sinip = s.sinio;  // near Earth the inclination stays at its epoch value
    double cosip = s.cosio;
    double aycof = s.aycof;
    double xlcof = s.xlcof;
    if (deep) {
        const deep_space::PerturbedElements p = deep_space::dpper(s, 'n', {ep, xincp, nodep, argpp, mp});
        ep = p.elements.em;
        xincp = p.elements.inclm;
        nodep = p.elements.nodem;
        argpp = p.elements.argpm;
        mp = p.elements.mm;
        if (!(ep >= 0.0 && ep <= 1.0)) return fail(s, Sgp4Status::PerturbedEccentricity);
        sinip = p.sinip;
        cosip = p.cosip;
        if (xincp < 0.0) {
            xincp = -xincp;
            nodep = nodep + kPi;
            argpp = argpp - kPi;
            sinip = std::sin(xincp);
            cosip = std::cos(xincp);
        }
        // Long-period coefficients of the perturbed inclination.
        aycof = -0.5 * kJ3OverJ2 * sinip;
        const double onepcos = std::fabs(cosip + 1.0) > kSmallDivisor ? 1.0 + cosip : kSmallDivisor;
        xlcof = -0.25 * kJ3OverJ2 * sinip * (3.0 + 5.0 * cosip) / onepcos;
    }

    // ---- long-period periodics ----------------------------------------------------------------
    const double axnl = ep * std::cos(argpp);
    double temp = 1.0 / (am * (1.0 - ep * ep));
    const double aynl = ep * std::sin(argpp) + temp * aycof;
    const double xl = mp + argpp + nodep + temp * xlcof * axnl;

    const double u = reduce_angle(xl - nodep);
    const KeplerSolution kepler = sgp4_solve_kepler(u, axnl, aynl);
    const double sineo1 = kepler.sin_e;
    const double coseo1 = kepler.cos_e;

    // ---- short-period preliminary quantities --------------------------------------------------
    const double ecose = axnl * coseo1 + aynl * sineo1;
    const double esine = axnl * sineo1 - aynl * coseo1;
    const double el2 = axnl * axnl + aynl * aynl;
    const double pl = am * (1.0 - el2);
    if (pl < 0.0) return fail(s, Sgp4Status::NegativeSemilatusRectum);

    const double rl = am * (1.0 - ecose);
    const double rdotl = sqrt_am * esine / rl;
    const double rvdotl = std::sqrt(pl) / rl;
    const double betal = std::sqrt(1.0 - el2);
    temp = esine / (1.0 + betal);
    const double sinu = am / rl * (sineo1 - aynl - axnl * temp);
    const double cosu = am / rl * (coseo1 - axnl + aynl * temp);
    const double sin2u = (cosu + cosu) * sinu;
    const double cos2u = 1.0 - 2.0 * sinu * sinu;
    temp = 1.0 / pl;
    const double temp1 = 0.5 * kJ2 * temp;
    const double temp2 = temp1 * temp;

    // ---- short-period periodics ---------------------------------------------------------------
    double con41 = s.con41;
    double x1mth2 = s.x1mth2;
    double x7thm1 = s.x7thm1;
    if (deep) {
        const double cosisq = cosip * cosip;
        con41 = 3.0 * cosisq - 1.0;
        x1mth2 = 1.0 - cosisq;
        x7thm1 = 7.0 * cosisq - 1.0;
    }
    const double mrt = rl * (1.0 - 1.5 * temp2 * betal * con41) + 0.5 * temp1 * x1mth2 * cos2u;
    if (!(mrt >= 1.0)) return fail(s, Sgp4Status::Decayed);
    const double dsu = -0.25 * temp2 * x7thm1 * sin2u;
    const double xnode = nodep + 1.5 * temp2 * cosip * sin2u;
    const double xinc = xincp + 1.5 * temp2 * cosip * sinip * cos2u;
    const double mvt = rdotl - nm * temp1 * x1mth2 * sin2u / kXke;
    const double rvdot = rvdotl + nm * temp1 * (x1mth2 * cos2u + 1.5 * con41) / kXke;

    // ---- orientation vectors ------------------------------------------------------------------
    // The argument of latitude before its short-period term is the direction (cosu, sinu), of
    // length 1 up to rounding: its pair is that direction normalised, then turned by the term,
    // with no atan2 and no evaluation. The inclination's pair is turned likewise from that of
    // the long-period inclination.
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
    const double sinsu = su_sc.sin;
    const double cossu = su_sc.cos;
    const double snod = node_sc.sin;
    const double cnod = node_sc.cos;
    const double sini = inc_sc.sin;
    const double cosi = inc_sc.cos;
    const double xmx = -snod * cosi;
    const double xmy = cnod * cosi;
    const double ux = xmx * sinsu + cnod * cossu;
    const double uy = xmy * sinsu + snod * cossu;
    const double uz = sini * sinsu;
    const double vx = xmx * cossu - cnod * sinsu;
    const double vy = xmy * cossu - snod * sinsu;
    const double vz = sini * cossu;

    Sgp4Outcome out;
    out.state.position = {(mrt * ux) * sgp4_constants::kEarthRadius, (mrt * uy) * sgp4_constants::kEarthRadius, (mrt * uz) * sgp4_constants::kEarthRadius};
    out.state.velocity = {(mvt * ux + rvdot * vx) * kVelocityKmPerSec, (mvt * uy + rvdot * vy) * kVelocityKmPerSec,
                          (mvt * uz + rvdot * vz) * kVelocityKmPerSec};
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(out.state.position[i]) || !std::isfinite(out.state.velocity[i])) {
            return fail(s, Sgp4Status::NonFiniteState);
        }
    }
    return out;
}

Result<TemeState, CoreError> propagate_minutes(Satrec& satrec, double minutes) {
    const Sgp4Outcome outcome = sgp4_propagate(satrec, minutes);
    if (outcome.status != Sgp4Status::Ok) return Err{sgp4_error(outcome.status)};
    return outcome.state;
}

}  // namespace velunor::propagation
