/*
 * Evaluates gravitational accelerations, some as closed formulas on plain coordinates and some by
 * passing a chosen Earth model to the harmonic and tide routines. The closed formulas return the
 * zero vector for their singular inputs before they divide. The model-based functions look up the
 * Earth model first, so radius, mu and coefficients come from one record. No state is kept between
 * calls.
 */
#include "environment/acceleration_functions.hpp"

#include <algorithm>
#include <cmath>

#include "environment/gravity_field.hpp"
#include "environment/solid_tides.hpp"

namespace velunor::bodies {

frames::Vector3 acceleration_point_mass(const frames::Vector3& position, double mu) noexcept {
    const double r2 = position[0] * position[0] + position[1] * position[1] + position[2] * position[2];
    if (r2 == 0.0) return {0.0, 0.0, 0.0};
    const double k = -mu / (r2 * std::sqrt(r2));
    return {k * position[0], k * position[1], k * position[2]};
}

frames::Vector3 acceleration_zonal(const frames::Vector3& position, double mu, double j2, double j3, double j4,
                                   double r_eq) noexcept {
    const double x = position[0], y = position[1], z = position[2];
    const double r2 = x * x + y * y + z * z;
    if (r2 == 0.0) return {0.0, 0.0, 0.0};
    const double r3 = r2 * std::sqrt(r2);
    const double r5 = r2 * r3;
    const double r7 = r2 * r3 * r2;
    const double z2 = z * z;
    // d is the squared sine of the latitude: 0 on the equator and 1 on the spin axis.
    const double d = z2 / r2;
    const double re2 = r_eq * r_eq;
    const double re3 = re2 * r_eq;

    const double point = -mu / r3;
    const double b2 = 1.5 * mu * j2 * re2 / r5;
    const double b3 = -2.5 * mu * j3 * re3 / r7;
    const double h3 = 0.5 * mu * j3 * re3 / r7;
    const double b4 = 0.625 * mu * j4 * re2 * re2 / r7;

    // Shared factor of x and y, since a zonal field is symmetric about z. With positive J2 the
    // term is negative at d = 0, so the equatorial pull is stronger than that of a point mass.
    const double horizontal =
        point + b2 * (5.0 * d - 1.0) + b3 * (3.0 * z - 7.0 * z2 * z / r2) + b4 * (3.0 - 42.0 * d + 63.0 * d * d);
    // The J3 part is not multiplied by z, because it does not vanish on the equator: at z = 0 it
    // leaves 1.5 mu j3 re3 / r^5.
    const double az = z * point + b2 * z * (5.0 * d - 3.0) + h3 * (3.0 * r2 - 30.0 * z2 + 35.0 * z2 * z2 / r2) +
                      b4 * z * (15.0 - 70.0 * d + 63.0 * d * d);
    return {x * horizontal, y * horizontal, az};
}

frames::Vector3 acceleration_third_body(const frames::Vector3& satellite, const frames::Vector3& third_body,
                                        double mu_third_body) noexcept {
    const frames::Vector3 diff{third_body[0] - satellite[0], third_body[1] - satellite[1],
                               third_body[2] - satellite[2]};
    const double d2 = diff[0] * diff[0] + diff[1] * diff[1] + diff[2] * diff[2];
    const double s2 = third_body[0] * third_body[0] + third_body[1] * third_body[1] + third_body[2] * third_body[2];
    if (d2 == 0.0 || s2 == 0.0) return {0.0, 0.0, 0.0};
    // q = r.(r - 2s) / |s|^2, so that |s - r|^2 / |s|^2 = 1 + q.
    const double q = (satellite[0] * (satellite[0] - 2.0 * third_body[0]) +
                      satellite[1] * (satellite[1] - 2.0 * third_body[1]) +
                      satellite[2] * (satellite[2] - 2.0 * third_body[2])) /
                     s2;
    // f equals (1 + q)^1.5 - 1, written without subtracting nearly equal numbers when q is small.
    // For a satellite a tenth of the way to the body, q = 0.1 * (0.1 - 2) = -0.19, and f =
    // 0.81^1.5 - 1 = -0.271.
    const double f = q * (q * q + 3.0 * q + 3.0) / ((1.0 + q) * std::sqrt(1.0 + q) + 1.0);
    const double k = -mu_third_body / (d2 * std::sqrt(d2));
    return {k * (satellite[0] + f * third_body[0]), k * (satellite[1] + f * third_body[1]),
            k * (satellite[2] + f * third_body[2])};
}

frames::Vector3 acceleration_spherical_harmonics(const frames::Vector3& position_inertial,
                                                 const frames::Matrix3& inertial_to_body_fixed,
                                                 EarthGravityModel model, std::optional<std::uint32_t> max_degree) {
    const GravityCoefficientTable& table = earth_model(model).gravity_field;
    // The workspace is sized to the lower of the two degrees: a request for 50 on a table of
    // degree 36 gives 36.
    const std::uint32_t capacity = max_degree ? std::min(*max_degree, table.max_degree) : table.max_degree;
    GravityWorkspace workspace(capacity);
    return spherical_harmonic_acceleration(workspace, position_inertial, inertial_to_body_fixed, table, max_degree);
}

frames::Vector3 solid_earth_tide_acceleration(const frames::Vector3& position, const frames::Vector3& sun_position,
                                              const frames::Vector3& moon_position,
                                              const frames::Matrix3& inertial_to_body_fixed,
                                              EarthGravityModel earth_model_choice, double mu_sun, double mu_moon) {
    const EarthModel& model = earth_model(earth_model_choice);
    const frames::Vector3 body_fixed = frames::multiply(inertial_to_body_fixed, position);
    // The deltas are formed with this model's radius and mu and must be applied with the same
    // pair. Sun and Moon go in unrotated beside the matrix, while the satellite is rotated
    // beforehand.
    const SolidTideDeltas deltas = solid_tide_coefficient_deltas(sun_position, moon_position, inertial_to_body_fixed,
                                                                 model.equatorial_radius, model.mu, mu_sun, mu_moon);
    return solid_tide_acceleration(body_fixed, inertial_to_body_fixed, model.equatorial_radius, model.mu, deltas);
}

}  // namespace velunor::bodies
