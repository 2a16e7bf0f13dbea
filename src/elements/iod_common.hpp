// What every initial-orbit-determination core shares: the epoch difference in seconds and the
// universal-variable Kepler solver. Both are pure and allocate only for a failure message.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::iod {

// The one failure of an epoch difference: the second epoch cannot be brought into the first one's
// time system because the leap-second or Earth-orientation tables are missing or do not cover it.
inline constexpr std::string_view kEpochDifferenceFailure =
    "ModifiedJulianDate subtraction across time systems requires the EOP / leap-second tables to be loaded "
    "and to cover the epoch; use `difference` to recover from the missing-EOP case, or load the tables before "
    "subtracting mixed-system epochs";

// The seconds from b to a (a − b), b first brought into a's time system: whole days × 86400 in
// 64-bit integers saturating at the limits, as a double, plus nanoseconds / 1e9. Epochs of one
// time system never fail; across systems without the tables the text above is the failure (never
// a made-up 0 s).
[[nodiscard]] Result<double, std::string> seconds_between(const time::ModifiedJulianDate& a,
                                                          const time::ModifiedJulianDate& b);

// The universal anomaly χ [km^0.5] after dt seconds (negative backwards) from a state with radius
// r0 [km], σ0 = R0·V0 [km²/s] and α = 2/r0 − v0²/μ [1/km], for √μ [km^1.5/s]: Newton's method on
// the universal Kepler equation, at most 50 steps, done when a step is below 1e-12 and the
// residual before it below 1e-9. Callers form f = 1 − (χ²/r0)·C(αχ²), g = dt − (χ³/√μ)·S(αχ²).
// Texts: "universal Kepler derivative vanished", "universal Kepler iteration failed to converge".
[[nodiscard]] Result<double, std::string> universal_kepler(double dt, double r0, double sigma0, double alpha,
                                                           double sqrt_mu);

// The same solve, done also when a step is below 1e-12 and the residual lies within the round-off
// of the equation's own terms (8 ε times the sum of their sizes). Past √μ·|dt| ≈ 8.4e6 (about
// 3.7 h at geosynchronous radius) one unit in the last place of √μ·dt alone exceeds 1e-9, so the
// bound above fails about one converged flight in five there; the sighting fit uses this form.
[[nodiscard]] Result<double, std::string> universal_kepler_to_roundoff(double dt, double r0, double sigma0,
                                                                       double alpha, double sqrt_mu);

}  // namespace velunor::estimation::iod
