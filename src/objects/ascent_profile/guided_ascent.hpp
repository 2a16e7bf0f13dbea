// The guided ascent: a closed-loop shooting solve over the open-loop gravity-turn ascent. It
// searches the launch azimuth, the pitch-over kick angle, the commanded cutoff and a yaw of the
// thrust off the Earth-relative velocity so that the vehicle injects into a given orbit plane (node
// and inclination), at a given flight-path angle and speed, and it enforces the feasibility of a
// launch onto that plane: the site latitude against the target inclination, the azimuth against the
// site's range-safety corridor, and the vehicle's speed budget.
//
// Controls x = (ψ, θ, t_c, β); residual F = (node error wrapped into (−π, π], flight-path angle
// error, speed error in km/s, inclination error). Newton steps with a one-sided finite-difference
// Jacobian and a halving line search that accepts the first strictly smaller |F|. Both plane
// components can be met only from a pad that lies in (or near) the plane at liftoff. When the
// Newton step would carry the azimuth past a corridor bound it is held there, and the solve meets
// the flight-path angle and the speed and brings the plane as near as the bound allows (converged
// when no move of the other controls that keeps those two met brings it nearer); the plane wedge
// left over is the caller's to remove. A starting guess whose flight comes down to the ground is
// restarted from a gentler kick.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error_family.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/injection_target.hpp"
#include "frames/model_fidelity.hpp"
#include "objects/ascent_profile/ascent_error.hpp"
#include "objects/ascent_profile/ascent_profile.hpp"
#include "objects/ascent_profile/kick_trigger.hpp"
#include "objects/launch/launch_site.hpp"
#include "objects/launch/launch_vehicle.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {

// ---- errors -------------------------------------------------------------------------------------

// A trial or final ascent of the solve failed.
struct GuidedAscentEvaluation {
    static constexpr std::string_view kind_name = "AscentEvaluation";
    AscentError error;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(error); }
    bool operator==(const GuidedAscentEvaluation&) const = default;
};
struct InclinationBelowLatitude {
    static constexpr std::string_view kind_name = "InclinationBelowLatitude";
    double inclination = 0.0;  // rad
    double latitude = 0.0;     // magnitude, rad
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(inclination).field(latitude); }
    bool operator==(const InclinationBelowLatitude&) const = default;
};
struct InclinationAboveRetrogradeCeiling {
    static constexpr std::string_view kind_name = "InclinationAboveRetrogradeCeiling";
    double inclination = 0.0;  // rad
    double latitude = 0.0;     // magnitude, rad
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(inclination).field(latitude); }
    bool operator==(const InclinationAboveRetrogradeCeiling&) const = default;
};
struct GuidedAzimuthOutsideCorridor {
    static constexpr std::string_view kind_name = "AzimuthOutsideCorridor";
    double corridor_min = 0.0;  // rad
    double corridor_max = 0.0;  // rad
    double azimuth = 0.0;       // the ascending-pass azimuth the inclination needs, rad
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(corridor_min).field(corridor_max).field(azimuth); }
    bool operator==(const GuidedAzimuthOutsideCorridor&) const = default;
};
struct OverBudget {
    static constexpr std::string_view kind_name = "OverBudget";
    double target_speed = 0.0;  // km/s
    double best_speed = 0.0;    // km/s, burning to depletion
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(target_speed).field(best_speed); }
    bool operator==(const OverBudget&) const = default;
};
struct NotConverged {
    static constexpr std::string_view kind_name = "NotConverged";
    std::uint64_t iterations = 0;
    double residual_norm = 0.0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(iterations).field(residual_norm); }
    bool operator==(const NotConverged&) const = default;
};

enum class GuidedAscentErrorKind : std::uint8_t {
    AscentEvaluation,
    InclinationBelowLatitude,
    InclinationAboveRetrogradeCeiling,
    AzimuthOutsideCorridor,
    OverBudget,
    NotConverged,
};

class GuidedAscentError
    : public core::ErrorFamily<GuidedAscentErrorKind, GuidedAscentEvaluation, InclinationBelowLatitude,
                               InclinationAboveRetrogradeCeiling, GuidedAzimuthOutsideCorridor, OverBudget,
                               NotConverged> {
public:
    using ErrorFamily::ErrorFamily;
    GuidedAscentError(AscentError error) : ErrorFamily(GuidedAscentEvaluation{std::move(error)}) {}

    // The numeric tag: the wrapped ascent error's own kind (0 to 9), else 10 (below latitude) to 14
    // (not converged).
    [[nodiscard]] std::uint8_t tag() const noexcept;
};

// ---- settings and results -----------------------------------------------------------------------

struct ShootingSettings {
    KickTrigger trigger = KickTrigger::altitude(2000.0);
    double initial_kick_angle = 0.4;  // rad
    double tolerance = 1e-6;          // on |F| and on the over-budget speed shortfall
    std::size_t max_iterations = 60;
    frames::PerformancePriority priority = frames::PerformancePriority::Balanced;
};

// What every trial of one solve shares, read-only.
struct ShootingContext {
    const bodies::LaunchVehicle& vehicle;
    const bodies::LaunchSite& site;
    const time::ModifiedJulianDate& liftoff_epoch;
    const CartesianState& liftoff_state;  // the pad in TEME at the liftoff epoch
    const InjectionTarget& target;
};

// ψ [rad], θ [rad], t_c [s after liftoff], yaw β [rad]: the azimuth and the yaw together put the
// injection into the target plane, which the azimuth alone can do only for a liftoff at the one
// instant the Earth's rotation allows.
using ShootingControls = std::array<double, 4>;
// node [rad], flight-path angle [rad], speed [km/s], inclination [rad]
using ShootingResidual = std::array<double, 4>;

struct GuidedAscent {
    AscentProfile profile;  // liftoff sample to injection sample
    std::size_t iterations = 0;
    double residual_norm = 0.0;
};

// ---- the solve ----------------------------------------------------------------------------------

// Whether a direct launch from latitude φ can reach inclination i: fails when |φ| > i + 0.01 (below
// the latitude), else when i − 0.01 > π − |φ| (above the retrograde ceiling).
[[nodiscard]] Status<GuidedAscentError> plane_reachability(double inclination, double latitude);

// The whole solve from the pad (its TEME state built at the liftoff epoch).
[[nodiscard]] Result<GuidedAscent, GuidedAscentError> shoot_to_target(const bodies::LaunchVehicle& vehicle,
                                                                      const bodies::LaunchSite& site,
                                                                      const time::ModifiedJulianDate& liftoff_epoch,
                                                                      const InjectionTarget& target,
                                                                      const ShootingSettings& settings);

// The solve from a given liftoff state (position and velocity read).
[[nodiscard]] Result<GuidedAscent, GuidedAscentError> shoot_from_liftoff(const ShootingSettings& settings,
                                                                         const ShootingContext& context);

// F of one unrecorded trial ascent at the controls.
[[nodiscard]] Result<ShootingResidual, AscentError> shooting_residual(const ShootingSettings& settings,
                                                                      const ShootingContext& context,
                                                                      const ShootingControls& controls);

// The error of a failed solve: over budget when a burn to depletion at ψ and θ injects more than
// the tolerance below the target speed, else not converged with the given count and norm.
[[nodiscard]] GuidedAscentError shooting_failure(const ShootingSettings& settings, const ShootingContext& context,
                                                 double azimuth, double kick_angle, std::size_t iterations,
                                                 double residual_norm, double yaw = 0.0);

// The recorded ascent at converged controls.
[[nodiscard]] Result<GuidedAscent, AscentError> fly_guided(const ShootingSettings& settings,
                                                           const ShootingContext& context,
                                                           const ShootingControls& controls, std::size_t iterations,
                                                           double residual_norm);

}  // namespace velunor::elements
