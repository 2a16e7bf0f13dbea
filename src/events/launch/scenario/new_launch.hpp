// A new launch into a suspected orbit: the truth arc of a single object launched from a site on a
// vehicle within a window so that it ends up on the orbit an observer suspects a newly tracked
// object occupies. Four stages make one arc: the earliest liftoff in the window whose ascent lands
// in the suspected plane, the guided ascent onto a circular parking orbit in that plane, the staged
// insertion onto the full suspected orbit, and the assembly of one continuous ephemeris.
#pragma once

#include <optional>

#include "bodies/launch/launch_site.hpp"
#include "bodies/launch/launch_vehicle.hpp"
#include "bodies/satellite/satellite.hpp"
#include "core/result.hpp"
#include "elements/ascent_profile/ascent_profile.hpp"
#include "elements/keplerian.hpp"
#include "events/launch/insertion.hpp"
#include "events/launch/launch_scenario_report.hpp"
#include "events/launch/scenario/launch_scenario_error.hpp"
#include "events/launch/window/launch_window.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events::launch {

struct NewLaunchScenario {
    LaunchScenarioReport report;  // kind NewLaunch
    bodies::Satellite satellite;  // "new_launch", settled state, the continuous arc cached
};

// The node error of an ascent at azimuth ψ lifting off `offset` seconds after `start` (rounded to
// the nanosecond), with the alignment steering and the priority's step: the injection plane's node
// minus the suspected node, wrapped into (−π, π]; none when the ascent fails.
[[nodiscard]] std::optional<double> plane_alignment_error(const bodies::LaunchSite& site,
                                                          const bodies::LaunchVehicle& vehicle, double azimuth,
                                                          const time::ModifiedJulianDate& start, double offset,
                                                          double target_node, frames::PerformancePriority priority);

// The whole pipeline over the liftoff window: its start and its duration (the end less the start,
// carried into the end's time system, as the window fixed it when made).
[[nodiscard]] Result<NewLaunchScenario, LaunchScenarioError> new_launch_into_suspected_orbit(
    const bodies::LaunchSite& site, const bodies::LaunchVehicle& vehicle, const elements::KeplerianElements& suspected,
    const LaunchWindow& window, const NewLaunchConfig& config);

}  // namespace velunor::events::launch
