// The linearisation point of the extended filter's element-space Jacobians. The equinoctial
// Jacobian ∂(r, v)/∂elements is singular for an exactly circular or equatorial orbit, so it is
// taken about a nudged copy of the state: eccentricity below 1e-4 raised to 1e-4, and an
// inclination with |tan(i/2)| below 1e-4 set to 2·atan(1e-4). The state itself is never nudged.
#pragma once

#include <string>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "estimation/kalman_common.hpp"

namespace velunor::estimation::extended_kalman_filter {

// The nudged state (TEME, same epoch), or the state unchanged when neither threshold applies.
// Texts: those of the Keplerian conversion and of its rebuild.
[[nodiscard]] Result<elements::CartesianState, std::string> nudged_reference(const elements::CartesianState& state,
                                                                             double mu);

// J = ∂(x, y, z, vx, vy, vz)/∂(a, af, ag, chi, psi, L) at the nudged reference of `state`. Texts:
// those of nudged_reference and of the equinoctial Jacobian.
[[nodiscard]] Result<kalman_common::Matrix6d, std::string> reference_jacobian(const elements::CartesianState& state,
                                                                              double mu);

}  // namespace velunor::estimation::extended_kalman_filter
