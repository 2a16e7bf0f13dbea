// The propulsion the launch scenarios fly their finite burns on, and the one routine through which
// every scenario burn is executed: the commanded burn is dispersed by the optional seeded execution
// errors, then flown on the satellite either impulsively or as a finite burn of the scenario
// thruster, placed so that it starts or ends at the (dispersed) epoch.
#pragma once

#include <optional>
#include <string_view>

#include "objects/satellite/satellite.hpp"
#include "core/core_error.hpp"
#include "core/result.hpp"
#include "events/launch/burn_execution.hpp"
#include "objects/launch/launch_kinds.hpp"
#include "propagation/maneuver.hpp"

namespace velunor::events::launch {

inline constexpr std::string_view kScenarioThrusterId = "scenario-main";
inline constexpr std::string_view kScenarioTankId = "scenario-propellant";
inline constexpr double kScenarioThrustN = 5.0e7;
inline constexpr double kScenarioIspS = 450.0;
// Propellant loaded per kilogram of dry mass.
inline constexpr double kScenarioPropellantPerDryKg = 99.0;

// Attaches the scenario propulsion unless a thruster named "scenario-main" is already there: the dry
// mass becomes max(mass, 1 kg), a tank "scenario-propellant" of 99 × that dry mass is appended, the
// mass becomes dry + propellant, and the thruster "scenario-main" (5e7 N, 450 s, drawing wholly on
// that tank) is appended. Tanks and thrusters the satellite already carried stay.
void configure_scenario_propulsion(bodies::Satellite& satellite);

// Flies one scenario burn on the satellite, in place. The maneuver is first dispersed with the
// satellite's identifier. Impulsive: the dispersed delta-v at the dispersed epoch, no propellant
// drawn and no propulsion attached. Finite: the scenario propulsion is attached if missing and the
// burn of the rocket-equation duration is centred so that it starts at the dispersed epoch
// (`ends_at_epoch` false) or ends there (true). Burn states are always recorded. The satellite's
// execution error is returned unchanged; the attached propulsion stays even when the burn fails.
[[nodiscard]] Result<propagation::ManeuverResult, CoreError> execute_scenario_burn(
    const propagation::Maneuver& maneuver, bodies::Satellite& satellite, BurnExecutionMode mode,
    const std::optional<BurnDispersion>& dispersion, bool ends_at_epoch);

}  // namespace velunor::events::launch
