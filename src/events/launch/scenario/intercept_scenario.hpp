// The intercept scenario builder: lifts one intercept answer (a departure state, an intercept
// epoch and the solver's departure delta-v) into a pair of truth arcs. The interceptor leaves the
// departure state on a full-force trajectory corrected until it passes through the target's
// position at the intercept epoch, flies a real departure burn (impulsive or finite, optionally
// dispersed) and, for a rendezvous, an arrival burn matching the target's velocity; the target's
// own truth arc covers the same window. Both bodies are returned with cached ephemerides, with the
// report of the key epochs and metrics.
#pragma once

#include <optional>

#include "objects/launch/launch_site.hpp"
#include "objects/launch/launch_vehicle.hpp"
#include "objects/satellite/satellite.hpp"
#include "core/result.hpp"
#include "objects/ascent_profile/ascent_profile.hpp"
#include "elements/cartesian.hpp"
#include "events/launch/burn_execution.hpp"
#include "objects/launch/launch_kinds.hpp"
#include "objects/launch/launch_scenario_report.hpp"
#include "events/launch/scenario/launch_scenario_error.hpp"
#include "frames/model_fidelity.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events::launch {

// The builder's input, prepared by the scenario entries.
struct InterceptSeed {
    elements::CartesianState departure_state;  // TEME, with the velocity before the departure burn
    time::ModifiedJulianDate launch_epoch{};   // liftoff or pad departure; the target arc starts here
    time::ModifiedJulianDate intercept_epoch{};
    std::optional<time::ModifiedJulianDate> injection_epoch;  // co-orbital only; reported unchanged
    double departure_delta_v = 0.0;  // km/s, the solver's minimum; chooses the Lambert branch
    LaunchScenarioKind kind = LaunchScenarioKind::CoOrbital;
};

struct ScenarioConfig {
    std::optional<BurnDispersion> dispersion;
    double max_time_of_flight = 21600.0;                          // s, from liftoff
    time::TimeSpan post_intercept_tail{0, 600'000'000'000};       // the arcs run this far past intercept
    time::TimeSpan ephemeris_step{0, 60'000'000'000};
    std::uint64_t max_revs = 3;
    std::uint64_t samples_per_rev = 16;
    double crossing_step = 30.0;  // s
    BurnExecutionMode burn_mode = BurnExecutionMode::Finite;
    InterceptEndgame endgame = InterceptEndgame::KineticHit;
    frames::PerformancePriority priority = frames::PerformancePriority::Balanced;

    bool operator==(const ScenarioConfig&) const = default;
};

struct LaunchScenario {
    bodies::Satellite interceptor;  // "interceptor", its cached ephemeris the flown arc
    bodies::Satellite target;       // a copy of the caller's target with its arc cached
    LaunchScenarioReport report;
};

// The scenario of one seed. Fails with NoLambertSeed, CorrectionNotConverged or
// TruthArcPropagation; the caller's target is only read.
[[nodiscard]] Result<LaunchScenario, LaunchScenarioError> build_intercept_scenario(InterceptSeed seed,
                                                                                  const bodies::Satellite& target,
                                                                                  const ScenarioConfig& config);

// The co-orbital intercept: the gravity-turn ascent flown to injection at the configuration's
// priority step, the cheapest Lambert chase of the target from the injection state (max_revs,
// samples_per_rev, the horizon, no budget), and the scenario built from the injection state.
// Fails with ArrivalGridTooLarge, InjectionAscentFailed, NoCrossing or a builder error.
[[nodiscard]] Result<LaunchScenario, LaunchScenarioError> co_orbital_intercept(
    const bodies::LaunchVehicle& vehicle, const bodies::LaunchSite& site, double launch_azimuth,
    const elements::GravityTurnSteering& steering, const time::ModifiedJulianDate& launch_epoch,
    const bodies::Satellite& target, const ScenarioConfig& config);

// The high-velocity intercept: departure straight from the pad (its TEME state at liftoff), the
// cheapest direct-ascent crossing every crossing_step seconds up to the horizon (no budget), and
// the scenario built from the pad state. Fails with RendezvousNeedsCoOrbital (before anything is
// computed), ArrivalGridTooLarge, InjectionAscentFailed (the pad could not be placed in TEME),
// TruthArcPropagation, NoCrossing or a builder error.
[[nodiscard]] Result<LaunchScenario, LaunchScenarioError> high_velocity_intercept(
    const bodies::LaunchSite& site, const time::ModifiedJulianDate& launch_epoch, const bodies::Satellite& target,
    const ScenarioConfig& config);

}  // namespace velunor::events::launch
