// A commanded chief-relative waypoint with its own acceptance tolerances. The tolerance is a
// requirement of the mission and differs from waypoint to waypoint of a staged approach, so it
// travels with the target. The target also says how many equations a targeting system must meet:
// 3 for a position, 6 with a velocity constraint.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "elements/cartesian.hpp"

namespace velunor::elements {

inline constexpr double kDefaultWaypointPositionTolerance = 0.05;    // km per axis
inline constexpr double kDefaultWaypointVelocityTolerance = 5e-05;  // km/s per axis

struct RelativeVelocityConstraint {
    CartesianVector center{};  // km/s, RIC, static convention
    CartesianVector tolerance{{kDefaultWaypointVelocityTolerance, kDefaultWaypointVelocityTolerance,
                               kDefaultWaypointVelocityTolerance}};  // km/s half-widths per axis

    [[nodiscard]] static RelativeVelocityConstraint make(const CartesianVector& center) noexcept {
        RelativeVelocityConstraint out;
        out.center = center;
        return out;
    }
    [[nodiscard]] RelativeVelocityConstraint with_tolerance(const CartesianVector& tolerance) const noexcept {
        return {center, tolerance};
    }
    bool operator==(const RelativeVelocityConstraint&) const = default;
};

struct RelativeWaypointTarget {
    CartesianVector center{};  // km, RIC
    CartesianVector position_tolerance{{kDefaultWaypointPositionTolerance, kDefaultWaypointPositionTolerance,
                                        kDefaultWaypointPositionTolerance}};  // km half-widths per axis
    std::optional<RelativeVelocityConstraint> velocity;                       // absent: velocity free

    [[nodiscard]] static RelativeWaypointTarget make(const CartesianVector& center) noexcept {
        RelativeWaypointTarget out;
        out.center = center;
        return out;
    }
    [[nodiscard]] RelativeWaypointTarget with_position_tolerance(const CartesianVector& tolerance) const {
        RelativeWaypointTarget out = *this;
        out.position_tolerance = tolerance;
        return out;
    }
    // A velocity constraint on `center` with the default tolerance, replacing any earlier one.
    [[nodiscard]] RelativeWaypointTarget with_velocity(const CartesianVector& center) const {
        return with_velocity_constraint(RelativeVelocityConstraint::make(center));
    }
    [[nodiscard]] RelativeWaypointTarget with_velocity_constraint(const RelativeVelocityConstraint& velocity) const {
        RelativeWaypointTarget out = *this;
        out.velocity = velocity;
        return out;
    }

    // 3 for a position target, 6 with a velocity constraint.
    [[nodiscard]] std::uint64_t constraint_count() const noexcept { return velocity ? 6 : 3; }

    // How far the state lies from the target in tolerance units: the position norm
    // sqrt(sum ((p - c) / tol)^2) or, with a velocity constraint, the larger of it and the
    // velocity norm (+inf for a state without velocity). A NaN in either norm makes it NaN.
    [[nodiscard]] double tolerance_ratio(const CartesianState& state) const noexcept;
    // tolerance_ratio <= 1; NaN is not accepted. The frame tag is not read: both relative modes of
    // `relative_to` are tagged RIC.
    [[nodiscard]] bool accepts(const CartesianState& state) const noexcept;

    bool operator==(const RelativeWaypointTarget&) const = default;
};

// RelativeWaypointTarget(center=(1, -2.5, 0), constraint_count=3)
[[nodiscard]] std::string repr(const RelativeWaypointTarget& target);
// RelativeVelocityConstraint(center=(0, 0, 0), tolerance=(0.00005, 0.00005, 0.00005))
[[nodiscard]] std::string repr(const RelativeVelocityConstraint& constraint);
// SipHash-1-3 over centre, position tolerance, a presence byte, then the constraint's six components.
[[nodiscard]] std::int64_t hash(const RelativeWaypointTarget& target) noexcept;
// SipHash-1-3 over centre then tolerance.
[[nodiscard]] std::int64_t hash(const RelativeVelocityConstraint& constraint) noexcept;

}  // namespace velunor::elements
