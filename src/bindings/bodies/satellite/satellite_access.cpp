// Satellite.get_horizon_access_report: the windows of this satellite over a list of ground sites.
#include <optional>
#include <string>
#include <vector>

#include "bindings/bodies/satellite/satellite_items.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/geodetic_classes.hpp"
#include "bindings/events/events_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "objects/site_access.hpp"

namespace velunor::bindings::satellite_items {
namespace {
namespace bodies_satellite_satellite_access_local {

// The observers are copied by the conversion; the satellite is read through the call's shared
// borrow while the sweeps run without the interpreter lock.
Result<std::optional<events::HorizonAccessReport>, std::string> horizon_access_entry(
    const bodies::Satellite& satellite, std::vector<elements::GeodeticPosition> observers,
    time::ModifiedJulianDate start, time::ModifiedJulianDate end, double min_elevation,
    time::TimeSpan min_duration) {
    // Since observers is already a C++ vector, another thread may edit the Python list during the
    // sweeps without effect on them. The satellite is not copied: a thread that tries to change it
    // meanwhile gets an error from the borrow.
    AllowThreads released;
    // The callee takes the sites before the satellite, the reverse of the entry's own order.
    // Failures come back as a plain string here, not as the CoreError used by the two-satellite
    // methods.
    return elements::geodetic::horizon_access_report(observers, satellite, start, end, min_elevation,
                                                     min_duration);
}

}  // namespace bodies_satellite_satellite_access_local
}  // namespace

// For a window of 150 s the samples fall at 0, 60, 120 and 150 s. A pass from 70 to 110 s touches
// none of them and is missed even with a min_duration of zero, whereas one lasting 70 s inside the
// window must contain a sample. Lowering min_duration below the grid step therefore does not
// guarantee that short passes are found.
ClassItem get_horizon_access_report() {
    // The elevation is in radians, so a 10 degree mask is passed as about 0.1745. Passing 10
    // itself exceeds pi/2 and raises ValueError. None means that observers was empty; it is not
    // the answer for sites that simply have no window.
    return B::method<&bodies_satellite_satellite_access_local::horizon_access_entry,
                     "get_horizon_access_report($self, observers, start, end, min_elevation, min_duration)">(
        R"doc(Returns the windows in which this satellite stands at or above an elevation over each of several ground sites.

Every site is sampled on one 60-second grid from start, with end as the last sample; the satellite's states at the samples are computed once when it has an SGP4 propagator or a cached ephemeris covering the range, and the sites are swept in parallel. Each crossing is refined by bisection and a window is kept when it lasts at least min_duration; a pass that rises and sets between two samples (shorter than the 60 s step) is not seen. The interpreter lock is released meanwhile; the satellite is not changed.

Args:
    observers (list[GeodeticPosition]): the ground sites.
    start (ModifiedJulianDate): start of the search.
    end (ModifiedJulianDate): end of the search, not before start.
    min_elevation (float): elevation threshold [rad], finite and within [-pi/2, pi/2].
    min_duration (TimeSpan): shortest window kept, >= 0.

Returns:
    HorizonAccessReport | None: the windows grouped by site in the order of observers, each group in time order; None when observers is empty.

Raises:
    ValueError: min_elevation or min_duration out of range, start later than end, a site that cannot be lifted, or a sweep that fails (propagation, frame or time-system failure).
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

}  // namespace velunor::bindings::satellite_items
