// PPT3 construction: the epoch check, the recovery check, the Brouwer mean semi-major axis and
// every rate and coefficient that propagation evaluates.
#include <cmath>
#include <utility>

#include "elements/keplerian.hpp"
#include "propagation/ppt3/ppt3.hpp"
#include "propagation/ppt3/ppt3_theory.hpp"

namespace velunor::propagation {
namespace {

using namespace ppt3;

// The SDP4 long-period coefficients of one body from its block; `ecc` is the body's own
// orbital eccentricity.
PPT3LunisolarTerms long_period_terms(const LunisolarBlock& b, double e2, double ecc) noexcept {
    // `e2` is the square of the satellite's eccentricity, not the body's, and enters only l4;
    // `ecc` scales l4 and gh4. The node terms h2 and h3 keep their factor sin i, so nothing is
    // divided by it here.
    PPT3LunisolarTerms t;
    t.e2 = 2.0 * b.s1 * b.s6;
    t.e3 = 2.0 * b.s1 * b.s7;
    t.i2 = 2.0 * b.s2 * b.z12;
    t.i3 = 2.0 * b.s2 * (b.z13 - b.z11);
    t.l2 = -2.0 * b.s3 * b.z2;
    t.l3 = -2.0 * b.s3 * (b.z3 - b.z1);
    t.l4 = -2.0 * b.s3 * (-21.0 - 9.0 * e2) * ecc;
    t.gh2 = 2.0 * b.s4 * b.z32;
    t.gh3 = 2.0 * b.s4 * (b.z33 - b.z31);
    t.gh4 = -18.0 * b.s4 * ecc;
    t.h2 = -2.0 * b.s2 * b.z22;
    t.h3 = -2.0 * b.s2 * (b.z23 - b.z21);
    return t;
}

// The resonance coefficients, the initial resonant longitude and the rate offset.
void init_resonance(PPT3Elements& el, double theta0) noexcept {
    // Reads the Brouwer axis, both rate ratios and the resonance class, so all of them must be set
    // before the call.
    const double n = el.n_tu;
    const double a = el.a_brouwer;
    const double c = el.cos_i0;
    const double s = el.sin_i0;
    const double s2 = s * s;
    const double e = el.e0;
    const double e2 = e * e;
    if (el.resonance == PPT3Resonance::Synchronous) {
        // The second-degree term d[1] uses w as it is, while the third-degree terms d[0] and d[2]
        // take one more 1/a. For e = 0 and i = 0 the products reduce to -1.5·(w/a)·kQ31, 6·w·kQ22
        // and 45·(w/a)·kQ33.
        const double w = 3.0 * n * n / (a * a);
        el.d[0] = (1.0 + 2.0 * e2) * (0.9375 * s2 * (1.0 + 3.0 * c) - 0.75 * (1.0 + c)) * (w / a) * kQ31;
        el.d[1] = (1.0 + e2 * (0.8125 * e2 - 2.5)) * 0.75 * (1.0 + c) * (1.0 + c) * 2.0 * w * kQ22;
        el.d[2] = (1.0 + e2 * (6.60937 * e2 - 6.0)) * 1.875 * (1.0 + c) * (1.0 + c) * (1.0 + c) * 3.0 * (w / a) * kQ33;
        // The resonant angle is M + Ω + ω − θ, with θ the Greenwich angle. xfact is its rate
        // without the mean motion itself: the perigee and node rates less the Earth's rotation,
        // per TU.
        el.lambda0 = elements::wrap_two_pi(el.mean_anomaly0 + el.raan0 + el.argp0 - theta0);
        el.xfact = n * (el.argp_rate_ratio + el.raan_rate_ratio) - kEarthRotation;
        return;
    }
    // A non-resonant orbit leaves here with d, lambda0 and xfact still at their zero initialisers.
    if (el.resonance != PPT3Resonance::HalfDay) return;

    // SDP4's eccentricity functions of the half-day resonance.
    const double e3 = e * e2;
    const double g201 = -0.306 - (e - 0.64) * 0.440;
    double g211, g310, g322, g410, g422, g520, g521, g532, g533;
    // The fits are piecewise in e and nearly meet at the limits: at e = 0.65 the two forms of g211
    // give about 1.888 and 1.891.
    if (e <= 0.65) {
        g211 = 3.616 - 13.2470 * e + 16.2900 * e2;
        g310 = -19.302 + 117.3900 * e - 228.4190 * e2 + 156.5910 * e3;
        g322 = -18.9068 + 109.7927 * e - 214.6334 * e2 + 146.5816 * e3;
        g410 = -41.122 + 242.6940 * e - 471.0940 * e2 + 313.9530 * e3;
        g422 = -146.407 + 841.8800 * e - 1629.014 * e2 + 1083.4350 * e3;
        g520 = -532.114 + 3017.977 * e - 5740.032 * e2 + 3708.2760 * e3;
    } else {
        g211 = -72.099 + 331.819 * e - 508.738 * e2 + 266.724 * e3;
        g310 = -346.844 + 1582.851 * e - 2415.925 * e2 + 1246.113 * e3;
        g322 = -342.585 + 1554.908 * e - 2366.899 * e2 + 1215.972 * e3;
        g410 = -1052.797 + 4758.686 * e - 7193.992 * e2 + 3651.957 * e3;
        g422 = -3581.690 + 16178.110 * e - 24462.770 * e2 + 12422.520 * e3;
        // g520 has a third piece, a quadratic for 0.65 < e <= 0.715. At e = 0.7 it gives about
        // 43.6.
        g520 = e > 0.715 ? -5149.66 + 29936.92 * e - 54087.36 * e2 + 31324.56 * e3
                         : 1464.74 - 4664.75 * e + 3763.64 * e2;
    }
    // This split is independent of the one at 0.65: e = 0.68 takes the upper forms above and the
    // lower forms here. Between them the two blocks assign every g declared without a value.
    if (e < 0.7) {
        g533 = -919.22770 + 4988.6100 * e - 9064.7700 * e2 + 5542.21 * e3;
        g521 = -822.71072 + 4568.6173 * e - 8491.4146 * e2 + 5337.524 * e3;
        g532 = -853.66600 + 4690.2500 * e - 8624.7700 * e2 + 5341.4 * e3;
    } else {
        g533 = -37995.780 + 161616.52 * e - 229838.20 * e2 + 109377.94 * e3;
        g521 = -51752.104 + 218913.95 * e - 309468.16 * e2 + 146349.42 * e3;
        g532 = -40023.880 + 170470.89 * e - 242699.48 * e2 + 115605.82 * e3;
    }

    // Inclination functions.
    const double c2 = c * c;
    // Equals 0.75·(1 + cos i₀)²: 3 for an equatorial orbit and 0.75 for a polar one. f441 is built
    // from it.
    const double f220 = 0.75 * (1.0 + 2.0 * c + c2);
    const double f221 = 1.5 * s2;
    const double f321 = 1.875 * s * (1.0 - 2.0 * c - 3.0 * c2);
    const double f322 = -1.875 * s * (1.0 + 2.0 * c - 3.0 * c2);
    const double f441 = 35.0 * s2 * f220;
    const double f442 = 39.375 * s2 * s2;
    const double f522 = 6.5625 * s * (1.5 * s2 * (1.0 - 2.0 * c - 5.0 * c2) - (1.0 - 2.0 * c - 3.0 * c2));
    const double f523 = 6.5625 * s * ((1.0 + 2.0 * c - 3.0 * c2) - 1.5 * s2 * (1.0 + 2.0 * c - 5.0 * c2));
    const double f542 = 29.53125 * s * (2.0 - 8.0 * c + c2 * (-12.0 + 8.0 * c + 10.0 * c2));
    const double f543 = 29.53125 * s * (-2.0 - 8.0 * c + c2 * (12.0 + 8.0 * c - 10.0 * c2));

    // w picks up one more 1/a for each harmonic degree, from 1/a² at degree 2 to 1/a⁵ at degree 5,
    // so the order of these statements matters. The fourth-order terms, those with kRoot44 and
    // kRoot54, are doubled.
    double w = 3.0 * n * n / (a * a);
    el.d[0] = w * kRoot22 * f220 * g201;  // d2201
    el.d[1] = w * kRoot22 * f221 * g211;  // d2211
    w /= a;
    el.d[2] = w * kRoot32 * f321 * g310;  // d3210
    el.d[3] = w * kRoot32 * f322 * g322;  // d3222
    w /= a;
    el.d[4] = 2.0 * w * kRoot44 * f441 * g410;  // d4410
    el.d[5] = 2.0 * w * kRoot44 * f442 * g422;  // d4422
    w /= a;
    el.d[6] = w * kRoot52 * f522 * g520;        // d5220
    el.d[7] = w * kRoot52 * f523 * g532;        // d5232
    el.d[8] = 2.0 * w * kRoot54 * f542 * g521;  // d5421
    el.d[9] = 2.0 * w * kRoot54 * f543 * g533;  // d5433
    // The half-day angle is M + 2Ω − 2θ, without the perigee. xfact again omits the mean motion,
    // which leaves twice the node rate less the Earth's rotation.
    el.lambda0 = elements::wrap_two_pi(el.mean_anomaly0 + 2.0 * el.raan0 - 2.0 * theta0);
    el.xfact = 2.0 * (n * el.raan_rate_ratio - kEarthRotation);
}

// Brouwer's long-period coefficients and the short-period factors, from the epoch elements.
void init_periodic(PPT3Elements& el) noexcept {
    // Needs a_brouwer and the eta powers, so it runs after the semi-major axis iteration.
    const double e = el.e0;
    const double e2 = e * e;
    const double e3 = e2 * e;
    const double th = el.cos_i0;
    const double th2 = th * th;
    const double th4 = th2 * th2;
    const double th6 = th4 * th2;
    const double s = el.sin_i0;
    const double s2 = s * s;
    const double eta = el.eta;
    const double eta3 = el.eta3;
    const double p = el.a_brouwer * el.eta2;
    const double p2 = p * p;
    const double g2 = kK2 / p2;
    // Since g2·p2 is kK2, these ratios reduce to kA3/(kK2·p), kK4/(kK2·p²) and kA5/(kK2·p³): the
    // higher zonals relative to J2.
    const double r3 = kA3 / (g2 * p2 * p);
    const double r4 = kK4 / (g2 * p2 * p2);
    const double r5 = kA5 / (g2 * p2 * p2 * p);
    // Brouwer's formulas divide by 1 − 5cos²i₀, which is zero at cos²i₀ = 0.2, an inclination near
    // 63.4° or 116.6°. The helper receives that value, and its result enters below as the
    // multiplier k, squared in k2.
    const double k = critical_inclination_factor(1.0 - 5.0 * th2);
    const double k2 = k * k;
    const double r5f = (5.0 / 64.0) * r5;

    const double b2 =
        (g2 / 8.0) * (1.0 - 11.0 * th2 - 40.0 * th4 * k) - (5.0 / 12.0) * r4 * (1.0 - 3.0 * th2 - 8.0 * th4 * k);
    const double b3 = r3 / 4.0 + r5f * (4.0 + 3.0 * e2) * (1.0 - 9.0 * th2 - 24.0 * th4 * k);
    const double b4 = (35.0 / 384.0) * r5 * e2 * (1.0 - 5.0 * th2 - 16.0 * th4 * k);
    const double z = (g2 / 8.0) * (11.0 + 80.0 * th2 * k + 200.0 * th4 * k2) -
                     (5.0 / 12.0) * r4 * (3.0 + 16.0 * th2 * k + 40.0 * th4 * k2);
    const double b5 = 6.0 * (4.0 + 3.0 * e2) * (3.0 + 16.0 * th2 * k + 40.0 * th4 * k2) * r5f * e * th * s2;
    const double b6 = (7.0 / 9.0) * r5f * e3 * th * s2 * (5.0 + 32.0 * th2 * k + 80.0 * th4 * k2);
    const double nn = 1.0 + 8.0 * th2 * k + 20.0 * th4 * k2;
    const double ck = 5.0 * (4.0 + 3.0 * e2) + el.eta2 * (4.0 + 9.0 * e2) / (1.0 + eta);
    const double t = std::tan(el.i0 / 2.0);
    const double eta_plus = eta + 1.0 / (1.0 + eta);

    el.lp_de[0] = el.eta2 * s * b3;
    el.lp_de[1] = el.eta2 * e * b2;
    el.lp_de[2] = -el.eta2 * s * b4;
    el.lp_edl[0] = -eta3 * s * (r3 / 4.0 + r5f * (4.0 + 9.0 * e2) * (1.0 - 9.0 * th2 - 24.0 * th4 * k));
    el.lp_edl[1] = eta3 * e * b2;
    el.lp_edl[2] = eta3 * s * b4;
    el.lp_di[0] = -e * th * b3;
    el.lp_di[1] = -(e2 * th / s) * b2;
    el.lp_di[2] = e * th * b4;
    el.lp_sin_i_dnode[0] = b5 + e * th * b3;
    el.lp_sin_i_dnode[1] = -s * e2 * th * z;
    el.lp_sin_i_dnode[2] = -e * th * b4 / 3.0 - b6;
    // The part multiplied by t is tan(i₀/2) times lp_sin_i_dnode[0]. Because sin i·tan(i/2) = 1 −
    // cos i, it brings in the node's share of δL, so a change to the node coefficient must be
    // repeated here.
    el.lp_dl[0] =
        t * (e * th * b3 + b5) + e * s * (eta_plus * r3 / 4.0 + r5f * (1.0 - 9.0 * th2 - 24.0 * th4 * k) * ck);
    // Each part carries e² or η³ − 1, so the coefficient vanishes for a circular orbit.
    el.lp_dl[1] = 25.0 * e2 * th6 * k2 * (g2 - (2.0 / 3.0) * r4) + (eta3 - 1.0) * b2 -
                  (th * e2 / 8.0) * (g2 * (1.0 + 10.0 * nn) - (10.0 / 3.0) * r4 * (1.0 + 2.0 * nn)) -
                  (e2 / 16.0) * (g2 * (1.0 - 33.0 * th2 - 200.0 * th4 * k) -
                                 (10.0 / 3.0) * r4 * (1.0 - 9.0 * th2 - 40.0 * th4 * k));
    // Its tan(i₀/2) parts add up to t·lp_sin_i_dnode[2], the same link as in the first
    // coefficient.
    el.lp_dl[2] = -b4 * (t * e * th / 3.0 + e * s * (eta_plus + 2.0 / 3.0)) - t * b6;

    el.gamma2 = g2;
    el.eta_plus = eta_plus;
    el.one_over_one_plus_eta = 1.0 / (1.0 + eta);
    el.tan_half_i0 = t;
    el.three_cos2_minus_one = 3.0 * th2 - 1.0;
    // Stored as the plain difference, not passed through the critical-inclination helper.
    el.one_minus_five_cos2 = 1.0 - 5.0 * th2;
    el.sin2_i0 = s2;
}

}  // namespace

// Moves the set into shared ownership and leaves every check to the other overload.
Result<PPT3, CoreError> PPT3::create(elements::TLE tle, const time::ConversionTables& tables) {
    return create(std::make_shared<const elements::TLE>(std::move(tle)), tables);
}

Result<PPT3, CoreError> PPT3::create(std::shared_ptr<const elements::TLE> tle, const time::ConversionTables& tables) {
    // Must come before the first read through the pointer; the by-value overload never passes
    // null.
    if (!tle) return Err{CoreError::invalid_ppt3_state("no element set was given")};
    const auto epoch = time::to_system(tle->keplerian_state.epoch, time::TimeSystem::UTC, tables);
    if (!epoch) return Err{CoreError::invalid_ppt3_state("failed to convert the epoch to UTC")};

    PPT3 out;
    PPT3Elements& el = out.elements_;
    const elements::KeplerianElements& k = tle->keplerian_state.keplerian_elements;
    el.e0 = k.eccentricity;
    el.i0 = k.inclination;
    el.cos_i0 = std::cos(el.i0);
    el.sin_i0 = std::sin(el.i0);
    el.raan0 = k.ascending_node;
    el.argp0 = k.argument_of_periapsis;
    el.mean_anomaly0 = k.mean_anomaly;
    // Revolutions per day from a and μ (NaN for a ≤ 0), then radians per minute and per TU.
    el.n0 = elements::mean_motion(tle->keplerian_state) / kMinutesPerRevolution;
    el.n_tu = el.n0 * kTimeUnit;
    el.eta2 = 1.0 - el.e0 * el.e0;
    // For e0 > 1 this is NaN, which slips past the sign test below because a comparison with NaN
    // is false.
    el.eta = std::sqrt(el.eta2);
    el.eta3 = el.eta2 * el.eta;

    const double th = el.cos_i0;
    const double th2 = th * th;
    const double th4 = th2 * th2;
    const double e2 = el.e0 * el.e0;
    const double eta = el.eta;
    const double eta2 = el.eta2;

    // The un-Kozai recovery of SGP4 with 1.5·J2: only its sign is checked (a NaN passes).
    {
        const double ak = std::pow(kKe / el.n0, 2.0 / 3.0);
        const double delta = 0.001623924 * (3.0 * th2 - 1.0) / (ak * ak * el.eta3);
        // The factor reaches zero near delta = 0.624, which takes a very small orbit or, through
        // eta3, an eccentricity close to 1. The value is then dropped; a_brouwer comes from its
        // own iteration.
        if (ak * (1.0 - delta * (1.0 / 3.0 + delta * (1.0 + delta * 134.0 / 81.0))) <= 0.0) {
            return Err{CoreError::invalid_ppt3_state("recovered a non-positive semi-major axis")};
        }
    }

    // One day is about 107.088 TU. The lunisolar terms and the Greenwich angle both depend on this
    // count, so it is set before them.
    el.t0 = (time::day_count(*epoch) - kMjdJ2000) * 1440.0 / kTimeUnit;
    el.ndot_half = tle->force_terms.mean_motion_dot / kMeanMotionDotFactor;

    // Lunisolar secular rates (per TU) and long-period coefficients.
    const LunisolarBlocks blocks =
        lunisolar_coefficients(el.e0, el.cos_i0, el.sin_i0, el.raan0, el.argp0, el.t0, el.n_tu);
    const LunisolarBlock& sun = blocks.sun;
    const LunisolarBlock& moon = blocks.moon;
    const double ls_e_dot = kZns * sun.s1 * sun.s5 + kZnl * moon.s1 * moon.s5;
    const double ls_i_dot = kZns * sun.s2 * (sun.z11 + sun.z13) + kZnl * moon.s2 * (moon.z11 + moon.z13);
    const double ls_m_dot = -kZns * sun.s3 * (sun.z1 + sun.z3 - 14.0 - 6.0 * e2) -
                            kZnl * moon.s3 * (moon.z1 + moon.z3 - 14.0 - 6.0 * e2);
    // Near the equatorial plane (sin i < sin 3°) the node terms are dropped.
    const bool node_terms = el.sin_i0 >= kSin3Degrees;
    // shs is already divided by sin i₀, but shl is not: its division follows in the two rates
    // below. Dividing shl here as well would apply it twice.
    const double shs = node_terms ? -kZns * sun.s2 * (sun.z21 + sun.z23) / el.sin_i0 : 0.0;
    const double shl = node_terms ? -kZnl * moon.s2 * (moon.z21 + moon.z23) : 0.0;
    const double ls_argp_dot = kZns * sun.s4 * (sun.z31 + sun.z33 - 6.0) - el.cos_i0 * shs +
                               kZnl * moon.s4 * (moon.z31 + moon.z33 - 6.0) -
                               (node_terms ? el.cos_i0 * shl / el.sin_i0 : 0.0);
    const double ls_raan_dot = shs + (node_terms ? shl / el.sin_i0 : 0.0);
    el.sun = long_period_terms(sun, e2, kZes);
    el.moon = long_period_terms(moon, e2, kZel);

    // Brouwer mean semi-major axis: five fixed-point passes on the mean-motion relation.
    const double n_prime = el.n_tu - ls_m_dot;
    const double b = -15.0 + 16.0 * eta + 25.0 * eta2 + (30.0 - 96.0 * eta - 90.0 * eta2) * th2 +
                     (105.0 + 144.0 * eta + 25.0 * eta2) * th4;
    // The start is Kepler's third law in canonical units: n' = 0.88 rad/TU gives a of about 1.089
    // Earth radii.
    double a = std::pow(n_prime, -2.0 / 3.0);
    double g2 = 0.0;
    double g4 = 0.0;
    // The number of passes is fixed, with no convergence test. g2 and g4 are computed from the
    // axis at the start of a pass, so after the loop they belong to the fourth result and a to the
    // fifth; the rates below use them in that state.
    for (int pass = 0; pass < 5; ++pass) {
        const double p = a * eta2;
        const double p2 = p * p;
        g2 = kK2 / p2;
        g4 = kK4 / (p2 * p2);
        a = std::pow((1.0 + 1.5 * g2 * eta * (3.0 * th2 - 1.0) + (3.0 / 32.0) * g2 * g2 * eta * b +
                      (15.0 / 16.0) * g4 * eta * e2 * (3.0 - 30.0 * th2 + 35.0 * th4)) /
                         n_prime,
                     2.0 / 3.0);
    }
    el.a_brouwer = a;

    // Secular perigee and node rates as ratios to the mean motion; the mean anomaly advances at
    // exactly n₀, since the element set's mean motion already holds its secular parts.
    const double nk = std::pow(a, -1.5);
    el.argp_rate_ratio =
        (nk / el.n_tu) *
            (-1.5 * g2 * (1.0 - 5.0 * th2) +
             (3.0 / 32.0) * g2 * g2 *
                 (-35.0 + 24.0 * eta + 25.0 * eta2 + (90.0 - 192.0 * eta - 126.0 * eta2) * th2 +
                  (385.0 + 360.0 * eta + 45.0 * eta2) * th4) +
             (5.0 / 16.0) * g4 * (21.0 - 9.0 * eta2 + (126.0 * eta2 - 270.0) * th2 + (385.0 - 189.0 * eta2) * th4)) +
        ls_argp_dot / el.n_tu;
    // Each zonal term has a factor cos i₀, so at exactly 90° only the lunisolar part would remain.
    el.raan_rate_ratio = (nk / el.n_tu) * (-3.0 * g2 * th +
                                           (3.0 / 8.0) * g2 * g2 *
                                               ((-5.0 + 12.0 * eta + 9.0 * eta2) * th +
                                                (-35.0 - 36.0 * eta - 5.0 * eta2) * th2 * th) +
                                           (5.0 / 4.0) * g4 * (5.0 - 3.0 * eta2) * th * (3.0 - 7.0 * th2)) +
                         ls_raan_dot / el.n_tu;

    // Secular drag from the first mean-motion derivative.
    const double ndot_tu = el.ndot_half * kTimeUnit * kTimeUnit;
    // From a ∝ n^(−2/3), the relative rate of a is −2/3 that of n; ndot_half is half the
    // derivative, which makes the factor 4/3. A rising mean motion therefore shrinks the orbit.
    el.a_dot = -(4.0 / 3.0) * a * ndot_tu / el.n_tu;
    // The sum is per TU and the division makes it per minute, whereas i_dot below stays per TU.
    // The drag part vanishes for e0 = 0.
    el.e_dot = (ls_e_dot - (4.0 / 3.0) * eta2 * el.e0 * ndot_tu / el.n_tu) / kTimeUnit;
    el.i_dot = ls_i_dot;

    // The class comes first because init_resonance branches on it.
    el.resonance = resonance_class(el.n_tu, el.e0);
    init_resonance(el, greenwich_angle(el.t0));
    init_periodic(el);

    // Moved only after the last read through `tle`.
    out.tle_ = std::move(tle);
    out.epoch_utc_ = *epoch;
    return out;
}

}  // namespace velunor::propagation
