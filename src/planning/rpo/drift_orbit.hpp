// The two ends of the hand-over from the far field to the near field. A drift orbit is where the
// far field's Lambert leg arrives: a circular orbit a little above or below the target's that
// drifts in-track at -1.5 n da until the gap it arrived with is closed. The hand-off is the chaser's
// state relative to the target once it is close enough for the linear relative model.
#pragma once

#include <cstdint>
#include <optional>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "planning/rpo/far_field_error.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo {

// The separation ratio rho / r beyond which the planner flies a far field first: the linear
// relative model's error grows as the square of it.
inline constexpr double kDefaultHandoffSeparationRatio = 0.001;

struct DriftOrbit {
    double semi_major_axis_offset = 0.0;  // km; positive: higher and slower, drifting aft
    double in_track_gap = 0.0;            // km at arrival; positive ahead of the target

    // The in-track drift rate -1.5 n da, km/s, for the target's mean motion n (rad/s), unchecked.
    [[nodiscard]] double drift_rate(double mean_motion) const noexcept;
    // How long the drift takes to close the gap: -gap / rate as a span (whole nanoseconds, halves
    // away from zero, saturated). None when the rate is zero or not finite, or when the drift runs
    // away from the gap.
    [[nodiscard]] std::optional<time::TimeSpan> gap_closure_duration(double mean_motion) const noexcept;

    // The chaser on the drift orbit at the target state's epoch: the target's radius raised by the
    // offset, its argument of latitude advanced by gap / |r|, moving at the circular speed of that
    // radius along the target's direction of motion; in the target state's frame, without
    // acceleration. Built from the orbit geometry rather than the linear relative model, so the
    // offset is exact at any gap. Fails when the target state has no velocity or a degenerate
    // position or angular momentum (MissingVelocity), or when the drift radius is not positive.
    [[nodiscard]] Result<elements::CartesianState, FarFieldError> arrival_state(const elements::CartesianState& target,
                                                                                double mu) const;

    bool operator==(const DriftOrbit&) const = default;
};

namespace drift_orbit {

enum class ArrivalStatus : std::uint8_t { Built, DegenerateTarget, RadiusNotPositive };

// The arrival state's position and velocity for a target at (r, v), and the drift radius
// |r| + da (written once the target is found usable). Nothing else is written unless Built.
// Allocates nothing: the sweep builds one per candidate.
[[nodiscard]] ArrivalStatus arrival_vectors(const elements::CartesianVector& r, const elements::CartesianVector& v,
                                            const DriftOrbit& drift, double mu, elements::CartesianVector& position,
                                            elements::CartesianVector& velocity, double& radius) noexcept;

}  // namespace drift_orbit

struct Handoff {
    time::ModifiedJulianDate epoch{};           // the target state's epoch
    elements::CartesianState relative_state{};  // RIC of the target, static convention
    double separation_ratio = 0.0;              // |relative position| / |target position|

    // The hand-off of a chaser to the target, both inertial states of one epoch and frame with
    // velocity. A relative state that cannot be formed fails with the reason the relative state
    // gives ("Relative state requires matching epochs", ...); a target at the origin with
    // MissingVelocity.
    [[nodiscard]] static Result<Handoff, FarFieldError> make(const elements::CartesianState& target,
                                                             const elements::CartesianState& chaser);

    // Whether the separation ratio is at most `bound`; a NaN ratio is outside.
    [[nodiscard]] bool is_within_envelope(double bound) const noexcept { return separation_ratio <= bound; }

    bool operator==(const Handoff&) const = default;
};

}  // namespace velunor::propagation::rpo
