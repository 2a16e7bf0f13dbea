// The ascent flight: a launch vehicle flown from the pad of a launch site at a liftoff epoch to
// injection, under constant stage thrust, point-mass plus J2 gravity and the launch velocity the
// Earth's rotation gives the pad. No drag is modelled. The vehicle rises along the local vertical
// until one pitch-over kick fires and then thrusts along its Earth-relative velocity (the gravity
// turn), or follows an explicit pitch(t) table. Stages burn bottom first, separate at burnout and
// may be followed by a ballistic coast; the flight ends at the commanded cutoff or at depletion of
// the last stage. Integration is classical fourth-order Runge-Kutta at a fixed step that each
// phase's last step shortens to land on the phase end.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "frames/model_fidelity.hpp"
#include "objects/ascent_profile/ascent_error.hpp"
#include "objects/ascent_profile/kick_trigger.hpp"
#include "objects/launch/launch_site.hpp"
#include "objects/launch/launch_vehicle.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {

// The constants of every launch computation.
inline constexpr double kLaunchMu = 398600.4418;                // km³/s²
inline constexpr double kAscentJ2Factor = 26332703476.71455;    // 1.5 J2 μ R² [km⁵/s²]
inline constexpr double kEarthRotationRate = 7.2921158553e-5;   // rad/s about the TEME z axis

// The ascent integration step of a priority: 0.02 s (Precision), 0.1 s (Balanced), 0.5 s (Speed).
[[nodiscard]] constexpr double ascent_step(frames::PerformancePriority priority) noexcept {
    switch (priority) {
        case frames::PerformancePriority::Precision: return 0.02;
        case frames::PerformancePriority::Balanced: return 0.1;
        case frames::PerformancePriority::Speed: return 0.5;
    }
    return 0.1;
}

// A pitch-over kick by `kick_angle` off vertical when `trigger` fires, then thrust along the
// Earth-relative velocity until `cutoff` (s after liftoff) or depletion.
struct GravityTurnSteering {
    double kick_angle = 0.0;  // rad off vertical, within [0, π/2]
    KickTrigger trigger{};    // threshold finite and >= 0
    std::optional<double> cutoff;
    // rad: during the last stage's burn the thrust is turned this far off the Earth-relative
    // velocity about the local vertical, positive to the left of the motion (a dogleg). Zero for a
    // plain gravity turn; the guided ascent steers with it and the azimuth to put the injection in
    // a given plane: the azimuth moves the whole track, the late yaw mostly the final heading.
    double yaw = 0.0;

    // Checks the kick angle (finite, within [0, π/2], -0 passes), then the trigger threshold
    // (finite, not negative, -0 passes). No cutoff.
    [[nodiscard]] static Result<GravityTurnSteering, AscentError> make(double kick_angle, KickTrigger trigger);
    // A copy with `cutoff_time` as its cutoff; it must be finite and > 0.
    [[nodiscard]] Result<GravityTurnSteering, AscentError> with_cutoff(double cutoff_time) const;

    bool operator==(const GravityTurnSteering&) const = default;
};

// The checks of `make` and `with_cutoff` in that order, for programs assembled field by field.
[[nodiscard]] Status<AscentError> check(const GravityTurnSteering& steering);

// "GravityTurnSteering(kick_angle=0.5, cutoff=Some(120.0))" or "..., cutoff=None)".
[[nodiscard]] std::string repr(const GravityTurnSteering& steering);

// An explicit pitch program: (time s, pitch rad off the local vertical) knots in the order given,
// interpolated linearly and held constant outside the table; the flight checks the knots.
struct PitchTableSteering {
    std::optional<double> cutoff;
    std::vector<std::pair<double, double>> knots;

    bool operator==(const PitchTableSteering&) const = default;
};

using AscentSteering = std::variant<GravityTurnSteering, PitchTableSteering>;

// The last sample of an unrecorded flight.
struct AscentEnd {
    CartesianState state;  // TEME, with velocity and acceleration
    double mass = 0.0;     // kg
    std::optional<std::size_t> kick_index;
    std::size_t separations = 0;
};

// The injection of a flight: its last sample, total mass and number of stage separations.
struct AscentInjection {
    CartesianState state;
    double mass = 0.0;  // kg
    std::size_t separations = 0;
};

// A recorded ascent: liftoff first, injection last, all in TEME with velocity and acceleration.
struct AscentProfile {
    std::vector<CartesianState> states;  // never empty
    std::vector<double> masses;          // total vehicle mass per sample [kg]
    std::optional<std::size_t> kick_index;  // first sample after the kick; never for a pitch table
    std::vector<std::size_t> separation_indices;

    bool operator==(const AscentProfile&) const = default;

    // Flies and records every sample. Checks, in this order: the azimuth against the site's
    // corridor; the cutoff; the pitch table; the coasts (none, or one per inter-stage boundary,
    // each finite and >= 0); the liftoff state (built from the pad with a Balanced ITRF → TEME
    // conversion when `liftoff` is empty; only a given state's position and velocity are read);
    // the liftoff thrust-to-weight ratio (> 1); the number of integration steps (at most
    // 10000000, TooManySteps). A step that is not > 0 flies each phase in one step. A path that
    // comes down below the ground (the WGS-84 ellipsoid, or the pad's height when the pad lies under
    // it) ends the flight there with GroundImpact; `stop_at_ground` false flies on regardless, for
    // the probe flights of the guided ascent that only read where a full burn heads.
    [[nodiscard]] static Result<AscentProfile, AscentError> fly(const bodies::LaunchVehicle& vehicle,
                                                                const bodies::LaunchSite& site, double launch_azimuth,
                                                                const time::ModifiedJulianDate& liftoff_epoch,
                                                                double step, std::span<const double> coast_durations,
                                                                const AscentSteering& steering,
                                                                const std::optional<CartesianState>& liftoff,
                                                                bool stop_at_ground = true);

    // The same flight without recording: nothing is allocated per step.
    [[nodiscard]] static Result<AscentEnd, AscentError> fly_unrecorded(
        const bodies::LaunchVehicle& vehicle, const bodies::LaunchSite& site, double launch_azimuth,
        const time::ModifiedJulianDate& liftoff_epoch, double step, std::span<const double> coast_durations,
        const AscentSteering& steering, const std::optional<CartesianState>& liftoff, bool stop_at_ground = true);

    // The unrecorded flight with no coasts, reduced to its injection.
    [[nodiscard]] static Result<AscentInjection, AscentError> fly_to_injection(
        const bodies::LaunchVehicle& vehicle, const bodies::LaunchSite& site, double launch_azimuth,
        const time::ModifiedJulianDate& liftoff_epoch, double step, const AscentSteering& steering,
        const std::optional<CartesianState>& liftoff, bool stop_at_ground = true);
};

// The pad as a TEME state at `epoch` (Earth-fixed position at rest, converted with the Balanced
// priority); the conversion's failure as the LiftoffState kind.
[[nodiscard]] Result<CartesianState, AscentError> ascent_liftoff_state(const bodies::LaunchSite& site,
                                                                       const time::ModifiedJulianDate& epoch);

// "AscentProfile(n_samples=1234)".
[[nodiscard]] std::string repr(const AscentProfile& profile);

}  // namespace velunor::elements
