/*
 * Computes how sunlight pressure changes an orbit, as averaged rates and as periodic corrections.
 * Both paths share the acceleration scale and the projections of the Sun direction on the orbit's
 * axes, and both end by rotating Keplerian-style changes into equinoctial ones. The averaged path
 * first finds where the orbit crosses the Earth's shadow, by solving a quartic and testing its
 * roots against the shadow equation, and then integrates over the lit arc in eccentric anomaly.
 * The periodic path does no shadow search and uses closed expressions in the sine and cosine of
 * that anomaly.
 */
#include "propagation/xp/rp.hpp"

#include <cmath>

#include "core/log.hpp"
#include "propagation/xp/xp_constants.hpp"

namespace velunor::propagation::xp {

namespace {

constexpr std::string_view kRpTarget = "velunor::propagation::xp::rp";
constexpr double kSolarPressure = 4.5e-6;  // N/m² at 1 AU
constexpr double kEarthRadiusM = 6378136.3;
// Lies above any angle in [0, 2π), so the candidate scan can drop such slots with its test against
// 900.
constexpr double kMissing = 999.0;

// Radiation-pressure acceleration in Earth radii per minute², r² the squared Sun distance in AU.
inline double rp_acceleration(double rp_coeff, double r_au_squared) noexcept {
    // The coefficient times the pressure is in m/s²; 3600 = 60² changes this to per minute², and
    // the radius in metres changes it to Earth radii. A coefficient of 0.01 at 1 AU gives about
    // 2.54e-11.
    return rp_coeff * kSolarPressure * 3600.0 / (kEarthRadiusM * r_au_squared);
}

struct Axes {
    double P[3], Q[3], W[3];
};

// Perifocal unit vectors in the inertial frame: P to perigee, Q 90° ahead in the orbit plane, W
// along the orbit normal. With all three angles zero they are the x, y and z axes.
Axes axes(const OrbitTrig& t) noexcept {
    const double ci = t.ci, si = t.si, cO = t.cO, sO = t.sO, cw = t.cw, sw = t.sw;
    Axes x;
    x.P[0] = cw * cO - sw * ci * sO;
    x.P[1] = cw * sO + sw * ci * cO;
    x.P[2] = sw * si;
    x.Q[0] = -sw * cO - cw * ci * sO;
    x.Q[1] = -sw * sO + cw * ci * cO;
    x.Q[2] = cw * si;
    x.W[0] = sO * si;
    x.W[1] = -cO * si;
    x.W[2] = ci;
    return x;
}

// Treats the Sun as lying in the ecliptic: a longitude of 90° gives the direction (0, cos ε, sin
// ε). The last two results split the out-of-plane part ws by the argument of perigee, for use in
// the node and inclination terms.
std::array<double, 4> sun_geometry(const OrbitTrig& t, const LsData& ls) noexcept {
    const double lambda = wrap_two_pi(ls[10]);
    const double eps = ls[11];
    const double sl = std::sin(lambda);
    const double S[3] = {std::cos(lambda), std::cos(eps) * sl, std::sin(eps) * sl};
    const Axes x = axes(t);
    const double ws = x.W[0] * S[0] + x.W[1] * S[1] + x.W[2] * S[2];
    return {x.P[0] * S[0] + x.P[1] * S[1] + x.P[2] * S[2], x.Q[0] * S[0] + x.Q[1] * S[1] + x.Q[2] * S[2], -t.sw * ws,
            -t.cw * ws};
}

// Keeps the sign of a negative argument, as in −8 to −2, where a fractional power would give NaN.
inline double cbrt_signed(double x) noexcept { return std::cbrt(x); }

}  // namespace

std::array<double, 4> rp_sun_geometry(const Kep& kep, double cos_i, double sin_i, const LsData& ls) noexcept {
    // OrbitTrig is filled by position with each sine before its cosine, the reverse of this
    // function's parameter order.
    return sun_geometry(OrbitTrig{sin_i, cos_i, std::sin(kep[4]), std::cos(kep[4]), std::sin(kep[5]), std::cos(kep[5])},
                        ls);
}

// Here n follows from a, so the rates depend on the elements alone, whereas radper takes n from
// its caller.
EqRates rpdotz(const Kep& kep, double rp_coeff, const LsData& ls) noexcept {
    const double a = kep[0];
    const double e = kep[1];
    const OrbitTrig trig = orbit_trig(kep);
    const double ci = trig.ci, si = trig.si;
    const double e2 = e * e;
    const double p = a * (1.0 - e2);
    const double beta = std::sqrt(1.0 - e2);
    const double n = kXke / std::pow(a, 1.5);
    const double F = rp_acceleration(rp_coeff, ls[9]);

    // 1. Projections of the Sun direction on the perifocal axes.
    const Axes x = axes(trig);
    // The shadow search uses the Sun vector stored in ls, while the rates use h, rebuilt from
    // longitude and obliquity.
    const double sun[3] = {ls[5], ls[6], ls[7]};
    const double sp = x.P[0] * sun[0] + x.P[1] * sun[1] + x.P[2] * sun[2];
    const double sq = x.Q[0] * sun[0] + x.Q[1] * sun[1] + x.Q[2] * sun[2];
    const auto h = sun_geometry(trig, ls);

    // 2-3. Shadow boundary: the quartic in cos ν, solved through Ferrari's resolvent cubic.
    double cand_x[4] = {kMissing, kMissing, kMissing, kMissing};
    bool have_x[4] = {false, false, false, false};
    const double p2 = p * p;
    const double p4 = p2 * p2;
    const double sq2 = sq * sq, sp2 = sp * sp;
    const double d_qp = sq2 - sp2;
    const double one_q = 1.0 - sq2;
    // The boundary is where the distance from the shadow axis is one Earth radius: (1 + e·cos ν)²
    // = p²(1 − d²), with d = sp·cos ν + sq·sin ν. Squaring away sin ν gives the quartic but also
    // adds false roots, which the scan below rejects. A0 is zero for a circular orbit with the Sun
    // along its normal, and the search is then skipped.
    const double A0 = (sq2 + sp2) * (sq2 + sp2) + e2 * e2 / p4 - (2.0 * e2 / p2) * d_qp;
    if (!is_zero_or_subnormal(A0)) {
        const double A1 = 4.0 * e2 * e / p4 - (4.0 * e / p2) * d_qp;
        const double A2 = 6.0 * e2 / p4 - (2.0 / p2) * d_qp - (2.0 * e2 / p2) * one_q + 2.0 * d_qp * one_q -
                          4.0 * sp2 * sq2;
        const double A3 = 4.0 * e / p4 - (4.0 * e / p2) * one_q;
        const double A4 = one_q * one_q - (2.0 / p2) * one_q + 1.0 / p4;
        const double b1 = A1 / A0, b2 = A2 / A0, b3 = A3 / A0, b4 = A4 / A0;
        const double s = b1 / 4.0;
        // Shifting the unknown by s removes the cubic term. Pd, Qd and Rd are the coefficients
        // that remain, and s is subtracted again from each root.
        const double Pd = b2 - 0.375 * b1 * b1;
        const double Qd = b3 - b1 * b2 / 2.0 + b1 * b1 * b1 / 8.0;
        const double Rd = b4 - b1 * b3 / 4.0 + b1 * b1 * b2 / 16.0 - 3.0 * b1 * b1 * b1 * b1 / 256.0;
        const double c1 = Pd * Pd - 4.0 * Rd;
        const double Pc = (3.0 * c1 - 4.0 * Pd * Pd) / 3.0;
        const double Qc = (16.0 * Pd * Pd * Pd - 18.0 * Pd * c1 - 27.0 * Qd * Qd) / 27.0;
        double D = Pc * Pc * Pc / 27.0 + Qc * Qc / 4.0;
        // A negative value too small to be a normal number counts as a double root, which keeps it
        // out of the three-root branch.
        if (D < 0.0 && is_zero_or_subnormal(D)) D = 0.0;
        double w;
        if (D > 0.0) {
            const double sd = std::sqrt(D);
            w = cbrt_signed(sd - Qc / 2.0) + cbrt_signed(-sd - Qc / 2.0);
        } else if (D == 0.0) {
            w = std::max(2.0 * cbrt_signed(-Qc / 2.0), cbrt_signed(Qc / 2.0));
        } else {
            // Three real roots, found by the cosine form. D < 0 means Pc is negative, so both
            // square roots here have positive arguments.
            const double c = (Qc / 2.0) / std::sqrt(-Pc * Pc * Pc / 27.0);
            double phi = std::atan2(std::sqrt(1.0 - c * c), -c);
            if (phi < 0.0) phi += kTwoPi;
            const double m = 2.0 * std::sqrt(-Pc / 3.0);
            w = std::max({m * std::cos(phi / 3.0), m * std::cos(phi / 3.0 + 2.0943951023931953),
                          m * std::cos(phi / 3.0 + 4.1887902047863905)});
        }
        // Undoes the shift of the resolvent cubic. That cubic equals −Qd² at zero and so has a
        // root at or above zero; taking the largest w picks such a root for the square root below.
        const double z = w - 2.0 * Pd / 3.0;
        if (z >= 0.0) {
            const double rz = std::sqrt(z);
            // The quartic splits into two quadratics with discriminants D1 and D2; a negative one
            // has no real roots and leaves its pair of slots missing. For e = 0, p = 2 and the Sun
            // along P, z is 3 and both discriminants are 0, giving cos ν = ±0.866.
            const double D1 = z - 2.0 * (Pd + z - Qd / rz);
            const double D2 = z - 2.0 * (Pd + z + Qd / rz);
            if (D1 >= 0.0) {
                const double r1 = std::sqrt(D1);
                cand_x[0] = (r1 - rz) / 2.0 - s;
                cand_x[1] = (-rz - r1) / 2.0 - s;
                have_x[0] = have_x[1] = true;
            }
            if (D2 >= 0.0) {
                const double r2 = std::sqrt(D2);
                cand_x[2] = (rz + r2) / 2.0 - s;
                cand_x[3] = (rz - r2) / 2.0 - s;
                have_x[2] = have_x[3] = true;
            }
        }
    }

    // 4-5. Candidates ν and their marks; the first entry (Φ rising) and exit found in order.
    double cand[8];
    for (int k = 0; k < 4; ++k) {
        if (!have_x[k]) {
            cand[k] = cand[k + 4] = kMissing;
            continue;
        }
        const double nu = std::acos(cand_x[k]);  // NaN outside [−1, 1]: never marked
        cand[k] = wrap_two_pi(nu);
        // A cosine fits two anomalies, so the mirror angle is tried too; the residual test decides
        // which of them lies on the boundary.
        cand[k + 4] = wrap_two_pi(kTwoPi - nu);
    }
    double entry = 0.0, exit = 0.0;
    bool have_entry = false, have_exit = false;
    for (int k = 0; k < 8 && !(have_entry && have_exit); ++k) {
        const double nu = cand[k];
        if (!std::isfinite(nu) || nu >= 900.0) continue;
        const double cn = std::cos(nu), sn = std::sin(nu);
        const double d = sp * cn + sq * sn;
        const double one_ec = 1.0 + e * cn;
        // This is the derivative of phi with respect to ν. phi is positive inside the shadow
        // cylinder, so a rising phi means the satellite is entering.
        const double f = 2.0 * p2 * d * (sq * cn - sp * sn) - 2.0 * e * sn * one_ec;
        const double phi = one_ec * one_ec + p2 * d * d - p2;
        // A negative d puts the point on the night side; without that test the sunward half of the
        // cylinder would count too. The residual limit removes the false roots from squaring. In
        // the example above 150° and 210° pass, while 30° and 330° fail on d.
        const bool mark = d < 0.0 && std::fabs(phi) - 1e-13 < 1e-12;
        VELUNOR_LOG(log::Level::Trace, kRpTarget,
                    "xp_shadow_cand idx={} cand={:.17f} f={:.17f} d14r={:.17f} residual={:.17f} mark={}", k, nu, f, d,
                    phi, mark ? 1 : 0);
        if (!mark) continue;
        // At 150° f is about +3.46, an entry; at 210° it is −3.46, an exit. A repeated root simply
        // overwrites the same angle.
        if (f > 0.0) {
            entry = nu;
            have_entry = true;
        } else {
            exit = nu;
            have_exit = true;
        }
    }

    // 6. Eccentric anomalies of exit (E1) and entry (E2); the sunlit arc runs from E1 to E2.
    double E1 = 0.0, E2 = 0.0;
    if (have_entry && have_exit) {
        // Half-angle relation between the anomalies: e = 0.6 gives k = 0.5, so ν = 90° becomes E =
        // 53.13°.
        const double k = std::sqrt((1.0 - e) / (1.0 + e));
        E2 = wrap_two_pi(2.0 * std::atan(k * std::tan(entry / 2.0)));
        E1 = wrap_two_pi(2.0 * std::atan(k * std::tan(exit / 2.0)));
        VELUNOR_LOG(log::Level::Trace, kRpTarget,
                    "xp_shadow_out out=[{:.17f},{:.17f}] d0={:.17f} d14={:.17f} e={:.17f}", E2, E1, entry, exit, e);
    } else {
        VELUNOR_LOG(log::Level::Trace, kRpTarget, "xp_shadow_out out=[0.0,0.0] pc=0x160a8 w0={} w1={}",
                    have_entry ? 1 : 0, have_exit ? 1 : 0);
    }
    // The lit arc may pass through perigee: exit at 210° and entry at 150° give E2 = 510° and an
    // arc of 300°.
    if (E2 < E1) E2 += kTwoPi;
    const double delta = E2 - E1;

    // 7. Rates averaged over the sunlit arc (or the whole orbit).
    const double na = n * a;
    double ndot, edot, G0, G1, G2, G3;
    if (delta < 1e-12) {
        VELUNOR_LOG(log::Level::Trace, kRpTarget, "xp_rpdotz_branch took=small_interval");
        // An empty interval stands for an orbit without a pair of crossings, where both anomalies
        // stayed at zero. These are the arc formulas below taken over a full turn: the sine and
        // cosine differences vanish and delta becomes 2π, so a constant force leaves no net change
        // in n.
        ndot = 0.0;
        edot = -1.5 * (beta / na) * F * h[1];
        G1 = 1.5 * (beta / na) * F * h[0];
        G2 = -1.5 * e * F * h[2] / (na * beta);
        G3 = -1.5 * e * F * h[3] / (na * beta);
        G0 = -4.5 * e * F * h[0] / na;
    } else {
        VELUNOR_LOG(log::Level::Trace, kRpTarget, "xp_rpdotz_branch took=regular");
        const double dS1 = std::sin(E2) - std::sin(E1);
        const double dC1 = std::cos(E2) - std::cos(E1);
        const double dS2 = std::sin(2.0 * E2) - std::sin(2.0 * E1);
        const double dC2 = std::cos(2.0 * E2) - std::cos(2.0 * E1);
        const double k = F / (kTwoPi * na);
        const double A = (e2 + 1.0) * dS1 - 1.5 * e * delta - (e / 4.0) * dS2;
        const double B = (2.0 * e2 + 5.0) * dS1 - 4.5 * e * delta - 1.25 * e * dS2;
        const double X = 1.5 * delta - e * dS1 - dS2 / 4.0;
        const double M1 = dC1 - (e / 4.0) * dC2;
        // Only the ends of the arc matter for n. In the circular example both ends have the same
        // cosine and h[1] is zero, so the symmetric shadow gives no drift.
        ndot = (1.5 * F / (kPi * a)) * (h[0] * dC1 + beta * h[1] * dS1);
        G1 = k * beta * h[0] * X + k * h[1] * (dC2 / 4.0 - e * dC1);
        G2 = (k / beta) * h[2] * A + k * h[3] * ((e / 4.0) * dC2 - dC1);
        G3 = (k / beta) * h[3] * A - k * h[2] * ((e / 4.0) * dC2 - dC1);
        edot = -(beta * F / (8.0 * kPi * na)) * h[0] * dC2 -
               k * beta * h[1] * (dS2 / 4.0 + 1.5 * delta - 2.0 * e * dS1);
        G0 = k * (h[0] * B - 5.0 * beta * h[1] * M1);
    }

    // 8. Equinoctial rates.
    const double t = si / (1.0 + ci);
    const double cv = trig.cO * trig.cw - trig.sO * trig.sw, sv = trig.sO * trig.cw + trig.cO * trig.sw;
    // t is tan(i/2). G1 already contains the factor e and G2 the factor sin i, so nothing is
    // divided by either and circular or equatorial orbits stay regular. The form needs i below
    // 180°, where 1 + ci is above zero.
    const double e_varpi_dot = G1 + e * t * G2;
    EqRates out{};
    out[0] = G0 + G1 * e / (1.0 + beta) + t * G2;
    out[1] = ndot;
    out[2] = (trig.sO * G3 + trig.cO * G2) / (1.0 + ci);
    out[3] = (trig.cO * G3 - trig.sO * G2) / (1.0 + ci);
    out[4] = edot * cv - e_varpi_dot * sv;
    out[5] = e_varpi_dot * cv + edot * sv;
    out[6] = edot;
    return out;
}

std::array<double, 6> radper(const Kep& kep, double n, const LsData& ls, double rp_coeff, double E) noexcept {
    // E may be any number of turns, as only its sine and cosine are passed on.
    return radper(kep, n, ls, rp_coeff, orbit_trig(kep), std::cos(E), std::sin(E));
}

std::array<double, 6> radper(const Kep& kep, double n, const LsData& ls, double rp_coeff, const OrbitTrig& trig,
                             double cE, double sE) noexcept {
    const double a = kep[0];
    const double e = kep[1];
    const double ci = trig.ci, si = trig.si;
    const double beta = std::sqrt(1.0 - e * e);
    const double F = rp_acceleration(rp_coeff, ls[9]);
    const auto h = sun_geometry(trig, ls);

    const double s2E = 2.0 * sE * cE, c2E = cE * cE - sE * sE;
    const double Dm = sE * (1.0 - e * e / 2.0) - (e / 4.0) * s2E;
    const double Fm = (e / 4.0) * c2E - cE;
    // Dm and Fm hold only periodic terms of E and nothing that grows with it, so the corrections
    // repeat each revolution. At e = 0 they reduce to sin E and −cos E.
    const double G = a * n * n;
    // G is the central acceleration at distance a, so F / G is a pure ratio that scales the angle
    // and eccentricity corrections.
    const double H = F / (G * beta);
    const double J = (e / 2.0) * sE;
    const double I1 = (Dm * h[2] + beta * h[3] * Fm) * H;
    const double I2 = (Dm * h[3] - beta * h[2] * Fm) * H;
    const double K = (beta / G) * F * (h[0] * (J - s2E / 4.0) + (c2E / 4.0 - e * cE) * h[1] / beta);
    const double Ec = (beta / G) * F * (h[1] * (s2E / 4.0 - J) + c2E * h[0] / 4.0);
    const double t = si / (1.0 + ci);
    const double T = t * e * I1 + K;
    const double cv = trig.cO * trig.cw - trig.sO * trig.sw, sv = trig.sO * trig.cw + trig.cO * trig.sw;
    std::array<double, 6> out{};
    out[0] = I1 * t + (h[0] * Dm + beta * h[1] * Fm) * (5.0 / G) * F + e * K / (1.0 + beta);
    // The mean motion keeps one factor of n after the scaling. At E = 0 the bracket is h[0], at E
    // = 90° it is beta·h[1].
    out[1] = (3.0 / (n * a)) * F * (h[0] * cE + beta * h[1] * sE);
    out[2] = (trig.sO * I2 + trig.cO * I1) / (1.0 + ci);
    out[3] = (trig.cO * I2 - trig.sO * I1) / (1.0 + ci);
    // −Ec acts as the change of eccentricity and T as eccentricity times the change of perigee
    // longitude. With that longitude at zero, out[4] = −Ec and out[5] = T.
    out[4] = -(Ec * cv + T * sv);
    out[5] = T * cv - Ec * sv;
    return out;
}

}  // namespace velunor::propagation::xp
