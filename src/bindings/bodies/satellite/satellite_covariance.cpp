// Satellite members of its hosted sensors and attached covariance, and the two views at an epoch:
// the body angles of a line of sight to another satellite and the covariance carried to an epoch
// (both computed with the interpreter lock released, the satellites borrowed throughout).
#include <optional>

#include "bindings/bodies/satellite/satellite_items.hpp"
#include "bindings/bodies/sensor_class.hpp"
#include "bindings/elements/orbit_plot_classes.hpp"
#include "bindings/enums/performance_priority.hpp"
#include "bindings/estimation/covariance_classes.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/time/time_classes.hpp"
#include "estimation/satellite/at_epoch.hpp"

namespace velunor::bindings::satellite_items {
namespace {
namespace bodies_satellite_satellite_covariance_local {

using bodies::Satellite;
using bodies::Sensor;
using elements::BoreToBodyAngles;
using estimation::CovarianceMatrix;
using time::ModifiedJulianDate;

// The copy takes the matrix as given: size, type and definiteness are checked when it is propagated.
Satellite with_covariance_entry(const Satellite& satellite, const CovarianceMatrix& covariance) {
    // Working on a clone keeps the receiver const, so a shared borrow is enough and other threads
    // may read the same satellite during the call.
    Satellite copy = satellite.clone();
    // The assignment overwrites whatever covariance the clone brought along from the receiver; the
    // two are not combined.
    copy.covariance = covariance;
    return copy;
}

// No duplicate check: a sensor added twice is hosted twice.
void add_sensor_entry(Satellite& satellite, const Sensor& sensor) { satellite.sensors.push_back(sensor); }

// Both satellites are taken by const reference, without the private copy that the pair-search
// methods make of the second one. Passing the same satellite twice still works, since two shared
// borrows can coexist; the line of sight then has no direction and the answer is None.
Result<std::optional<BoreToBodyAngles>, CoreError> body_angles_entry(const Satellite& satellite, const Satellite& other,
                                                                     const ModifiedJulianDate& epoch) {
    // The references stay valid without the interpreter lock because both borrows last for the
    // whole call. A call such as add_sensor on either satellite from another thread fails
    // meanwhile with an error instead of changing data under the computation.
    AllowThreads released;
    // Example of the geometry: if the other satellite is straight above this one, the boresight
    // points away from the Earth's centre and the Earth angle is pi; if it is straight below, the
    // angle is 0.
    return bodies::satellite::body_angles_at_epoch(satellite, other, epoch);
}

// An empty priority has a meaning of its own, namely to use the priority of the satellite's
// integrator settings. It is passed on unresolved, and no default is filled in here.
Result<CovarianceMatrix, CoreError> covariance_at_epoch_entry(const Satellite& satellite,
                                                              const ModifiedJulianDate& target_epoch,
                                                              std::optional<frames::PerformancePriority> priority) {
    AllowThreads released;
    // The size of the matrix can override the priority. With Precision, a 6x6 covariance goes
    // through Monte Carlo sampling, but a 9x9 one takes the two-body path whatever was asked for.
    // One smaller than 6x6 ends in an error.
    return bodies::satellite::covariance_at_epoch(satellite, target_epoch, priority);
}

}  // namespace bodies_satellite_satellite_covariance_local
}  // namespace

// The entry takes a non-const reference, so this call needs the satellite exclusively: even a
// reader in another thread makes it fail. The readers in this group need only a shared borrow and
// tolerate each other.
ClassItem add_sensor() {
    return B::method<&bodies_satellite_satellite_covariance_local::add_sensor_entry, "add_sensor($self, sensor)">(
        R"doc(Appends a copy of `sensor` to this satellite's hosted sensors, in place.

Sensors do not affect propagation. There is no duplicate check: the same sensor added twice is hosted twice.

Args:
    sensor (Sensor): the sensor (every field copied).

Raises:
    RuntimeError: "Already borrowed" when another thread is using the same satellite at that moment (this call changes it and holds it throughout); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// Because checking is deferred, a 3x3 matrix is accepted here without complaint and raises
// ValueError only once covariance_at_epoch is called on the copy. An error there may thus stem
// from a much earlier call.
ClassItem with_covariance() {
    return B::method<&bodies_satellite_satellite_covariance_local::with_covariance_entry,
                     "with_covariance($self, covariance)">(
        R"doc(Returns a copy of this satellite carrying the given state covariance.

The covariance belongs to the satellite's Cartesian state and replaces any previous one. It is not validated here: its size, type and definiteness are checked when `covariance_at_epoch` propagates it. State propagation never reads it.

Args:
    covariance (CovarianceMatrix): the covariance (copied with its entries and type).

Returns:
    Satellite: the copy; this satellite is unchanged.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// The matrix is taken to hold at the epoch of the Cartesian state, so a satellite without such a
// state raises ValueError even when a covariance is attached. The None default in the signature
// matches the entry's empty optional.
ClassItem covariance_at_epoch() {
    return B::method<&bodies_satellite_satellite_covariance_local::covariance_at_epoch_entry,
                     "covariance_at_epoch($self, target_epoch, priority=None)">(
        R"doc(Returns the attached covariance propagated from the epoch of the Cartesian state to another epoch.

Speed uses the two-body state-transition matrix, Balanced the unscented transform and Precision Monte Carlo sampling through the satellite's numerical propagation; a covariance larger than 6x6 always takes the two-body path. The result has the attached covariance's type. The satellite is unchanged, and the interpreter lock is released meanwhile.

Args:
    target_epoch (ModifiedJulianDate): the epoch of the result.
    priority (PerformancePriority | None): the algorithm; None for the priority of the satellite's integrator settings.

Returns:
    CovarianceMatrix: the propagated covariance.

Raises:
    ValueError: when no covariance is attached, the satellite has no Cartesian state, or the propagation fails (for a matrix smaller than 6x6, among others).
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// Two kinds of failure part ways here: a state that cannot be computed gives None, while a Sun or
// Moon table without a position for the epoch raises ValueError. Callers have to handle both.
ClassItem get_body_angles_at_epoch() {
    return B::method<&bodies_satellite_satellite_covariance_local::body_angles_entry,
                     "get_body_angles_at_epoch($self, other, epoch)">(
        R"doc(Returns the angles between the line of sight to another satellite and the Earth, Sun and Moon.

The boresight runs from this satellite to `other`, both in TEME at the epoch; the angles are taken from it to the directions, seen from this satellite, of the Earth's centre and of the Sun and Moon from their ephemeris tables. Neither satellite changes, and the interpreter lock is released meanwhile.

Args:
    other (Satellite): the satellite the boresight points at (this satellite itself gives None).
    epoch (ModifiedJulianDate): the epoch, in any time system.

Returns:
    BoreToBodyAngles | None: the angles [rad, 0..π]; None when a state cannot be computed or a direction is degenerate.

Raises:
    ValueError: "failed to compute sun position" or "failed to compute moon position" when a table has no position for the epoch.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite or one passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// Each read builds a new list, so appending to satellite.sensors in Python alters only that
// temporary list. Adding a sensor to the satellite takes add_sensor.
ClassItem sensors() {
    // The member pointer is named through the using-declaration of Satellite in the local
    // namespace; removing that declaration breaks this line and the covariance item below.
    return B::attribute<&bodies_satellite_satellite_covariance_local::Satellite::sensors>(
        "sensors", "Hosted sensors in insertion order (a new list of copies).");
}

// The value read is a copy, so editing it leaves the satellite as it was. To change the
// covariance, pass the edited matrix to with_covariance and keep the satellite it returns.
ClassItem covariance() {
    return B::attribute<&bodies_satellite_satellite_covariance_local::Satellite::covariance>(
        "covariance", "The attached state covariance (a copy), or None; set it with with_covariance.");
}

}  // namespace velunor::bindings::satellite_items
