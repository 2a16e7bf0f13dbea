// Solid Earth tides, IERS Conventions 2010 section 6.2.1 step 1: the frequency-independent changes
// of the degree-2 geopotential coefficients raised by two perturbing bodies (nominal Love numbers
// k20, k21, k22; no step-2 corrections, no degree 3 or 4), and the acceleration they produce.
#pragma once

#include "frames/matrix3.hpp"

namespace velunor::bodies {

// Changes of the fully normalised degree-2 Stokes coefficients (IERS convention), dimensionless.
struct SolidTideDeltas {
    double c20 = 0.0;
    double c21 = 0.0;
    double s21 = 0.0;
    double c22 = 0.0;
    double s22 = 0.0;
};

// The coefficient changes raised by two bodies at `first_body` and `second_body` (km, inertial)
// with gravitational parameters `mu_first`, `mu_second`; `earth_radius` and `earth_mu` are the
// Earth's R and mu. A body at the origin adds nothing.
[[nodiscard]] SolidTideDeltas solid_tide_coefficient_deltas(const frames::Vector3& first_body,
                                                            const frames::Vector3& second_body,
                                                            const frames::Matrix3& inertial_to_body_fixed,
                                                            double earth_radius, double earth_mu, double mu_first,
                                                            double mu_second) noexcept;

// The acceleration (km/s^2, inertial frame) of the coefficient changes at the body-fixed satellite
// position `body_fixed_position` (km): the gradient of their degree-2 potential, rotated back with
// the transpose of `inertial_to_body_fixed`. The origin gives the zero vector.
[[nodiscard]] frames::Vector3 solid_tide_acceleration(const frames::Vector3& body_fixed_position,
                                                      const frames::Matrix3& inertial_to_body_fixed,
                                                      double earth_radius, double earth_mu,
                                                      const SolidTideDeltas& deltas) noexcept;

}  // namespace velunor::bodies
