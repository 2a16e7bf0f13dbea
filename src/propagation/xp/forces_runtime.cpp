/*
 * Computes how the Earth's uneven gravity field changes a set of mean elements, through two
 * stateless functions that share one output layout. Elements come in as semi-major axis in Earth
 * radii, eccentricity, inclination, mean anomaly, node and argument of perigee. Rates go out for
 * mean motion, e, i, e(Ω̇+ω̇), sin i·Ω̇ and Ω̇+ω̇+Ṁ, combinations that stay finite where e or sin
 * i is zero. gdotz evaluates one closed formula, while tesral walks a fixed list of terms for the
 * resonance class and weights each with values read from the caller's table.
 */
#include "propagation/xp/forces_runtime.hpp"

#include <cmath>

#include "core/log.hpp"
#include "propagation/xp/resonance_tables.hpp"
#include "propagation/xp/xp_constants.hpp"

namespace velunor::propagation::xp {

namespace {

// Zonal coefficients of EGM-96 (unnormalised).
constexpr double kJ2Squared = 1.1720805359412924e-6;
// The sign convention is J(l) = −C(l,0), so a published C(l,0) has to be negated before it can
// replace one of these.
constexpr double kJ3 = -2.53265648533224e-6;
constexpr double kJ4 = -1.619621591367e-6;
constexpr double kJ5 = -2.27296082868698e-7;

// Below these the resonance terms switch to their limit form (0.0001° in radians).
constexpr double kSmallEccentricity = 1e-7;
constexpr double kSmallInclination = 1.7453292519943295e-6;

// Entries left as {} in the table below read as zero. A term added for such a degree and order,
// (5,1) for instance, would add nothing to the sums and raise no error.
struct Harmonic {
    double c;
    double s;
};

// Tesseral coefficients C(l,m), S(l,m) of EGM-96 (unnormalised), indexed [l][m].
constexpr Harmonic kHarmonics[7][5] = {
    {},
    {},
    {{}, {}, {1.57446037456404e-6, -9.03803806638557e-7}, {}, {}},
    {{}, {2.19263852916859e-6, 2.68424890296779e-7}, {3.08989206880511e-7, -2.11437612437343e-7},
     {1.00548778064384e-7, 1.97222559005906e-7}, {}},
    {{}, {-5.08799360403833e-7, -4.49144872839336e-7}, {7.84175859843762e-8, 1.48177868295612e-7},
     {5.92099402629132e-8, -1.20077667633627e-8}, {-3.98407411766274e-9, 6.5257142537043e-9}},
    {{}, {}, {1.05587168390898e-7, -5.23291936216342e-8}, {-1.49300637492288e-8, -7.09734236889537e-9},
     {-2.29930029012696e-9, 3.86712335850938e-10}},
    {{}, {}, {}, {1.18542072651316e-9, 1.87163685038141e-10}, {}},
};

// Kaula's indices: degree l, order m, and p and q, which select the inclination and eccentricity
// functions. tesral derives j = l − 2p and k = j + q. The phase of a term moves at about k·n −
// m·θ̇, so a class holds terms whose m/k equals the orbit's revolutions per day. In kClass1 that
// means k = m: {3, 1, 0, -2} has j = 3 and k = 1.
struct Term {
    std::int8_t l, m, p, q;
};

// The terms of each class, summed in this order.
constexpr Term kClass1[] = {{2, 2, 0, 0},  {2, 2, 1, 2},  {2, 2, 2, 4}, {3, 1, 0, -2}, {3, 1, 1, 0}, {3, 1, 2, 2},
                            {3, 1, 3, 4},  {3, 2, 0, -1}, {3, 2, 1, 1}, {3, 2, 2, 3},  {3, 3, 0, 0}, {3, 3, 1, 2},
                            {3, 3, 2, 4},  {4, 1, 1, -1}, {4, 1, 2, 1}, {4, 1, 0, -3}, {4, 1, 3, 3}, {4, 2, 0, -2},
                            {4, 2, 1, 0},  {4, 2, 2, 2},  {4, 2, 3, 4}, {4, 3, 0, -1}, {4, 3, 1, 1}, {4, 3, 2, 3},
                            {4, 4, 0, 0},  {4, 4, 1, 2},  {4, 4, 2, 4}};
// Here m = 2k, two revolutions per day: {4, 4, 0, -2} has j = 4, k = 2 and m = 4.
constexpr Term kClass2[] = {{2, 2, 0, -1}, {2, 2, 1, 1},  {2, 2, 2, 3},  {3, 2, 0, -2}, {3, 2, 1, 0},
                            {3, 2, 2, 2},  {3, 2, 3, 4},  {4, 2, 0, -3}, {4, 2, 1, -1}, {4, 2, 2, 1},
                            {4, 2, 3, 3},  {4, 2, 4, 5},  {4, 4, 0, -2}, {4, 4, 1, 0},  {4, 4, 2, 2},
                            {4, 4, 3, 4},  {4, 4, 4, 6},  {5, 2, 0, -4}, {5, 2, 1, -2}, {5, 2, 2, 0},
                            {5, 2, 3, 2},  {5, 2, 4, 4},  {5, 4, 0, -3}, {5, 4, 1, -1}, {5, 4, 2, 1},
                            {5, 4, 3, 3},  {5, 4, 4, 5},  {5, 4, 5, 7}};
// Here k = 1 and m = 3, three revolutions per day. Degree 6 is the highest used, which is why
// kHarmonics and inv_a_pow need seven entries by degree.
constexpr Term kClass3[] = {{3, 3, 0, -2}, {3, 3, 1, 0},  {3, 3, 2, 2},  {3, 3, 3, 4}, {4, 3, 0, -3}, {4, 3, 1, -1},
                            {4, 3, 2, 1},  {4, 3, 3, 3},  {4, 3, 4, 5},  {5, 3, 0, -4}, {5, 3, 1, -2}, {5, 3, 2, 0},
                            {5, 3, 3, 2},  {5, 3, 4, 4},  {6, 3, 1, -3}, {6, 3, 2, -1}, {6, 3, 3, 1}, {6, 3, 4, 3},
                            {6, 3, 5, 5}};
// Here k = 2 and m = 3, so class 4 means one and a half revolutions per day, not four: {3, 3, 0,
// -1} has j = 3 and k = 2.
constexpr Term kClass4[] = {{3, 3, 0, -1}, {3, 3, 1, 1},  {3, 3, 2, 3},  {3, 3, 3, 5},  {4, 3, 0, -2}, {4, 3, 1, 0},
                            {4, 3, 2, 2},  {4, 3, 3, 4},  {4, 3, 4, 6},  {5, 3, 0, -3}, {5, 3, 1, -1}, {5, 3, 2, 1},
                            {5, 3, 3, 3},  {5, 3, 4, 5},  {6, 3, 0, -4}, {6, 3, 1, -2}, {6, 3, 2, 0},  {6, 3, 3, 2},
                            {6, 3, 4, 4},  {6, 3, 5, 6}};

// The spans view constants with static storage, so they stay valid after the return. The default
// branch would take any other number as class 4, which is why tesral checks the range first.
std::span<const Term> class_terms(std::uint32_t resonance_type) noexcept {
    switch (resonance_type) {
        case 1: return kClass1;
        case 2: return kClass2;
        case 3: return kClass3;
        default: return kClass4;
    }
}

// A bounds-tested read of the table; false (with a trace record) when the position is outside.
inline bool table_get(std::span<const double> table, std::size_t position, double& out) noexcept {
    // position is unsigned, so one comparison is enough, and an empty table already fails at
    // position 0. On failure out is left unwritten and must not be read.
    if (position >= table.size()) {
        VELUNOR_LOG(log::Level::Trace, kForcesRuntimeTarget, "xp_tesral tget_oob idx={} len={}", position,
                    table.size());
        return false;
    }
    out = table[position];
    return true;
}

}  // namespace

// The shared powers come first, then the node and perigee rates of the even zonals, then the
// odd-zonal pieces, and last the six outputs that combine them. The eccentricity must be below 1,
// because both p and b are used as divisors.
KepRates gdotz(const Kep& kep, double n) noexcept {
    const double a = kep[0];
    const double e = kep[1];
    const double i = kep[2];
    const double w = kep[5];
    const double s = std::sin(i);
    const double c = std::cos(i);
    const double s2 = s * s;
    const double s4 = s2 * s2;
    const double c2 = c * c;
    const double e2 = e * e;
    const double e3 = e2 * e;
    const double e4 = e2 * e2;
    const double b2 = 1.0 - e2;
    const double b = std::sqrt(b2);
    const double p = a * b2;
    const double p2 = p * p;
    const double p4 = p2 * p2;
    // Each factor has the form n·J(l)/p^l, with p in Earth radii, so higher harmonics fade faster
    // as the orbit grows. k22 is the second-order J2 factor; kJ2Squared therefore has to change
    // together with kJ2.
    const double k2 = n * kJ2 / p2;
    const double k22 = n * kJ2Squared / p4;
    const double k3 = n * kJ3 / (p2 * p);
    const double k4 = n * kJ4 / p4;
    const double k5 = n * kJ5 / (p4 * p);

    const double sw = std::sin(w);
    const double cw = std::cos(w);
    // Multiples of the perigee angle follow from sw and cw by identities, without more
    // trigonometric calls. For w = 30°, sw = 0.5 gives s3w = 0.5·(3 − 1) = 1, the sine of 90°.
    const double s2w = 2.0 * sw * cw;
    const double c2w = cw * cw - sw * sw;
    const double s3w = sw * (3.0 - 4.0 * sw * sw);
    const double c3w = cw * (4.0 * cw * cw - 3.0);
    const double c4w = 2.0 * c2w * c2w - 1.0;
    const double s2i = 2.0 * s * c;

    // In the sums below d5 goes with the 3w harmonics of J5 and e5 with the w harmonics.
    const double d5 = -(105.0 / 256.0) * k5 * (1.0 - 10.0 * c2 + 9.0 * c2 * c2);
    const double e5 = (15.0 / 128.0) * k5 * (1.0 - 14.0 * c2 + 21.0 * c2 * c2);
    const double f = 4.0 + 3.0 * e2;
    const double t3 = 0.375 * k3;
    const double l4 = (15.0 / 32.0) * k4;
    const double m4 = (15.0 / 64.0) * k4;
    const double u22 = 1.5 * k22;

    // This holds the J2, second-order J2 and J4 parts only. The J5 part c5 already contains the
    // factor sin i, whereas this rate is multiplied by it in r[4], so the two cannot simply be
    // merged.
    const double node = -1.5 * k2 * c -
                        u22 * c *
                            ((e2 / 8.0) * (7.0 - 15.0 * s2) * c2w + (e2 / 4.0) * (1.0 + 1.25 * s2) + 1.5 * b + 2.25 -
                             s2 * (2.25 * b + 2.5)) +
                        (15.0 / 16.0) * k4 * c * ((4.0 - 7.0 * s2) * (1.0 + 1.5 * e2) - e2 * (3.0 - 7.0 * s2) * c2w);
    // The first-order part vanishes at the critical inclination: sin²i = 0.8, about 63.4°, makes 4
    // − 5·0.8 zero and leaves only the k22 and k4 parts.
    const double perigee =
        0.75 * k2 * (4.0 - 5.0 * s2) +
        (3.0 / 16.0) * k22 *
            (48.0 - 103.0 * s2 + 53.75 * s4 + e2 * (7.0 - 4.5 * s2 - 5.625 * s4) +
             6.0 * b * (4.0 - 5.0 * s2) * (1.0 - 1.5 * s2) -
             0.25 * c2w * (2.0 * s2 * (14.0 - 15.0 * s2) - e2 * (28.0 - 158.0 * s2 + 135.0 * s4))) -
        l4 * (16.0 - 62.0 * s2 + 49.0 * s4 + 0.75 * e2 * (24.0 - 84.0 * s2 + 63.0 * s4) +
              c2w * (s2 * (6.0 - 7.0 * s2) - 0.5 * e2 * (12.0 - 70.0 * s2 + 63.0 * s4)));
    const double c5 = (35.0 / 64.0) * k5 * e3 * c * s2 * (5.0 - 9.0 * c2) * s3w - e5 * f * e * c * sw -
                      (15.0 / 32.0) * k5 * f * e * c * s2 * (7.0 - 21.0 * c2) * sw - (1.0 / 3.0) * d5 * e3 * c * s3w;
    const double pp = (41.0 * e + 18.0 * e3) * s * e5 * sw;
    const double qq = (2.0 * e2 + 1.0) * e * s * d5 * s3w;
    const double rr = 4.0 * s * e5 * sw;
    // s/ss is sin i/(1 + cos i), which equals (1 − cos i)/sin i but stays finite at i = 0.
    const double ss = 1.0 + c;
    const double w5 = 5.0 * c2 + 5.0 * c + 4.0;

    // The sum already ends with perigee + node, so r[5] must not add them again.
    const double wm =
        t3 * sw *
            (2.0 * e * s * (13.0 - 15.0 * s2) + c * s * e * w5 / ss +
             s * e * (1.0 / (1.0 + b) + 4.0 * b) * (4.0 - 5.0 * s2) - 15.0 * s * c * e) -
        (45.0 / 128.0) * k4 * e2 * b * (8.0 - 40.0 * s2 + 35.0 * s4) +
        m4 * b * s2 * c2w * (2.0 - 5.0 * e2) * (6.0 - 7.0 * s2) + 1.5 * k2 * b * (1.0 - 1.5 * s2) +
        u22 * ((1.0 - 1.5 * s2) * (1.0 - 1.5 * s2) * b2 +
               b * (1.25 * (1.0 - 2.5 * s2 + 1.625 * s4) + 0.625 * e2 * (1.0 - s2 - 0.625 * s4) +
                    (1.0 / 16.0) * s2 * c2w * (1.0 - 2.5 * e2) * (14.0 - 15.0 * s2))) +
        0.375 * (k22 / b) *
            ((27.0 / 128.0) * e4 * s4 * c4w + 0.125 * c2w * s2 * e2 * (70.0 - 123.0 * s2 + e2 * (56.0 - 66.0 * s2)) +
             3.0 * (e2 * (1.5 - 5.0 * s2 + 7.3125 * s4) + 3.0 - 7.5 * s2 + 5.875 * s4 -
                    (e4 / 8.0) * (1.0 + 5.0 * s2 - 12.625 * s4))) +
        perigee + node;

    KepRates r{};
    r[0] = 0.0;
    // At e = 0 the k22 and k4 parts drop out, but the J3 and J5 parts in cos w remain, so an
    // inclined circular orbit can still have an eccentricity rate.
    r[1] = b2 * (e2 * d5 * s * c3w + e5 * f * s * cw - (3.0 / 32.0) * k22 * e * s2 * (14.0 - 15.0 * s2) * s2w -
                 t3 * s * (4.0 - 5.0 * s2) * cw - l4 * e * s2 * (6.0 - 7.0 * s2) * s2w);
    r[2] = e2 * m4 * (6.0 - 7.0 * s2) * s2i * s2w + (3.0 / 64.0) * k22 * e2 * s2i * (14.0 - 15.0 * s2) * s2w +
           t3 * e * c * (4.0 - 5.0 * s2) * cw - e5 * f * e * c * cw - d5 * e3 * c * c3w;
    // The odd-zonal perigee rate on its own would divide by e. Here the factor e is already
    // multiplied in, so rr and the t3 part remain finite for a circular orbit.
    r[3] = -e * (pp + qq) - rr + s * e * c5 / ss + e * (node + perigee) +
           t3 * sw *
               (2.0 * e2 * s * (13.0 - 15.0 * s2) + s * (4.0 - 5.0 * s2) + s * c * e2 * w5 / ss - 15.0 * s * c * e2);
    r[4] = c5 + s * node - c * e * sw * (15.0 * s2 - 4.0) * t3;
    r[5] = (1.0 - 2.0 * e2) * s * b * e * d5 * s3w - b * s * e5 * (7.0 * e + 18.0 * e3) * sw - e * rr / (1.0 + b) - pp -
           qq + wm + s * c5 / ss;
    return r;
}

KepRates tesral(const Kep& kep, double theta, std::uint32_t resonance_type, std::span<const double> table) noexcept {
    KepRates zero{};
    if (resonance_type < 1 || resonance_type > 4) return zero;

    const double a = kep[0];
    const double e = kep[1];
    const double inc = kep[2];
    const double mean_anomaly = kep[3];
    const double node = kep[4];
    const double argp = kep[5];
    // The mean motion is derived from a by Kepler's third law, unlike in gdotz, which is given n.
    const double nk = kXke / std::pow(a, 1.5);
    const double beta2 = 1.0 - e * e;
    const double beta = std::sqrt(beta2);
    const double si = std::sin(inc);
    const double ci = std::cos(inc);
    // The limit form serves circular or equatorial orbits, where the textbook terms divide by e
    // or sin i: rearranged so that only G/e (q ≠ 0, where G vanishes with e) and F/sin i
    // (l − 2p ≠ m, where F vanishes with sin i) remain, each over a floored divisor.
    const bool regular = e >= kSmallEccentricity && inc >= kSmallInclination;
    // This is tan(i/2), the limit form's replacement for (1 − cos i)/sin i.
    const double half_tan = si / (1.0 + ci);
    // The floors act separately: with e = 0.3 and i = 0 the limit form is used, yet e_floor is
    // still 0.3.
    const double e_floor = std::max(e, kSmallEccentricity);
    const double s_floor = std::max(si, std::sin(kSmallInclination));

    double inv_a_pow[7];
    inv_a_pow[0] = 1.0;
    for (int k = 1; k < 7; ++k) inv_a_pow[k] = inv_a_pow[k - 1] / a;

    // Sums: regular form ȧ, ė, i̇, Ω̇, ω̇, Ṁ; limit form ȧ, ė, i̇, r3, r4, r5 directly.
    double sum[6] = {0, 0, 0, 0, 0, 0};
    for (const Term& t : class_terms(resonance_type)) {
        const int l = t.l;
        const int m = t.m;
        const int j = l - 2 * t.p;
        const int k = j + t.q;
        double F, dF, G, dG;
        // F and G are used as read, without interpolation, so the table has to suit this kep's
        // inclination and eccentricity. One failed read discards the terms summed so far, so a
        // partial sum is never returned.
        if (!table_get(table, inclination_position(l, m, t.p), F) ||
            !table_get(table, inclination_derivative_position(l, m, t.p), dF) ||
            !table_get(table, eccentricity_position(l, t.p, t.q), G) ||
            !table_get(table, eccentricity_derivative_position(l, t.p, t.q), dG)) {
            return zero;
        }
        // The strength falls as a^(−l): at a = 6.61 it is about 0.0229·nk for l = 2 and 0.00052·nk
        // for l = 4.
        const double h = nk * inv_a_pow[l];
        const double phi = j * argp + k * mean_anomaly + m * (node - theta);
        const double cp = std::cos(phi);
        const double sp = std::sin(phi);
        const Harmonic& cs = kHarmonics[l][m];
        double A, B;
        // B is the harmonic and A its derivative with respect to phi; an odd l − m exchanges the
        // sine and cosine roles. The sums for a, e and i take A, those for the angles take B.
        if (((l - m) & 1) == 0) {
            A = cs.s * cp - cs.c * sp;
            B = cs.c * cp + cs.s * sp;
        } else {
            A = cs.c * cp + cs.s * sp;
            B = cs.c * sp - cs.s * cp;
        }
        sum[0] += 2.0 * a * h * k * F * G * A;
        if (regular) {
            sum[1] += h * beta * (beta * k - j) * F * G * A / e;
            sum[2] += h * F * G * (j * ci - m) * A / (si * beta);
            sum[3] += h * B * G * dF / (si * beta);
            sum[4] += h * B * (dG * F * beta / e - G * dF * ci / (si * beta));
            sum[5] += h * F * B * (G * (2 * l + 2) - beta2 * dG / e);
        } else {
            // With q = 0, G does not vanish with e, but sum[1] multiplies this ratio by q, so 0.0
            // is exact. The same holds for j = m and the factor j − m in sum[2].
            const double g_over_e = t.q == 0 ? 0.0 : G / e_floor;
            const double f_over_s = j == m ? 0.0 : F / s_floor;
            // Equal to the regular (beta·k − j)/e, rewritten with k − j = q and 1 − beta = e²/(1 +
            // beta).
            sum[1] += h * beta * F * A * (t.q * g_over_e - k * e * G / (1.0 + beta));
            // Here (j·cos i − m)/sin i is split into (j − m)/sin i − j·tan(i/2).
            sum[2] += h * G * A / beta * (-j * F * half_tan + (j - m) * f_over_s);
            sum[3] += h * B * (e * G * dF * half_tan / beta + dG * F * beta);
            sum[4] += h * B * G * dF / beta;
            sum[5] += h * B * (G * dF * half_tan / beta + F * G * (2 * l + 2) + F * dG * beta * e / (1.0 + beta));
        }
    }
    KepRates r{};
    // Since n varies as a^(−1.5), the mean motion rate is −1.5·(n/a) times the rate of a.
    r[0] = -1.5 * (nk / a) * sum[0];
    r[1] = sum[1];
    r[2] = sum[2];
    if (regular) {
        // The regular sums are plain element rates and are combined here into the output layout.
        // The limit sums were accumulated in that layout, so combining them again would be wrong.
        r[3] = e * (sum[3] + sum[4]);
        r[4] = si * sum[3];
        r[5] = sum[3] + sum[4] + sum[5];
    } else {
        r[3] = sum[3];
        r[4] = sum[4];
        r[5] = sum[5];
    }
    return r;
}

}  // namespace velunor::propagation::xp
