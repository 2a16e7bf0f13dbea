// The Jacobian of the Cartesian state with respect to the prograde equinoctial elements
// [a, af, ag, chi, psi, L] (the element order of elements/equinoctial.hpp, no retrograde factor).
// Covariance conversion and propagation, the batch fit and the filters share it. Pure,
// allocation-free on success, safe on any number of threads.
#pragma once

#include <array>
#include <string>

#include "core/result.hpp"
#include "elements/cartesian.hpp"

namespace velunor::estimation {

// Row-major 6 × 6: m[row][column].
using Matrix6 = std::array<std::array<double, 6>, 6>;

namespace equinoctial_jacobian {

struct Jacobian {
    // J[k][j] = ∂(x, y, z, vx, vy, vz)[k] / ∂(a, af, ag, chi, psi, L)[j] (km, km/s).
    Matrix6 matrix{};
    // a = −μ/(2ε) [km]; callers take the mean motion √(μ/a³) from it.
    double semi_major_axis = 0.0;
};

// J and a at the state's position and velocity (epoch and frame are not read; the caller passes
// an inertial state) for μ [km³/s²]. Texts, checked in this order: "state is missing velocity",
// "position magnitude must be positive", "angular momentum magnitude must be positive",
// "eccentricity must be less than 1", "non-elliptic state is unsupported", and the retrograde
// text when tan(i/2) ≥ 1e6. Circular (e exactly 0) and equatorial (i exactly 0) states give a
// singular J: their af/ag, respectively chi/psi, columns are zero.
[[nodiscard]] Result<Jacobian, std::string> cartesian_to_equinoctial(const elements::CartesianState& state,
                                                                     double mu);

}  // namespace equinoctial_jacobian
}  // namespace velunor::estimation
