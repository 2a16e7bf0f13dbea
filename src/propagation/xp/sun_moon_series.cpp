/*
 * Evaluates trigonometric series for one instant and packs the result into an LsData record. Time
 * becomes Julian centuries, these become mean angles, and the angles give the Sun's longitude and
 * distance and the Moon's longitude, latitude and parallax. The Sun part must run first, because
 * the Moon part reuses its solar anomaly m1 and the sine and cosine of the obliquity. Nothing is
 * kept between calls.
 */
#include "propagation/xp/sun_moon_series.hpp"

#include <cmath>

#include "propagation/xp/xp_constants.hpp"

namespace velunor::propagation::xp {

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kArcsec = 4.848136811095359e-6;
constexpr double kAuKm = 149597870.0;

// An angle carried as its cosine and sine, so that combined arguments come from angle sums
// instead of further calls of sin and cos.
struct Angle {
    double c;
    double s;
};

constexpr Angle operator+(Angle a, Angle b) noexcept { return {a.c * b.c - a.s * b.s, a.s * b.c + a.c * b.s}; }
constexpr Angle operator-(Angle a, Angle b) noexcept { return {a.c * b.c + a.s * b.s, a.s * b.c - a.c * b.s}; }
inline Angle angle(double x) noexcept { return {std::cos(x), std::sin(x)}; }

}  // namespace

LsData sun_moon_series(double t, double r_km) noexcept {
    // Day 18263.5 is noon on 1 January 2000, so T is 0 there and 1 at day 54788.5.
    const double T = (t - 18263.5) / 36525.0;
    const double T2 = T * T;
    const double T3 = T2 * T;

    // The solar polynomials are in degrees and the lunar ones in arcseconds, so the two groups use
    // different factors before the wrap.
    const double m_sun = wrap_two_pi(
        (357.52772333333 + 35999.05034 * T - 0.00016027777777777733 * T2 - 3.3333333333333244e-6 * T3) * kRadiansPerDegree);
    const double eps = wrap_two_pi(
        (23.4392635861111 - 0.013025380555555521 * T - 1.305555555555552e-7 * T2 + 5.027777777777764e-7 * T3) * kRadiansPerDegree);
    const double perigee = wrap_two_pi(
        (282.938346111111 + 1.719457222222222 * T + 0.0004627777777777765 * T2 + 3.3333333333333244e-6 * T3) * kRadiansPerDegree);
    const double l_moon = wrap_two_pi((485866.733 + 1717915922.633 * T + 31.31 * T2 + 0.064 * T3) * kArcsec);
    const double lon_moon = wrap_two_pi((785939.157 + 1732564372.598 * T - 5.802 * T2 + 0.019 * T3) * kArcsec);
    const double f_moon = wrap_two_pi((335778.877 + 1739527263.137 * T - 13.257 * T2 + 0.011 * T3) * kArcsec);
    const double d_moon = wrap_two_pi((1072261.307 + 1602961601.328 * T - 6.891 * T2 + 0.019 * T3) * kArcsec);

    // The zero fill supplies entries 0, 12 and 13, which nothing below writes.
    LsData out{};

    // Sun: Keplerian ellipse with the equation of the centre to the fifth power of e.
    const double e = 0.01670832 - 4.2229e-5 * T - 1.26e-7 * T2;
    const double e2 = e * e;
    const double e3 = e2 * e;
    const double e4 = e3 * e;
    const double e5 = e4 * e;
    const Angle m1 = angle(m_sun);
    double sm[6];
    double cm[6];
    sm[0] = 0.0;
    cm[0] = 1.0;
    sm[1] = m1.s;
    cm[1] = m1.c;
    // Uses sin((k+1)M) = 2 cos M sin kM - sin((k-1)M) and its cosine twin, so entries 0 and 1 must
    // be seeded first. The last pass, k = 4, fills entry 5.
    for (int k = 1; k < 5; ++k) {
        sm[k + 1] = 2.0 * m1.c * sm[k] - sm[k - 1];
        cm[k + 1] = 2.0 * m1.c * cm[k] - cm[k - 1];
    }
    const double lambda = m_sun + perigee + (2.0 * e - e3 / 4.0 + 5.0 * e5 / 96.0) * sm[1] +
                          (5.0 * e2 / 4.0 - 11.0 * e4 / 24.0) * sm[2] + (13.0 * e3 / 12.0 - 43.0 * e5 / 64.0) * sm[3] +
                          (103.0 * e4 / 96.0) * sm[4] + (1097.0 * e5 / 960.0) * sm[5];
    // Distance in units of the semi-major axis. At M = 0 all cosines are 1, the higher terms
    // cancel and 1 - e remains, the perihelion distance.
    const double r_au = 1.0 - e * cm[1] + (e2 / 2.0) * (1.0 - cm[2]) + (3.0 * e3 / 8.0) * (cm[1] - cm[3]) +
                        (e4 / 3.0) * (cm[2] - cm[4]) + (5.0 * e5 / 384.0) * (27.0 * cm[3] - 2.0 * cm[1] - 25.0 * cm[5]);
    const double ce = std::cos(eps);
    const double se = std::sin(eps);
    const double cl = std::cos(lambda);
    const double sl = std::sin(lambda);
    // The Sun is placed on the ecliptic without a latitude term, then turned about the x axis by
    // the obliquity.
    out[5] = cl;
    out[6] = ce * sl;
    out[7] = se * sl;
    // r_km sets the unit of this entry: with 6378.1363 one astronomical unit is about 23,455. The
    // Moon distance below does not depend on it.
    out[8] = r_au * kAuKm / r_km;
    out[9] = r_au * r_au;
    out[10] = lambda;
    out[11] = eps;

    // Moon: the principal terms of the lunar theory in longitude, argument of latitude and
    // parallax. Every argument is an integer combination of l, M, F and D.
    const Angle l1 = angle(l_moon);
    const Angle d1 = angle(d_moon);
    const Angle f1 = angle(f_moon);
    const Angle l2 = l1 + l1;
    const Angle l3 = l2 + l1;
    const Angle d2 = d1 + d1;
    const Angle d4 = d2 + d2;
    const Angle f2 = f1 + f1;
    const Angle l_2d = l1 - d2;
    const Angle l_p2d = l1 + d2;
    const Angle l2_2d = l2 - d2;
    const Angle m_2d = m1 - d2;
    const Angle lm_2d = l1 + m1 - d2;
    const Angle l_m = l1 - m1;
    const Angle lpm = l1 + m1;

    const double dlon = 22639.5 * l1.s - 4586.465 * l_2d.s + 2369.912 * d2.s + 769.016 * l2.s + 191.953 * l_p2d.s -
                        668.146 * m1.s - 411.608 * f2.s - 211.656 * l2_2d.s - 205.962 * lm_2d.s - 165.145 * m_2d.s +
                        147.687 * l_m.s - 125.154 * d1.s - 109.673 * lpm.s;
    const double lam_moon = lon_moon + dlon * kArcsec;

    // Correction to the argument of latitude in arcseconds. The factor (-l_m.s) is the sine of M -
    // l, since l_m holds l - M.
    const double du = 22609.07 * l1.s - 4578.13 * l_2d.s + 2373.36 * d2.s + 767.96 * l2.s + 192.72 * l_p2d.s -
                      182.36 * lm_2d.s - 165.06 * m_2d.s - 152.53 * l2_2d.s - 138.76 * (-l_m.s) - 126.98 * m1.s -
                      115.18 * lpm.s - 112.79 * d1.s;
    const double u = f_moon + du * kArcsec;
    // Slowly varying scale of the latitude, between about 0.99945 and 1.00055. The arguments are
    // in radians with T in centuries.
    const double k = 1.00000271 - 1.39978e-4 * (0.53858 * std::cos(3.040944319 - 9.253193406 * T) +
                                                3.33179 * std::cos(4.523601504 - 9.242202921 * T) +
                                                0.064043 * std::cos(3.295762417 - 9.246503573 * T));
    const Angle u1 = angle(u);
    const Angle u2 = u1 + u1;
    const Angle u3 = u2 + u1;
    const Angle u5 = u3 + u2;
    const Angle f_2d = f1 - d2;
    const double k3 = k * k * k;
    // Latitude in radians from odd multiples of u, with k raised to the matching power 1, 3 or 5.
    const double beta = 0.089785955 * k * u1.s - 3.02572e-5 * k3 * u3.s + 1.94e-8 * k3 * k * k * u5.s -
                        0.00255045 * f_2d.s;

    // In arcseconds. Cosine is even, so the order of a difference such as l - M has no effect
    // here, unlike in the sine sums above.
    const double parallax =
        3422.7 + 186.5398 * l1.c + 34.3117 * l_2d.c + 28.2333 * d2.c + 10.1657 * l2.c + 3.0861 * l_p2d.c +
        1.9178 * m_2d.c + 1.4437 * lm_2d.c + 1.1528 * l_m.c - 0.9781 * d1.c - 0.949 * lpm.c - 0.7136 * (f2 - l1).c +
        0.6215 * l3.c + 0.6008 * (l1 - d4).c + 0.3722 * (l2 - d4).c - 0.3039 * l2_2d.c - 0.3 * (m1 + d2).c +
        0.2833 * (l2 + d2).c + 0.2607 * d4.c + 0.2302 * (l_m + d2).c - 0.2257 * (l_m - d2).c + 0.1494 * (m1 + d1).c +
        0.1268 * (l2 - m1).c - 0.1187 * (l3 - d2).c - 0.1093 * (l1 + d1).c - 0.1052 * (f2 - d2).c -
        0.1038 * (l2 + m1).c - 0.3997 * m1.c;
    // The reciprocal of this sine is the distance in Earth radii: the constant term 3422.7 alone
    // gives 0.016593, or about 60.27 radii.
    const double sp = std::sin(parallax * kArcsec);

    const double cb = std::cos(beta);
    const double sb = std::sin(beta);
    const double clm = std::cos(lam_moon);
    const double slm = std::sin(lam_moon);
    const double x = cb * clm / sp;
    const double y = (ce * cb * slm - se * sb) / sp;
    const double z = (se * cb * slm + ce * sb) / sp;
    // Equals 1 / sp up to rounding, because the rotated direction has unit length. Dividing by the
    // computed norm makes entries 1 to 3 a unit vector.
    const double d = std::sqrt(x * x + y * y + z * z);
    out[1] = x / d;
    out[2] = y / d;
    out[3] = z / d;
    out[4] = d;
    return out;
}

}  // namespace velunor::propagation::xp
