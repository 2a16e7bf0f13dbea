// Two-body (Keplerian) propagation of a Cartesian state by the universal-variable form of Kepler's
// equation: one formulation for elliptic, parabolic and hyperbolic orbits, no perturbation, no
// frame change, no state kept. The conic propagator of the initial-orbit-determination solvers,
// the UCT pipeline, covariance propagation and the Monte Carlo samplers, which call it from
// parallel loops; it is pure and allocates only for an error text.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/result.hpp"

namespace velunor::propagation::two_body {

using Vector3 = std::array<double, 3>;

struct PositionVelocity {
    Vector3 position{};  // km
    Vector3 velocity{};  // km/s

    bool operator==(const PositionVelocity&) const = default;
};

// The state (r0 [km], v0 [km/s]) moved by dt seconds (negative goes backward) about a body of
// gravitational parameter mu [km³/s²], the result on the axes of the input.
//
// The universal anomaly χ is found by Newton-Raphson from a starting value chosen by the band of
// α = 2/r0 − v0²/μ (ellipse above 1e-12, hyperbola below −1e-12, near-parabola between),
// safeguarded by the bracket of the root that the iterates build (the time equation rises with
// χ): a step that leaves the bracket becomes its midpoint, or an expansion while a side is open.
// `max_iterations` bounds the number of radius evaluations: the starting value is stepped without
// a test, then at most max_iterations − 1 iterates are tested against
// |F(χ)| < 1e-12 · max(|dt|·√μ, 1). dt = 0 returns the input bit for bit, whatever the cap.
//
// Failure texts:
//   "two-body propagation requires non-zero initial radius"   |r0| < 1e-9 km (checked first)
//   "two-body propagation: r → 0 during χ iteration"          a radius below 1e-12 at an iterate
//                                                              while the bracket is still open
//   "two-body propagation: χ iteration failed to converge within {cap} iterations"
//   "two-body propagation: new position has zero magnitude"    |r| < 1e-9 km at the end
// Non-finite inputs have no test of their own: a NaN passes no threshold and runs to the cap.
[[nodiscard]] Result<PositionVelocity, std::string> propagate(const Vector3& r0, const Vector3& v0, double dt,
                                                              double mu, std::uint64_t max_iterations);

}  // namespace velunor::propagation::two_body
