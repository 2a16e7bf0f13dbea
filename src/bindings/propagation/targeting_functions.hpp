// The relative-dynamics functions of `velunor.propagation` and their docs.
#pragma once

#include "bindings/propagation/targeting_errors.hpp"
#include "elements/cartesian.hpp"
#include "planning/targeting/clohessy_wiltshire.hpp"

namespace velunor::bindings::targeting_functions {

inline Result<time::ModifiedJulianDate, propagation::targeting::TargetingError> next_relative_node_epoch(
    const propagation::targeting::ClohessyWiltshireModel& model, const elements::CartesianState& state) {
    return propagation::targeting::next_relative_event_epoch(model, state, propagation::targeting::RelativeEvent::Node);
}

inline Result<time::ModifiedJulianDate, propagation::targeting::TargetingError> next_relative_tangent_epoch(
    const propagation::targeting::ClohessyWiltshireModel& model, const elements::CartesianState& state) {
    return propagation::targeting::next_relative_event_epoch(model, state,
                                                             propagation::targeting::RelativeEvent::Tangent);
}

inline constexpr const char* kNextRelativeTangentEpochDoc =
    R"doc(The next epoch, strictly after the state's, at which the relative radial rate vanishes.

The rate is that of the rotating (Hill) frame. An event at the state's own epoch gives the one half a relative period later.

Args:
    model (ClohessyWiltshireModel): the chief's relative dynamics.
    state (CartesianState): the chaser relative to the chief, tagged RIC, with velocity [km, km/s].

Raises:
    ValueError: the state is not tagged RIC, has no velocity, or drifts purely in-track at a constant radial offset (no tangent).)doc";

inline constexpr const char* kNextRelativeNodeEpochDoc =
    R"doc(The next epoch, strictly after the state's, at which the relative cross-track position vanishes.

Args:
    model (ClohessyWiltshireModel): the chief's relative dynamics.
    state (CartesianState): the chaser relative to the chief, tagged RIC, with velocity [km, km/s].

Raises:
    ValueError: the state is not tagged RIC, has no velocity, or stays in the chief's plane (no node).)doc";

inline constexpr const char* kHillVelocityFromRicDoc =
    R"doc(Converts a RIC velocity (inertial difference rotated into RIC) to the rotating-frame velocity.

Returns ric_velocity - frame_angular_velocity x ric_position. A NaN component gives NaN in the result.

Args:
    ric_position (CartesianVector): relative position [km].
    ric_velocity (CartesianVector): relative velocity, static convention [km/s].
    frame_angular_velocity (CartesianVector): angular velocity of the frame [rad/s], e.g. (0, 0, n).)doc";

inline constexpr const char* kRicVelocityFromHillDoc =
    R"doc(Converts a rotating-frame velocity back to the RIC velocity (inertial difference rotated into RIC).

Returns hill_velocity + frame_angular_velocity x ric_position. A NaN component gives NaN in the result.

Args:
    ric_position (CartesianVector): relative position [km].
    hill_velocity (CartesianVector): relative velocity seen in the rotating frame [km/s].
    frame_angular_velocity (CartesianVector): angular velocity of the frame [rad/s].)doc";

}  // namespace velunor::bindings::targeting_functions
