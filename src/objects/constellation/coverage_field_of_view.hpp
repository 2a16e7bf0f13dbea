// What a ground site sees of the catalog: the members inside a sensor's cone at one epoch, and the
// windows in which the members' cached arcs satisfy a sensor's constraints over a range.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "objects/constellation/constellation.hpp"
#include "elements/sensor_constraints.hpp"
#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/ephemeris/access_requests.hpp"
#include "elements/geodetic.hpp"
#include "elements/topocentric_state/topocentric_elements.hpp"
#include "objects/field_of_view.hpp"
#include "elements/sensor_access.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies::constellation {

// The members whose line of sight from the site at `epoch` lies within `angular_threshold` [rad]
// (inclusive; NaN excludes) of the boresight given by the right ascension and declination of
// `sensor_direction`, all in `frame`, in ascending byte order of member key. A member whose cached
// arc covers the epoch is read in place, any other through a copy. Errors: the site conversion's
// text; "sensor direction requires right ascension and declination"; the first failing member's.
[[nodiscard]] Result<events::FieldOfViewReport, std::string> field_of_view_report(
    const elements::GeodeticPosition& site, const time::ModifiedJulianDate& epoch,
    const elements::TopocentricElements& sensor_direction, double angular_threshold,
    const Constellation& constellation, core::ReferenceFrame frame);

// The members' cached arcs (shared, not copied) in ascending byte order of member key. Error,
// after a WARN naming every member without one: "satellite '{}' has no cached ephemeris; call
// cache_ephemeris(start, end, ...) first" for the first of them.
[[nodiscard]] Result<std::vector<std::shared_ptr<const elements::Ephemeris>>, std::string>
collect_sorted_constellation_ephemerides(const Constellation& constellation);

// The sensor access of an Earth-fixed sensor to every member's cached arc, in ascending member
// key order, with entry, exit and failure records under `log_target`, each text led by `prefix`.
[[nodiscard]] Result<events::SensorAccessReport, std::string> sensor_access_to_constellation(
    const elements::SweepObserver& observer, const Constellation& constellation,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
    const SensorConstraints& constraints, const elements::Ephemeris* tracking, const char* log_target,
    const char* prefix);

}  // namespace velunor::bodies::constellation
