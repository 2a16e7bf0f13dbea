// Herrick-Gibbs: the velocity at the middle of three closely spaced position fixes, from the
// Taylor-series form of the Gibbs method (fourth order in the time steps for two-body motion).
// The core serves the Double-R, Karimi-Mortari and Gooding iterations, which attach a velocity to
// a trial middle position; the guarded solve adds the small-angle bound and serves the Python
// class and the UCT dispatcher.
#pragma once

#include <array>
#include <string>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation {

// The problem: three fixes (only their epochs and positions are read) and μ [km³/s²]. The epochs
// need not increase; they must be distinct.
struct HerrickGibbsIOD {
    std::array<elements::CartesianState, 3> states;
    double mu = 0.0;

    // Each fix re-expressed in TEME (a TEME fix as it is; a failed conversion ends the solve with
    // its text), then the separations of consecutive fixes checked against
    // kHerrickGibbsSeparationBound (skipped when a position is shorter than 1e-10 km, which the
    // core then reports), then the core on the TEME positions.
    [[nodiscard]] Result<elements::CartesianState, std::string> solve() const;
};

namespace iod {

// The small-angle validity bound of the guarded solve: 5° in radians, compared strictly.
inline constexpr double kHerrickGibbsSeparationBound = 0.08726646259971647;

// The TEME state (t2, R2, v2) without acceleration, v2 the Herrick-Gibbs velocity [km/s] of the
// positions R1, R2, R3 [km] at t1, t2, t3. Checks in order: μ not positive (NaN included), a
// position shorter than 1e-10 km (or NaN), coplanarity |R3·(R1×R2)|/(r1 r2 r3) > 0.1, an epoch
// difference that cannot be formed (the subtraction's text), two epochs within 1e-6 s, and last
// a velocity that is not finite. Allocates only for a message.
[[nodiscard]] Result<elements::CartesianState, std::string> herrick_gibbs(
    const elements::CartesianVector& r1, const elements::CartesianVector& r2, const elements::CartesianVector& r3,
    const time::ModifiedJulianDate& t1, const time::ModifiedJulianDate& t2, const time::ModifiedJulianDate& t3,
    double mu);

}  // namespace iod
}  // namespace velunor::estimation
