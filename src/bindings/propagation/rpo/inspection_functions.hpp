// The visit and tour functions of `velunor.propagation` and their docs.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "bindings/propagation/rpo/rpo_module.hpp"
#include "bindings/propagation/rpo/trajectory_arg.hpp"
#include "bindings/propagation/targeting_classes.hpp"
#include "planning/rpo/inspection.hpp"
#include "planning/rpo/waypoint_visits.hpp"

// Gives three inspection types their Python class information and wraps the waypoint visit and hop
// tour functions, each paired with its doc text. The two visit searches take a TrajectoryArg,
// which hands the actual relative motion to a lambda, and they report failure as TargetingFailure.
// The two tour functions take a ClohessyWiltshireModel, pass on just its mean motion, and report
// failure as TourError, which the ErrorConversion specialization here turns into a Python
// exception. No state is kept between calls, so the functions can be called in any order.
VELUNOR_CLASS_INFO(velunor::propagation::rpo::InspectionWaypoint, "InspectionWaypoint");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::WaypointVisit, "WaypointVisit");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::VisitPlan, "VisitPlan");

namespace velunor::bindings {

// Refused counts reject the caller's input (ValueError); a wrapped targeting error keeps its own
// classification.
template <>
struct ErrorConversion<propagation::rpo::TourError> {
    // Picks only the Python exception class; the message is error.display() in both cases. The
    // non-finite start that plan_hop_order wraps in a TourTargeting also comes through here, so
    // its ValueError depends on is_input_error() being true for that wrapped error.
    static void raise_error(const propagation::rpo::TourError& error) {
        raise(error.is_input_error() ? PyExc_ValueError : PyExc_RuntimeError, error.display());
    }
};

namespace rpo_module {

// The search runs inside trajectory.with, so one body serves both accepted trajectory classes. The
// lambda borrows the arguments by reference, which holds because its result is needed before with
// can return.
inline Result<std::vector<propagation::rpo::WaypointVisit>, TargetingFailure> find_visits(
    const propagation::rpo::InspectionWaypoint& waypoint, const TrajectoryArg& trajectory,
    const elements::Ephemeris& chief, propagation::rpo::RPOConstraints constraints, const time::TimeSpan& step) {
    return trajectory.with([&](const propagation::rpo::RelativeTrajectory& t) {
        return propagation::rpo::find_visits(waypoint, t, chief, constraints, step);
    });
}

// There are three outcomes to keep apart: an error, an empty optional (None in Python) when a
// waypoint is missed, and a list. With two waypoints of which one is visited the answer is None,
// not a list of one.
inline Result<std::optional<std::vector<propagation::rpo::WaypointVisit>>, TargetingFailure> covers_naturally(
    std::vector<propagation::rpo::InspectionWaypoint> waypoints, const TrajectoryArg& trajectory,
    const elements::Ephemeris& chief, propagation::rpo::RPOConstraints constraints, const time::TimeSpan& step) {
    return trajectory.with([&](const propagation::rpo::RelativeTrajectory& t) {
        return propagation::rpo::covers_naturally(waypoints, t, chief, constraints, step);
    });
}

// Each index is one hop and each hop two impulses, so the order {2, 0, 2} costs three hops and six
// impulses, the first leaving start_position. Unlike plan_hop_order, nothing here checks that the
// start is finite.
inline Result<double, propagation::rpo::TourError> tour_delta_v(
    std::vector<propagation::rpo::InspectionWaypoint> waypoints, const std::vector<std::uint64_t>& order,
    const propagation::targeting::ClohessyWiltshireModel& model, const elements::CartesianVector& start_position,
    const time::TimeSpan& leg_duration) {
    // The planner takes std::size_t indices, and a vector of one integer type does not convert to
    // a vector of another, hence the element-wise copy. Sequence and repeats are kept. Entries are
    // not compared with the number of waypoints here; that refusal comes back from the planner as
    // a TourError.
    const std::vector<std::size_t> indices(order.begin(), order.end());
    return propagation::rpo::tour_delta_v(waypoints, indices, model.mean_motion, start_position, leg_duration);
}

inline Result<propagation::rpo::VisitPlan, propagation::rpo::TourError> plan_hop_order(
    std::vector<propagation::rpo::InspectionWaypoint> waypoints,
    const propagation::targeting::ClohessyWiltshireModel& model, const elements::CartesianVector& start_position,
    const time::TimeSpan& leg_duration) {
    // With a NaN start every order costs NaN and the search would hand back the first as cheapest.
    static constexpr const char* kAxes[] = {"start position radial", "start position in-track",
                                            "start position cross-track"};
    // The loop index pairs inner[axis] with kAxes[axis], so both must stay in radial, in-track,
    // cross-track order. The first bad component ends the check: a start of (1.0, NaN, infinity)
    // is reported as in-track alone.
    for (int axis = 0; axis < 3; ++axis) {
        const double value = start_position.inner[axis];
        if (!std::isfinite(value)) {
            // The targeting error is wrapped as a TourError so that this early refusal leaves by
            // the same Result type as the planner's own. It carries the offending value and its
            // unit for the message.
            return Err{propagation::rpo::TourError(propagation::rpo::TourTargeting{propagation::targeting::TargetingError(
                propagation::targeting::NonFiniteValue{kAxes[axis], value, "km"})})};
        }
    }
    return propagation::rpo::plan_hop_order(waypoints, model.mean_motion, start_position, leg_duration);
}

inline constexpr const char* kFindVisitsDoc =
    R"doc(Every qualifying visit a trajectory makes to one waypoint, ascending by start.

A visit is a stay inside the tolerance sphere under the gate set (its minimum duration ignored), with no impulse inside, for at least the waypoint's dwell. Empty when nothing qualifies or the step is not positive.

Args:
    waypoint (InspectionWaypoint): the viewpoint to occupy.
    trajectory (ClosedFormTrajectory or PropagatedTrajectory): the relative motion; a closed form holding a NaN or infinite state is refused (ValueError).
    chief (Ephemeris): the target's arc, for the lighting gates.
    constraints (RPOConstraints): the governing gate set.
    step (TimeSpan): the coarse scan step.)doc";

inline constexpr const char* kCoversNaturallyDoc =
    R"doc(The earliest qualifying visit to every waypoint, ascending by start, or None when any waypoint is missed.

An empty set gives an empty list.

Args:
    waypoints (list of InspectionWaypoint): the set to cover.
    trajectory (ClosedFormTrajectory or PropagatedTrajectory): the relative motion; a closed form holding a NaN or infinite state is refused (ValueError).
    chief (Ephemeris): the target's arc, for the lighting gates.
    constraints (RPOConstraints): the governing gate set.
    step (TimeSpan): the coarse scan step.)doc";

inline constexpr const char* kTourDeltaVDoc =
    R"doc(The total delta-v [km/s] of a rest-to-rest hop tour through the waypoints in the given order.

Each hop is a two-impulse transfer of `leg_duration` that departs from rest and arrives with the rotating-frame velocity nulled; an empty order costs 0.0. A NaN component of a visited position gives a NaN total.

Args:
    waypoints (list of InspectionWaypoint): the waypoints.
    order (list of int): indices into `waypoints`, in visit order; repeats allowed.
    model (ClohessyWiltshireModel): the chief's relative dynamics.
    start_position (CartesianVector): the chaser's starting position, at rest [km, RIC].
    leg_duration (TimeSpan): the time of every hop.

Raises:
    ValueError: the leg duration is not positive or makes the transfer singular, or an order entry names no waypoint.)doc";

// Exhaustive search grows with the factorial of the count: 3 waypoints have 6 orders, 8 have
// 40320. That growth is why the number of waypoints has to be capped.
inline constexpr const char* kPlanHopOrderDoc =
    R"doc(The cheapest hop tour through every waypoint, by exhaustive search of the orders (ties keep the earlier order).

Args:
    waypoints (list of InspectionWaypoint): at most MAXIMUM_ORDERED_WAYPOINTS waypoints.
    model (ClohessyWiltshireModel): the chief's relative dynamics.
    start_position (CartesianVector): the chaser's starting position, at rest [km, RIC].
    leg_duration (TimeSpan): the time of every hop.

Raises:
    ValueError: too many waypoints, a start position that is not finite, or the leg duration is not positive or makes the transfer singular.)doc";

}  // namespace rpo_module
}  // namespace velunor::bindings
