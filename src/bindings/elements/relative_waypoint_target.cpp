// RelativeWaypointTarget and RelativeVelocityConstraint: a commanded chief-relative state with its
// acceptance tolerances, in `velunor.elements`.
#include <cmath>
#include <string>
#include <utility>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/waypoint_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "core/value_checks.hpp"

namespace velunor::bindings {
namespace {
namespace elements_relative_waypoint_target_local {

using elements::CartesianVector;
using elements::RelativeVelocityConstraint;
using elements::RelativeWaypointTarget;

CartesianVector center(const RelativeWaypointTarget& t) { return t.center; }
CartesianVector position_tolerance(const RelativeWaypointTarget& t) { return t.position_tolerance; }
std::optional<RelativeVelocityConstraint> velocity(const RelativeWaypointTarget& t) { return t.velocity; }
std::uint64_t constraint_count(const RelativeWaypointTarget& t) { return t.constraint_count(); }
bool target_equal(const RelativeWaypointTarget& a, const RelativeWaypointTarget& b) { return a == b; }
std::int64_t target_hash(const RelativeWaypointTarget& t) { return elements::hash(t); }
std::string target_repr(const RelativeWaypointTarget& t) { return elements::repr(t); }

// The acceptance test of a state with a NaN component has no answer: refused by the component's
// name rather than answered "not accepted". (A state without velocity keeps its documented "no".)
Result<bool, std::string> accepts(const RelativeWaypointTarget& t, const elements::CartesianState& state) {
    const std::pair<const char*, const CartesianVector*> parts[] = {
        {"state.position", &state.position}, {"state.velocity", state.velocity ? &*state.velocity : nullptr}};
    for (const auto& [name, vector] : parts) {
        if (vector == nullptr) continue;
        for (const double component : vector->inner) {
            if (std::isnan(component)) return Err{core::check_finite(name, component).error()};
        }
    }
    return t.accepts(state);
}

CartesianVector velocity_center(const RelativeVelocityConstraint& c) { return c.center; }
CartesianVector velocity_tolerance(const RelativeVelocityConstraint& c) { return c.tolerance; }
bool constraint_equal(const RelativeVelocityConstraint& a, const RelativeVelocityConstraint& b) { return a == b; }
std::int64_t constraint_hash(const RelativeVelocityConstraint& c) { return elements::hash(c); }
std::string constraint_repr(const RelativeVelocityConstraint& c) { return elements::repr(c); }

// A tolerance is a half-width per axis: finite and > 0 (zero would accept only an exact hit and
// divides by zero when the deviation is measured in tolerance units).
Result<RelativeWaypointTarget, std::string> with_position_tolerance(const RelativeWaypointTarget& t,
                                                                     const CartesianVector& tolerance) {
    if (auto ok = check_value<ValueRule::Positive>("position_tolerance", tolerance.inner); !ok) {
        return Err{std::move(ok).error()};
    }
    return t.with_position_tolerance(tolerance);
}

Result<RelativeVelocityConstraint, std::string> with_tolerance(const RelativeVelocityConstraint& c,
                                                               const CartesianVector& tolerance) {
    if (auto ok = check_value<ValueRule::Positive>("tolerance", tolerance.inner); !ok) return Err{std::move(ok).error()};
    return c.with_tolerance(tolerance);
}

using BT = Bind<RelativeWaypointTarget>;
const ClassItem kTargetItems[] = {
    BT::constructor<&RelativeWaypointTarget::make, "(center)">(),
    BT::method<&with_position_tolerance, "with_position_tolerance($self, position_tolerance)">(
        R"doc(Returns a copy with the position tolerance replaced.

Args:
    position_tolerance (CartesianVector): half-widths of the acceptance ellipsoid per RIC axis [km], each finite and > 0.

Raises:
    ValueError: if a half-width is not finite and > 0.)doc"),
    BT::method<&RelativeWaypointTarget::with_velocity, "with_velocity($self, center)">(
        R"doc(Returns a copy constraining the relative velocity to `center` within 5e-05 km/s per axis.

Any earlier velocity constraint is replaced.

Args:
    center (CartesianVector): the commanded relative velocity [km/s], RIC, inertial difference rotated into RIC.)doc"),
    BT::method<&RelativeWaypointTarget::with_velocity_constraint, "with_velocity_constraint($self, velocity)">(
        R"doc(Returns a copy carrying the given velocity constraint, tolerance included.

Args:
    velocity (RelativeVelocityConstraint): the constraint.)doc"),
    BT::method<&accepts, "accepts($self, state)">(
        R"doc(Whether a chief-relative state lies within the target's tolerances.

The position deviation is divided axis by axis by the position tolerance and its norm taken; with a velocity constraint the velocity norm is taken the same way and the larger counts (a state without velocity never satisfies it). The state is accepted when that value is at most 1. A NaN tolerance is never accepted.

Args:
    state (CartesianState): the chaser relative to the chief in RIC axes [km, km/s].

Raises:
    ValueError: if a component of the state's position or velocity is NaN.)doc"),
    BT::getter<&center>("center", "The commanded relative position [km], RIC."),
    BT::getter<&position_tolerance>("position_tolerance", "The position half-widths per RIC axis [km]."),
    BT::getter<&velocity>("velocity", "The velocity constraint, or None when the velocity is free."),
    BT::getter<&constraint_count>("constraint_count",
                                  "The number of targeting equations: 3 for a position, 6 with a velocity."),
    BT::repr<&target_repr>(),
    BT::richcompare<&target_equal>(),
    BT::hash<&target_hash>(),
};

using BC = Bind<RelativeVelocityConstraint>;
const ClassItem kConstraintItems[] = {
    BC::constructor<&RelativeVelocityConstraint::make, "(center)">(),
    BC::method<&with_tolerance, "with_tolerance($self, tolerance)">(
        R"doc(Returns a copy with the tolerance replaced.

Args:
    tolerance (CartesianVector): half-widths per RIC axis [km/s], each finite and > 0.

Raises:
    ValueError: if a half-width is not finite and > 0.)doc"),
    BC::getter<&velocity_center>("center", "The commanded relative velocity [km/s], RIC."),
    BC::getter<&velocity_tolerance>("tolerance", "The velocity half-widths per RIC axis [km/s]."),
    BC::repr<&constraint_repr>(),
    BC::richcompare<&constraint_equal>(),
    BC::hash<&constraint_hash>(),
};

}  // namespace elements_relative_waypoint_target_local
}  // namespace

const ClassTypeSpec& ClassInfo<elements_relative_waypoint_target_local::RelativeWaypointTarget>::spec() {
    static const ClassTypeSpec spec = Bind<elements_relative_waypoint_target_local::RelativeWaypointTarget>::spec(
        R"doc(A commanded chief-relative waypoint with per-axis acceptance tolerances.

The position is in the chief's RIC axes [km]; the tolerance defaults to 0.05 km per axis and the velocity is free until a constraint is attached. The target sizes the targeting system (3 equations, or 6 with a velocity) and decides whether an arrival is close enough.

Args:
    center (CartesianVector): the commanded relative position [km], RIC.)doc",
        elements_relative_waypoint_target_local::kTargetItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<elements_relative_waypoint_target_local::RelativeVelocityConstraint>::spec() {
    static const ClassTypeSpec spec = Bind<elements_relative_waypoint_target_local::RelativeVelocityConstraint>::spec(
        R"doc(The velocity half of a waypoint target: a commanded relative velocity and its per-axis tolerance.

The velocity is the inertial velocity difference rotated into the chief's RIC axes [km/s]; the tolerance defaults to 5e-05 km/s per axis.

Args:
    center (CartesianVector): the commanded relative velocity [km/s], RIC.)doc",
        elements_relative_waypoint_target_local::kConstraintItems);
    return spec;
}

}  // namespace velunor::bindings
