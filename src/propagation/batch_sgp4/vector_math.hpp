// Branch-free forms of the functions the batch SGP4 stages need inside their member loops, so that
// the compiler turns each loop into vector code: floor, the reduction of an angle into [0, 2π)
// and the sine-cosine pair. Only arithmetic and comparisons that become blends, which the SSE2 and AVX2
// vector units carry out lane by lane.
//
// sincos reduces by a multiple of π/2 in three parts (Cody and Waite; the split constants of
// fdlibm) and evaluates fdlibm's minimax polynomials of sine and cosine on [−π/4, π/4]: within an
// ulp or two of the correctly rounded values for |x| below 2^30 rad, far beyond the angles of any
// propagation. A non-finite argument gives NaN for both.
#pragma once

#include <cmath>

#include "propagation/sgp4/sgp4_constants.hpp"

// The stage loops are compiled twice, four doubles wide for processors with AVX2 and two wide
// (SSE2) for the others, and the loader picks one at start-up. Both run the same IEEE operations
// lane by lane (no fused multiply-add: the build does not contract), so they give the same bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VELUNOR_BATCH_SGP4_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VELUNOR_BATCH_SGP4_CLONES
#endif

namespace velunor::propagation::batch_math {

// floor(x) for |x| below 2^51 (the values the stages reduce), by rounding to the nearest integer
// with the 1.5·2^52 shift and stepping down where that rounded up. NaN stays NaN.
[[nodiscard]] inline double floor_small(double x) noexcept {
    constexpr double kShift = 6755399441055744.0;  // 1.5 · 2^52
    const double nearest = (x + kShift) - kShift;
    return nearest - (nearest > x ? 1.0 : 0.0);
}

// x − 2π·floor(x / 2π), in [0, 2π) up to the rounding of the last subtraction.
[[nodiscard]] inline double reduce_angle(double x) noexcept {
    constexpr double kInverseTwoPi = 1.0 / sgp4_constants::kTwoPi;
    return x - sgp4_constants::kTwoPi * floor_small(x * kInverseTwoPi);
}

struct SinCos {
    double sin = 0.0;
    double cos = 1.0;
};

[[nodiscard]] inline SinCos sincos(double x) noexcept {
    constexpr double kShift = 6755399441055744.0;
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    // π/2 = kPio2a + kPio2b + kPio2c, the first two with 33 significant bits so that their
    // products with a quadrant count below 2^20 are exact.
    constexpr double kPio2a = 1.57079632673412561417e+00;
    constexpr double kPio2b = 6.07710050630396597660e-11;
    constexpr double kPio2c = 2.02226624879595063154e-21;
    const double n = (x * kTwoOverPi + kShift) - kShift;
    const double r = ((x - n * kPio2a) - n * kPio2b) - n * kPio2c;
    const double z = r * r;
    const double s = r + r * z *
                             (-1.66666666666666324348e-01 +
                              z * (8.33333333332248946124e-03 +
                                   z * (-1.98412698298579493134e-04 +
                                        z * (2.75573137070700676789e-06 +
                                             z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));
    const double c = 1.0 - 0.5 * z +
                     z * z *
                         (4.16666666666666019037e-02 +
                          z * (-1.38888888888741095749e-03 +
                               z * (2.48015872894767294178e-05 +
                                    z * (-2.75573143513906633035e-07 +
                                         z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
    // The quadrant n mod 4, as a double (n is a whole number).
    const double q = n - 4.0 * floor_small(n * 0.25);
    // One comparison each, so that each select is one blend: q is 1 or 3 exactly when
    // (q − 2)² = 1, and 1 or 2 exactly when |q − 1.5| < 1.
    const bool odd = (q - 2.0) * (q - 2.0) == 1.0;
    const double sin_sign = q >= 2.0 ? -1.0 : 1.0;
    const double cos_sign = std::fabs(q - 1.5) < 1.0 ? -1.0 : 1.0;
    const double sin_abs = odd ? c : s;
    const double cos_abs = odd ? s : c;
    return {sin_sign * sin_abs, cos_sign * cos_abs};
}

}  // namespace velunor::propagation::batch_math
