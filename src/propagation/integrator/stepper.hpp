// The vocabulary of the steppers: the integration state, its derivative, what every force
// evaluation needs, and epoch arithmetic in seconds.
#pragma once

#include <functional>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/result.hpp"
#include "propagation/finite_burn.hpp"
#include "propagation/integrator/epoch_context.hpp"
#include "propagation/integrator_settings.hpp"
#include "time/eop_error.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::integrator {

// A TEME state: km and km/s.
struct IntegrationState {
    time::ModifiedJulianDate epoch{};
    Vector3 position{};
    Vector3 velocity{};
};

struct Derivative {
    Vector3 velocity{};
    Vector3 acceleration{};
};

// Everything a stage's force evaluation reads besides the state: the settings, the spacecraft, the
// workspace, and the burn of the arc being integrated (none on coast arcs).
struct ForceContext {
    const IntegratorSettings& settings;
    const PhysicalProperties& properties;
    IntegrationWorkspace& workspace;
    const FiniteBurn* burn = nullptr;
};

// The error of a − b across time systems that the time-scale tables cannot form, carrying the
// table's own refusal (which names the file, and the line of a damaged one) and the two epochs. A
// failure of the leap-second table (tai-utc.dat) says so; one of UT1-UTC is EOPUnavailable.
[[nodiscard]] CoreError epoch_difference_unavailable(const time::ModifiedJulianDate& a,
                                                     const time::ModifiedJulianDate& b, const eop::EopError& error);

// a − b in seconds (b brought into a's time system). When the time-scale tables cannot form the
// difference: epoch_difference_unavailable's error.
[[nodiscard]] Result<double, CoreError> seconds_between(const time::ModifiedJulianDate& a,
                                                        const time::ModifiedJulianDate& b);

// The epoch plus a duration rounded to whole nanoseconds (halves away from zero), in its own system.
[[nodiscard]] inline time::ModifiedJulianDate add_seconds(const time::ModifiedJulianDate& epoch,
                                                          double seconds) noexcept {
    return epoch + time::TimeSpan::from_seconds(seconds);
}

// The force model plus the burn's thrust at a state: (velocity, acceleration). With a burn the
// mass is the burn's mass at the state's epoch.
[[nodiscard]] Result<Derivative, CoreError> state_derivative(const ForceContext& context,
                                                             const IntegrationState& state);

// The acceleration part of state_derivative. Polls for an interrupt request (core::Interrupted).
[[nodiscard]] Result<Vector3, CoreError> acceleration_at(const ForceContext& context,
                                                         const time::ModifiedJulianDate& epoch,
                                                         const Vector3& position, const Vector3& velocity);

// A final step shorter than this (s) is folded into the step before it: such a remainder is the
// rounding of an epoch difference or of a sum of steps, never a duration anyone asked to integrate,
// and as a step of its own it would drive the adaptive step control below its smallest step.
inline constexpr double kRemainderFloor = 1e-6;

// The state `dt` seconds (any sign) after `state`, with Runge-Kutta 4 steps of `step` seconds
// (positive and finite; the last step takes the rest, folded with a remainder under the floor) or
// Dormand-Prince 5(4) intervals of that length. A Runge-Kutta 4 step that does not resolve its own
// change (a decaying orbit's stages in the dense atmosphere) is taken by Dormand-Prince 5(4) at
// the settings' tolerances. A start below the surface is refused (decayed_start); a step that
// ends below it ends the walk with SatelliteDecayed at the surface crossing inside the step.
[[nodiscard]] Result<IntegrationState, CoreError> walk_fixed_step(const ForceContext& context,
                                                                  const IntegrationState& state, double dt,
                                                                  double step);

// walk_fixed_step to several offsets (seconds from `state`, all of one sign, growing in magnitude)
// in one walk: the whole steps are shared, and each offset closes with its own last step from the
// step grid, so out[i] is exactly walk_fixed_step(state, offsets[i], step). `out` has one slot per
// offset.
[[nodiscard]] Status<CoreError> walk_fixed_step_to(const ForceContext& context, const IntegrationState& state,
                                                   std::span<const double> offsets, double step,
                                                   std::span<IntegrationState> out);

// One Dormand-Prince 5(4) interval with adaptive inner steps, its result and the derivative there.
struct IntervalResult {
    IntegrationState state;
    Derivative derivative;
};
[[nodiscard]] Result<IntervalResult, CoreError> dormand_prince_interval(const ForceContext& context,
                                                                        const IntegrationState& state,
                                                                        double interval, double absolute_tolerance,
                                                                        double relative_tolerance,
                                                                        const Derivative* carried);

// The geodetic altitude (km) of a state above the decay ellipsoid (equatorial radius 6378.135 km,
// WGS-84 flattening); from the radius alone when the Earth's rotation cannot be formed.
[[nodiscard]] double decay_altitude(const IntegrationState& state, IntegrationWorkspace& workspace);

// SatelliteDecayed when the state lies below the decay ellipsoid, nothing otherwise. Every accepted
// step passes through it, so a trajectory that meets the Earth ends at the step where it does
// instead of flying on through the gravity singularity.
[[nodiscard]] std::optional<CoreError> below_surface(const IntegrationState& state, IntegrationWorkspace& workspace);

// SatelliteDecayed "integrator started at a decayed state: …" when an integration's start state
// lies below the decay ellipsoid, nothing otherwise: such a start is refused before any step.
[[nodiscard]] std::optional<CoreError> decayed_start(const IntegrationState& state, IntegrationWorkspace& workspace);

// The decayed error at the surface crossing inside a step of h seconds (any sign) that starts
// above the surface and ends at `below`, beneath it: bisection on the length τ of the step, with
// `state_at(τ)` the state τ seconds into the step as the stepper forms it (a shorter step of the
// same method, or the stepper's interpolation), to a millisecond; the error names the first state
// found below the surface there.
[[nodiscard]] CoreError surface_crossing(IntegrationWorkspace& workspace, const IntegrationState& below, double h,
                                         const std::function<Result<IntegrationState, CoreError>(double)>& state_at);

// The error of a collapsed adaptive step: SatelliteDecayed below the ellipsoid, else InvalidStepSize.
[[nodiscard]] CoreError decay_stop(const IntegrationState& state, double collapsed_step,
                                   IntegrationWorkspace& workspace);

}  // namespace velunor::propagation::integrator
