// The far-field classes and functions of `velunor.propagation`: the drift orbit, the Lambert
// sweep onto it, the re-aim against truth and the hand-off, and the dwell coast and hop duration
// of the near field.
#pragma once

#include <cmath>
#include <numbers>
#include <optional>

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/elements/ephemeris_object.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/propagation/rpo/rpo_module.hpp"
#include "bindings/propagation/targeting_classes.hpp"
#include "eop/epoch_numbers.hpp"
#include "planning/rpo/drift_orbit.hpp"
#include "planning/rpo/far_field_error.hpp"
#include "planning/rpo/inspection.hpp"
#include "planning/rpo/lambert_sweep.hpp"
#include "planning/rpo/reaim.hpp"

VELUNOR_CLASS_INFO(velunor::propagation::rpo::DriftOrbit, "DriftOrbit");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::LambertLeg, "LambertLeg");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::Handoff, "Handoff");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::ReAimedLeg, "ReAimedLeg");

namespace velunor::bindings {

// The caller's input at fault: ValueError; a search that found nothing: RuntimeError.
template <>
struct ErrorConversion<propagation::rpo::FarFieldError> {
    static void raise_error(const propagation::rpo::FarFieldError& error) {
        raise(error.is_input_error() ? PyExc_ValueError : PyExc_RuntimeError, error.display());
    }
};

namespace rpo_module {

// The sweep reads the two arcs without the interpreter lock; the shared borrows of the Ephemeris
// objects, taken before, keep other threads from changing them meanwhile.
inline Result<propagation::rpo::LambertLeg, propagation::rpo::FarFieldError> sweep_lambert_legs(
    const elements::Ephemeris& chaser, const elements::Ephemeris& target, propagation::rpo::DriftOrbit drift,
    time::ModifiedJulianDate earliest_departure, time::ModifiedJulianDate deadline, time::TimeSpan departure_step,
    time::TimeSpan time_of_flight_step, double mean_motion, double mu) {
    // A NaN rate or mu would only surface as "no leg fits" after the whole sweep; refuse it here.
    if (!std::isfinite(mean_motion) || !(mean_motion > 0.0)) {
        return Err{propagation::rpo::FarFieldError(propagation::targeting::TargetingError(
            propagation::targeting::InvalidMeanMotion{mean_motion}))};
    }
    if (!std::isfinite(mu)) {
        return Err{propagation::rpo::FarFieldError(propagation::targeting::TargetingError(
            propagation::targeting::NonFiniteValue{"gravitational parameter mu", mu, "km^3/s^2"}))};
    }
    AllowThreads unlocked;
    return propagation::rpo::sweep_lambert_legs(chaser, target, drift, earliest_departure, deadline, departure_step,
                                                time_of_flight_step, mean_motion, mu);
}

// The satellite is copied before the lock is released, so the caller's object is never touched
// by the flights.
inline Result<propagation::rpo::ReAimedLeg, propagation::targeting::TargetingError> reaim_leg(
    bodies::Satellite chaser, propagation::rpo::LambertLeg leg, elements::CartesianVector desired_arrival, double mu,
    std::uint64_t maximum_iterations, double tolerance) {
    // NaN here would run the corrector to its iteration limit or a stall and blame the flight.
    using propagation::targeting::NonFiniteValue;
    using propagation::targeting::TargetingError;
    if (!std::isfinite(mu)) return Err{TargetingError(NonFiniteValue{"gravitational parameter mu", mu, "km^3/s^2"})};
    if (!std::isfinite(tolerance)) return Err{TargetingError(NonFiniteValue{"tolerance", tolerance, "km"})};
    static constexpr const char* kAxes[] = {"desired arrival x", "desired arrival y", "desired arrival z"};
    for (int axis = 0; axis < 3; ++axis) {
        const double value = desired_arrival.inner[axis];
        if (!std::isfinite(value)) return Err{TargetingError(NonFiniteValue{kAxes[axis], value, "km"})};
    }
    AllowThreads unlocked;
    return propagation::rpo::reaim_leg(chaser, leg, desired_arrival, mu, maximum_iterations, tolerance);
}

inline Result<propagation::rpo::ClosedFormTrajectory, TargetingFailure> dwell_coast(
    const propagation::targeting::ClohessyWiltshireModel& model, const elements::CartesianVector& viewpoint,
    const time::ModifiedJulianDate& epoch, const time::TimeSpan& span) {
    return run_targeting([&] { return propagation::rpo::dwell_coast(model.mean_motion, viewpoint, epoch, span); });
}

// A quarter of the relative period, pi / (2 n) seconds, rounded to the nanosecond.
inline time::TimeSpan default_hop_duration(const propagation::targeting::ClohessyWiltshireModel& model) {
    return time::TimeSpan::from_seconds(kDefaultHopPeriodFraction * 2.0 * std::numbers::pi / model.mean_motion);
}

inline constexpr const char* kSweepLambertLegsDoc =
    R"doc(The cheapest single-revolution Lambert leg from the chaser's arc onto a drift orbit about the target's, by a sweep of departures and flight times.

Departures run from `earliest_departure` in `departure_step`s and flights in `time_of_flight_step`s; every candidate leaves the drift coast time to close its gap by `deadline`. Both impulses are TEME. The interpreter lock is released during the sweep; the two Ephemeris objects stay borrowed.

Args:
    chaser (Ephemeris): the chaser's arc.
    target (Ephemeris): the target's arc.
    drift (DriftOrbit): the drift orbit to arrive on.
    earliest_departure (ModifiedJulianDate): the first departure.
    deadline (ModifiedJulianDate): when the drift must have closed its gap.
    departure_step (TimeSpan): the departure grid step.
    time_of_flight_step (TimeSpan): the flight-time grid step.
    mean_motion (float): the target's mean motion [rad/s].
    mu (float): gravitational parameter [km^3/s^2].

Raises:
    ValueError: the deadline is not after the earliest departure, a step is not positive, the drift recedes from its gap or the grid is too large.
    RuntimeError: the coast cannot end by the deadline, or no candidate gave a leg.)doc";

inline constexpr const char* kReaimLegDoc =
    R"doc(Flies a Lambert leg through the chaser's force model and re-aims it until the arrival lands within `tolerance` of `desired_arrival`.

The chaser is copied first and never changed; the interpreter lock is released during the flights.

Args:
    chaser (Satellite): the chaser, with its force model.
    leg (LambertLeg): the leg to correct.
    desired_arrival (CartesianVector): the arrival point [km, TEME].
    mu (float): gravitational parameter [km^3/s^2].
    maximum_iterations (int): the budget of re-solves.
    tolerance (float): the arrival miss that counts as converged [km].

Raises:
    ValueError: the departure state has no velocity or Lambert cannot solve a displaced geometry.
    RuntimeError: a flight failed, the corrector stalled or the budget ran out.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc";

inline constexpr const char* kDwellCoastDoc =
    R"doc(The coast of a chaser released at rest (rotating frame) at a viewpoint: one segment from `epoch` to `epoch` + `span`. A NaN viewpoint component gives NaN states.

Args:
    model (ClohessyWiltshireModel): the chief's relative dynamics.
    viewpoint (CartesianVector): [km, RIC].
    epoch (ModifiedJulianDate): the start of the coast.
    span (TimeSpan): its length, strictly positive.

Raises:
    ValueError: the span is not strictly positive.)doc";

inline constexpr const char* kDefaultHopDurationDoc =
    R"doc(A quarter of the relative period, pi / (2 n): the hop duration farthest from the singular leg durations.

Args:
    model (ClohessyWiltshireModel): the chief's relative dynamics.)doc";

}  // namespace rpo_module
}  // namespace velunor::bindings
