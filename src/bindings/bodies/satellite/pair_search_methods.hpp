// The two-satellite methods of the Python class Satellite: get_close_approach,
// get_proximity_report and get_maneuver_event. The receiver stays under a shared borrow for the
// whole call; the other satellite arrives as a private copy; the search runs with the interpreter
// lock released.
#pragma once

#include <optional>

#include "bodies/satellite/satellite.hpp"
#include "core/core_error.hpp"
#include "core/result.hpp"
#include "events/close_approach.hpp"
#include "events/maneuver_event.hpp"
#include "events/proximity_event.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bindings::satellite_pairs {

[[nodiscard]] Result<std::optional<events::CloseApproach>, CoreError> get_close_approach(
    const bodies::Satellite& self, bodies::Satellite other, time::ModifiedJulianDate start,
    time::ModifiedJulianDate end, double distance_threshold);
[[nodiscard]] Result<events::ProximityReport, CoreError> get_proximity_report(const bodies::Satellite& self,
                                                                              bodies::Satellite other,
                                                                              time::ModifiedJulianDate start,
                                                                              time::ModifiedJulianDate end,
                                                                              double distance_threshold);
[[nodiscard]] Result<std::optional<events::ManeuverEvent>, CoreError> get_maneuver_event(
    const bodies::Satellite& self, bodies::Satellite future_sat, time::ModifiedJulianDate start,
    time::ModifiedJulianDate end, double distance_threshold, double velocity_threshold);

extern const char* const kCloseApproachDoc;
extern const char* const kProximityReportDoc;
extern const char* const kManeuverEventDoc;

}  // namespace velunor::bindings::satellite_pairs

// The class-table items, one line each:
//   B::method<&satellite_pairs::get_close_approach,
//             "get_close_approach($self, other, start, end, distance_threshold)">(satellite_pairs::kCloseApproachDoc),
//   B::method<&satellite_pairs::get_proximity_report,
//             "get_proximity_report($self, other, start, end, distance_threshold)">(
//       satellite_pairs::kProximityReportDoc),
//   B::method<&satellite_pairs::get_maneuver_event,
//             "get_maneuver_event($self, future_sat, start, end, distance_threshold, velocity_threshold)">(
//       satellite_pairs::kManeuverEventDoc),
