// The spherical-harmonic gravity field of a coefficient table: an unnormalised Pines-type
// (singularity-free) recursion in the body-fixed frame, with the central term added in the
// inertial frame.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "environment/gravity_tables.hpp"
#include "frames/matrix3.hpp"

namespace velunor::bodies {

// Scratch storage of the field evaluation, owned by its user and reused between evaluations so
// that an evaluation allocates nothing. One thread at a time.
struct GravityWorkspace {
    std::vector<double> re;         // Re (s + i t)^m
    std::vector<double> im;         // Im (s + i t)^m
    std::vector<double> row;        // A(n, .), the row being computed
    std::vector<double> row_prev;   // A(n - 1, .)
    std::vector<double> row_prev2;  // A(n - 2, .)
    std::uint32_t capacity = 0;     // the highest degree the workspace can serve

    // Five zero-filled vectors of capacity + 4 entries.
    explicit GravityWorkspace(std::uint32_t capacity);
};

// The full gravitational acceleration (central term plus degrees 2..N) at `position` (km, inertial
// frame), in km/s^2 in the same frame. `inertial_to_body_fixed` maps inertial vectors to body-fixed
// ones. N is the table's maximum degree, cut to `max_degree` when given and to the workspace's
// capacity. mu and the reference radius come from the table. The origin gives the zero vector;
// N < 2 gives the central term alone.
[[nodiscard]] frames::Vector3 spherical_harmonic_acceleration(GravityWorkspace& workspace,
                                                              const frames::Vector3& position,
                                                              const frames::Matrix3& inertial_to_body_fixed,
                                                              const GravityCoefficientTable& table,
                                                              std::optional<std::uint32_t> max_degree);

}  // namespace velunor::bodies
