/*
 * Computes the pull of the Sun and Moon on an orbit in three forms: averaged rates (lsdotz),
 * periodic offsets at one point of the orbit (lsper) and instantaneous rates (lsrate). The first
 * two share a path: getlsparams turns the body data into strengths and direction cosines, one
 * routine runs once per body, and the two results are added. lsrate instead builds the satellite's
 * position and the actual acceleration and applies Gauss's equations. The six output slots belong
 * to n, e, i, e(Ω+ω), sin i·Ω and Ω+ω+M, and nothing is stored between calls.
 */
#include "propagation/xp/ls_rp.hpp"

#include <cmath>

#include "propagation/xp/xp_constants.hpp"

namespace velunor::propagation::xp {

namespace {

// Masses are relative to the Earth's, so multiplying by n·(a/d)³ gives a rate directly.
constexpr double kSunMassRatio = 332946.038;
constexpr double kMoonMassRatio = 0.012300034;
// Only lsrate needs this: its accelerations start as mass ratio over distance squared and must be
// brought to the time unit of n.
constexpr double kXkeSquared = 0.00553042985944445;

// Orthonormal axes of the orbit: P points to perigee, Q lies in the plane a quarter turn ahead in
// the direction of motion, and W = P × Q is the normal. With all three angles zero they are the x,
// y and z axes.
struct Perifocal {
    double P[3], Q[3], W[3];
};

Perifocal perifocal(const OrbitTrig& t) noexcept {
    const double ci = t.ci, si = t.si, cO = t.cO, sO = t.sO, cw = t.cw, sw = t.sw;
    Perifocal f;
    f.P[0] = cO * cw - sO * sw * ci;
    f.P[1] = sO * cw + cO * sw * ci;
    f.P[2] = sw * si;
    f.Q[0] = -cO * sw - sO * cw * ci;
    f.Q[1] = -sO * sw + cO * cw * ci;
    f.Q[2] = cw * si;
    f.W[0] = sO * si;
    f.W[1] = -cO * si;
    f.W[2] = ci;
    return f;
}

Perifocal perifocal(double inc, double node, double argp) noexcept {
    // The initialisation is positional: inclination, node, perigee, with sine before cosine.
    // orbit_trig uses the same order, and a swapped pair would still compile.
    return perifocal(OrbitTrig{std::sin(inc), std::cos(inc), std::sin(node), std::cos(node), std::sin(argp),
                               std::cos(argp)});
}

// perod3 on precomputed sines and cosines.
KepRates perod3_trig(const Kep& kep, double n, double k, double k3, double A, double B, double C, const OrbitTrig& trig,
                     double c1, double s1) noexcept;

inline double dot(const double* a, const double* b) noexcept { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// Solves E − e·sin E = M by Halley's iteration, starting from E = M. The angle is not reduced, so
// the result stays on the same revolution as the input. For e = 0 the first correction is zero and
// M comes back unchanged.
double xp_solve_kepler(double e, double mean_anomaly) noexcept {
    double E = mean_anomaly;
    // The cap bounds the run time. If it is reached, the last estimate is returned with no sign
    // that the tolerance was missed.
    for (int it = 0; it < 20; ++it) {
        const double se = std::sin(E);
        const double f = E - e * se - mean_anomaly;
        const double fp = 1.0 - e * std::cos(E);
        // Halley's denominator 2f′² − f·f″, where f″ = e·sin E. If it is almost zero the step
        // falls back to Newton's f/f′. For e = 0.1 and M = 1 the first step is about −0.0886,
        // giving E ≈ 1.0886.
        const double d = 2.0 * fp * fp - f * e * se;
        const double delta = std::fabs(d) > 1e-30 ? 2.0 * f * fp / d : f / fp;
        E -= delta;
        if (std::fabs(delta) < 1e-14) break;
    }
    return E;
}

OrbitTrig orbit_trig(const Kep& kep) noexcept {
    return {std::sin(kep[2]), std::cos(kep[2]), std::sin(kep[4]), std::cos(kep[4]), std::sin(kep[5]), std::cos(kep[5])};
}

LsParams getlsparams(const Kep& kep, double n, const LsData& ls) noexcept {
    return getlsparams(kep, n, ls, orbit_trig(kep));
}

// ls holds the Moon's unit direction in 1 to 3 and its distance in 4, then the Sun's direction in
// 5 to 7 and its distance in 8. The trig values must belong to this kep, because only a is read
// from kep here.
LsParams getlsparams(const Kep& kep, double n, const LsData& ls, const OrbitTrig& trig) noexcept {
    const Perifocal f = perifocal(trig);
    const double a = kep[0];
    const double sun[3] = {ls[5], ls[6], ls[7]};
    const double moon[3] = {ls[1], ls[2], ls[3]};
    // Only the ratio matters, so a and the body distances must share one length unit.
    const double as = a / ls[8];
    const double am = a / ls[4];
    LsParams g{};
    // The layout is uneven: the Sun's strengths are in 0 and 1 and its cosines in 2 to 4, while
    // the Moon's cosines sit in 5 to 7, before its strengths in 8 and 9. With a = 6.61, a Moon at
    // 60.3 gives g[8] ≈ 1.6e-5·n and a Sun at 23455 gives g[0] ≈ 7.5e-6·n.
    g[0] = n * kSunMassRatio * as * as * as;
    g[1] = g[0] * as;
    g[2] = dot(f.P, sun);
    g[3] = dot(f.Q, sun);
    g[4] = dot(f.W, sun);
    g[5] = dot(f.P, moon);
    g[6] = dot(f.Q, moon);
    g[7] = dot(f.W, moon);
    g[8] = n * kMoonMassRatio * am * am * am;
    g[9] = g[8] * am;
    return g;
}

// Averaged rates from one body with strengths k and k3 and direction cosines A, B and C on the
// axes P, Q and W. Moving the body to the opposite side flips all three cosines: the k parts stay
// the same and the k3 parts change sign. The eccentricity must be below 1, since eta is a divisor.
KepRates pert3(const Kep& kep, double k, double k3, double A, double B, double C) noexcept {
    const double e = kep[1];
    const double inc = kep[2];
    const double w = kep[5];
    const double sw = std::sin(w), cw = std::cos(w);
    const double si = std::sin(inc), ci = std::cos(inc);
    const double e2 = e * e;
    const double q = 1.0 - e2;
    const double eta = std::sqrt(q);
    const double R = 3.0 * e2 + 4.0;
    const double Wf = 1.0 + 4.0 * e2;
    const double A2 = A * A, B2 = B * B;

    const double v0 = 0.9375 * eta * k3;
    // The k part carries a factor e, so on a circular orbit only the smaller k3 part can change
    // the eccentricity.
    const double edot = -7.5 * k * e * eta * A * B - (R - 5.0 * (1.0 + 6.0 * e2) * A2 - 5.0 * q * B2) * B * v0;
    // pf and cf both contain C, so a body lying in the orbital plane gives neither an inclination
    // rate nor a node rate.
    const double pf = 1.5 * k * C / eta;
    const double cf = 0.9375 * e * k3 * C / eta;
    const double qf = 10.0 * q * A * B;
    const double cv = 5.0 * (4.0 * e2 + 3.0) * A2;
    const double idot = (Wf * A * cw - q * B * sw) * pf + cf * (R * cw + qf * sw - 5.0 * q * B2 * cw - cv * cw);
    const double V = 1.5 * k * e * eta * (4.0 * A2 - B2 - 1.0) -
                     A * (5.0 * Wf * A2 + 5.0 * (1.0 - 3.0 * e2) * B2 - (9.0 * e2 + 4.0)) * v0;
    const double S = pf * (Wf * A * sw + q * B * cw) - cf * (cv * sw + qf * cw + 5.0 * q * B2 * sw - R * sw);
    // S is sin i·Ω̇, so t·S is (1 − cos i)·Ω̇, formed without dividing by sin i.
    const double t = si / (1.0 + ci);
    KepRates r{};
    // The averaged pull leaves the semi-major axis, and with it the mean motion, unchanged.
    r[0] = 0.0;
    r[1] = edot;
    r[2] = idot;
    // V is e(ω̇ + cos i·Ω̇); adding e·(1 − cos i)·Ω̇ turns it into e(ω̇ + Ω̇).
    r[3] = V + e * t * S;
    r[4] = S;
    r[5] = e * V / (1.0 + eta) + 1.875 * e * k3 * A * (15.0 * q * B2 - 3.0 * R + cv) -
           3.0 * k * (Wf * A2 + q * B2 - (e2 + 2.0 / 3.0)) + t * S;
    return r;
}

KepRates lsdotz(const Kep& kep, double n, const LsData& ls) noexcept {
    const LsParams g = getlsparams(kep, n, ls);
    // The argument order undoes the uneven layout of getlsparams: 0 to 4 for the Sun, but 8, 9 and
    // then 5 to 7 for the Moon. lsper has to follow the same pattern.
    const KepRates sun = pert3(kep, g[0], g[1], g[2], g[3], g[4]);
    const KepRates moon = pert3(kep, g[8], g[9], g[5], g[6], g[7]);
    KepRates r;
    for (int k = 0; k < 6; ++k) r[k] = sun[k] + moon[k];
    return r;
}

// x is the eccentric anomaly: the harmonics below come from the in-plane position a(cos x − e),
// a·eta·sin x.
KepRates perod3(const Kep& kep, double n, double k, double k3, double A, double B, double C, double x) noexcept {
    return perod3_trig(kep, n, k, k3, A, B, C, orbit_trig(kep), std::cos(x), std::sin(x));
}

namespace {

// Despite the return type, these are offsets of the elements and not rates. trig must match the
// angles in kep, and c1 and s1 must be the cosine and sine of one angle, because the higher
// harmonics are built from them.
KepRates perod3_trig(const Kep& kep, double n, double k, double k3, double A, double B, double C, const OrbitTrig& trig,
                     double c1, double s1) noexcept {
    const double e = kep[1];
    const double sw = trig.sw, cw = trig.cw;
    const double si = trig.si, ci = trig.ci;
    // Angle addition gives the harmonics up to 4x from c1 and s1, so one sine and cosine pair
    // serves both bodies.
    const double c2 = c1 * c1 - s1 * s1, s2 = 2.0 * s1 * c1;
    const double c3 = c2 * c1 - s2 * s1, s3 = s2 * c1 + c2 * s1;
    const double c4 = c2 * c2 - s2 * s2, s4 = 2.0 * s2 * c2;
    const double e2 = e * e, e4 = e2 * e2;
    const double q = 1.0 - e2;
    const double eta = std::sqrt(q);
    // Integrating a rate over the orbit divides it by n, hence k/n and k3/n. A zero n is not
    // allowed.
    const double kap = k / n;
    const double a3 = 1.5 * k3 / n;
    const double tau = si / (1.0 + ci);
    const double A2 = A * A, B2 = B * B;

    const double D = A2 - B2;
    const double H = 5.0 * (A2 - 3.0 * B2);
    const double K = 5.0 * B2 - 1.0;
    const double L4 = 1.0 + 4.0 * e2;
    const double M5 = 5.0 * (3.0 * A2 - B2);
    const double N = 5.0 * B2 - 3.0;
    const double Wv = 3.0 * e2 + 4.0;
    const double X = 4.0 * e2 + 3.0;
    const double Y = 2.0 * e2 + 1.0;
    const double Z = K * e2;
    // The mean anomaly is x − e·sin x, so this is the gap between the two anomalies. In de, di, ac
    // and aep it multiplies pert3's averaged k rate over n: de has −7.5·kap·eta·e·A·B·Qs where
    // pert3 has −7.5·k·e·eta·A·B.
    const double Qs = e * s1;
    const double Rr = 10.0 * A2 + 1.0 - 5.0 * B;
    const double an = e * c3 / 3.0 + 5.0 * e * c1 - (1.0 + e2) * c2;

    // The k part comes first and the k3 part second. With e = 0, A = 1 and B = 0, the k part is
    // −2.25k at x = 0 and +2.25k at x = 90°, so it swings twice per revolution.
    const double dn =
        -3.0 * k *
            ((3.0 * D + e2 * (3.0 * B2 - 1.0)) * c2 / 4.0 + 1.5 * A * B * eta * s2 - 3.0 * e * A * B * eta * s1 -
             e * c1 * (3.0 * A2 - 1.0)) -
        (1.125 * k3 / eta) *
            (A * eta * c3 * (H + 3.0 * e2 * K) / 3.0 + eta * A * c1 * (L4 * H + K * (4.0 + 11.0 * e2)) +
             q * B * s3 * (M5 + e2 * N) / 3.0 + 4.0 * q * B * e * (1.0 - 5.0 * A2) * s2 +
             B * s1 *
                 (5.0 * e4 * B2 + 5.0 * B2 + 15.0 * e2 * A2 + 5.0 * A2 + e4 + 3.0 * e2 - 4.0 - 10.0 * e2 * B2 -
                  20.0 * A2 * e4) -
             2.0 * A * e * eta * c2 * (H + K * (2.0 + e2)));

    const double Ro =
        eta * a3 *
        (B * (Rr * e2 - M5) * s4 / 32.0 +
         (e / 12.0) * B * s3 * (5.0 * B2 * e2 + 3.0 * M5 - Rr * (3.0 + e2) + 3.0 - 3.0 * e2 + 15.0 * A2 - 10.0 * B2) +
         (e / 4.0) * B * s1 * (10.0 * B2 + 50.0 * A2 * e2 + 90.0 * A2 - 24.0 - 4.0 * e2 - 10.0 * B2 * e2) +
         0.625 * B * Qs * (Rr * Wv - M5 * X) + H * A * e * eta * c3 / 6.0 +
         A * eta * e * (L4 * H / 2.0 - 2.0 * K) * c1 -
         eta * A * (H * Y - K * (2.0 + 3.0 * e2)) * c2 / 8.0 - eta * A * (H + Z) * c4 / 32.0 +
         (B / 4.0) * s2 * (15.0 * B2 * e2 + 5.0 * B2 + 8.0 * e2 - 1.0 - 10.0 * A2 - 25.0 * A2 * e2 - 5.0 * B2 * e2));

    const double de = 2.25 * kap * eta * A * B * (s3 * (2.0 - e2) / 9.0 + s1 * (2.0 + 3.0 * e2) - e * s2) -
                      7.5 * kap * eta * e * A * B * Qs +
                      (q * kap / 4.0) * (3.0 * (A2 - 5.0 * B2 + 4.0 / 3.0) * c1 + e * (6.0 * B2 - 3.0 * A2 - 1.0) * c2 -
                                         (B2 - A2) * c3) -
                      Ro;

    // sig1 and sig2 are shared by the inclination and the node. di takes cw·sig1 − sw·sig2 and adp
    // takes sw·sig1 + cw·sig2, a rotation by the argument of perigee, so an edit here reaches
    // both.
    const double sig1 = (5.0 * D * (3.0 * e2 + 1.0) + K * (e4 + 3.0 * e2)) * s3 / 12.0 +
                        (-1.25 * e * D * Wv - 0.25 * e * K * X) * s2 + Qs * (-3.125 * e * D * X - 0.625 * e * K * Wv) +
                        s1 * (5.0 * D * (e4 + 0.75 + 5.25 * e2) + K * (5.25 * e2 + 1.0 + 0.75 * e4)) -
                        (e / 32.0) * s4 * (5.0 * D + Z) +
                        2.5 * A * B * eta * (e * c4 / 8.0 + e * (2.5 + e2) * c2 - (6.0 * e2 + 1.0) * c1 - Y * c3 / 3.0);
    const double sig2 = (e / 32.0) * eta * (5.0 * D + Z) * c4 +
                        (e * eta / 8.0) * (K * (6.0 + e2) + 5.0 * D * (2.0 * e2 + 3.0)) * c2 -
                        (eta / 4.0) * (5.0 * D * Y + K * Wv) * c1 - (eta / 12.0) * (3.0 * Z + 5.0 * D * Y) * c3 +
                        10.0 * q * A * B *
                            (e * s2 / 4.0 + (1.0 + e2) * s1 / 4.0 - 0.625 * e * Qs - (1.0 + e2) * s3 / 12.0 +
                             e * s4 / 32.0);

    // Cp, ad and ae all contain C, so di, aep and adp vanish when the body lies in the orbital
    // plane, as the matching rates do in pert3.
    const double Cp = C * kap / eta;
    const double ad = C * a3 / eta;
    const double ae = 1.5 * C * kap / eta;
    const double am = q * B * sw;
    const double ag = A * sw;
    const double ao = A * cw;
    const double ap = q * B * cw;
    const double di = (cw * sig1 - sw * sig2) * ad + Qs * (A * L4 * cw - am) * ae +
                      Cp * ((B * cw - ag) * an * 0.75 * eta + (am + ao * Y) * 0.75 * s2 -
                            3.0 * e * s1 * (ao * (e2 + 2.75) - q * B * sw / 4.0) - (e / 4.0) * s3 * (ao + am));
    const double aep = ae * Qs * (ap + ag * L4) +
                       Cp * ((B * sw + ao) * 0.75 * eta * an + 0.75 * s2 * (Y * ag - ap) -
                             3.0 * e * s1 * (q * B * cw / 4.0 + (e2 + 2.75) * ag) - (e / 4.0) * s3 * (ag - ap));
    const double ac =
        eta * kap *
            (s2 * (3.0 * B2 - 1.0) * e / 4.0 + s1 * (0.75 * B2 - 3.75 * A2 + 1.0 - e2 * (3.0 * A2 - 1.0)) -
             s3 * (B2 - A2) / 4.0 +
             (0.75 * A * B / eta) * (-c3 * (2.0 - e2) / 3.0 + e * (1.0 + e2) * c2 + (6.0 - 11.0 * e2) * c1)) +
        1.5 * eta * kap * e2 * s1 * (4.0 * A2 - B2 - 1.0);
    const double adp = ad * (sw * sig1 + cw * sig2);
    const double aa =
        a3 * eta * A *
            (s4 * (5.0 * A2 - e2 - 15.0 * B2 + 5.0 * B2 * e2) / 32.0 +
             (e / 12.0) * s3 * (15.0 * B2 - 5.0 * A2 - e2 + 5.0 * B2 * e2) +
             (s2 / 4.0) * (10.0 * B2 + 7.0 * e2 + 1.0 - 5.0 * A2 - 5.0 * A2 * e2 - 20.0 * B2 * e2) +
             (e / 4.0) * s1 * (20.0 * A2 * e2 + 65.0 * A2 - 36.0 - 11.0 * e2 - 15.0 * B2 - 5.0 * B2 * e2) +
             Qs * (75.0 * B2 * e2 + 45.0 * e2 + 20.0 - 25.0 * A2 - 100.0 * A2 * e2 - 25.0 * B2) / 8.0) -
        a3 * B *
            ((e / 4.0) * c1 * (15.0 * B2 * e2 - 15.0 * B2 - 100.0 * A2 * e2 + 11.0 * e2 + 65.0 * A2 - 4.0) +
             (c2 / 8.0) *
                 (2.0 - 5.0 * e2 - 5.0 * B2 * e2 + 5.0 * B2 + 20.0 * A2 * e4 + 40.0 * A2 * e2 - 25.0 * A2 - 4.0 * e4) +
             (e / 12.0) * c3 * (3.0 * e2 - 15.0 * A2 + 5.0 * B2 - 5.0 * B2 * e2) +
             (c4 / 32.0) * (5.0 * B2 * e2 + 15.0 * A2 - e2 - 10.0 * A2 * e2 - 5.0 * B2));
    // This k3 sum enters only r[5], which applies the scale 3·k3/n.
    const double sig3 = B * eta * e * (M5 + e2 * N) * c4 / 32.0 +
                        (e * eta / 8.0) * B * (M5 * (2.0 * e2 + 5.0) + N * (6.0 + e2)) * c2 +
                        A * s3 * (H * (3.0 * e2 + 1.0) + 3.0 * K * (e4 + 3.0 * e2)) / 12.0 +
                        A * s1 * (H * (3.0 + 21.0 * e2 + 4.0 * e4) + 3.0 * K * (21.0 * e2 + 4.0 + 3.0 * e4)) / 4.0 -
                        0.625 * e * A * Qs * (H * X + 3.0 * K * Wv) - (e / 4.0) * A * s2 * (H * Wv + 3.0 * K * X) -
                        (e / 32.0) * A * s4 * (H + 3.0 * Z) - (eta / 4.0) * B * c1 * (N * Wv + M5 * (6.0 * e2 + 1.0)) -
                        (eta / 12.0) * B * c3 * (M5 * Y + 3.0 * e2 * N);

    KepRates r{};
    // This is a change in mean motion and keeps the unit of n; the other five slots are
    // dimensionless.
    r[0] = dn;
    r[1] = de;
    r[2] = di;
    // The pattern is that of pert3: ac and aa take the place of V, and aep and adp that of S, for
    // the k and k3 parts respectively.
    r[3] = tau * e * aep + ac + tau * e * adp + aa;
    r[4] = aep + adp;
    r[5] = tau * aep + e * ac / (eta + 1.0) - 5.25 * kap * Qs * (B2 * q + A2 * L4 - (e2 + 2.0 / 3.0)) -
           7.0 * kap *
               (0.75 * eta * A * B * an + 0.375 * s2 * (A2 * Y - B2 * q - e2) -
                1.5 * e * s1 * (0.25 * B2 * q + A2 * (e2 + 2.75) - (0.25 * e2 + 1.0)) -
                (e / 24.0) * s3 * (3.0 * A2 - 3.0 * q * B2 - e2)) +
           tau * adp + e * aa / (eta + 1.0) - 3.0 * (k3 / n) * sig3;
    return r;
}

}  // namespace

KepRates lsper(const Kep& kep, double n, const LsData& ls, double x) noexcept {
    return lsper(kep, n, ls, orbit_trig(kep), std::cos(x), std::sin(x));
}

// Lets a caller reuse sines and cosines already at hand. kep still supplies a and e, so trig and
// kep must describe the same orbit.
KepRates lsper(const Kep& kep, double n, const LsData& ls, const OrbitTrig& trig, double cos_x,
               double sin_x) noexcept {
    const LsParams g = getlsparams(kep, n, ls, trig);
    const KepRates sun = perod3_trig(kep, n, g[0], g[1], g[2], g[3], g[4], trig, cos_x, sin_x);
    const KepRates moon = perod3_trig(kep, n, g[8], g[9], g[5], g[6], g[7], trig, cos_x, sin_x);
    KepRates r;
    for (int k = 0; k < 6; ++k) r[k] = sun[k] + moon[k];
    return r;
}

// Instantaneous rates at the mean anomaly in kep[3], from the full difference of accelerations and
// not from a series in a/d. The orbit must be elliptic, with e below 1.
KepRates lsrate(const Kep& kep, double n, const LsData& ls) noexcept {
    const double a = kep[0];
    const double e = kep[1];
    const double inc = kep[2];
    const double argp = kep[5];
    const double eta = std::sqrt(1.0 - e * e);
    const double E = xp_solve_kepler(e, kep[3]);
    const double cE = std::cos(E), sE = std::sin(E);
    const double den = 1.0 - e * cE;
    // Both arguments are divided by the same positive den, so atan2 gives the true anomaly in the
    // right quadrant.
    double nu = std::atan2(eta * sE / den, (cE - e) / den);
    if (nu < 0.0) nu += kTwoPi;
    const double r = a * den;
    const double p = a * (1.0 - e * e);

    const Perifocal f = perifocal(inc, kep[4], argp);
    const double cn = std::cos(nu), sn = std::sin(nu);
    double pos[3], rhat[3];
    for (int k = 0; k < 3; ++k) {
        rhat[k] = f.P[k] * cn + f.Q[k] * sn;
        pos[k] = r * rhat[k];
    }
    // Velocity direction: the radial part and the transverse part; the unit normal is W.
    const double sqrt_p = std::sqrt(p);
    double vel[3];
    double s_hat[3];
    // This is W × rhat, with the modulo wrapping the indices: for k = 2 it is W[0]·rhat[1] −
    // W[1]·rhat[0]. It points along the transverse direction of motion.
    for (int k = 0; k < 3; ++k) s_hat[k] = f.W[(k + 1) % 3] * rhat[(k + 2) % 3] - f.W[(k + 2) % 3] * rhat[(k + 1) % 3];
    // The gravitational scale is left out of the velocity. That is harmless because only the
    // direction of pos × vel is kept once h is normalised.
    for (int k = 0; k < 3; ++k) vel[k] = (e * sn / sqrt_p) * rhat[k] + (sqrt_p / r) * s_hat[k];
    // The unit normal from position × velocity.
    double h[3] = {pos[1] * vel[2] - pos[2] * vel[1], pos[2] * vel[0] - pos[0] * vel[2],
                   pos[0] * vel[1] - pos[1] * vel[0]};
    const double hn = std::sqrt(dot(h, h));
    for (double& v : h) v /= hn;
    // The transverse axis is rebuilt from the normalised h, so that R, S and W below are taken on
    // one consistent set of axes.
    for (int k = 0; k < 3; ++k) s_hat[k] = h[(k + 1) % 3] * rhat[(k + 2) % 3] - h[(k + 2) % 3] * rhat[(k + 1) % 3];

    // Argument of latitude from the node vector (−h_y, h_x, 0) to the position; without a node
    // the angle of the position from the x axis.
    double u;
    const double hxy = std::sqrt(h[0] * h[0] + h[1] * h[1]);
    if (hxy >= 1e-12) {
        const double nx = -h[1] / hxy, ny = h[0] / hxy;
        // sin u along h × node
        const double cu = nx * rhat[0] + ny * rhat[1];
        const double su = (h[1] * 0.0 - h[2] * ny) * rhat[0] + (h[2] * nx - h[0] * 0.0) * rhat[1] +
                          (h[0] * ny - h[1] * nx) * rhat[2];
        u = std::atan2(su, cu);
    } else {
        u = std::atan2(rhat[1], rhat[0]);
    }
    if (u < 0.0) u += kTwoPi;
    // This may be negative; it is used only through its sine and cosine, so no wrap is needed.
    const double nup = u - argp;

    // Unit directions times distances give the geocentric positions of the Moon and Sun, in the
    // same unit as pos.
    const double rm[3] = {ls[4] * ls[1], ls[4] * ls[2], ls[4] * ls[3]};
    const double rs[3] = {ls[8] * ls[5], ls[8] * ls[6], ls[8] * ls[7]};
    double acc[3];
    const double rm3 = std::pow(dot(rm, rm), 1.5);
    const double rs3 = std::pow(dot(rs, rs), 1.5);
    double dm[3], ds[3];
    for (int k = 0; k < 3; ++k) {
        dm[k] = rm[k] - pos[k];
        ds[k] = rs[k] - pos[k];
    }
    const double dm3 = std::pow(dot(dm, dm), 1.5);
    const double ds3 = std::pow(dot(ds, ds), 1.5);
    for (int k = 0; k < 3; ++k) {
        // The second fraction of each pair is the body's pull on the Earth itself. Subtracting it
        // leaves the acceleration relative to the Earth's centre, which is what moves the
        // elements.
        acc[k] = kMoonMassRatio * (dm[k] / dm3 - rm[k] / rm3) + kSunMassRatio * (ds[k] / ds3 - rs[k] / rs3);
    }
    // Radial, transverse and normal components, the inputs of Gauss's equations.
    const double R = kXkeSquared * dot(acc, rhat);
    const double S = kXkeSquared * dot(acc, s_hat);
    const double W = kXkeSquared * dot(acc, h);

    const double cnp = std::cos(nup), snp = std::sin(nup);
    const double cu = std::cos(u), su = std::sin(u);
    const double ci = std::cos(inc), si = std::sin(inc);
    KepRates out{};
    // Gauss's rate of a, turned into a mean motion rate by −1.5·n/a.
    out[0] = -1.5 * (n / a) * (2.0 / (eta * n)) * (e * snp * R + (p / r) * S);
    out[1] = (eta / (n * a)) * (snp * R + ((e * r + (r + p) * cnp) / p) * S);
    out[2] = W * r * cu / (n * a * a * eta);
    // This is sin i·Ω̇, so Gauss's division by sin i never takes place.
    out[4] = W * r * su / (n * a * a * eta);
    // g is e(ω̇ + cos i·Ω̇), the counterpart of V in pert3, and needs no division by e.
    const double g = (eta / (n * a)) * ((r + p) * snp * S / p - R * cnp);
    const double one_minus_cos_node_rate = si * out[4] / (1.0 + ci);
    out[3] = g + e * one_minus_cos_node_rate;
    // e·g/(1 + eta) stands for (1 − eta)/e times g, which stays finite as e goes to zero.
    out[5] = one_minus_cos_node_rate + e * g / (1.0 + eta) - 2.0 * r * R / (n * a * a);
    return out;
}

}  // namespace velunor::propagation::xp
