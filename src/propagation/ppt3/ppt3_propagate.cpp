// PPT3 propagation: secular advance with drag and resonance, Kepler's equation, lunisolar and
// Brouwer periodic corrections in Lyddane's variables, and the TEME state.
#include <cmath>
#include <limits>
#include <optional>

#include "elements/keplerian.hpp"
#include "propagation/ppt3/ppt3.hpp"
#include "propagation/ppt3/ppt3_theory.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::propagation {
namespace {

using namespace ppt3;

// propagate_minutes uses each field once: mean_anomaly replaces the plain M0 + n0·t, xni sets the
// semi-major axis through its ratio to the epoch motion, and excess feeds the perigee and node
// advance.
struct ResonantMotion {
    double mean_anomaly;  // mean anomaly at t, without drag
    double xni;           // resonant mean motion, rad/TU
    double excess;        // resonant longitude beyond the secular advance
};

// The resonant mean longitude and mean motion at t_abs (TU since MJD 51544.5), integrated from
// the epoch in 720-minute steps (the last one shorter), resuming from `cache` when it holds an
// earlier point of the same sweep.
ResonantMotion integrate_resonance(const PPT3Elements& el, double n0t, double t_abs, ResonanceCache& cache) noexcept {
    // Node and perigee here follow only the unperturbed advance n0t. They serve to take the mean
    // anomaly back out of the resonant longitude at the end; the caller adds the excess to its own
    // perigee and node.
    const double raan_s = elements::wrap_two_pi(el.raan0 + el.raan_rate_ratio * n0t);
    const double argp_s = elements::wrap_two_pi(el.argp0 + el.argp_rate_ratio * n0t);
    // An infinite time would keep the remaining span at or above one step forever, so the loop
    // below would not end.
    if (!std::isfinite(t_abs)) {
        // No step count reaches a non-finite time: the motion is undefined, and the state checks
        // report it.
        constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
        return {kNaN, kNaN, kNaN};
    }

    // The integration state starts at the epoch. When t_abs equals t0 the loop is skipped, the
    // excess is zero and the cache is left untouched.
    double tr = el.t0;
    double xli = el.lambda0;
    double xni = el.n_tu;
    // Secular part of the longitude, summed with the same step lengths as xli, so that their
    // difference at the end isolates what the resonance added.
    double longitude = 0.0;
    if (t_abs != el.t0) {
        const bool forward = t_abs > el.t0;
        const double h0 = forward ? kResonanceStep : -kResonanceStep;
        // A cached point is usable only for the same epoch, longitude and mean motion, in the same
        // direction, and when it lies between the epoch and the target. With a point stored at
        // 1440 min, a call for 2000 min resumes there and needs one closing step of 560 min; a
        // call for 1000 min restarts from the epoch.
        if (cache.filled && cache.forward == forward && cache.t0 == el.t0 && cache.lambda0 == el.lambda0 &&
            cache.n_tu == el.n_tu && (t_abs - cache.time) * h0 >= 0.0 && (cache.time - el.t0) * h0 >= 0.0) {
            tr = cache.time;
            xli = cache.xli;
            xni = cache.xni;
            longitude = cache.longitude;
        } else {
            // A point that does not fit is dropped. If the new call takes no whole step, the cache
            // stays empty instead of keeping a mismatched point.
            cache.filled = false;
        }
        const double* d = el.d;
        bool stepped = false;
        for (;;) {
            const double ft = t_abs - tr;
            double xndt;
            double xnddt;
            // xndt is the rate of the mean motion. xnddt is its derivative with respect to xli,
            // which becomes a time derivative only when multiplied by xldot below.
            if (el.resonance == PPT3Resonance::Synchronous) {
                xndt = d[0] * std::sin(xli - kFasx2) + d[1] * std::sin(2.0 * xli - kTwoFasx4) +
                       d[2] * std::sin(3.0 * xli - kThreeFasx6);
                xnddt = d[0] * std::cos(xli - kFasx2) + 2.0 * d[1] * std::cos(2.0 * xli - kTwoFasx4) +
                        3.0 * d[2] * std::cos(3.0 * xli - kThreeFasx6);
            } else {
                // The perigee is recomputed from the epoch for the start of each step, not
                // accumulated, so a resumed sweep sees the same value as an uninterrupted one.
                const double w = el.argp0 + el.argp_rate_ratio * el.n_tu * (tr - el.t0);
                const double a1 = 2.0 * w + xli - kG22;
                const double a2 = xli - kG22;
                const double a3 = w + xli - kG32;
                const double a4 = -w + xli - kG32;
                const double a5 = 2.0 * w + 2.0 * xli - kG44;
                const double a6 = 2.0 * xli - kG44;
                const double a7 = w + xli - kG52;
                const double a8 = -w + xli - kG52;
                const double a9 = w + 2.0 * xli - kG54;
                const double a10 = -w + 2.0 * xli - kG54;
                xndt = d[0] * std::sin(a1) + d[1] * std::sin(a2) + d[2] * std::sin(a3) + d[3] * std::sin(a4) +
                       d[4] * std::sin(a5) + d[5] * std::sin(a6) + d[6] * std::sin(a7) + d[7] * std::sin(a8) +
                       d[8] * std::sin(a9) + d[9] * std::sin(a10);
                // Differentiating with respect to xli gives a factor 2 to the four terms whose
                // argument holds 2·xli; w is held constant within the step.
                xnddt = d[0] * std::cos(a1) + d[1] * std::cos(a2) + d[2] * std::cos(a3) + d[3] * std::cos(a4) +
                        d[6] * std::cos(a7) + d[7] * std::cos(a8) +
                        2.0 * (d[4] * std::cos(a5) + d[5] * std::cos(a6) + d[8] * std::cos(a9) + d[9] * std::cos(a10));
            }
            // Taken before xni is updated, because both Taylor updates below need the rates at the
            // start of the step.
            const double xldot = xni + el.xfact;
            // Written as a negated comparison so that a NaN span also ends the loop. A target
            // exactly on a step boundary takes the whole step, which is cached, and then a closing
            // step of length zero that changes nothing.
            const bool last = !(std::fabs(ft) >= kResonanceStep);
            const double h = last ? ft : h0;
            // A whole step uses the precomputed h²/2, which is the same for both directions
            // because the sign of h drops out.
            const double h2 = last ? ft * ft / 2.0 : kResonanceHalfStepSquared;
            xni += h * xndt + h2 * xnddt * xldot;
            longitude += h * (el.n_tu + el.xfact);
            xli += h * xldot + h2 * xndt;
            // The closing partial step leaves before the cache is written, so stored points lie on
            // the 720-minute grid and results do not depend on which times were asked for earlier
            // in the sweep.
            if (last) break;
            tr += h0;
            // The state after each whole step is what a later call of the sweep resumes from.
            cache.time = tr;
            cache.xli = xli;
            cache.xni = xni;
            cache.longitude = longitude;
            stepped = true;
        }
        // The matching keys are written once, after the loop. A call that resumed and took only
        // the closing step keeps the stored point as it was.
        if (stepped) {
            cache.filled = true;
            cache.forward = forward;
            cache.t0 = el.t0;
            cache.lambda0 = el.lambda0;
            cache.n_tu = el.n_tu;
        }
    }

    const double theta = greenwich_angle(t_abs);
    // Inverts the definition of the resonant longitude: M + Ω + ω − θ for synchronous orbits, M +
    // 2Ω − 2θ for half-day ones, where the perigee does not enter.
    const double mean_anomaly = el.resonance == PPT3Resonance::Synchronous
                                    ? elements::wrap_two_pi(xli - raan_s - argp_s + theta)
                                    : elements::wrap_two_pi(xli - 2.0 * raan_s + 2.0 * theta);
    return {mean_anomaly, xni, (xli - el.lambda0) - longitude};
}

// Three coefficients times three trigonometric factors.
double long_period(const double (&c)[3], double f1, double f2, double f3) noexcept {
    return c[0] * f1 + c[1] * f2 + c[2] * f3;
}

// Corrections summed over Sun and Moon. pe and pinc go to eccentricity and inclination; ph is
// already multiplied by sin i, and pl is multiplied by e where the mean-anomaly correction needs
// it.
struct LunisolarSums {
    double pe, pinc, pl, pgh, ph;
};

// SDP4's lunisolar periodic sums at T (TU from MJD 15019.5), the Sun and Moon mean anomalies
// taken from absolute time.
LunisolarSums lunisolar_periodics(const PPT3Elements& el, double t) noexcept {
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double zm_sun = elements::wrap_two_pi(6.2565835746793 + kZns * t - 1.7045606877397e-19 * t2 -
                                                9.9483492730311e-28 * t3);
    const double zm_moon = elements::wrap_two_pi(5.1680003398476 + kZnl * t + 1.0484570158785e-17 * t2 +
                                                 4.2493663323376e-27 * t3);
    LunisolarSums sums{0.0, 0.0, 0.0, 0.0, 0.0};
    const auto add = [&sums](const PPT3LunisolarTerms& c, double zf) noexcept {
        const double sin_zf = std::sin(zf);
        // By the double-angle formulas f2 is −cos(2·zf)/4 and f3 is −sin(2·zf)/4, so only the
        // terms with sin_zf vary at the body's own orbital frequency.
        const double f2 = 0.5 * sin_zf * sin_zf - 0.25;
        const double f3 = -0.5 * sin_zf * std::cos(zf);
        sums.pe += c.e2 * f2 + c.e3 * f3;
        sums.pinc += c.i2 * f2 + c.i3 * f3;
        sums.pl += c.l2 * f2 + c.l3 * f3 + c.l4 * sin_zf;
        sums.pgh += c.gh2 * f2 + c.gh3 * f3 + c.gh4 * sin_zf;
        sums.ph += c.h2 * f2 + c.h3 * f3;
    };
    // First-order equation of the centre: the factors are twice kZes and twice kZel, turning mean
    // anomalies into approximate true ones.
    add(el.sun, zm_sun + 0.03350208 * std::sin(zm_sun));
    add(el.moon, zm_moon + 0.109800978 * std::sin(zm_moon));
    return sums;
}

CoreError state_error(const char* message) { return CoreError::invalid_ppt3_state(message); }

}  // namespace

// Starts with an empty cache, so a resonant orbit is integrated from its epoch on each call. For a
// series of times, the overload with a cache avoids repeating those steps.
Result<PPT3PositionVelocity, CoreError> PPT3::propagate_minutes(double minutes) const {
    ResonanceCache cache;
    return propagate_minutes(minutes, cache);
}

// The elements are only read; the cache is the only state written. Concurrent calls therefore need
// a cache each.
Result<PPT3PositionVelocity, CoreError> PPT3::propagate_minutes(double minutes, ResonanceCache& cache) const {
    const PPT3Elements& el = elements_;
    const double t = minutes;
    // Rates in the elements come in two units: e_dot, n0 and ndot_half go with minutes (t), a_dot
    // and i_dot with TU (tau).
    const double tau = t / kTimeUnit;
    const double n0t = el.n0 * t;

    // The secular eccentricity is tested first: it does not depend on the resonance, whose
    // integration cannot fail, so the outcome is the same, and a time far enough out to push the
    // eccentricity out of range costs no integration steps.
    const double e = el.e0 + el.e_dot * t;
    // Zero is accepted and one is not. A NaN fails both comparisons and passes on to the finite
    // check at the end.
    if (e < 0.0 || e >= 1.0) return Err{state_error("eccentricity outside [0,1)")};

    // Secular mean anomaly, with the resonance integrated for commensurate orbits.
    double mean_anomaly;
    double a = el.a_brouwer;
    double resonance_excess = 0.0;
    if (el.resonance == PPT3Resonance::None) {
        mean_anomaly = el.mean_anomaly0 + n0t;
    } else {
        const ResonantMotion motion = integrate_resonance(el, n0t, tau + el.t0, cache);
        mean_anomaly = motion.mean_anomaly;
        // Kepler's third law, a ∝ n^(−2/3), to first order: a mean motion 0.3 % above the epoch
        // value lowers the semi-major axis by 0.2 %.
        a = el.a_brouwer * (1.0 - (2.0 / 3.0) * (motion.xni - el.n_tu) / el.n_tu);
        resonance_excess = motion.excess;
    }

    // Drag; perigee and node follow the whole mean-anomaly advance.
    const double drag = el.ndot_half * t * t;
    // The excess belongs in this sum for perigee and node only. The resonant mean anomaly already
    // contains it, so just the drag is added to mean_anomaly below.
    const double advance = n0t + drag + resonance_excess;
    const double argp = el.argp0 + el.argp_rate_ratio * advance;
    const double raan = el.raan0 + el.raan_rate_ratio * advance;
    mean_anomaly = elements::wrap_two_pi(mean_anomaly + drag);
    a += el.a_dot * tau;
    const double incl = el.i0 + el.i_dot * tau;

    // Kepler's equation for the mean elements.
    const double ecc_anomaly = solve_kepler(mean_anomaly, e);
    const double cos_ea = std::cos(ecc_anomaly);
    const double sin_ea = std::sin(ecc_anomaly);
    const double kepler_den = 1.0 - e * cos_ea;
    const double cnu = (cos_ea - e) / kepler_den;
    const double snu = std::sqrt(1.0 - e * e) * sin_ea / kepler_den;
    const double nu = std::atan2(snu, cnu);

    // Lunisolar periodic sums.
    const LunisolarSums ls = lunisolar_periodics(el, tau + el.t0 + kTuFrom1900);

    // Periodic corrections in Lyddane's variables.
    const double th = el.cos_i0;
    const double s = el.sin_i0;
    const double eta2 = el.eta2;
    const double g2 = el.gamma2;
    const double ecnu = e * cnu;
    const double q = (1.0 + ecnu) * (2.0 + ecnu);
    const double x = nu - mean_anomaly + e * snu;
    // nu comes from atan2 in [−π, π] while the mean anomaly is wrapped to [0, 2π), so their
    // difference can be off by a full turn. With M = 6.2, nu = −0.1 and e = 0.1, x is about
    // −6.310; removing −1 turn gives −0.027, the true small value. Unreduced, the turn would go
    // straight into node and longitude.
    const double center = x - elements::kTwoPi * std::round(x / elements::kTwoPi);
    const double w2 = 2.0 * argp;
    const double sin_w2n1 = std::sin(w2 + nu);
    const double cos_w2n1 = std::cos(w2 + nu);
    const double sin_w2n2 = std::sin(w2 + 2.0 * nu);
    const double cos_w2n2 = std::cos(w2 + 2.0 * nu);
    const double sin_w2n3 = std::sin(w2 + 3.0 * nu);
    const double cos_w2n3 = std::cos(w2 + 3.0 * nu);
    const double s3 = 3.0 * sin_w2n2 + e * (3.0 * sin_w2n1 + sin_w2n3);
    const double c3 = 3.0 * cos_w2n2 + el.e0 * (3.0 * cos_w2n1 + cos_w2n3);
    const double w = 2.0 * el.three_cos2_minus_one * (q + eta2) * snu +
                     3.0 * el.sin2_i0 * ((eta2 - q) * sin_w2n1 + (q + eta2 / 3.0) * sin_w2n3);
    const double sin_w = std::sin(argp);
    const double cos_w = std::cos(argp);
    const double sin_2w = std::sin(w2);
    const double cos_2w = std::cos(w2);
    const double sin_3w = std::sin(3.0 * argp);
    const double cos_3w = std::cos(3.0 * argp);
    // Equals ((1 + e·cos ν)³ − 1)/e, expanded so that nothing is divided by e; at e = 0 it is
    // simply 3·cos ν.
    const double cubic = 3.0 * cnu + 3.0 * e * cnu * cnu + e * e * cnu * cnu * cnu;
    const double six_center_minus_s3 = 6.0 * center - s3;

    // The long-period factors come in two fixed sets: sin ω, cos 2ω, sin 3ω for eccentricity and
    // inclination, and cos ω, sin 2ω, cos 3ω for the angles. Their order must match the
    // coefficient arrays.
    const double de = long_period(el.lp_de, sin_w, cos_2w, sin_3w) + ls.pe +
                      (g2 / 2.0) * (el.three_cos2_minus_one * (el.e0 * el.eta_plus + cubic) +
                                    3.0 * el.sin2_i0 * (el.e0 + cubic) * cos_w2n2 -
                                    eta2 * el.sin2_i0 * (3.0 * cos_w2n1 + cos_w2n3));
    // The correction is kept as e·δl, not δl, because δl alone grows without bound as the orbit
    // becomes circular.
    const double e_dl = long_period(el.lp_edl, cos_w, sin_2w, cos_3w) + e * ls.pl - (g2 / 4.0) * el.eta * w;
    const double di = long_period(el.lp_di, sin_w, cos_2w, sin_3w) + ls.pinc + (g2 / 2.0) * s * th * c3;
    // Likewise kept as sin i·δΩ, which stays finite for equatorial orbits where the node itself is
    // undefined.
    const double sin_i_dnode =
        long_period(el.lp_sin_i_dnode, cos_w, sin_2w, cos_3w) + ls.ph - (g2 / 2.0) * s * th * six_center_minus_s3;
    // Correction to the sum M + ω + Ω, which stays well defined at small eccentricity and
    // inclination.
    const double d_longitude = long_period(el.lp_dl, cos_w, sin_2w, cos_3w) + ls.pl + ls.pgh + el.tan_half_i0 * ls.ph +
                               (g2 / 4.0) * (2.0 * s3 + el.e0 * el.one_over_one_plus_eta * w -
                                             (el.one_minus_five_cos2 + 2.0 * th) * six_center_minus_s3);

    const double big_a = e + de;
    const double big_b = e_dl;
    const double sin_m = std::sin(mean_anomaly);
    const double cos_m = std::cos(mean_anomaly);
    // Adds the angle of the vector (big_a, big_b) to the mean anomaly, while its length becomes
    // the eccentricity. If big_a is −0.001 and big_b is 0, the eccentricity is 0.001 and the
    // anomaly turns by π, so e_osc is never negative.
    const double l_osc =
        elements::wrap_two_pi(std::atan2(sin_m * big_a + cos_m * big_b, cos_m * big_a - sin_m * big_b));
    const double e_osc = std::sqrt(big_a * big_a + big_b * big_b);
    const double cos_half_i = std::cos(incl / 2.0);
    const double big_c = std::sin(incl / 2.0) + cos_half_i * di / 2.0;
    // Since sin i = 2·sin(i/2)·cos(i/2), this is sin(i/2)·δΩ. The divisor vanishes only at an
    // inclination of 180°, not at zero.
    const double big_s = sin_i_dnode * 0.5 / cos_half_i;
    const double sin_raan = std::sin(raan);
    const double cos_raan = std::cos(raan);
    const double raan_osc = elements::wrap_two_pi(
        std::atan2(sin_raan * big_c + cos_raan * big_s, cos_raan * big_c - sin_raan * big_s));
    // From cos i = 1 − 2·sin²(i/2), with the squared length of (big_c, big_s) standing for
    // sin²(i/2).
    const double cos_i_osc = 1.0 - 2.0 * (big_c * big_c + big_s * big_s);
    // The perigee is what remains of the corrected total longitude. An ill-determined node or
    // anomaly shifts the perigee the opposite way, so the position along the orbit keeps its
    // accuracy.
    const double argp_osc = elements::wrap_two_pi(raan + mean_anomaly + argp + d_longitude - raan_osc - l_osc);

    // Kepler's equation for the osculating elements.
    const double ea_osc = solve_kepler(l_osc, e_osc);
    const double cos_eo = std::cos(ea_osc);
    const double sin_eo = std::sin(ea_osc);
    const double den_osc = 1.0 - e_osc * cos_eo;
    const double nu_osc = std::atan2(std::sqrt(1.0 - e_osc * e_osc) * sin_eo / den_osc, (cos_eo - e_osc) / den_osc);

    // Brouwer's short-period term of the semi-major axis.
    const double one_ecnu3 = (1.0 + ecnu) * (1.0 + ecnu) * (1.0 + ecnu);
    // one_ecnu3 equals 1 + e·cubic. The semi-major axis a already carries the resonance and drag
    // changes.
    const double a_osc = a + (a / eta2) * g2 *
                                 (one_ecnu3 * 3.0 * el.sin2_i0 * cos_w2n2 +
                                  (one_ecnu3 - el.eta3) * el.three_cos2_minus_one);
    const double p_osc = (1.0 - e_osc * e_osc) * a_osc;
    // Both tests are needed: with e_osc = 1.2 and a_osc = −2 the parameter is +0.88 and would pass
    // the first one alone.
    if (p_osc <= 0.0 || e_osc >= 1.0) return Err{state_error("non-physical osculating elements")};

    // Perifocal state rotated into TEME.
    const double cos_nu_o = std::cos(nu_osc);
    const double sin_nu_o = std::sin(nu_osc);
    // The elements are in Earth radii; multiplying by the radius here and in vp gives kilometres
    // and kilometres per second.
    const double r = p_osc * ppt3::kEarthRadius / (1.0 + e_osc * cos_nu_o);
    const double vp = std::sqrt(ppt3::kMu / (p_osc * ppt3::kEarthRadius));
    // The positive root fits inclinations from 0 to π. A cosine outside [−1, 1] gives NaN, which
    // the final check reports.
    const double sin_i_osc = std::sqrt(1.0 - cos_i_osc * cos_i_osc);
    const double co = std::cos(raan_osc);
    const double so = std::sin(raan_osc);
    const double cw = std::cos(argp_osc);
    const double sw = std::sin(argp_osc);
    // px points to perigee and qx lies 90° ahead of it in the orbit plane, both unit vectors in
    // TEME.
    const double px[3] = {co * cw - cos_i_osc * so * sw, so * cw + cos_i_osc * co * sw, sin_i_osc * sw};
    const double qx[3] = {-co * sw - cos_i_osc * so * cw, cos_i_osc * co * cw - so * sw, sin_i_osc * cw};
    const double rp = r * cos_nu_o;
    const double rq = r * sin_nu_o;
    const double vpp = -vp * sin_nu_o;
    const double vpq = vp * (e_osc + cos_nu_o);
    PPT3PositionVelocity out;
    for (int k = 0; k < 3; ++k) {
        out.position.inner[k] = rp * px[k] + rq * qx[k];
        out.velocity.inner[k] = vpp * px[k] + vpq * qx[k];
    }

    // Only a finite state leaves.
    for (int k = 0; k < 3; ++k) {
        // NaN slips through the range tests above because its comparisons are false, so this is
        // where an undefined time or element is turned into an error.
        if (!std::isfinite(out.position.inner[k]) || !std::isfinite(out.velocity.inner[k])) {
            return Err{state_error("produced a non-finite state")};
        }
    }
    return out;
}

Result<elements::CartesianState, CoreError> PPT3::get_state_at_epoch(const time::ModifiedJulianDate& epoch,
                                                                     const time::ConversionTables& tables) const {
    const auto target = time::to_system(epoch, time::TimeSystem::UTC, tables);
    if (!target) return Err{state_error("failed to convert the target epoch to UTC")};
    // Both epochs are in UTC, so the difference needs no table and cannot fail.
    const auto span = time::difference(*target, epoch_utc_, tables);
    if (!span) return Err{state_error("failed to convert the target epoch to UTC")};
    // Uses the overload without a cache, so calls are independent of each other and may come in
    // any order.
    auto state = propagate_minutes(time::in_minutes(*span));
    if (!state) return Err{std::move(state).error()};
    elements::CartesianState out;
    // The state keeps the epoch as the caller gave it, in its own time system; the UTC conversion
    // serves only to find the elapsed minutes.
    out.epoch = epoch;
    out.position = state->position;
    out.velocity = state->velocity;
    out.reference_frame = core::ReferenceFrame::TEME;
    return out;
}

}  // namespace velunor::propagation
