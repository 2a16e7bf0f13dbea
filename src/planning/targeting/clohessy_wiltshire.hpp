// Clohessy-Wiltshire relative dynamics: linearised two-body motion of a chaser about a chief on a
// circular orbit, closed form in n*t. Relative states are in the chief's RIC axes (radial,
// in-track, cross-track). Public operations take and return the static velocity convention (the
// inertial velocity difference rotated into RIC); the transition matrix acts on the rotating
// (Hill) convention, static velocity minus omega x position with omega = (0, 0, n).
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "planning/targeting/targeting_error.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::targeting {

// [x, y, z, xdot, ydot, zdot]: RIC position (km) and rotating-convention velocity (km/s).
using HillState = std::array<double, 6>;
using Matrix6 = std::array<std::array<double, 6>, 6>;

struct ClohessyWiltshireModel {
    static constexpr std::string_view kName = "Clohessy-Wiltshire";

    double mean_motion = 0.0;  // rad/s, finite and > 0 through every constructor

    // InvalidMeanMotion unless finite and strictly positive.
    [[nodiscard]] static Result<ClohessyWiltshireModel, TargetingError> create(double mean_motion);
    // n = sqrt(mu / a^3) for a > 0, otherwise NaN; then as `create`.
    [[nodiscard]] static Result<ClohessyWiltshireModel, TargetingError> from_semi_major_axis(double semi_major_axis,
                                                                                          double mu);
    // The mean motion of the chief's osculating semi-major axis (vis-viva). Without velocity:
    // MissingVelocity; a non-elliptic or degenerate state: InvalidMeanMotion carrying -2 eps / mu.
    [[nodiscard]] static Result<ClohessyWiltshireModel, TargetingError> from_chief_state(
        const elements::CartesianState& chief_state, double mu);

    // 2 pi / n, s.
    [[nodiscard]] double relative_period() const noexcept;
    // Phi(elapsed), rows and columns in Hill-state order; negative elapsed propagates backwards.
    [[nodiscard]] Matrix6 state_transition_matrix(double elapsed) const noexcept;
    // (8 - 8 cos t - 3 t sin t) / n^2 with t = n elapsed: the determinant of the in-plane
    // position-versus-delta-v block.
    [[nodiscard]] double in_plane_determinant(double elapsed) const noexcept;
    // sin(n elapsed) / n: the cross-track position-versus-delta-v entry.
    [[nodiscard]] double cross_track_term(double elapsed) const noexcept;

    // The state `elapsed` seconds after `hill_state`, tagged RIC with `epoch`, velocity static
    // (propagated rotating velocity plus omega x propagated position), no acceleration.
    [[nodiscard]] static elements::CartesianState propagate_state(double n, const HillState& hill_state,
                                                                  double elapsed,
                                                                  const time::ModifiedJulianDate& epoch) noexcept;

    // The first epoch strictly after `epoch` at which tan(n t) = numerator / denominator: the
    // next relative event whose condition these two terms describe. A NaN quotient (both zero,
    // both infinite, a NaN input) means the condition holds always: NoRelativeEvent.
    [[nodiscard]] static Result<time::ModifiedJulianDate, TargetingError> next_event_epoch(
        double n, const time::ModifiedJulianDate& epoch, double numerator, double denominator, RelativeEvent event);

    bool operator==(const ClohessyWiltshireModel&) const = default;
};

// The static RIC velocity in the rotating convention, and back, for a frame angular velocity.
[[nodiscard]] elements::CartesianVector hill_velocity_from_ric(const elements::CartesianVector& ric_position,
                                                               const elements::CartesianVector& ric_velocity,
                                                               const elements::CartesianVector& omega) noexcept;
[[nodiscard]] elements::CartesianVector ric_velocity_from_hill(const elements::CartesianVector& ric_position,
                                                               const elements::CartesianVector& hill_velocity,
                                                               const elements::CartesianVector& omega) noexcept;

// The Hill state of a RIC position and static velocity for mean motion n.
[[nodiscard]] HillState hill_state_from_static(double n, const elements::CartesianVector& position,
                                               const elements::CartesianVector& velocity) noexcept;

// The numerator and denominator of tan(n t) whose roots are the event's epochs, from a RIC
// position and static velocity: node -n z over zdot_rot, tangent -xdot_rot over
// 3 n x + 2 ydot_rot.
[[nodiscard]] std::pair<double, double> relative_event_terms(double n, const elements::CartesianVector& position,
                                                             const elements::CartesianVector& velocity,
                                                             RelativeEvent event) noexcept;

// The next relative node or tangent strictly after the state's epoch. StateNotRic (checked
// first), MissingVelocity, NoRelativeEvent.
[[nodiscard]] Result<time::ModifiedJulianDate, TargetingError> next_relative_event_epoch(
    const ClohessyWiltshireModel& model, const elements::CartesianState& state, RelativeEvent event);

// The state's frame must be RIC (StateNotRic naming it) and carry a velocity (MissingVelocity).
[[nodiscard]] Status<TargetingError> check_relative_state(const elements::CartesianState& state);

// ClohessyWiltshireModel(mean_motion=0.0011)
[[nodiscard]] std::string repr(const ClohessyWiltshireModel& model);
// SipHash-1-3 over the mean motion.
[[nodiscard]] std::int64_t hash(const ClohessyWiltshireModel& model) noexcept;

}  // namespace velunor::propagation::targeting
