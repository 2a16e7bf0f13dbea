// The proximity-operations part of `velunor.propagation`: the module function, the published
// defaults and the gate names, for the submodule's item list.
#pragma once

#include <optional>

#include "bindings/glue/once_cell.hpp"
#include "bindings/glue/python.hpp"
#include "bindings/propagation/rpo/rpo_classes.hpp"
#include "bindings/propagation/rpo/trajectory_arg.hpp"
#include "planning/rpo/axis_crossings.hpp"
#include "planning/rpo/condition_windows.hpp"
#include "planning/rpo/drift_orbit.hpp"
#include "planning/rpo/far_field.hpp"
#include "planning/rpo/inspection.hpp"
#include "planning/rpo/planner_search.hpp"
#include "planning/rpo/reaim.hpp"
#include "planning/rpo/success_records.hpp"

namespace velunor::bindings::rpo_module {

// The illumination is a pointer because None is a legal argument, and null stands for it. The
// other two arguments are references and must be present.
inline double evaluate_rpo_margin(const elements::CartesianState& relative_state,
                                  const propagation::rpo::RPOIllumination* illumination,
                                  const propagation::rpo::RPOConstraints& constraints) {
    // Starts empty and is filled by copy only for a non-null pointer. An empty value is passed on
    // as it is, and matters when a lighting gate is enabled: the margin is then -inf, not a
    // skipped check.
    std::optional<propagation::rpo::RPOIllumination> light;
    if (illumination != nullptr) light = *illumination;
    return propagation::rpo::windows::gate_margin(relative_state, light, constraints);
}

// Declared inline constexpr so that several source files can include this header and still share
// one definition of the text.
inline constexpr const char* kEvaluateRpoMarginDoc =
    R"doc(The signed condition-window margin of one relative state: >= 0 while every enabled gate holds.

The range floor and ceiling, the range-rate cap and, with an illumination, the lighting terms fold into one minimum; its terms mix km, km/s and rad, so only its sign is meaningful. A state at the origin, a NaN anywhere, a finite range-rate cap without a velocity, or an enabled lighting gate without an illumination give -inf.

Args:
    relative_state (CartesianState): the chaser relative to the chief [km, km/s; RIC, static convention].
    illumination (RPOIllumination or None): the lighting at the same epoch, or None when unresolved.
    constraints (RPOConstraints): the governing phase's gate set.)doc";

// The gate set is taken by value, so the scan works on its own copy. The chief and the step are
// borrowed and must outlive the call.
inline Result<std::vector<propagation::rpo::RPOWindow>, TargetingFailure> find_condition_windows(
    const TrajectoryArg& trajectory, const elements::Ephemeris& chief, propagation::rpo::RPOConstraints constraints,
    const time::TimeSpan& step) {
    // The argument may hold either trajectory class; with hands it over as the common
    // RelativeTrajectory interface, so one search serves both. Its return type also lets it report
    // a refused trajectory without the search being run.
    return trajectory.with([&](const propagation::rpo::RelativeTrajectory& t) {
        return propagation::rpo::windows::find_condition_windows(t, chief, constraints, step);
    });
}

// Component 0 (radial) answers the v-bar questions, component 1 (in-track) the r-bar ones.
template <std::size_t Axis>
Result<std::vector<time::ModifiedJulianDate>, TargetingFailure> find_crossings(const TrajectoryArg& trajectory,
                                                                             const time::TimeSpan& step) {
    // The axis is a template argument, so each axis is a separate function with the same two
    // parameters that can be bound under its own name. With axis 0, a radial component going from
    // 0.2 km to -0.1 km between samples counts as a crossing.
    return trajectory.with([&](const propagation::rpo::RelativeTrajectory& t) {
        return propagation::rpo::windows::find_axis_crossings(t, Axis, step);
    });
}

// This is not the same as asking whether find_crossings returns anything. A radial component that
// runs 0.3, 0.0, 0.3 km only touches the axis: it has no crossing, yet it needs the permission.
// Replacing one function by the other would loosen the gate.
template <std::size_t Axis>
Result<bool, TargetingFailure> requires_permission(const TrajectoryArg& trajectory, const time::TimeSpan& step) {
    return trajectory.with([&](const propagation::rpo::RelativeTrajectory& t) {
        return propagation::rpo::windows::crosses_axis(t, Axis, step);
    });
}

inline constexpr const char* kFindConditionWindowsDoc =
    R"doc(The condition windows of a trajectory against one gate set, ascending by start.

A trajectory that crosses or occupies an axis whose crossing is forbidden has no windows; otherwise every coast segment is scanned at `step`, each margin sign change refined in time, and windows shorter than the set's minimum duration dropped. A non-positive step gives no windows.

Args:
    trajectory (ClosedFormTrajectory or PropagatedTrajectory): the relative motion; a closed form holding a NaN or infinite state is refused (ValueError).
    chief (Ephemeris): the target's arc, for the lighting gates.
    constraints (RPOConstraints): the gate set, copied at the call.
    step (TimeSpan): the coarse scan step.

Raises:
    ValueError: the epochs cannot be related across time systems.)doc";

inline constexpr const char* kFindVBarCrossingsDoc =
    R"doc(The epochs, ascending, at which the radial component changes sign (the chaser passes through the v-bar).

A tangency is no crossing. Empty for a non-positive step.

Args:
    trajectory (ClosedFormTrajectory or PropagatedTrajectory): the relative motion; a closed form holding a NaN or infinite state is refused (ValueError).
    step (TimeSpan): the coarse scan step.)doc";

inline constexpr const char* kFindRBarCrossingsDoc =
    R"doc(The epochs, ascending, at which the in-track component changes sign (the chaser passes through the r-bar).

A tangency is no crossing. Empty for a non-positive step.

Args:
    trajectory (ClosedFormTrajectory or PropagatedTrajectory): the relative motion; a closed form holding a NaN or infinite state is refused (ValueError).
    step (TimeSpan): the coarse scan step.)doc";

inline constexpr const char* kRequiresVBarDoc =
    R"doc(Whether flying the trajectory needs the v-bar crossing permission.

False only when the radial component keeps one strict non-zero sign at every evaluated epoch; a zero, a sign change or anything that cannot be evaluated answers True.

Args:
    trajectory (ClosedFormTrajectory or PropagatedTrajectory): the relative motion; a closed form holding a NaN or infinite state is refused (ValueError).
    step (TimeSpan): the coarse scan step.)doc";

inline constexpr const char* kRequiresRBarDoc =
    R"doc(Whether flying the trajectory needs the r-bar crossing permission.

False only when the in-track component keeps one strict non-zero sign at every evaluated epoch; a zero, a sign change or anything that cannot be evaluated answers True.

Args:
    trajectory (ClosedFormTrajectory or PropagatedTrajectory): the relative motion; a closed form holding a NaN or infinite state is refused (ValueError).
    step (TimeSpan): the coarse scan step.)doc";

// Defaults applied by the planner and its building blocks, published as plain values.
inline constexpr double kDefaultDwellRatio = 0.5;                 // target orbital periods
// A floor of zero rejects no plan for its probability, so the gate has an effect only once an
// operator raises it. It is the initial value of the profile's field.
inline constexpr double kDefaultMinimumSuccessProbability = 0.0;  // 0..1
// Five minutes, or five scan steps at the default of 60 s.
inline constexpr double kDefaultVisitDwellSeconds = 300.0;        // s
inline constexpr double kDefaultToleranceFraction = 0.1;          // of the viewpoint's range
// For a relative period of 5400 s a hop takes 1350 s.
inline constexpr double kDefaultHopPeriodFraction = 0.25;         // of the relative period
// The planning request converts this with TimeSpan::from_seconds, so the unit must stay seconds. A
// motion that changes sign twice between two samples can go unnoticed by a coarse scan, so a
// larger step trades detail for speed.
inline constexpr double kDefaultScanStepSeconds = 60.0;           // s
// Ten times the scan step, so one arc step covers ten scan samples at the defaults. The two are
// separate fields in the planning request and can be set independently.
inline constexpr double kDefaultArcStepSeconds = 600.0;           // s
// Taken from the planner's constant rather than written out again, so the published number follows
// any change made there.
inline constexpr std::uint64_t kDefaultTimeBisectionSteps = propagation::rpo::planner::kDefaultTimeBisectionSteps;

// The published hand-off bound is the one the planner's search hands off at.
static_assert(propagation::rpo::kDefaultHandoffSeparationRatio == propagation::rpo::DEFAULT_HANDOFF_SEPARATION_RATIO);

// Every distinct Value instantiates its own function and so its own static cell; two constants
// with the same number share one. The lambda needs no capture because Value is a template
// argument.
template <std::uint64_t Value>
PyObject* int_constant() {
    static InterpreterOnceCell cell;
    // The integer is created on demand, not when the library loads, because it needs a running
    // interpreter. Python signals a failed creation by a null pointer with an exception set.
    return cell.get([] { return PyLong_FromUnsignedLongLong(Value); });
}

// The parameter is a pointer because a string_view cannot itself be a template argument. The text
// it points to must therefore be an object with static storage, not a local.
template <const std::string_view* Text>
PyObject* str_constant() {
    static InterpreterOnceCell cell;
    // The length is passed explicitly, since a string_view need not end in a null character.
    // Python decodes the bytes as UTF-8, and the cast is there because its API takes a signed
    // size.
    return cell.get([] { return PyUnicode_FromStringAndSize(Text->data(), static_cast<Py_ssize_t>(Text->size())); });
}

}  // namespace velunor::bindings::rpo_module
