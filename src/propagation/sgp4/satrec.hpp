// The element record of the revised SGP4 (Vallado, Crawford, Hujsak and Kelso, 2006,
// "Revisiting Spacetrack Report #3"): the mean elements of one set, every coefficient the
// initialisation derives from them, the resonance integrator and the mean elements of the last
// propagation. Field names are those of the published record, so the formulas read like the paper.
//
// The record is filled once by `sgp4_init` (sgp4_theory.hpp) and then advanced by
// `sgp4_propagate`, which writes only the time, the error code, the last mean elements and, for
// resonant deep-space orbits, the integrator state (atime, xli, xni).
#pragma once

#include <cstdint>

namespace velunor::propagation {

struct Satrec {
    // ---- settings -------------------------------------------------------------------------
    char method = 'n';          // 'n' near Earth, 'd' deep space (period of 225 minutes or more)
    char operationmode = 'a';   // always 'a': the AFSPC-compatible mode
    char init = 'y';            // 'y' while the record is built, 'n' afterwards
    std::int32_t error = 0;     // code of the last failed propagation (1, 2, 3, 4, 6), else 0
    std::int32_t isimp = 0;     // 1: simplified drag (low perigee, or every deep-space set)
    std::int32_t irez = 0;      // 0 none, 1 one-day (synchronous), 2 half-day resonance

    // ---- the element set (WGS-72, radians, minutes) --------------------------------------------
    double epoch = 0.0;       // days since 1949 December 31 0h UTC
    double bstar = 0.0;       // 1 / Earth radii
    double ndot = 0.0;        // rad/min²; kept, not used by propagation
    double nddot = 0.0;       // rad/min³; kept, not used by propagation
    double ecco = 0.0;
    double argpo = 0.0;
    double inclo = 0.0;
    double mo = 0.0;
    double no_kozai = 0.0;    // rad/min as the element set gives it
    double nodeo = 0.0;
    double no_unkozai = 0.0;  // Brouwer mean motion, rad/min
    double gsto = 0.0;        // Greenwich sidereal angle at epoch (AFSPC formula), rad

    // ---- near-Earth coefficients -----------------------------------------------------------
    double sinio = 0.0, cosio = 0.0;  // of inclo, computed once
    double ao = 0.0;                  // (xke / no_unkozai)^(2/3): the near-Earth mean axis before drag
    double aycof = 0.0, xlcof = 0.0;
    double con41 = 0.0, x1mth2 = 0.0, x7thm1 = 0.0;
    double cc1 = 0.0, cc4 = 0.0, cc5 = 0.0;
    double d2 = 0.0, d3 = 0.0, d4 = 0.0;
    double delmo = 0.0, eta = 0.0, sinmao = 0.0;
    double argpdot = 0.0, mdot = 0.0, nodedot = 0.0;
    double omgcof = 0.0, xmcof = 0.0, nodecf = 0.0;
    double t2cof = 0.0, t3cof = 0.0, t4cof = 0.0, t5cof = 0.0;

    // ---- deep-space coefficients -------------------------------------------------------------
    // lunar-solar periodics
    double e3 = 0.0, ee2 = 0.0;
    double peo = 0.0, pgho = 0.0, pho = 0.0, pinco = 0.0, plo = 0.0;
    double se2 = 0.0, se3 = 0.0;
    double sgh2 = 0.0, sgh3 = 0.0, sgh4 = 0.0;
    double sh2 = 0.0, sh3 = 0.0;
    double si2 = 0.0, si3 = 0.0;
    double sl2 = 0.0, sl3 = 0.0, sl4 = 0.0;
    double xgh2 = 0.0, xgh3 = 0.0, xgh4 = 0.0;
    double xh2 = 0.0, xh3 = 0.0;
    double xi2 = 0.0, xi3 = 0.0;
    double xl2 = 0.0, xl3 = 0.0, xl4 = 0.0;
    double zmol = 0.0, zmos = 0.0;
    // lunar-solar secular rates
    double dedt = 0.0, didt = 0.0, dmdt = 0.0, dnodt = 0.0, domdt = 0.0;
    // resonance
    double d2201 = 0.0, d2211 = 0.0, d3210 = 0.0, d3222 = 0.0, d4410 = 0.0;
    double d4422 = 0.0, d5220 = 0.0, d5232 = 0.0, d5421 = 0.0, d5433 = 0.0;
    double del1 = 0.0, del2 = 0.0, del3 = 0.0;
    double xfact = 0.0, xlamo = 0.0;

    // ---- state of the last propagation --------------------------------------------------------
    double t = 0.0;                         // minutes since epoch of the last call
    double atime = 0.0, xli = 0.0, xni = 0.0;  // resonance integrator: time, mean longitude, mean motion
    // singly averaged mean elements at t: semi-major axis (er), eccentricity, inclination, node,
    // argument of perigee, mean anomaly (rad) and mean motion (rad/min)
    double am = 0.0, em = 0.0, im = 0.0, Om = 0.0, om = 0.0, mm = 0.0, nm = 0.0;
};

}  // namespace velunor::propagation
