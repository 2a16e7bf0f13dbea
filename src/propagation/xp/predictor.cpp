/*
 * Turns two integration records into one position and velocity. Control runs straight down
 * sandpred: mean elements are formed at the target time, tested, corrected by the Sun, Moon and
 * radiation terms in equinoctial form, then converted to Keplerian elements again for the J2 terms
 * from sandper. The order matters, because the first corrections are evaluated at the mean
 * elements and the J2 terms at the corrected ones. A failed test sets a status and returns early,
 * and a target that falls on the right record can also refresh rates stored in it.
 */
#include "propagation/xp/predictor.hpp"

#include <cmath>

#include <fmt/ranges.h>

#include "core/log.hpp"
#include "propagation/xp/derivs.hpp"
#include "propagation/xp/ls_rp.hpp"
#include "propagation/xp/rp.hpp"
#include "propagation/xp/sun_moon_series.hpp"
#include "propagation/xp/xp_constants.hpp"

namespace velunor::propagation::xp {

namespace {

// Lengths are in Earth radii, so one division by p gives k1, the scale of the radius correction,
// and a second gives k2, the scale of the angle corrections in radians.
constexpr double kPredictorJ2Quarter = 0.0002706566708882875;

// Brings M, the node and the argument of perigee into one turn. sandper relies on this for M,
// which it subtracts from a true anomaly in the same range.
Kep wrapped_kep(const XpElements& y) noexcept {
    Kep kep = state_to_kep(y, kXke);
    kep[3] = wrap_two_pi(kep[3]);
    kep[4] = wrap_two_pi(kep[4]);
    kep[5] = wrap_two_pi(kep[5]);
    return kep;
}

}  // namespace

// A straight-line blend that needs no rates: left 2 and right 4 at m = 0.25 give 2.5. m is not
// clamped, so a value outside 0 to 1 extrapolates.
void interpolate_row_terms(double m, std::span<const double> left, std::span<const double> right,
                           std::span<double> first, std::span<double> second) noexcept {
    if (left.size() < 41 || right.size() < 41 || first.size() < 7 || second.size() < 7) return;
    for (int k = 0; k < 7; ++k) {
        first[k] = left[27 + k] + m * (right[27 + k] - left[27 + k]);
        second[k] = left[13 + k] + m * (right[13 + k] - left[13 + k]);
    }
}

// eta must be sqrt(1 − e²) of the same elements and above zero, since it is used as a divisor.
std::array<double, 7> sandper(const Kep& kep, double sin_nu, double cos_nu, double eta) noexcept {
    const double a = kep[0];
    const double e = kep[1];
    const double inc = kep[2];
    const double M = kep[3];
    const double w = kep[5];
    const double c = std::cos(inc), s = std::sin(inc);
    const double th = c * c;
    const double n = kXke / (a * std::sqrt(a));
    const double p = a * (1.0 - e * e);
    const double k1 = kPredictorJ2Quarter / p;
    const double k2 = k1 / p;
    double nu = std::atan2(sin_nu, cos_nu);
    // With ν and M both in [0, 2π) they lie on the same side of perigee, so ν − M in phi is the
    // equation of the centre. A ν left at −170° against an M of 188° would put phi a full turn
    // off.
    if (nu < 0.0) nu += kTwoPi;
    const double cw = std::cos(w), sw = std::sin(w);
    // u = ω + ν and the combined angles by the angle-sum rules.
    const double cu = cw * cos_nu - sw * sin_nu;
    const double su = sw * cos_nu + cw * sin_nu;
    const double c2u = 2.0 * cu * cu - 1.0;
    const double s2u = 2.0 * su * cu;
    const double c2w = cw * cw - sw * sw, s2w = 2.0 * sw * cw;
    const double c2n = cos_nu * cos_nu - sin_nu * sin_nu, s2n = 2.0 * sin_nu * cos_nu;
    const double c3n = c2n * cos_nu - s2n * sin_nu, s3n = s2n * cos_nu + c2n * sin_nu;
    const double c_2w_n = c2w * cos_nu - s2w * sin_nu, s_2w_n = s2w * cos_nu + c2w * sin_nu;
    const double c_2w_3n = c2w * c3n - s2w * s3n, s_2w_3n = s2w * c3n + c2w * s3n;
    const double phi = nu - M + e * sin_nu;
    const double H = 1.0 / (1.0 + eta);
    const double r = p / (1.0 + e * cos_nu);
    const double ar = a / r;

    std::array<double, 7> S{};
    S[0] = r;
    S[1] = k1 * ((1.0 - th) * c2u - (H * e * cos_nu + 1.0 + 2.0 / (ar * eta)) * (3.0 * th - 1.0));
    const double Q = 3.0 * c2u + e * (c_2w_3n + 3.0 * c_2w_n);
    S[2] = s * c * k2 * Q;
    S[3] = k2 * (sin_nu * (3.0 * th - 1.0) * (1.0 - eta) * (H * e + cos_nu) + (1.0 - 7.0 * th) * s2u / 2.0 +
                 e * ((2.0 - 5.0 * th) * s_2w_n - th * s_2w_3n) - 3.0 * (1.0 - 5.0 * th) * phi);
    S[4] = eta * (-2.0 * (1.0 - th) * k1 * s2u * ar * ar * n +
                  sin_nu * n * e * (ar * ar * H + 1.0 / (eta * (1.0 - e * e))) * (3.0 * th - 1.0) * k1);
    // Reads S[1], so the radius increment has to be set before this line.
    S[5] = eta * (s * s * ar * n * a * k2 * Q - S[1] * ar * ar * n);
    S[6] = -k2 * c * (6.0 * phi - 3.0 * s2u - e * (3.0 * s_2w_n + s_2w_3n));
    return S;
}

// Position and velocity are written last, so a non-zero status leaves them at zero, while the mean
// and Keplerian elements are already filled in.
SandpredResult sandpred(const SandpredRequest& q) noexcept {
    SandpredResult out;
    const double tl = q.left[12];
    const double tr = q.right[12];
    const bool at_right = is_zero_or_subnormal(q.target - tr);

    // 1. Mean elements at the target.
    XpElements& y = out.mean;
    // On the right record the stored elements are copied exactly, with no division by the span.
    if (at_right) {
        for (int k = 0; k < 6; ++k) y[k] = q.right[k];
    } else {
        const double m = (q.target - tl) / q.span;
        const double h = q.span;
        const double om = 1.0 - m;
        // Hermite weights: m = 0.5 gives h00 = h01 = 0.5, h10 = 0.125 and h11 = −0.125. The last
        // two multiply rates and need the factor h to become changes of the elements.
        const double h00 = (1.0 + 2.0 * m) * om * om;
        const double h10 = m * om * om;
        const double h01 = 1.0 - h00;
        const double h11 = m * m * (m - 1.0);
        for (int k = 0; k < 6; ++k) {
            y[k] = h00 * q.left[k] + h * h10 * q.left[6 + k] + h01 * q.right[k] + h * h11 * q.right[6 + k];
        }
        // Steep rates can make the cubic overshoot to a mean motion of zero or less. All six
        // elements then switch to the linear blend together, so they stay consistent with each
        // other.
        if (y[0] <= 0.0) {
            for (int k = 0; k < 6; ++k) y[k] = q.left[k] + m * (q.right[k] - q.left[k]);
        }
        // Reached only between records; on the right record the term buffers keep their former
        // contents.
        if (q.term_flag) {
            interpolate_row_terms(m, q.left_companion, q.right_companion, q.term_buffer_1, q.term_buffer_2);
        }
    }

    // 2. Sun and Moon.
    const bool rp_on = !is_zero_or_subnormal(q.rp_coeff);
    LsData ls{};
    // Radiation pressure needs the Sun as well, so the series is skipped only when both effects
    // are off, and then neither correction reads ls.
    if (!(q.ls_mode == 3 && !rp_on)) ls = sun_moon_series(q.epoch_ds50 + q.target / kMinutesPerDay, kEarthRadiusKm);

    // 3-4. Keplerian elements and the tests.
    out.kep = wrapped_kep(y);
    const Kep& kep = out.kep;
    const double n = y[0];
    if (n <= 1e-12) {
        out.status = 9;
        return out;
    }
    if (kep[1] >= 1.0) {
        out.status = 4;
        return out;
    }
    // This is a warning and does not stop the prediction: a = 1.2 with e = 0.2 gives 0.96 and sets
    // the flag.
    if (kep[0] * (1.0 - kep[1]) < 1.0) out.perigee_flag = 2;

    // 5. Eccentric anomaly.
    const double E0 = xp_solve_kepler(kep[1], kep[3]);
    const double sE0 = std::sin(E0), cE0 = std::cos(E0);
    // The wrapped E serves the trace line; the corrections take its sine and cosine, which do not
    // depend on the turn.
    double E = std::atan2(sE0, cE0);
    if (E < 0.0) E += kTwoPi;
    const OrbitTrig trig = orbit_trig(kep);
    VELUNOR_LOG(log::Level::Trace, kPredictorTarget,
                "xp_mode2_prels target_t={} n={} phase={} kep=[{}] eqnx=[{}] ls=[{}]",
                q.target, n, E, fmt::join(kep, ","), fmt::join(y, ","), fmt::join(ls, ","));

    // 6. Lunar-solar periodic terms.
    XpElements d{};
    if (q.ls_mode != 3) {
        const KepRates P = lsper(kep, n, ls, trig, cE0, sE0);
        VELUNOR_LOG(log::Level::Trace, kPredictorTarget, "xp_mode2_ls target_t={} ls=[{}]", q.target,
                    fmt::join(P, ","));
        // P[1] acts along the eccentricity vector and P[3] across it, and both are rotated by node
        // plus argument of perigee. With that sum at 90°, d[3] = −P[3] and d[4] = P[1].
        const double f = 1.0 / (1.0 + trig.ci);
        const double cO = trig.cO, sO = trig.sO;
        const double cw = trig.cO * trig.cw - trig.sO * trig.sw, sw = trig.sO * trig.cw + trig.cO * trig.sw;
        d[0] = P[0];
        d[1] = f * (sO * P[2] + cO * P[4]);
        d[2] = f * (cO * P[2] - sO * P[4]);
        d[3] = P[1] * cw - P[3] * sw;
        d[4] = P[1] * sw + P[3] * cw;
        d[5] = P[5];
    }
    // 7. Radiation-pressure periodic terms (L, n, chi, psi, af, ag).
    std::array<double, 6> R{};
    if (rp_on) {
        R = radper(kep, n, ls, q.rp_coeff, trig, cE0, sE0);
        VELUNOR_LOG(log::Level::Trace, kPredictorTarget, "xp_mode2_rp target_t={} rp=[{}]", q.target,
                    fmt::join(R, ","));
    }

    // 8-9. Corrected elements.
    XpElements yc;
    // R starts with the longitude but y and d start with the mean motion, hence the shifted
    // indices and R[0] in the last sum.
    yc[0] = y[0] + d[0] + R[1];
    yc[1] = y[1] + d[1] + R[2];
    yc[2] = y[2] + d[2] + R[3];
    yc[3] = y[3] + d[3] + R[4];
    yc[4] = y[4] + d[4] + R[5];
    yc[5] = y[5] + d[5] + R[0];
    const Kep kc = wrapped_kep(yc);
    const double Ec = xp_solve_kepler(kc[1], kc[3]);

    // 10. Refresh the radiation-pressure rates of the right record at its own time.
    if (at_right && q.right.size() > 26) {
        // ls was computed for the target time, which here equals the record's time. With the
        // coefficient off, zeros overwrite any earlier rates.
        const EqRates rates = rp_on ? rpdotz(kc, q.rp_coeff, ls) : EqRates{};
        for (int k = 0; k < 7; ++k) q.right[20 + k] = rates[k];
    }

    // 11-12. J2 short-period terms.
    const double a = kc[0];
    const double e = kc[1];
    const double eta = std::sqrt(1.0 - e * e);
    const double cE = std::cos(Ec), sE = std::sin(Ec);
    const double den = 1.0 - e * cE;
    // With e = 0.5 and E = 90°, den is 1, cos ν is −0.5 and sin ν is 0.866, so ν is 120°.
    const double cos_nu = (cE - e) / den;
    const double sin_nu = eta * sE / den;
    const auto S = sandper(kc, sin_nu, cos_nu, eta);
    double nu = std::atan2(sin_nu, cos_nu);
    if (nu < 0.0) nu += kTwoPi;
    const double u = wrap_two_pi(kc[5] + nu + S[3]);
    const double node = kc[4] + S[6];
    const double inc = kc[2] + S[2];
    const double r = S[0] + S[1];
    if (r <= 0.0) {
        out.status = 7;
        return out;
    }

    // 13-14. Position and velocity.
    const double nc = yc[0];
    const double p = eta * eta * a;
    // Both rates use the radius before the J2 increment, p / (1 + e·cos ν); S[4] and S[5] then add
    // the J2 part.
    const double rdot = (nc * e * a * sin_nu / eta + S[4]) / kXke;
    const double rudot = (nc * eta * a * a / (p / (1.0 + e * cos_nu)) + S[5]) / kXke;
    const double cO = std::cos(node), sO = std::sin(node);
    const double ci = std::cos(inc), si = std::sin(inc);
    const double cu = std::cos(u), su = std::sin(u);
    // rh is the radial unit vector and vh its derivative with respect to u, so the two are
    // perpendicular and carry the radial and transverse speeds separately.
    const double rh[3] = {cO * cu - sO * ci * su, sO * cu + cO * ci * su, si * su};
    const double vh[3] = {-cO * su - sO * ci * cu, ci * cO * cu - sO * su, si * cu};
    for (int k = 0; k < 3; ++k) {
        out.position[k] = r * rh[k];
        out.velocity[k] = rdot * rh[k] + rudot * vh[k];
    }
    out.status = 0;
    return out;
}

}  // namespace velunor::propagation::xp
