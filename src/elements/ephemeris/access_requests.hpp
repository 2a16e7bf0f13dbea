// Whole sensor-access requests over ephemerides: ground sites lifted into inertial observer
// ephemerides, the three host-borne sensor requests (the boresight tracking a second ephemeris,
// fixed in the host's local horizon frame, or fixed in inertial space), and the sweep of one
// Earth-fixed sensor over many candidate targets in parallel.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

#include "elements/sensor_constraints.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/ephemeris/access_grid.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/topocentric_state/topocentric_elements.hpp"
#include "elements/sensor_access.hpp"

namespace velunor::elements {

// The identifier of every observer ephemeris lifted from a ground site.
inline constexpr std::string_view kEarthFixedObserverId = "earth_fixed_observer";

// An Earth-fixed sensor as an observation describes it: the site's state (any frame the frame
// conversions accept) and the observed angles, azimuth and elevation of a horizon observation or
// right ascension and declination of a topocentric one, which point the sensor.
struct SweepObserver {
    CartesianState origin_state;
    std::variant<HorizonElements, TopocentricElements> elements;
};

namespace ephemeris {

// The site of `origin_state`, held fixed in ITRF (taken at the state's own epoch), as TEME states
// without velocity at the 60-second samples of [start, end], identifier "earth_fixed_observer".
// Errors: "start epoch must be <= end epoch"; a frame conversion's text; the window is too long.
[[nodiscard]] Result<Ephemeris, std::string> earth_fixed_observer_over_range(const CartesianState& origin_state,
                                                                            const time::ModifiedJulianDate& start,
                                                                            const time::ModifiedJulianDate& end);

// The same at the epochs of a shared context, rotated with its precomputed rotations. Errors: the
// conversion of the origin state to ITRF; "failed to build earth-fixed observer ephemeris" for an
// empty context.
[[nodiscard]] Result<Ephemeris, std::string> earth_fixed_observer_at_epochs(const CartesianState& origin_state,
                                                                           const SharedAccessContext& context);

// Access from `host` to `secondary` while the boresight follows `primary`.
[[nodiscard]] Result<events::SensorAccessReport, std::string> target_sensor_access(
    const Ephemeris& host, const Ephemeris& primary, const Ephemeris& secondary,
    const bodies::SensorConstraints& constraints);
// Access from `host` to `target` with the boresight at an azimuth and elevation of the host's
// geocentric local frame.
[[nodiscard]] Result<events::SensorAccessReport, std::string> horizon_sensor_access(
    const Ephemeris& host, const HorizonElements& bore, const Ephemeris& target,
    const bodies::SensorConstraints& constraints);
// Access from `host` to `target` with a constant inertial boresight; both angles must be present.
[[nodiscard]] Result<events::SensorAccessReport, std::string> inertial_sensor_access(
    const Ephemeris& host, const TopocentricElements& bore, const Ephemeris& target,
    const bodies::SensorConstraints& constraints);

// The windows of every candidate as seen by an Earth-fixed sensor over [start, end], the
// candidates searched in parallel on the worker pool and their windows concatenated in candidate
// order. The sensor follows `tracking` when given, else points by the observer's angles. A
// candidate whose evaluation fails (epochs of two time systems without the tables that relate
// them) is logged and contributes nothing.
[[nodiscard]] Result<events::SensorAccessReport, std::string> sensor_access_batch(
    const SweepObserver& observer, std::span<const Ephemeris* const> candidates,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
    const bodies::SensorConstraints& constraints, const Ephemeris* tracking);

}  // namespace ephemeris
}  // namespace velunor::elements
