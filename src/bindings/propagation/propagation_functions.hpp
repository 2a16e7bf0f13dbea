// The module functions of `velunor.propagation` and their doc strings (the text signatures are
// added in front by the module's item list).
#pragma once

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "elements/cartesian.hpp"

namespace velunor::bindings::propagation_functions {

// The state moved by dt seconds under two-body motion: the epoch advanced by the span that
// TimeSpan::from_seconds makes of dt, in the state's own time system; the frame kept; position and
// velocity propagated; no acceleration. A state without velocity, or a failure of the propagation,
// is reported with its text (raised as ValueError).
[[nodiscard]] Result<elements::CartesianState, std::string> propagate_two_body(const elements::CartesianState& state,
                                                                               double dt, double mu,
                                                                               std::uint64_t max_iterations);

inline constexpr const char* kBStarToDragCoefficientDoc =
    R"doc(Converts a TLE B* drag term to the library's ballistic drag coefficient.

B = B* × `B_STAR_TO_B_TERM` (12.741621).

Args:
    b_star (float): the TLE B* drag term [1/Earth radii]; typically 1e-5 to 1e-3.

Returns:
    float: the ballistic drag coefficient B; NaN for a NaN b_star.)doc";

inline constexpr const char* kDragCoefficientToBStarDoc =
    R"doc(Converts a ballistic drag coefficient back to a TLE B* drag term.

The inverse of `b_star_to_drag_coefficient`: B* = B / `B_STAR_TO_B_TERM` (12.741621).

Args:
    drag_coefficient (float): the ballistic drag coefficient B.

Returns:
    float: the TLE B* drag term [1/Earth radii]; NaN for a NaN drag_coefficient.)doc";

inline constexpr const char* kPropagateTwoBodyDoc =
    R"doc(Propagates a state by `dt` seconds under two-body (Keplerian) motion.

The universal anomaly is found by Newton-Raphson iteration on the universal form of Kepler's equation, and the state is moved with the F, G, Ḟ, Ġ (Lagrange) coefficients. No perturbation is applied and no frame is transformed; elliptic, parabolic and hyperbolic orbits are all handled. The state should be in an inertial frame. The result keeps the input `reference_frame` and time system, has its epoch advanced by `dt` (rounded to the nanosecond), and carries no acceleration.

Args:
    state (CartesianState): the initial state, with velocity [km, km/s].
    dt (float): the propagation interval [s]; negative propagates backward.
    mu (float): the gravitational parameter of the central body [km³/s²].
    max_iterations (int): the cap of the Newton-Raphson iteration.

Returns:
    CartesianState: the propagated state.

Raises:
    ValueError: if the state has no velocity, `dt` is not finite, `mu` is not finite and positive, the initial radius is zero, or the iteration does not converge within `max_iterations`.)doc";

}  // namespace velunor::bindings::propagation_functions
