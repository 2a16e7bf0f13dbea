// A new launch into a suspected orbit: the truth arc of a single object launched from a site on a
// vehicle within a window so that it ends up on the orbit an observer suspects a newly tracked
// object occupies. Four stages make one arc: the earliest liftoff in the window at which the pad
// crosses the suspected plane in the direction of the launch azimuth, the guided ascent onto a
// circular parking orbit in that plane, the staged insertion onto the full suspected orbit, and
// the assembly of one continuous ephemeris.
#pragma once

#include <optional>

#include "objects/launch/launch_site.hpp"
#include "objects/launch/launch_vehicle.hpp"
#include "objects/satellite/satellite.hpp"
#include "core/result.hpp"
#include "objects/ascent_profile/ascent_profile.hpp"
#include "elements/keplerian.hpp"
#include "events/launch/insertion.hpp"
#include "objects/launch/launch_scenario_report.hpp"
#include "events/launch/scenario/launch_scenario_error.hpp"
#include "events/launch/window/launch_window.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events::launch {

struct NewLaunchScenario {
    LaunchScenarioReport report;  // kind NewLaunch
    bodies::Satellite satellite;  // "new_launch", settled state, the continuous arc cached
};

// The node error of the plane with the suspected inclination that holds the pad `offset` seconds
// after `start` (rounded to the nanosecond) on the pass the azimuth flies (its ascending half for a
// northward azimuth, its descending half otherwise), less the suspected node, wrapped into (−π, π];
// zero when the pad crosses the suspected plane in that direction. The pad's position is its
// Earth-fixed position in TEME at that epoch; none when that conversion fails.
[[nodiscard]] std::optional<double> plane_alignment_error(const bodies::LaunchSite& site, double azimuth,
                                                          const time::ModifiedJulianDate& start, double offset,
                                                          double inclination, double target_node);

// The angle between the plane of a state's orbit and the plane of (inclination, node) [rad].
[[nodiscard]] double plane_wedge_angle(const elements::CartesianState& state, double inclination, double node);

// The whole pipeline over the liftoff window: its start and its duration (the end less the start,
// carried into the end's time system, as the window fixed it when made).
[[nodiscard]] Result<NewLaunchScenario, LaunchScenarioError> new_launch_into_suspected_orbit(
    const bodies::LaunchSite& site, const bodies::LaunchVehicle& vehicle, const elements::KeplerianElements& suspected,
    const LaunchWindow& window, const NewLaunchConfig& config);

}  // namespace velunor::events::launch
