// Insertion into the four relative-orbit geometries: one parameterization, a mean motion and an
// epoch become the relative state that enters the geometry and the closed-form trajectory that
// then flies it (with the family's own impulses; only FMC has any). All closed form in
// Clohessy-Wiltshire motion about a circular chief: no propagation, no iteration beyond one 3x3
// decomposition per FMC insertion and the fixed-size closest-approach search of a drift.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "planning/rpo/relative_orbit_family.hpp"
#include "planning/rpo/relative_trajectory.hpp"
#include "planning/targeting/targeting_error.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo {

// A solved insertion: the family and the trajectory that starts at the insertion epoch, cut at
// the family's impulses.
struct FamilyInsertion {
    RelativeOrbitFamily family = RelativeOrbitFamily::NMC;
    ClosedFormTrajectory trajectory;

    // The state the chaser must reach: the first segment's start state (RIC, static velocity).
    [[nodiscard]] const elements::CartesianState& insertion_state() const noexcept {
        return trajectory.segment_states().front();
    }
    bool operator==(const FamilyInsertion&) const = default;
};

// Forced-motion circumnavigation: L legs at constant range R over `arc_span`, tilted by
// `plane_angle` out of the radial / in-track plane towards cross-track. Invariants (kept by the
// callers): duration absent or strictly positive, range and arc span finite and positive, plane
// angle finite, leg count at least 1.
struct FMCParameters {
    std::optional<time::TimeSpan> duration;
    double range = 1.0;                   // km
    double arc_span = 6.283185307179586;  // rad
    double plane_angle = 0.0;             // rad
    std::uint64_t leg_count = 8;

    // arc_span / n seconds: a full circle takes one relative period.
    [[nodiscard]] time::TimeSpan natural_duration(double n) const noexcept;
    // The duration when given, else the natural one.
    [[nodiscard]] time::TimeSpan resolved_duration(double n) const noexcept;
    // ArrivalNotAfterInitial (the whole duration) when a leg lasts no positive finite time;
    // UnreachableDirections (no directions) when a leg misses its vertex by more than 1e-9 R.
    [[nodiscard]] Result<FamilyInsertion, targeting::TargetingError> insert(
        double n, const time::ModifiedJulianDate& epoch) const;
    bool operator==(const FMCParameters&) const = default;
};

// Natural-motion circumnavigation: x = (a/2) cos(nt + phi), y = y_c - a sin(nt + phi),
// z = b cos(nt + psi), flown for `revolutions` relative periods.
struct NMCParameters {
    double in_track_semi_major_axis = 1.0;  // a, km
    double in_plane_phase = 0.0;            // phi, rad
    double cross_track_amplitude = 0.0;     // b, km
    double cross_track_phase = 0.0;         // psi, rad
    double in_track_center_offset = 0.0;    // y_c, km
    double revolutions = 1.0;               // relative periods

    [[nodiscard]] Result<FamilyInsertion, targeting::TargetingError> insert(
        double n, const time::ModifiedJulianDate& epoch) const;
    bool operator==(const NMCParameters&) const = default;
};

// An energy-mismatched drift past the target: centre line x0 drifting at -1.5 n x0, an in-plane
// oscillation A and a cross-track one B phased so that the closest approach (at t_ca = L / |ydot|)
// sits on the oscillation's near side with no cross-track excursion; flown for 2 t_ca.
struct DriftParameters {
    double radial_offset = 1.0;          // x0, km, non-zero
    double cross_track_amplitude = 0.0;  // B, km
    double insertion_lead = 1.0;         // L, km
    double radial_oscillation = 0.0;     // A, km

    // ydot_d = x0 (n -1.5) [km/s].
    [[nodiscard]] double drift_rate(double n) const noexcept { return radial_offset * (n * -1.5); }
    // L / |ydot_d| [s].
    [[nodiscard]] double time_to_closest_approach(double n) const noexcept;
    // The closest approach [km]: |x0| - A in closed form while the oscillation stays clear of the
    // v-bar, else a bounded scan (at most 2^22 samples) plus 120 ternary steps over the pass. Total.
    [[nodiscard]] double cpa_range() const noexcept;
    // ArrivalNotAfterInitial carrying t_ca when it is not finite and positive.
    [[nodiscard]] Result<FamilyInsertion, targeting::TargetingError> insert(
        double n, const time::ModifiedJulianDate& epoch) const;
    bool operator==(const DriftParameters&) const = default;
};

// A hold on the v-bar at the Clohessy-Wiltshire equilibrium (0, d, 0).
struct PerchParameters {
    time::TimeSpan hold_duration{};
    double in_track_offset = 1.0;  // d, km, positive ahead of the target

    [[nodiscard]] Result<FamilyInsertion, targeting::TargetingError> insert(
        double n, const time::ModifiedJulianDate& epoch) const;
    bool operator==(const PerchParameters&) const = default;
};

namespace families {

// The step every insertion ends with: the RIC state at `epoch` from a position and a
// rotating-frame velocity (published in the static convention), the trajectory to epoch + span
// through the impulses. The trajectory builder's errors pass through unchanged.
[[nodiscard]] Result<FamilyInsertion, targeting::TargetingError> insert_family(
    RelativeOrbitFamily family, double n, const time::ModifiedJulianDate& epoch,
    const elements::CartesianVector& position, const elements::CartesianVector& rotating_velocity,
    const time::TimeSpan& span, std::span<const RelativeBurn> impulses);

}  // namespace families
}  // namespace velunor::propagation::rpo
