// Which qualifying visits a fixed relative trajectory makes to inspection waypoints: inside the
// tolerance sphere, under the governing gate set, with no impulse inside, for at least the
// waypoint's dwell. Natural coverage asks whether one coast visits every waypoint of a set.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "elements/ephemeris/ephemeris.hpp"
#include "planning/rpo/condition_windows.hpp"
#include "planning/rpo/inspection.hpp"
#include "planning/rpo/relative_trajectory.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo {

// The waypoint's qualifying visits, ascending by start; empty when the trajectory never dwells
// there long enough, for a degenerate step, or when a forbidden axis is crossed. The gate set's
// minimum duration is ignored: the dwell is the visit's only duration requirement. `chief` feeds
// the lighting gates only. Epoch differences across time systems without tables throw
// time::EpochSubtractionError.
[[nodiscard]] std::vector<WaypointVisit> find_visits(const InspectionWaypoint& waypoint,
                                                     const RelativeTrajectory& trajectory,
                                                     const elements::Ephemeris& chief,
                                                     const RPOConstraints& constraints, const time::TimeSpan& step);

// The earliest qualifying visit of every waypoint, ascending by start (stable: equal starts keep
// the caller's order); none when any waypoint has no visit; an empty list for an empty set.
[[nodiscard]] std::optional<std::vector<WaypointVisit>> covers_naturally(std::span<const InspectionWaypoint> waypoints,
                                                                         const RelativeTrajectory& trajectory,
                                                                         const elements::Ephemeris& chief,
                                                                         const RPOConstraints& constraints,
                                                                         const time::TimeSpan& step);

}  // namespace velunor::propagation::rpo
