// What a ground site sees of a satellite: its horizon-access report over a time span (the site's
// 60-second grid, the satellite's states at the grid epochs computed once, the sweep of
// horizon_access.hpp), its topocentric direction at one epoch, and the sensor access of an
// Earth-fixed sensor to a satellite's cached ephemeris.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/ephemeris/access_requests.hpp"
#include "elements/geodetic.hpp"
#include "elements/horizon_access.hpp"
#include "elements/horizon_access_records.hpp"
#include "elements/sensor_access.hpp"
#include "elements/sensor_constraints.hpp"
#include "elements/topocentric_state/topocentric_elements.hpp"
#include "objects/satellite/satellite.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {
namespace geodetic {

// The sweep of horizon_access.hpp with the satellite as target, its id and name naming the
// windows. With a table, the satellite's TEME states at the grid epochs come from it and every
// other epoch from a private copy of the satellite, which answers as the satellite's read-only
// state_at_epoch would; without one, from a private copy (the satellite itself when it holds a
// cached ephemeris, else one without caches that keeps the last integrated state), which may
// remember propagation state from sample to sample. The satellite is never changed. Failures arrive
// as the satellite error's display text.
[[nodiscard]] Result<events::HorizonAccessReport, std::string> get_horizon_access_report(
    const GeodeticPosition& site, const bodies::Satellite& satellite, std::span<const CartesianState> grid,
    const PrecomputedStates* table, events::HorizonAccessReport report);

// check_site of every site, the first refusal prefixed with its place: "observers[2]: latitude
// must be finite and within [-pi/2, pi/2] rad; got 10".
[[nodiscard]] Status<std::string> check_sites(std::span<const GeodeticPosition> sites);

// The windows of the satellite at or above `min_elevation` for at least `min_duration` over
// [start, end]: the site's TEME grid of Ephemeris::earth_fixed_observer_over_range, the satellite's
// states at its epochs computed once when it has an SGP4/SGP4-XP propagator or a cached ephemeris
// covering the span (epochs that fail are left to the sweep), then the sweep. Texts: check_site's,
// horizon_access::check_thresholds's, "start epoch must be <= end epoch", the observer
// ephemeris's and the sweep's.
[[nodiscard]] Result<events::HorizonAccessReport, std::string> horizon_access_report(
    const GeodeticPosition& site, const bodies::Satellite& satellite, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, double min_elevation, const time::TimeSpan& min_duration);

// The windows of one satellite over every site, grouped by site in `sites` order: the sites' TEME
// ephemerides on one 60-second grid, the satellite's states at its epochs computed once under
// the same condition as above, then one sweep per site on the pool. Nothing for an empty site
// list; otherwise the first site (in list order) whose sweep failed makes the call fail with its
// text. Texts: check_sites's and check_thresholds's (checked even for no site), "start epoch must
// be <= end epoch", the site lifting's and the sweeps'.
[[nodiscard]] Result<std::optional<events::HorizonAccessReport>, std::string> horizon_access_report(
    std::span<const GeodeticPosition> sites, const bodies::Satellite& satellite,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, double min_elevation,
    const time::TimeSpan& min_duration);

// The direction from the site to the satellite at `epoch` in the axes of `frame`: range, right
// ascension atan2(y, x) (not wrapped), declination, and the range rate when both the satellite's
// and the site's states carry a velocity; no angle rates. The satellite is asked on a private copy.
// Texts: the satellite error's display text, the site conversion's text.
[[nodiscard]] Result<TopocentricElements, std::string> topocentric_to_satellite(const GeodeticPosition& site,
                                                                                const time::ModifiedJulianDate& epoch,
                                                                                const bodies::Satellite& satellite,
                                                                                core::ReferenceFrame frame);

}  // namespace geodetic

namespace ephemeris {

// "satellite '{id}' has no cached ephemeris; call cache_ephemeris(start, end, ...) first"
[[nodiscard]] std::string missing_cached_ephemeris_text(const std::string& satellite_id);

// sensor_access_batch with the satellite's cached ephemeris as the only candidate; a satellite
// without one fails with missing_cached_ephemeris_text before anything is computed.
[[nodiscard]] Result<events::SensorAccessReport, std::string> sensor_access_to_satellite(
    const SweepObserver& observer, const bodies::Satellite& satellite, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, const bodies::SensorConstraints& constraints, const Ephemeris* tracking);

}  // namespace ephemeris
}  // namespace velunor::elements
