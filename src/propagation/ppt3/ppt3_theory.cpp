// PPT3's shared building blocks: resonance class, critical-inclination factor, Kepler iteration,
// Greenwich angle and the SDP4 deep-space lunisolar block in PPT3's canonical units.
#include "propagation/ppt3/ppt3_theory.hpp"

#include <cmath>

#include "elements/keplerian.hpp"

namespace velunor::propagation::ppt3 {

// The synchronous bounds are exclusive, the half-day ones inclusive and tied to an eccentricity
// above 0.5. Two revolutions a day is about 0.1173 rad/TU: with e0 = 0.7 that is HalfDay, with e0
// = 0.01 it is None.
PPT3Resonance resonance_class(double n_tu, double e0) noexcept {
    if (n_tu > kSynchronousLow && n_tu < kSynchronousHigh) return PPT3Resonance::Synchronous;
    if (n_tu >= kHalfDayLow && n_tu <= kHalfDayHigh && e0 > 0.5) return PPT3Resonance::HalfDay;
    return PPT3Resonance::None;
}

double critical_inclination_factor(double x) noexcept {
    // 1 − exp(−100x²) = 1 − P^2048 with P = exp(−O), O = (25/512)x²; the difference of squares
    // gives (1 − P)·∏(1 + P^(2^k)), and (1 − P)/O is the series Σ(−O)^k/(k + 1)!, so x cancels
    // without a division.
    constexpr double kScale = 25.0 / 512.0;
    // For x = 1 − 5cos²i, x lies in [−4, 1], so o is at most 0.78125 and the twelve-term series
    // below is cut off at an error under 1e-11.
    const double o = kScale * x * x;
    double power = std::exp(-o);
    double product = 1.0;
    // Eleven factors, with power running through P, P², P⁴ up to P^1024; changing the count
    // changes the exponent 2048 and must be matched in kScale, since 2048·25/512 = 100.
    for (int k = 0; k <= 10; ++k) {
        product *= 1.0 + power;
        power *= power;
    }
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 12; ++k) {
        term *= -o / static_cast<double>(k + 1);
        sum += term;
    }
    // Odd in x. Near zero the product is 2048 and the sum 1, so the result is about 100·x; at x =
    // 1 it is practically 1.
    return x * kScale * product * sum;
}

// Expects e in [0, 1), where the fixed-point map contracts. The result is not wrapped and stays
// near m.
double solve_kepler(double m, double e) noexcept {
    constexpr double kTolerance = 1e-8;
    // Aitken's extrapolation of three iterates; a zero denominator (iterates in exact
    // arithmetic progression) keeps the last iterate instead of dividing by zero.
    const auto aitken = [](double x0, double x1, double x2) noexcept {
        const double denominator = (2.0 * x1 - x0) - x2;
        // For iterates 0, 0.5, 0.75, whose error halves each time, the denominator is 0.25 and the
        // result is exactly 1, their limit.
        return denominator != 0.0 ? x2 + (x2 - x1) * (x2 - x1) / denominator : x2;
    };
    double e0 = m;
    for (int pass = 0; pass < 10; ++pass) {
        // With e = 0 this returns m at once.
        const double e1 = m + e * std::sin(e0);
        if (std::fabs(e1 - e0) < kTolerance) return e1;
        const double e2 = m + e * std::sin(e1);
        if (std::fabs(e2 - e1) < kTolerance) return e2;
        const double e3 = aitken(e0, e1, e2);
        const double e4 = m + e * std::sin(e3);
        if (std::fabs(e4 - e3) < kTolerance) return e4;
        const double e5 = m + e * std::sin(e4);
        if (std::fabs(e5 - e4) < kTolerance) return e5;
        // The next pass starts from the extrapolated value; each pass costs at most four sine
        // evaluations for two extrapolations.
        e0 = aitken(e3, e4, e5);
    }
    // Reached without convergence, and the caller gets no signal of it. A NaN input also ends
    // here, since its comparisons are false, and comes back as NaN.
    return e0;
}

// Zero at t = kGreenwichOffset. The argument counts from MJD 51544.5, so kTuFrom1900 must not be
// added to it.
double greenwich_angle(double t) noexcept { return elements::wrap_two_pi((t - kGreenwichOffset) * kEarthRotation); }

// Needs e0 below 1 and a nonzero n_tu, because beta and n_tu are divisors in the s terms.
LunisolarBlock lunisolar_body_terms(const LunisolarBody& body, double e0, double cos_i0, double sin_i0, double argp0,
                                    double n_tu) noexcept {
    const double a1 = body.cos_g * body.cos_h + body.sin_g * body.cos_i * body.sin_h;
    const double a3 = -body.sin_g * body.cos_h + body.cos_g * body.cos_i * body.sin_h;
    const double a7 = -body.cos_g * body.sin_h + body.sin_g * body.cos_i * body.cos_h;
    const double a8 = body.sin_g * body.sin_i;
    const double a9 = body.sin_g * body.sin_h + body.cos_g * body.cos_i * body.cos_h;
    const double a10 = body.cos_g * body.sin_i;
    // Tilts the body's components by the satellite's inclination; a1 and a3 lie along the node
    // line and need no tilt.
    const double a2 = cos_i0 * a7 + sin_i0 * a8;
    const double a4 = cos_i0 * a9 + sin_i0 * a10;
    const double a5 = -sin_i0 * a7 + cos_i0 * a8;
    const double a6 = -sin_i0 * a9 + cos_i0 * a10;

    const double sin_w = std::sin(argp0);
    const double cos_w = std::cos(argp0);
    // x1 to x8 turn these components by the argument of perigee.
    const double x1 = a1 * cos_w + a2 * sin_w;
    const double x2 = a3 * cos_w + a4 * sin_w;
    const double x3 = -a1 * sin_w + a2 * cos_w;
    const double x4 = -a3 * sin_w + a4 * cos_w;
    const double x5 = a5 * sin_w;
    const double x6 = a6 * sin_w;
    const double x7 = a5 * cos_w;
    const double x8 = a6 * cos_w;

    const double e2 = e0 * e0;
    const double beta2 = 1.0 - e2;
    const double beta = std::sqrt(beta2);

    LunisolarBlock b{};
    // z31 to z33 come first because z1 to z3 are built from them, here and again in the update
    // below.
    b.z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
    b.z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
    b.z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
    b.z1 = 3.0 * (a1 * a1 + a2 * a2) + b.z31 * e2;
    b.z2 = 6.0 * (a1 * a3 + a2 * a4) + b.z32 * e2;
    b.z3 = 3.0 * (a3 * a3 + a4 * a4) + b.z33 * e2;
    b.z11 = -6.0 * a1 * a5 + e2 * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
    b.z12 = -6.0 * (a1 * a6 + a3 * a5) + e2 * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
    b.z13 = -6.0 * a3 * a6 + e2 * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
    b.z21 = 6.0 * a2 * a5 + e2 * (24.0 * x1 * x5 - 6.0 * x3 * x7);
    b.z22 = 6.0 * (a4 * a5 + a2 * a6) + e2 * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
    b.z23 = 6.0 * a4 * a6 + e2 * (24.0 * x2 * x6 - 6.0 * x4 * x8);
    // Updates in place, z becoming 2z + β²·z3k, so it must run exactly once, after the first
    // values of z1 to z3 are complete.
    b.z1 = b.z1 + b.z1 + beta2 * b.z31;
    b.z2 = b.z2 + b.z2 + beta2 * b.z32;
    b.z3 = b.z3 + b.z3 + beta2 * b.z33;
    b.s3 = body.strength / n_tu;
    b.s2 = -0.5 * b.s3 / beta;
    b.s4 = b.s3 * beta;
    b.s1 = -15.0 * e0 * b.s4;
    b.s5 = x1 * x3 + x2 * x4;
    b.s6 = x2 * x3 + x1 * x4;
    b.s7 = x2 * x4 - x1 * x3;
    return b;
}

LunisolarBlocks lunisolar_coefficients(double e0, double cos_i0, double sin_i0, double raan0, double argp0, double t0,
                                       double n_tu) noexcept {
    // The lunar polynomials count time from MJD 15019.5, while t0 counts from MJD 51544.5.
    const double t = t0 + kTuFrom1900;
    const double t2 = t * t;
    const double t3 = t2 * t;
    // The Moon's node, the inclination of its orbit to the equator and its argument.
    const double node = elements::wrap_two_pi(4.5236015148519 - 8.6304618975717e-6 * t + 2.3696437417953e-18 * t2 +
                                              7.1059637664508e-28 * t3);
    const double sin_node = std::sin(node);
    const double cos_node = std::cos(node);
    const double cos_im = 0.9136949707184078 - 0.03569269965930753 * cos_node;
    // cos_im stays between about 0.878 and 0.949, so sin_im is at least 0.31 and the divisions by
    // it are well conditioned.
    const double sin_im = std::sqrt(1.0 - cos_im * cos_im);
    const double sin_hm = 0.08968344835059389 * sin_node / sin_im;
    // The positive root is the right one because sin_hm stays below 0.29 in size, which keeps this
    // angle within about 17° of zero.
    const double cos_hm = std::sqrt(1.0 - sin_hm * sin_hm);
    const double x = elements::wrap_two_pi(
        std::atan2(kSunSinI * sin_node / sin_im, cos_hm * cos_node + kSunCosI * sin_hm * sin_node));
    // Left unwrapped, as only its sine and cosine are used.
    const double gm = 5.8351515389308 + 1.8156703607937e-5 * t - 1.1778209966444e-17 * t2 -
                      3.6951011585544e-27 * t3 + x - node;

    const double cos_raan = std::cos(raan0);
    const double sin_raan = std::sin(raan0);
    // The Sun's node is the origin of right ascension, so its relative node direction is the
    // satellite's node itself; the Moon's is raan0 minus the angle of sin_hm and cos_hm.
    const LunisolarBody sun{kSunSinG, kSunCosG, kSunSinI, kSunCosI, cos_raan, sin_raan, kC1ss};
    const LunisolarBody moon{std::sin(gm),
                             std::cos(gm),
                             sin_im,
                             cos_im,
                             cos_raan * cos_hm + sin_raan * sin_hm,
                             sin_raan * cos_hm - cos_raan * sin_hm,
                             kC1l};
    // The order Moon, then Sun follows the members of LunisolarBlocks. Both have the same type, so
    // a swap would compile without a warning.
    return {lunisolar_body_terms(moon, e0, cos_i0, sin_i0, argp0, n_tu),
            lunisolar_body_terms(sun, e0, cos_i0, sin_i0, argp0, n_tu)};
}

}  // namespace velunor::propagation::ppt3
