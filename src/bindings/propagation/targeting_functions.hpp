// The relative-dynamics functions of `velunor.propagation` and their docs.
#pragma once

#include <string>

#include "bindings/propagation/targeting_errors.hpp"
#include "core/value_checks.hpp"
#include "elements/cartesian.hpp"
#include "planning/targeting/clohessy_wiltshire.hpp"

namespace velunor::bindings::targeting_functions {

// A NaN or infinite state has no event to find: NaN terms read as "the condition holds at every
// epoch" (no event), and the node ignores the in-plane components altogether. Refused here,
// naming the argument, before the core sees it.
inline Status<std::string> check_finite_state(const elements::CartesianState& state) {
    // The loop stops at the first component that fails, so a position of (1, NaN, inf) is refused
    // for its NaN and the velocity is never looked at.
    for (double value : state.position.inner) {
        if (auto ok = core::check_finite("state", value); !ok) return ok;
    }
    // A state without velocity passes this check. The core's own refusal then supplies the
    // message, rather than a misleading one about finiteness.
    if (!state.velocity) return Unit{};
    for (double value : state.velocity->inner) {
        if (auto ok = core::check_finite("state", value); !ok) return ok;
    }
    return Unit{};
}

// Both public functions share this path: the finite check runs first, then the core search for the
// chosen event. Either failure comes back as plain text, so the caller deals with one error type.
inline Result<time::ModifiedJulianDate, std::string> checked_relative_event_epoch(
    const propagation::targeting::ClohessyWiltshireModel& model, const elements::CartesianState& state,
    propagation::targeting::RelativeEvent event) {
    if (auto ok = check_finite_state(state); !ok) return Err{std::move(ok).error()};
    // Every failure of the core here rejects the caller's input: a ValueError with its text.
    auto epoch = propagation::targeting::next_relative_event_epoch(model, state, event);
    // Only the display text is kept. The TargetingError itself is dropped here, so the choice
    // between ValueError and RuntimeError made by its ErrorConversion is not consulted for these
    // functions.
    if (!epoch) return Err{epoch.error().display()};
    return *epoch;
}

inline Result<time::ModifiedJulianDate, std::string> next_relative_node_epoch(
    const propagation::targeting::ClohessyWiltshireModel& model, const elements::CartesianState& state) {
    return checked_relative_event_epoch(model, state, propagation::targeting::RelativeEvent::Node);
}

inline Result<time::ModifiedJulianDate, std::string> next_relative_tangent_epoch(
    const propagation::targeting::ClohessyWiltshireModel& model, const elements::CartesianState& state) {
    return checked_relative_event_epoch(model, state, propagation::targeting::RelativeEvent::Tangent);
}

// In Clohessy-Wiltshire motion the radial rate is a single sinusoid of the mean motion n, so its
// zeros lie pi/n apart: with n = 0.001 rad/s, about 3141.6 s. It is zero at every epoch when the
// radial rate is zero and the in-track rate is -1.5 n times the radial offset, which is the drift
// case refused below.
inline constexpr const char* kNextRelativeTangentEpochDoc =
    R"doc(The next epoch, strictly after the state's, at which the relative radial rate vanishes.

The rate is that of the rotating (Hill) frame. An event at the state's own epoch gives the one half a relative period later.

Args:
    model (ClohessyWiltshireModel): the chief's relative dynamics.
    state (CartesianState): the chaser relative to the chief, tagged RIC, with velocity [km, km/s].

Raises:
    ValueError: the state is not tagged RIC, has no velocity, drifts purely in-track at a constant radial offset (no tangent), or is not finite.)doc";

// Cross-track motion is a separate oscillation with the same n, which is why the in-plane
// components play no part. It has no single crossing to report when cross-track position and rate
// are both zero.
inline constexpr const char* kNextRelativeNodeEpochDoc =
    R"doc(The next epoch, strictly after the state's, at which the relative cross-track position vanishes.

Args:
    model (ClohessyWiltshireModel): the chief's relative dynamics.
    state (CartesianState): the chaser relative to the chief, tagged RIC, with velocity [km, km/s].

Raises:
    ValueError: the state is not tagged RIC, has no velocity, stays in the chief's plane (no node), or is not finite.)doc";

// Worked case: at position (1, 0, 0) km with angular velocity (0, 0, 0.001) rad/s the cross
// product is (0, 0.001, 0), so a RIC velocity of zero becomes (0, -0.001, 0) km/s in the rotating
// frame.
inline constexpr const char* kHillVelocityFromRicDoc =
    R"doc(Converts a RIC velocity (inertial difference rotated into RIC) to the rotating-frame velocity.

Returns ric_velocity - frame_angular_velocity x ric_position. A NaN component gives NaN in the result.

Args:
    ric_position (CartesianVector): relative position [km].
    ric_velocity (CartesianVector): relative velocity, static convention [km/s].
    frame_angular_velocity (CartesianVector): angular velocity of the frame [rad/s], e.g. (0, 0, n).)doc";

// The inverse of the conversion above, provided position and angular velocity are the same: adding
// (0, 0.001, 0) to (0, -0.001, 0) gives back zero.
inline constexpr const char* kRicVelocityFromHillDoc =
    R"doc(Converts a rotating-frame velocity back to the RIC velocity (inertial difference rotated into RIC).

Returns hill_velocity + frame_angular_velocity x ric_position. A NaN component gives NaN in the result.

Args:
    ric_position (CartesianVector): relative position [km].
    hill_velocity (CartesianVector): relative velocity seen in the rotating frame [km/s].
    frame_angular_velocity (CartesianVector): angular velocity of the frame [rad/s].)doc";

}  // namespace velunor::bindings::targeting_functions
