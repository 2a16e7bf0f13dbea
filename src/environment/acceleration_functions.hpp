// The gravitational building blocks of the force model as plain functions on coordinates: point
// mass, point mass with J2..J4, third-body perturbation, the spherical-harmonic field of a model
// and the solid Earth tide. Results are km/s^2 in the frame of the position argument.
#pragma once

#include <cstdint>
#include <optional>

#include "environment/earth_gravity_model.hpp"
#include "frames/matrix3.hpp"

namespace velunor::bodies {

// -mu r / |r|^3; the origin gives the zero vector.
[[nodiscard]] frames::Vector3 acceleration_point_mass(const frames::Vector3& position, double mu) noexcept;

// Point mass plus the J2, J3 and J4 zonal terms (positive-J2 convention) about the z axis of the
// position's frame, which must be the spin axis; `r_eq` is the reference radius [km].
[[nodiscard]] frames::Vector3 acceleration_zonal(const frames::Vector3& position, double mu, double j2, double j3,
                                                 double j4, double r_eq) noexcept;

// The perturbation of a third body at `third_body` (relative to the central body) on a satellite
// at `satellite`, -mu3 ((r - s)/|r - s|^3 + s/|s|^3), in Battin's form free of the cancellation of
// the two terms. Coincident positions give the zero vector; so does a third body at the origin,
// where the indirect term has no value.
[[nodiscard]] frames::Vector3 acceleration_third_body(const frames::Vector3& satellite,
                                                      const frames::Vector3& third_body, double mu_third_body) noexcept;

// The full field of `model` (central term included) to min(max_degree, 36), or to 36 without
// `max_degree`, with the coefficient table's own mu and radius.
[[nodiscard]] frames::Vector3 acceleration_spherical_harmonics(const frames::Vector3& position_inertial,
                                                               const frames::Matrix3& inertial_to_body_fixed,
                                                               EarthGravityModel model,
                                                               std::optional<std::uint32_t> max_degree);

// The solid-tide acceleration on a satellite raised by the Sun (first body) and the Moon, with the
// Earth radius and mu of `earth_model`; inertial in and out.
[[nodiscard]] frames::Vector3 solid_earth_tide_acceleration(const frames::Vector3& position,
                                                            const frames::Vector3& sun_position,
                                                            const frames::Vector3& moon_position,
                                                            const frames::Matrix3& inertial_to_body_fixed,
                                                            EarthGravityModel earth_model, double mu_sun,
                                                            double mu_moon);

}  // namespace velunor::bodies
