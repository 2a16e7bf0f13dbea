// Deep-space SGP4: lunar-solar and resonance terms after Vallado, Crawford, Hujsak and Kelso
// (2006), "Revisiting Spacetrack Report #3", routines dscom, dsinit, dspace and dpper. The
// published constants are kept digit for digit; the variable names follow the paper.
#include "propagation/sgp4/deep_space.hpp"

#include <cmath>

#include "propagation/sgp4/angles.hpp"
#include "propagation/sgp4/sgp4_constants.hpp"

namespace velunor::propagation::deep_space {

namespace {

using namespace sgp4_constants;
using sgp4_angles::reduce_angle;

// Solar and lunar mean-anomaly rates (rad/min) and orbit eccentricities.
constexpr double kZns = 1.19459e-5;
constexpr double kZes = 0.01675;
constexpr double kZnl = 1.5835218e-4;
constexpr double kZel = 0.05490;

// Below this inclination (and above π minus it) the lunar-solar node rates are dropped.
constexpr double kNodeRateInclination = 5.2359877e-2;

// What dscom hands on to dsinit beyond the coefficients it stores in the record.
struct LunarSolarGeometry {
    // The ss and sz fields hold the Sun's pass of the dscom loop, the s and z fields the Moon's.
    // Factors that only the periodic coefficients need (s6, s7, z2, z12, z22, z32 and their solar
    // twins) stay local to dscom.
    double sinim = 0.0, cosim = 0.0, emsq = 0.0;
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0, s5 = 0.0;
    double ss1 = 0.0, ss2 = 0.0, ss3 = 0.0, ss4 = 0.0, ss5 = 0.0;
    double sz1 = 0.0, sz3 = 0.0, sz11 = 0.0, sz13 = 0.0, sz21 = 0.0, sz23 = 0.0, sz31 = 0.0, sz33 = 0.0;
    double z1 = 0.0, z3 = 0.0, z11 = 0.0, z13 = 0.0, z21 = 0.0, z23 = 0.0, z31 = 0.0, z33 = 0.0;
};

// dscom at tc = 0: the geometry of the Sun and the Moon relative to the orbit at epoch and the
// coefficients of the lunar-solar periodics.
LunarSolarGeometry dscom(Satrec& s) noexcept {
    constexpr double c1ss = 2.9864797e-6;
    constexpr double c1l = 4.7968065e-7;
    constexpr double zsinis = 0.39785416;
    constexpr double zcosis = 0.91744867;
    constexpr double zcosgs = 0.1945905;
    constexpr double zsings = -0.98088458;
    constexpr double tc = 0.0;

    LunarSolarGeometry g;
    const double nm = s.no_unkozai;
    const double em = s.ecco;
    const double snodm = std::sin(s.nodeo);
    const double cnodm = std::cos(s.nodeo);
    const double sinomm = std::sin(s.argpo);
    const double cosomm = std::cos(s.argpo);
    g.sinim = std::sin(s.inclo);
    g.cosim = std::cos(s.inclo);
    g.emsq = em * em;
    const double betasq = 1.0 - g.emsq;
    const double rtemsq = std::sqrt(betasq);

    // dpper subtracts these five offsets from its sums. Left at zero, they make it apply the
    // periodics whole.
    s.peo = 0.0;
    s.pinco = 0.0;
    s.plo = 0.0;
    s.pgho = 0.0;
    s.pho = 0.0;
    // The series below count days from an origin 18261.5 days before that of s.epoch; 1440 turns
    // the minutes of tc into days.
    const double day = s.epoch + 18261.5 + tc / 1440.0;
    // fmod keeps the sign of its first argument, so this angle is negative for later days: day =
    // 36525 gives about -4.10. That does no harm, because it reaches the results only through
    // sines and cosines.
    const double xnodce = std::fmod(4.5236020 - 9.2422029e-4 * day, kTwoPi);
    const double stem = std::sin(xnodce);
    const double ctem = std::cos(xnodce);
    const double zcosil = 0.91375164 - 0.03568096 * ctem;
    // zcosil stays between about 0.878 and 0.949, so this root is at least 0.31 and the divisions
    // by it never meet zero. It also bounds zsinhl to about 0.29 in size, which keeps the next
    // root real.
    const double zsinil = std::sqrt(1.0 - zcosil * zcosil);
    const double zsinhl = 0.089683511 * stem / zsinil;
    const double zcoshl = std::sqrt(1.0 - zsinhl * zsinhl);
    const double gam = 5.8351514 + 0.0019443680 * day;
    double zx = 0.39785416 * stem / zsinil;
    const double zy = zcoshl * ctem + 0.91744867 * zsinhl * stem;
    zx = std::atan2(zx, zy);
    zx = gam + zx - xnodce;
    const double zcosgl = std::cos(zx);
    const double zsingl = std::sin(zx);

    // First pass the Sun, second pass the Moon.
    double zcosg = zcosgs, zsing = zsings, zcosi = zcosis, zsini = zsinis;
    // Cosine and sine of a node angle, not hyperbolic functions. The Sun's pass takes the
    // satellite's node as it is; the Moon's pass takes the node minus the angle whose sine is
    // zsinhl.
    double zcosh = cnodm, zsinh = snodm;
    double cc = c1ss;
    const double xnoi = 1.0 / nm;
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
    double z1 = 0, z2 = 0, z3 = 0, z11 = 0, z12 = 0, z13 = 0, z21 = 0, z22 = 0, z23 = 0, z31 = 0, z32 = 0, z33 = 0;
    double ss1 = 0, ss2 = 0, ss3 = 0, ss4 = 0, ss6 = 0, ss7 = 0;
    double sz1 = 0, sz2 = 0, sz3 = 0, sz12 = 0, sz13 = 0, sz11 = 0, sz21 = 0, sz22 = 0, sz23 = 0;
    double sz31 = 0, sz32 = 0, sz33 = 0, ss5 = 0;
    // Both passes write the same s and z variables. The solar values must therefore be copied to
    // ss and sz before the second pass overwrites them, and after the loop the plain names hold
    // the lunar values.
    for (int lsflg = 1; lsflg <= 2; ++lsflg) {
        const double a1 = zcosg * zcosh + zsing * zcosi * zsinh;
        const double a3 = -zsing * zcosh + zcosg * zcosi * zsinh;
        const double a7 = -zcosg * zsinh + zsing * zcosi * zcosh;
        const double a8 = zsing * zsini;
        const double a9 = zsing * zsinh + zcosg * zcosi * zcosh;
        const double a10 = zcosg * zsini;
        // The unit vectors (a1, a7, a8) and (a3, a9, a10) are turned by the inclination into (a1,
        // a2, a5) and (a3, a4, a6). The x values then turn the in-plane parts by the argument of
        // perigee.
        const double a2 = g.cosim * a7 + g.sinim * a8;
        const double a4 = g.cosim * a9 + g.sinim * a10;
        const double a5 = -g.sinim * a7 + g.cosim * a8;
        const double a6 = -g.sinim * a9 + g.cosim * a10;

        const double x1 = a1 * cosomm + a2 * sinomm;
        const double x2 = a3 * cosomm + a4 * sinomm;
        const double x3 = -a1 * sinomm + a2 * cosomm;
        const double x4 = -a3 * sinomm + a4 * cosomm;
        const double x5 = a5 * sinomm;
        const double x6 = a6 * sinomm;
        const double x7 = a5 * cosomm;
        const double x8 = a6 * cosomm;

        z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
        z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
        z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
        z1 = 3.0 * (a1 * a1 + a2 * a2) + z31 * g.emsq;
        z2 = 6.0 * (a1 * a3 + a2 * a4) + z32 * g.emsq;
        z3 = 3.0 * (a3 * a3 + a4 * a4) + z33 * g.emsq;
        z11 = -6.0 * a1 * a5 + g.emsq * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
        z12 = -6.0 * (a1 * a6 + a3 * a5) + g.emsq * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
        z13 = -6.0 * a3 * a6 + g.emsq * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
        z21 = 6.0 * a2 * a5 + g.emsq * (24.0 * x1 * x5 - 6.0 * x3 * x7);
        z22 = 6.0 * (a4 * a5 + a2 * a6) + g.emsq * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
        z23 = 6.0 * a4 * a6 + g.emsq * (24.0 * x2 * x6 - 6.0 * x4 * x8);
        // z1 already contains z31 times e², so doubling it and adding (1 - e²) times z31 gives
        // 6(a1² + a2²) + (1 + e²) z31. z2 and z3 follow the same pattern; z31 to z33 must be final
        // before this point.
        z1 = z1 + z1 + betasq * z31;
        z2 = z2 + z2 + betasq * z32;
        z3 = z3 + z3 + betasq * z33;
        s3 = cc * xnoi;
        s2 = -0.5 * s3 / rtemsq;
        s4 = s3 * rtemsq;
        // Proportional to the eccentricity: for a circular orbit s1 is zero, and with it the
        // eccentricity periodics and the secular rate dedt.
        s1 = -15.0 * em * s4;
        s5 = x1 * x3 + x2 * x4;
        s6 = x2 * x3 + x1 * x4;
        s7 = x2 * x4 - x1 * x3;

        if (lsflg == 1) {
            ss1 = s1;
            ss2 = s2;
            ss3 = s3;
            ss4 = s4;
            ss5 = s5;
            ss6 = s6;
            ss7 = s7;
            sz1 = z1;
            sz2 = z2;
            sz3 = z3;
            sz11 = z11;
            sz12 = z12;
            sz13 = z13;
            sz21 = z21;
            sz22 = z22;
            sz23 = z23;
            sz31 = z31;
            sz32 = z32;
            sz33 = z33;
            // Swap in the Moon's orientation and strength for the second pass; the satellite's own
            // angles stay the same.
            zcosg = zcosgl;
            zsing = zsingl;
            zcosi = zcosil;
            zsini = zsinil;
            zcosh = zcoshl * cnodm + zsinhl * snodm;
            zsinh = snodm * zcoshl - cnodm * zsinhl;
            cc = c1l;
        }
    }

    // Phases of the Moon and the Sun at epoch, which dpper advances by kZnl and kZns times t. The
    // rates here are per day, those per minute: 1.19459e-5 × 1440 is about 0.0172021, and for the
    // Moon 0.2299715 - 0.0019443680 matches 1.5835218e-4 × 1440.
    s.zmol = std::fmod(4.7199672 + 0.22997150 * day - gam, kTwoPi);
    s.zmos = std::fmod(6.2565837 + 0.017201977 * day, kTwoPi);

    // solar terms
    s.se2 = 2.0 * ss1 * ss6;
    s.se3 = 2.0 * ss1 * ss7;
    s.si2 = 2.0 * ss2 * sz12;
    s.si3 = 2.0 * ss2 * (sz13 - sz11);
    s.sl2 = -2.0 * ss3 * sz2;
    s.sl3 = -2.0 * ss3 * (sz3 - sz1);
    // In dpper the coefficients ending in 2 and 3 multiply f2 and f3, those ending in 4 the sine
    // of the body's anomaly. The last kind scales with the eccentricity of the body's own orbit,
    // so the solar one takes kZes and the lunar one kZel.
    s.sl4 = -2.0 * ss3 * (-21.0 - 9.0 * g.emsq) * kZes;
    s.sgh2 = 2.0 * ss4 * sz32;
    s.sgh3 = 2.0 * ss4 * (sz33 - sz31);
    s.sgh4 = -18.0 * ss4 * kZes;
    s.sh2 = -2.0 * ss2 * sz22;
    s.sh3 = -2.0 * ss2 * (sz23 - sz21);

    // lunar terms
    s.ee2 = 2.0 * s1 * s6;
    s.e3 = 2.0 * s1 * s7;
    s.xi2 = 2.0 * s2 * z12;
    s.xi3 = 2.0 * s2 * (z13 - z11);
    s.xl2 = -2.0 * s3 * z2;
    s.xl3 = -2.0 * s3 * (z3 - z1);
    s.xl4 = -2.0 * s3 * (-21.0 - 9.0 * g.emsq) * kZel;
    s.xgh2 = 2.0 * s4 * z32;
    s.xgh3 = 2.0 * s4 * (z33 - z31);
    s.xgh4 = -18.0 * s4 * kZel;
    s.xh2 = -2.0 * s2 * z22;
    s.xh3 = -2.0 * s2 * (z23 - z21);

    g.s1 = s1;
    g.s2 = s2;
    g.s3 = s3;
    g.s4 = s4;
    g.s5 = s5;
    g.ss1 = ss1;
    g.ss2 = ss2;
    g.ss3 = ss3;
    g.ss4 = ss4;
    g.ss5 = ss5;
    g.sz1 = sz1;
    g.sz3 = sz3;
    g.sz11 = sz11;
    g.sz13 = sz13;
    g.sz21 = sz21;
    g.sz23 = sz23;
    g.sz31 = sz31;
    g.sz33 = sz33;
    g.z1 = z1;
    g.z3 = z3;
    g.z11 = z11;
    g.z13 = z13;
    g.z21 = z21;
    g.z23 = z23;
    g.z31 = z31;
    g.z33 = z33;
    return g;
}

// dsinit at t = tc = 0: the lunar-solar secular rates, the resonance kind and its coefficients.
void dsinit(Satrec& s, const LunarSolarGeometry& g) noexcept {
    constexpr double q22 = 1.7891679e-6;
    constexpr double q31 = 2.1460748e-6;
    constexpr double q33 = 2.2123015e-7;
    constexpr double root22 = 1.7891679e-6;
    constexpr double root44 = 7.3636953e-9;
    constexpr double root54 = 2.1765803e-9;
    constexpr double root32 = 3.7393792e-7;
    constexpr double root52 = 1.1428639e-7;

    const double nm = s.no_unkozai;
    const double em = s.ecco;
    const double inclm = s.inclo;
    const double sinim = g.sinim;
    const double cosim = g.cosim;
    double emsq = g.emsq;

    // 0 means no resonance, 1 the one-day and 2 the half-day kind. The first test covers periods
    // between 1200 and 1800 minutes, the second about 680 to 761 minutes with e of at least 0.5. A
    // 718-minute orbit thus gets 2 at e = 0.7 but stays 0 at e = 0.01. The ranges do not overlap,
    // so the order of the tests is free.
    s.irez = 0;
    if (nm < 0.0052359877 && nm > 0.0034906585) s.irez = 1;
    if (nm >= 8.26e-3 && nm <= 9.24e-3 && em >= 0.5) s.irez = 2;

    // solar terms
    const double ses = g.ss1 * kZns * g.ss5;
    const double sis = g.ss2 * kZns * (g.sz11 + g.sz13);
    const double sls = -kZns * g.ss3 * (g.sz1 + g.sz3 - 14.0 - 6.0 * emsq);
    const double sghs = g.ss4 * kZns * (g.sz31 + g.sz33 - 6.0);
    double shs = -kZns * g.ss2 * (g.sz21 + g.sz23);
    // The limit is 3 degrees. The node rate is divided by sin i next, which would make it grow
    // without bound towards an equatorial orbit; the second test guards the exact zero.
    if (inclm < kNodeRateInclination || inclm > kPi - kNodeRateInclination) shs = 0.0;
    if (sinim != 0.0) shs = shs / sinim;
    // shs has already been divided by sin i here, so only cos i is applied. The lunar shll is kept
    // undivided, which is why the lines below divide it themselves.
    const double sgs = sghs - cosim * shs;

    // lunar terms
    s.dedt = ses + g.s1 * kZnl * g.s5;
    s.didt = sis + g.s2 * kZnl * (g.z11 + g.z13);
    s.dmdt = sls - kZnl * g.s3 * (g.z1 + g.z3 - 14.0 - 6.0 * emsq);
    const double sghl = g.s4 * kZnl * (g.z31 + g.z33 - 6.0);
    double shll = -kZnl * g.s2 * (g.z21 + g.z23);
    if (inclm < kNodeRateInclination || inclm > kPi - kNodeRateInclination) shll = 0.0;
    s.domdt = sgs + sghl;
    s.dnodt = shs;
    if (sinim != 0.0) {
        s.domdt = s.domdt - cosim / sinim * shll;
        s.dnodt = s.dnodt + shll / sinim;
    }

    // Resonance. The sidereal angle at epoch is GSTO itself (tc = 0).
    const double theta = std::fmod(s.gsto, kTwoPi);
    // Without resonance the remaining fields, including the integrator state, are left as they
    // were. dspace returns before it reads them.
    if (s.irez == 0) return;
    // The inverse of the semi-major axis in Earth radii, from Kepler's third law: an orbit at 6.6
    // radii gives about 0.15. Each further power of it below belongs to a higher degree of the
    // gravity field.
    const double aonv = std::pow(nm / kXke, kTwoThirds);

    if (s.irez == 2) {
        // Half-day (12-hour) resonance: coefficients of the published fits in e.
        const double cosisq = cosim * cosim;
        const double e = s.ecco;
        emsq = s.ecco * s.ecco;
        const double eoc = e * emsq;
        const double g201 = -0.306 - (e - 0.64) * 0.440;
        double g211, g310, g322, g410, g422, g520, g533, g521, g532;
        // The fits change at different eccentricities, so the sets mix. With e = 0.68, g211 to
        // g422 come from the upper branch, g520 from the quadratic, and g533, g521 and g532 from
        // the lower branch below. A value of exactly 0.65 or 0.715 stays with the lower side, 0.7
        // goes to the upper.
        if (e <= 0.65) {
            g211 = 3.616 - 13.2470 * e + 16.2900 * emsq;
            g310 = -19.302 + 117.3900 * e - 228.4190 * emsq + 156.5910 * eoc;
            g322 = -18.9068 + 109.7927 * e - 214.6334 * emsq + 146.5816 * eoc;
            g410 = -41.122 + 242.6940 * e - 471.0940 * emsq + 313.9530 * eoc;
            g422 = -146.407 + 841.8800 * e - 1629.014 * emsq + 1083.4350 * eoc;
            g520 = -532.114 + 3017.977 * e - 5740.032 * emsq + 3708.2760 * eoc;
        } else {
            g211 = -72.099 + 331.819 * e - 508.738 * emsq + 266.724 * eoc;
            g310 = -346.844 + 1582.851 * e - 2415.925 * emsq + 1246.113 * eoc;
            g322 = -342.585 + 1554.908 * e - 2366.899 * emsq + 1215.972 * eoc;
            g410 = -1052.797 + 4758.686 * e - 7193.992 * emsq + 3651.957 * eoc;
            g422 = -3581.690 + 16178.110 * e - 24462.770 * emsq + 12422.520 * eoc;
            if (e > 0.715) {
                g520 = -5149.66 + 29936.92 * e - 54087.36 * emsq + 31324.56 * eoc;
            } else {
                g520 = 1464.74 - 4664.75 * e + 3763.64 * emsq;
            }
        }
        if (e < 0.7) {
            g533 = -919.22770 + 4988.6100 * e - 9064.7700 * emsq + 5542.21 * eoc;
            g521 = -822.71072 + 4568.6173 * e - 8491.4146 * emsq + 5337.524 * eoc;
            g532 = -853.66600 + 4690.2500 * e - 8624.7700 * emsq + 5341.4 * eoc;
        } else {
            g533 = -37995.780 + 161616.52 * e - 229838.20 * emsq + 109377.94 * eoc;
            g521 = -51752.104 + 218913.95 * e - 309468.16 * emsq + 146349.42 * eoc;
            g532 = -40023.880 + 170470.89 * e - 242699.48 * emsq + 115605.82 * eoc;
        }

        const double sini2 = sinim * sinim;
        // Of these inclination functions only f220 lacks a factor of sin i. At zero inclination it
        // is 3 and the others vanish, leaving d2201 as the one active coefficient.
        const double f220 = 0.75 * (1.0 + 2.0 * cosim + cosisq);
        const double f221 = 1.5 * sini2;
        const double f321 = 1.875 * sinim * (1.0 - 2.0 * cosim - 3.0 * cosisq);
        const double f322 = -1.875 * sinim * (1.0 + 2.0 * cosim - 3.0 * cosisq);
        const double f441 = 35.0 * sini2 * f220;
        const double f442 = 39.3750 * sini2 * sini2;
        const double f522 = 9.84375 * sinim *
                            (sini2 * (1.0 - 2.0 * cosim - 5.0 * cosisq) + 0.33333333 * (-2.0 + 4.0 * cosim + 6.0 * cosisq));
        const double f523 = sinim * (4.92187512 * sini2 * (-2.0 - 4.0 * cosim + 10.0 * cosisq) +
                                     6.56250012 * (1.0 + 2.0 * cosim - 3.0 * cosisq));
        const double f542 = 29.53125 * sinim * (2.0 - 8.0 * cosim + cosisq * (-12.0 + 8.0 * cosim + 10.0 * cosisq));
        const double f543 = 29.53125 * sinim * (-2.0 - 8.0 * cosim + cosisq * (12.0 + 8.0 * cosim - 10.0 * cosisq));
        const double xno2 = nm * nm;
        const double ainv2 = aonv * aonv;
        // temp1 is carried from block to block and gains one factor of aonv each time: the second
        // power for d22, the third for d32, the fourth for d44 and the fifth for d52 and d54. The
        // blocks cannot be reordered. The extra 2 in the d44 and d54 factors goes with the terms
        // in which dspace uses twice xli.
        double temp1 = 3.0 * xno2 * ainv2;
        double temp = temp1 * root22;
        s.d2201 = temp * f220 * g201;
        s.d2211 = temp * f221 * g211;
        temp1 = temp1 * aonv;
        temp = temp1 * root32;
        s.d3210 = temp * f321 * g310;
        s.d3222 = temp * f322 * g322;
        temp1 = temp1 * aonv;
        temp = 2.0 * temp1 * root44;
        s.d4410 = temp * f441 * g410;
        s.d4422 = temp * f442 * g422;
        temp1 = temp1 * aonv;
        temp = temp1 * root52;
        s.d5220 = temp * f522 * g520;
        s.d5232 = temp * f523 * g532;
        temp = 2.0 * temp1 * root54;
        s.d5421 = temp * f542 * g521;
        s.d5433 = temp * f543 * g533;
        // The resonance angle M + 2Ω - 2θ at epoch. dspace inverts this same combination to get
        // the mean anomaly back, so the two must change together.
        s.xlamo = std::fmod(s.mo + s.nodeo + s.nodeo - theta - theta, kTwoPi);
        // The rate of that angle without the mean motion, which dspace adds as the integrated xni.
        // Keeping no_unkozai in here would count it twice.
        s.xfact = s.mdot + s.dmdt + 2.0 * (s.nodedot + s.dnodt - kEarthRotationRate) - s.no_unkozai;
    } else {
        // One-day (synchronous) resonance.
        const double g200 = 1.0 + emsq * (-2.5 + 0.8125 * emsq);
        const double g310 = 1.0 + 2.0 * emsq;
        const double g300 = 1.0 + emsq * (-6.0 + 6.60937 * emsq);
        const double f220 = 0.75 * (1.0 + cosim) * (1.0 + cosim);
        const double f311 = 0.9375 * sinim * sinim * (1.0 + 3.0 * cosim) - 0.75 * (1.0 + cosim);
        double f330 = 1.0 + cosim;
        f330 = 1.875 * f330 * f330 * f330;
        // del1 first serves as the common factor of all three coefficients and receives its own
        // value last. Moving that final assignment up would corrupt del2 and del3.
        s.del1 = 3.0 * nm * nm * aonv * aonv;
        s.del2 = 2.0 * s.del1 * f220 * g200 * q22;
        s.del3 = 3.0 * s.del1 * f330 * g300 * q33 * aonv;
        s.del1 = s.del1 * f311 * g310 * q31 * aonv;
        // Here the angle is M + Ω + ω - θ. Perigee is part of it, so the rate below also includes
        // argpdot and domdt, unlike the half-day case.
        s.xlamo = std::fmod(s.mo + s.nodeo + s.argpo - theta, kTwoPi);
        const double xpidot = s.argpdot + s.nodedot;
        s.xfact = s.mdot + xpidot - kEarthRotationRate + s.dmdt + s.domdt + s.dnodt - s.no_unkozai;
    }

    // The integrator starts at the epoch.
    s.xli = s.xlamo;
    s.xni = s.no_unkozai;
    s.atime = 0.0;
}

}  // namespace

// Needs the epoch elements, epoch, gsto and the secular rates mdot, argpdot and nodedot already in
// the record, since dscom and dsinit read them without computing them. dscom runs first because
// dsinit builds its rates from the returned geometry.
void initialize(Satrec& satrec) {
    satrec.method = 'd';
    satrec.isimp = 1;
    const LunarSolarGeometry geometry = dscom(satrec);
    // dpper with the init flag 'y' leaves the epoch elements as they are: nothing to apply.
    dsinit(satrec, geometry);
}

// Adds the lunar-solar rates to the elements, then for resonant orbits integrates the mean motion
// and the resonance angle up to t. The integrator state (atime, xli, xni) is kept in the record
// between calls, so two threads must not run this on one record at the same time.
SecularState dspace(Satrec& s, double t, MeanElements el) noexcept {
    // Resonance phases (rad) of the published theory.
    constexpr double fasx2 = 0.13130908;
    constexpr double fasx4 = 2.8843198;
    constexpr double fasx6 = 0.37448087;
    constexpr double g22 = 5.7686396;
    constexpr double g32 = 0.95240898;
    constexpr double g44 = 1.8014998;
    constexpr double g52 = 1.0508330;
    constexpr double g54 = 4.4108898;
    constexpr double stepp = 720.0;
    constexpr double stepn = -720.0;
    constexpr double step2 = 259200.0;  // 720² / 2

    const double theta = reduce_angle(s.gsto + kEarthRotationRate * t);
    el.em = el.em + s.dedt * t;
    el.inclm = el.inclm + s.didt * t;
    el.argpm = el.argpm + s.domdt * t;
    el.nodem = el.nodem + s.dnodt * t;
    el.mm = el.mm + s.dmdt * t;

    SecularState out{el, s.no_unkozai};
    if (s.irez == 0) return out;

    // Euler-Maclaurin integration of the resonance terms in 720-minute steps, continued from the
    // stored state unless t lies on the other side of the epoch or nearer to it.
    if (s.atime == 0.0 || t * s.atime <= 0.0 || std::fabs(t) < std::fabs(s.atime)) {
        // With atime at 1440, t = 2000 continues from there, while t = 1000 or t = -500 starts
        // again from the epoch. Stored states lie on whole 720-minute steps, so a continued run
        // goes through the same states as a fresh one.
        s.atime = 0.0;
        s.xni = s.no_unkozai;
        s.xli = s.xlamo;
    }
    const double delt = t > 0.0 ? stepp : stepn;

    double xndt = 0.0, xldot = 0.0, xnddt = 0.0, ft = 0.0;
    // The derivatives are evaluated before the exit test, so on leaving the loop they belong to
    // the stored state and can serve the final partial step. From the epoch, t = 2000 takes two
    // full steps to 1440 and leaves ft = 560.
    for (;;) {
        if (s.irez != 2) {
            // one-day resonance
            const double a1 = s.xli - fasx2;
            const double a2 = 2.0 * (s.xli - fasx4);
            const double a3 = 3.0 * (s.xli - fasx6);
            xndt = s.del1 * std::sin(a1) + s.del2 * std::sin(a2) + s.del3 * std::sin(a3);
            xldot = s.xni + s.xfact;
            // The derivative of xndt by the chain rule: the factors 2 and 3 come from the
            // multiples of xli inside a2 and a3, and the product with xldot follows on the next
            // line.
            xnddt = s.del1 * std::cos(a1) + 2.0 * s.del2 * std::cos(a2) + 3.0 * s.del3 * std::cos(a3);
            xnddt = xnddt * xldot;
        } else {
            // half-day resonance
            const double xomi = s.argpo + s.argpdot * s.atime;
            const double x2omi = xomi + xomi;
            const double x2li = s.xli + s.xli;
            // xomi belongs to the time of the stored state, not to t, so it is formed anew on each
            // pass as atime advances. The phases pair up with the coefficients in the order in
            // which xndt adds them.
            const double p1 = x2omi + s.xli - g22;
            const double p2 = s.xli - g22;
            const double p3 = xomi + s.xli - g32;
            const double p4 = -xomi + s.xli - g32;
            const double p5 = x2omi + x2li - g44;
            const double p6 = x2li - g44;
            const double p7 = xomi + s.xli - g52;
            const double p8 = -xomi + s.xli - g52;
            const double p9 = xomi + x2li - g54;
            const double p10 = -xomi + x2li - g54;
            const double sn1 = std::sin(p1), cs1 = std::cos(p1);
            const double sn2 = std::sin(p2), cs2 = std::cos(p2);
            const double sn3 = std::sin(p3), cs3 = std::cos(p3);
            const double sn4 = std::sin(p4), cs4 = std::cos(p4);
            const double sn5 = std::sin(p5), cs5 = std::cos(p5);
            const double sn6 = std::sin(p6), cs6 = std::cos(p6);
            const double sn7 = std::sin(p7), cs7 = std::cos(p7);
            const double sn8 = std::sin(p8), cs8 = std::cos(p8);
            const double sn9 = std::sin(p9), cs9 = std::cos(p9);
            const double sn10 = std::sin(p10), cs10 = std::cos(p10);
            xndt = s.d2201 * sn1 + s.d2211 * sn2 + s.d3210 * sn3 + s.d3222 * sn4 + s.d4410 * sn5 + s.d4422 * sn6 +
                   s.d5220 * sn7 + s.d5232 * sn8 + s.d5421 * sn9 + s.d5433 * sn10;
            xldot = s.xni + s.xfact;
            // Terms whose phase holds twice xli get the factor 2. Only xli is differentiated; the
            // slow motion of xomi is left out.
            xnddt = s.d2201 * cs1 + s.d2211 * cs2 + s.d3210 * cs3 + s.d3222 * cs4 + s.d5220 * cs7 + s.d5232 * cs8 +
                    2.0 * (s.d4410 * cs5 + s.d4422 * cs6 + s.d5421 * cs9 + s.d5433 * cs10);
            xnddt = xnddt * xldot;
        }

        // The comparison is strict: at t = 720 one full step is taken and ft is 0. At t = 0 no
        // step is taken, so the sign chosen for delt does not matter.
        if (std::fabs(t - s.atime) < stepp) {
            ft = t - s.atime;
            break;
        }
        // A second-order Taylor step. step2 is half the square of the step and so serves both
        // directions; the derivatives all come from the state before the step.
        s.xli = s.xli + xldot * delt + xndt * step2;
        s.xni = s.xni + xndt * delt + xnddt * step2;
        s.atime = s.atime + delt;
    }

    // The remainder is applied to local values only. Writing it back would take the stored state
    // off the 720-minute grid.
    const double nm = s.xni + xndt * ft + xnddt * ft * ft * 0.5;
    const double xl = s.xli + xldot * ft + xndt * ft * ft * 0.5;
    if (s.irez != 1) {
        // Solves the resonance angle for the mean anomaly, using the node already advanced to t.
        // The result replaces the linearly advanced el.mm rather than adding to it, and is not
        // reduced to one turn.
        out.elements.mm = xl - 2.0 * el.nodem + 2.0 * theta;
    } else {
        out.elements.mm = xl - el.nodem - el.argpm + theta;
    }
    const double dndt = nm - s.no_unkozai;
    // Subtracting and adding no_unkozai can round differently from nm itself, so shortening this
    // may change the last bit.
    out.nm = s.no_unkozai + dndt;
    return out;
}

// Reads the time from s.t, which the caller must set beforehand. Only init 'n' applies the
// periodics; other values return the elements unchanged, without the sine and cosine of the
// inclination.
PerturbedElements dpper(const Satrec& s, char init, MeanElements el) noexcept {
    const double t = s.t;

    // Solar terms at t; the initialisation call evaluates them at the epoch.
    double zm = init == 'y' ? s.zmos : s.zmos + kZns * t;
    // True anomaly from the mean anomaly to first order in the eccentricity; for the Sun the
    // correction is at most 0.0335 rad.
    double zf = zm + 2.0 * kZes * std::sin(zm);
    double sinzf = std::sin(zf);
    // Equal to -cos(2 zf)/4, and f3 below to -sin(2 zf)/4, so both average to zero over a turn of
    // zf.
    double f2 = 0.5 * sinzf * sinzf - 0.25;
    double f3 = -0.5 * sinzf * std::cos(zf);
    const double ses = s.se2 * f2 + s.se3 * f3;
    const double sis = s.si2 * f2 + s.si3 * f3;
    const double sls = s.sl2 * f2 + s.sl3 * f3 + s.sl4 * sinzf;
    const double sghs = s.sgh2 * f2 + s.sgh3 * f3 + s.sgh4 * sinzf;
    const double shs = s.sh2 * f2 + s.sh3 * f3;

    // Lunar terms at t.
    zm = init == 'y' ? s.zmol : s.zmol + kZnl * t;
    zf = zm + 2.0 * kZel * std::sin(zm);
    sinzf = std::sin(zf);
    f2 = 0.5 * sinzf * sinzf - 0.25;
    f3 = -0.5 * sinzf * std::cos(zf);
    const double sel = s.ee2 * f2 + s.e3 * f3;
    const double sil = s.xi2 * f2 + s.xi3 * f3;
    const double sll = s.xl2 * f2 + s.xl3 * f3 + s.xl4 * sinzf;
    const double sghl = s.xgh2 * f2 + s.xgh3 * f3 + s.xgh4 * sinzf;
    const double shll = s.xh2 * f2 + s.xh3 * f3;

    if (init != 'n') return {el};

    // The periodics relative to their epoch values.
    const double pe = ses + sel - s.peo;
    const double pinc = sis + sil - s.pinco;
    const double pl = sls + sll - s.plo;
    double pgh = sghs + sghl - s.pgho;
    double ph = shs + shll - s.pho;
    el.inclm = el.inclm + pinc;
    el.em = el.em + pe;
    // Taken after pinc has been added, so both branches and the caller work with the perturbed
    // inclination.
    const double sinip = std::sin(el.inclm);
    const double cosip = std::cos(el.inclm);

    // The perturbed inclination decides between the direct form and Lyddane's (0.2 rad, 11.46°).
    if (el.inclm >= 0.2) {
        // Until this division ph is the node shift times sin i. pgh needs the divided value, so
        // the order of these two lines matters.
        ph = ph / sinip;
        pgh = pgh - cosip * ph;
        el.argpm = el.argpm + pgh;
        el.nodem = el.nodem + ph;
        el.mm = el.mm + pl;
    } else {
        // Lyddane: perturb the direction of the node rather than the node, which is ill defined at
        // small inclinations.
        const double sinop = std::sin(el.nodem);
        const double cosop = std::cos(el.nodem);
        double alfdp = sinip * sinop;
        double betdp = sinip * cosop;
        // First-order changes of sin i sin Ω and sin i cos Ω. ph already carries the factor sin i,
        // so nothing is divided by it and the form holds down to zero inclination.
        const double dalf = ph * cosop + pinc * cosip * sinop;
        const double dbet = -ph * sinop + pinc * cosip * cosop;
        alfdp = alfdp + dalf;
        betdp = betdp + dbet;
        // AFSPC mode: the node is used in [0, 2π) where no trigonometric function follows.
        double nodep = reduce_angle(el.nodem);
        // The sum M + ω + Ω cos i is carried through the change of node and perigee is recovered
        // from it at the end. The node enters as a plain factor, so one extra turn would shift the
        // sum by 2π cos i.
        double xls = el.mm + el.argpm + cosip * nodep;
        const double dls = pl + pgh - pinc * nodep * sinip;
        xls = xls + dls;
        const double xnoh = nodep;
        nodep = std::atan2(alfdp, betdp);
        if (nodep < 0.0) nodep = nodep + kTwoPi;
        // Brings the new node to within half a turn of the old one, so that the product with cos i
        // does not jump. An old node of 6.20 and a new one of 0.05 give 6.33; an old 0.05 and a
        // new 6.20 give about -0.08. The node returned may therefore lie outside [0, 2π).
        if (std::fabs(xnoh - nodep) > kPi) {
            if (nodep < xnoh) {
                nodep = nodep + kTwoPi;
            } else {
                nodep = nodep - kTwoPi;
            }
        }
        el.mm = el.mm + pl;
        el.nodem = nodep;
        // Perigee is what remains of the sum, so the mean anomaly and the node must have their
        // final values first.
        el.argpm = xls - el.mm - cosip * nodep;
    }
    return {el, sinip, cosip};
}

}  // namespace velunor::propagation::deep_space
