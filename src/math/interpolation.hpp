// Interpolation kernels: cubic and quintic Hermite blends over one step, and four-point
// barycentric Lagrange interpolation in three reusable stages (weights, coefficients, sum).
//
// Ephemeris lookup, access sampling and the integrators' dense output call these in their inner
// loops, so they are pure, allocation-free and never check their inputs: degenerate inputs
// follow IEEE arithmetic (h = 0 gives non-finite velocities, coincident nodes give infinite
// weights). They live out of line in one translation unit so that every caller gets
// bit-identical results from the same operation order.
#pragma once

#include <array>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/record_fields.hpp"

namespace velunor::math {

// Three components (x, y, z) in whatever unit the caller uses.
using Vector3 = std::array<double, 3>;
// Four nodes, weights, coefficients or values of the barycentric kernels.
using Vector4 = std::array<double, 4>;
// (position, velocity) of an interpolated state; no kernel interpolates acceleration.
using PositionVelocity = std::pair<Vector3, Vector3>;

// The state at one end of an interpolation step. Units are not enforced: velocity is the
// time derivative of position per second, acceleration that of velocity.
struct HermiteEndpoint {
    Vector3 position{};
    Vector3 velocity{};
    Vector3 acceleration{};

    friend bool operator==(const HermiteEndpoint&, const HermiteEndpoint&) = default;
};

// Cubic Hermite interpolation between (p0, v0) and (p1, v1) over a step of h seconds, at the
// elapsed fraction tau of the step (not clamped: outside [0, 1] it extrapolates).
[[nodiscard]] PositionVelocity cubic_hermite(Vector3 p0, Vector3 v0, Vector3 p1, Vector3 v1,
                                             double h, double tau) noexcept;

// The position half of cubic_hermite, for callers that need no velocity.
[[nodiscard]] Vector3 cubic_hermite_position(Vector3 p0, Vector3 v0, Vector3 p1, Vector3 v1,
                                             double h, double tau) noexcept;

// Quintic Hermite interpolation matching position, velocity and acceleration at both ends.
[[nodiscard]] PositionVelocity quintic_hermite(const HermiteEndpoint& start,
                                               const HermiteEndpoint& end, double h,
                                               double tau) noexcept;

// The position half of quintic_hermite, with the same weights in the same order.
[[nodiscard]] Vector3 quintic_hermite_position(const HermiteEndpoint& start, const HermiteEndpoint& end,
                                               double h, double tau) noexcept;

// Barycentric weights of four nodes; compute once per node set, reuse for many query points.
[[nodiscard]] Vector4 get_4pt_barycentric_weights(Vector4 xs) noexcept;

// Normalised barycentric coefficients at x. At a node (exact equality, first node wins) the
// unit coefficient of that node is returned without dividing, even for infinite weights. A NaN
// in x, the nodes or the weights gives NaN coefficients.
[[nodiscard]] Vector4 get_4pt_barycentric_coefficients(double x, Vector4 xs,
                                                       Vector4 weights) noexcept;

// The interpolated value: the coefficients applied to the values at the nodes.
[[nodiscard]] double apply_4pt_coefficients(Vector4 coefficients, Vector4 ys) noexcept;

}  // namespace velunor::math

template <>
struct velunor::core::RecordFields<velunor::math::HermiteEndpoint> {
    using R = velunor::math::HermiteEndpoint;
    static constexpr std::string_view name = "HermiteEndpoint";
    static constexpr std::tuple fields{
        field("position", &R::position, "Position at the endpoint [any spatial unit]."),
        field("velocity", &R::velocity, "Velocity at the endpoint [position unit / s]."),
        field("acceleration", &R::acceleration, "Acceleration at the endpoint [position unit / s²]."),
    };
};
