// Angle helpers of the SGP4 routines: the reduction to [0, 2π) and sine-cosine pairs.
//
// Several angles SGP4 takes the sine and cosine of are an angle whose pair is already known plus
// a small correction (the drag terms of the mean anomaly, the Kepler corrections, the
// short-period terms of the argument of latitude and of the inclination). Turning the known pair
// by the correction costs a few multiplications where a libm call costs tens of nanoseconds, and
// agrees with the call to an ulp or so: the known pair is kept as it is and only the small
// correction term carries rounding.
#pragma once

#include <cmath>

#include "propagation/sgp4/sgp4_constants.hpp"

namespace velunor::propagation::sgp4_angles {

using sgp4_constants::kTwoPi;
inline constexpr double kInverseTwoPi = 1.0 / kTwoPi;

// x − 2π·floor(x / 2π), the floor form of the published routine, always in [0, 2π). The
// quotient is formed by a multiplication, a quarter of the latency of a division on the chain
// of dependent steps SGP4 is: x·(1/2π) is within 4e-10 of x/2π below a million turns, so both
// have the same floor unless the quotient lies that close to an integer, where the division
// decides. The result is the division form's, bit for bit.
[[nodiscard]] inline double reduce_angle(double x) noexcept {
    const double q = x * kInverseTwoPi;
    const double turns = std::floor(q);
    const double fraction = q - turns;
    if (std::fabs(q) < 1.0e6 && fraction > 1.0e-9 && fraction < 1.0 - 1.0e-9) return x - kTwoPi * turns;
    return x - kTwoPi * std::floor(x / kTwoPi);
}

struct SinCos {
    double sin = 0.0;
    double cos = 1.0;
};

// One libm evaluation; GCC merges the two calls into one `sincos`.
[[nodiscard]] inline SinCos sincos(double x) noexcept { return {std::sin(x), std::cos(x)}; }

// Corrections up to 1/8 rad are turned by their Taylor series, evaluated to as many terms as the
// size of the correction needs for a truncation error below 1e-20 (a Kepler correction is often
// below 1e-5 rad, where two terms do); larger ones are evaluated afresh.
inline constexpr double kSmallAngle = 0.125;

// sin d and cos d − 1 for |d| ≤ kSmallAngle (cos d − 1 directly, so that adding it keeps the
// digits of the known pair).
struct SmallAngle {
    double sin = 0.0;
    double cos_minus_one = 0.0;
};
[[nodiscard]] inline SmallAngle small_angle(double d) noexcept {
    const double d2 = d * d;
    const double size = std::fabs(d);
    if (size < 0x1p-16) {  // next terms d⁵/120, d⁶/720: below 1e-26
        return {d + d * d2 * (-1.0 / 6.0), d2 * (-0.5 + d2 * (1.0 / 24.0))};
    }
    if (size < 0x1p-8) {  // next terms d⁷/5040, d⁸/40320: below 1e-20
        return {d + d * d2 * (-1.0 / 6.0 + d2 * (1.0 / 120.0)),
                d2 * (-0.5 + d2 * (1.0 / 24.0 + d2 * (-1.0 / 720.0)))};
    }
    // next terms d¹³/13!, d¹⁴/14!: below 1e-21 up to 1/8 rad
    const double s =
        d + d * d2 *
                (-1.0 / 6.0 + d2 * (1.0 / 120.0 + d2 * (-1.0 / 5040.0 + d2 * (1.0 / 362880.0 + d2 * (-1.0 / 39916800.0)))));
    const double cm1 =
        d2 * (-0.5 + d2 * (1.0 / 24.0 + d2 * (-1.0 / 720.0 +
                                               d2 * (1.0 / 40320.0 + d2 * (-1.0 / 3628800.0 + d2 / 479001600.0)))));
    return {s, cm1};
}

// The pair of base + d from the pair of base, for |d| ≤ kSmallAngle.
[[nodiscard]] inline SinCos turn(SinCos base, double d) noexcept {
    const SmallAngle r = small_angle(d);
    return {base.sin + (base.sin * r.cos_minus_one + base.cos * r.sin),
            base.cos + (base.cos * r.cos_minus_one - base.sin * r.sin)};
}

// The pair of `angle` = base + d, from the pair of base: turned by d when d is small, else a
// fresh evaluation of `angle` (also for a d that is not a number).
[[nodiscard]] inline SinCos turned(SinCos base, double d, double angle) noexcept {
    return std::fabs(d) <= kSmallAngle ? turn(base, d) : sincos(angle);
}

}  // namespace velunor::propagation::sgp4_angles
