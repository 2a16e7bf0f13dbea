/*
 * Flies a scenario burn on a satellite after applying the optional dispersion. An impulsive burn
 * goes straight to the satellite; a finite one first makes sure the scenario tank and thruster are
 * attached, then derives the burn time from the wet mass and shifts the epoch by half of it. Later
 * finite burns find the same thruster and draw on the same tank.
 */
#include "events/launch/scenario_propulsion.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "events/satellite/maneuvers.hpp"

namespace velunor::events::launch {
namespace {

// The pointer refers into the satellite's thruster vector, so it holds only until that vector
// grows; look the thruster up after attaching propulsion, not before.
const bodies::Thruster* find_thruster(const bodies::Satellite& satellite, std::string_view id) noexcept {
    for (const bodies::Thruster& thruster : satellite.thrusters) {
        if (thruster.id == id) return &thruster;
    }
    return nullptr;
}

}  // namespace

void configure_scenario_propulsion(bodies::Satellite& satellite) {
    // Without this return a second burn would load a new tank and count the propellant still
    // aboard as dry mass.
    if (find_thruster(satellite, kScenarioThrusterId) != nullptr) return;
    const double dry = std::max(satellite.mass, 1.0);
    const double propellant = dry * kScenarioPropellantPerDryKg;
    satellite.dry_mass = dry;
    satellite.mass = dry + propellant;
    satellite.tanks.push_back(bodies::Tank{std::string(kScenarioTankId), propellant});
    satellite.thrusters.push_back(bodies::Thruster{
        std::string(kScenarioThrusterId), {bodies::TankConnection{std::string(kScenarioTankId), 1.0}},
        kScenarioThrustN, kScenarioIspS});
}

Result<propagation::ManeuverResult, CoreError> execute_scenario_burn(const propagation::Maneuver& maneuver,
                                                                     bodies::Satellite& satellite,
                                                                     BurnExecutionMode mode,
                                                                     const std::optional<BurnDispersion>& dispersion,
                                                                     bool ends_at_epoch) {
    propagation::Maneuver dispersed = disperse_burn(maneuver, satellite.id, dispersion);
    if (mode == BurnExecutionMode::Impulsive) {
        return bodies::execute_maneuver(satellite, dispersed, std::nullopt, false);
    }
    configure_scenario_propulsion(satellite);
    const bodies::Thruster* thruster = find_thruster(satellite, kScenarioThrusterId);
    if (thruster == nullptr) return Err(CoreError::generic("scenario propulsion was just configured"));

    // The propellant the rocket equation needs over the mass flow rate is the burn's duration; the
    // satellite centres a finite burn on the maneuver epoch, so the centre sits half of it away.
    const double mass = satellite.wet_mass();
    // The magnitude is in km/s and already dispersed, so the duration matches the burn flown. At
    // 450 s, 1 km/s spends about 20.3 percent of the mass: 50000 kg wet uses about 10140 kg, which
    // 5e7 N expels in about 0.9 s.
    const double propellant =
        mass - mass * std::exp(-dispersed.magnitude / (thruster->isp * bodies::kG0KilometresPerSecond2));
    const double half_duration =
        0.5 * propellant / (thruster->thrust / (thruster->isp * bodies::kG0MetresPerSecond2));
    const time::TimeSpan half = time::TimeSpan::from_seconds(half_duration);
    dispersed.epoch = ends_at_epoch ? dispersed.epoch - half : dispersed.epoch + half;
    return bodies::execute_maneuver(satellite, dispersed, std::string(kScenarioThrusterId), false);
}

}  // namespace velunor::events::launch
