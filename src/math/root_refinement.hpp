// Locating the zero crossing of a scalar function of time inside a bracket of two epochs, the
// one refiner behind every event search (access margins, lighting and geometry margins,
// boundary distances).
//
// The refiner is generic over the function so that each search gets its own inlined copy; a
// search that must dispatch dynamically passes a type-erased callable. It keeps no state,
// allocates nothing and calls the function on the calling thread.
//
// Differences of epochs in two time systems go through the epoch subtraction, which stops the
// call with time::EpochSubtractionError when the conversion tables are missing; brackets in one
// time system never reach that.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <utility>

#include "time/modified_julian_date.hpp"

namespace velunor::math {

// Convergence tolerance on the bracket width and on the last step, in seconds.
inline constexpr double kRootEpochTolerance = 1e-6;
// Function values closer than this at the two secant iterates force a bisection step.
inline constexpr double kRootSecantGuard = 2.220446049250313e-16;
// Evaluations of the function beyond the two the caller made at the bracket ends. Bisection at
// least every other step halves the bracket at least every two evaluations: 64 reach 1 us from
// any bracket up to about 4e3 s, far beyond the 60 s between access samples.
inline constexpr int kRootMaxEvaluations = 64;

// later - earlier in seconds: the epoch subtraction (converting `earlier` into the time system of
// `later`), then nanoseconds / 1e9 + days * 86400 with the day product saturated to 64 bits.
[[nodiscard]] double seconds_between(const time::ModifiedJulianDate& later,
                                     const time::ModifiedJulianDate& earlier);

// The epoch halfway from a to b: half of b - a, rounded half away from zero to whole
// nanoseconds, added to a. The result is in the time system of a.
[[nodiscard]] time::ModifiedJulianDate midpoint(const time::ModifiedJulianDate& a,
                                                const time::ModifiedJulianDate& b);

// An epoch near the zero of f between a and b (a earlier than b), given fa = f(a) and
// fb = f(b) already evaluated by the caller. A safeguarded secant: secant steps are accepted
// while they land inside the sign-keeping bracket, and whenever a step fails to halve the
// bracket the next candidate is its midpoint. Access margins mix units (kilometres of shadow
// and range against radians of angle), so the margin is often a min of branches with very
// different slopes; a plain secant then keeps landing on the flat side and creeps. The forced
// bisection bounds the work at two evaluations per halving.
//
// Never an error: non-finite values and a missing sign change end with the midpoint of a and b;
// a bracket no wider than 1 us ends with its midpoint; a secant step shorter than 1 us ends with
// its candidate; running out of the 64 evaluations ends with the midpoint of the current
// bracket. The result always lies inside [a, b]. A value of -inf or NaN from f means "cannot
// evaluate here".
template <class F>
    requires std::invocable<F&, const time::ModifiedJulianDate&>
[[nodiscard]] time::ModifiedJulianDate refine_epoch_root(const time::ModifiedJulianDate& a,
                                                         const time::ModifiedJulianDate& b,
                                                         double fa, double fb, F&& f) {
    using time::ModifiedJulianDate;
    if (!std::isfinite(fa) || !std::isfinite(fb)) {
        return midpoint(a, b);
    }
    if (fa == 0.0) {
        return a;
    }
    if (fb == 0.0) {
        return b;
    }
    // Signs from the sign bit; exact zeros were handled above.
    if (std::signbit(fa) == std::signbit(fb)) {
        return midpoint(a, b);
    }

    ModifiedJulianDate lo = a;
    ModifiedJulianDate hi = b;
    double f_lo = fa;
    // The secant pair follows the latest two iterates, bracketing or not; the bracket decides
    // whether its candidate is accepted.
    ModifiedJulianDate s0 = a;
    double f0 = fa;
    ModifiedJulianDate s1 = b;
    double f1 = fb;
    bool bisect = false;

    for (int evaluation = 0; evaluation < kRootMaxEvaluations; ++evaluation) {
        const double width = seconds_between(hi, lo);
        if (width <= kRootEpochTolerance) {
            return midpoint(lo, hi);
        }
        bool secant = false;
        ModifiedJulianDate candidate{};
        if (!bisect) {
            // Offset from s1 of the zero of the line through the pair, then re-expressed from lo.
            double r = std::abs(f1 - f0) > kRootSecantGuard
                           ? (seconds_between(s1, s0) * -f1) / (f1 - f0)
                           : std::numeric_limits<double>::quiet_NaN();
            r = r + seconds_between(s1, lo);
            secant = std::isfinite(r) && r > 0.0 && r < width;
            if (secant) {
                candidate = time::add_span(lo, time::TimeSpan::from_seconds(r));
            }
        }
        if (!secant) {
            candidate = midpoint(lo, hi);
        }

        const double step = seconds_between(candidate, s1);
        const double v = static_cast<double>(f(candidate));
        if (!std::isfinite(v)) {
            return midpoint(lo, hi);
        }
        if (v == 0.0) {
            return candidate;
        }
        if (std::signbit(v) == std::signbit(f_lo)) {
            lo = candidate;
            f_lo = v;
        } else {
            hi = candidate;
        }
        s0 = s1;
        f0 = f1;
        s1 = candidate;
        f1 = v;
        if (secant && std::abs(step) < kRootEpochTolerance) {
            return candidate;
        }
        bisect = seconds_between(hi, lo) > 0.5 * width;
    }
    return midpoint(lo, hi);
}

}  // namespace velunor::math
