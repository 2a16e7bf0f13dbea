// GroundStation: a fixed sensor site of velunor.bodies. The station keeps private copies of its
// position and sensors; every read hands out fresh copies. The simulation methods copy the target,
// then release the interpreter lock while keeping the station and the borrowed arguments held, so
// add_sensor from another thread meets the borrow error instead of a race.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/ground_station_class.hpp"
#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/bodies/sensor_class.hpp"
#include "bindings/bodies/sensor_constraints_class.hpp"
#include "bindings/elements/geodetic_classes.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace bodies_ground_station_local {

using bodies::GroundStation;
using bodies::Satellite;
using bodies::Sensor;
using core::ReferenceFrame;
using elements::GeodeticPosition;
using estimation::Observation;
using time::ModifiedJulianDate;

// The empty braces start the station with no sensors; add_sensor is the way to fill the list.
GroundStation make(const GeodeticPosition& position) { return GroundStation{position, {}}; }

// Returned as stored, with no reduction to a range, unlike the longitude below.
double latitude(const GroundStation& station) { return station.position.latitude; }
// Reported in -pi..pi whichever turn the site was given in (its position keeps the given value).
double longitude(const GroundStation& station) { return elements::geodetic::longitude_within_pi(station.position.longitude); }
double altitude(const GroundStation& station) { return station.position.altitude; }
// Carries the longitude as it was given, so it can differ by a full turn from the longitude
// attribute: a site stored at 5.0 rad reads 5.0 through the position but about -1.283 (5.0 - 2π)
// through the attribute.
GeodeticPosition position(const GroundStation& station) { return station.position; }
// Each read copies the whole vector, so appending to the returned list does not attach a sensor to
// the station. In a loop it pays to read the property once and keep the result.
std::vector<Sensor> sensors(const GroundStation& station) { return station.sensors; }

// No duplicate check: lookups by id find the sensor added first.
void add_sensor(GroundStation& station, const Sensor& sensor) { station.sensors.push_back(sensor); }

// The identifier arrives as an owned string, so it does not depend on a Python buffer while the
// lock is released. An unknown sensor or any other failure comes back as a text, not as a C++
// exception thrown here.
Result<Observation, std::string> simulated_observation_entry(const GroundStation& station, std::string sensor_id,
                                                             const Satellite& target, const ModifiedJulianDate& epoch,
                                                             ReferenceFrame reference_frame, std::uint64_t seed) {
    // The copy must come before the lock is released, while no other Python thread can be changing
    // the satellite. It is not const, unlike the one in the list version; whatever the simulation
    // changes in it stays in the copy and never reaches the caller's object.
    Satellite target_copy = target;
    // Declared after the copy and so destroyed before it: the lock is back by the time the copied
    // satellite is torn down.
    AllowThreads released;
    return bodies::ground_station::simulated_observation_at_epoch(station, target_copy, sensor_id, epoch,
                                                                  reference_frame, seed);
}

// Takes the epochs as an owned vector, so changes to the Python sequence during the run have no
// effect. The constraints are not copied but borrowed for the whole call.
Result<std::vector<Observation>, std::string> simulated_observations_entry(
    const GroundStation& station, std::string sensor_id, const Satellite& target,
    std::vector<ModifiedJulianDate> epochs, const bodies::SensorConstraints& constraints, std::uint64_t seed) {
    // One copy serves all the epochs, so every observation in the list is made from the same state
    // of the target, whatever happens to the caller's satellite meanwhile.
    const Satellite target_copy = target;
    AllowThreads released;
    // One seed is passed for the whole list. Since the noise also depends on the epoch, different
    // epochs still get different noise, while an epoch given twice gets the same noise both times.
    return bodies::ground_station::simulated_observations(station, target_copy, sensor_id, epochs, constraints,
                                                          seed);
}

using B = Bind<GroundStation>;
// add_sensor is the one entry that takes a non-const station and so needs it exclusively; the
// getters and simulations take it const and can share it. A new entry that changes the station
// must take it by non-const reference too, or it would not conflict with a running simulation.
const ClassItem kItems[] = {
    B::constructor<&make, "(position)">(),
    B::attribute<&latitude>("latitude", "Geodetic latitude of the site [rad; -π/2..π/2], positive north."),
    B::attribute<&longitude>("longitude", "Geodetic longitude of the site [rad; -π..π], positive east; a site given in 0..2π reads here one turn lower (its position keeps the given value)."),
    B::attribute<&altitude>("altitude", "Height of the site above the WGS-84 ellipsoid [km]."),
    B::attribute<&position>("position", "WGS-84 geodetic position of the site."),
    B::method<&add_sensor, "add_sensor($self, sensor)">(R"doc(Attaches a sensor to this site.

A copy is stored; later changes to `sensor` do not reach the station. There is no duplicate check: of two sensors with one id, lookups find the one added first, and a SensorNetwork holding the station refuses to schedule.

Args:
    sensor (Sensor): the sensor (every field copied).)doc"),
    B::attribute<&sensors>("sensors", "Sensors hosted at this site, in insertion order."),
    B::method<&simulated_observation_entry,
              "get_simulated_observation_at_epoch($self, sensor_id, target, epoch, reference_frame, seed)">(
        R"doc(Returns what a hosted sensor reports of a satellite at an epoch.

The site, at rest in ITRF, is carried into the requested frame; the target (a copy) answers from its cached ephemeris when it covers the epoch, else from its propagator. The geometry from the site to the target, the angles retarded for light time, gets zero-mean Gaussian noise on exactly the components whose noise figure the sensor declares (a figure of 0.0 reproduces the truth). The noise depends only on (seed, epoch, sensor id, target id). No visibility gate is applied: a target below the horizon is observed all the same. The interpreter lock is released meanwhile.

Args:
    sensor_id (str): the id of the hosted sensor; the first one added with that id is used.
    target (Satellite): the observed satellite.
    epoch (ModifiedJulianDate): the epoch.
    reference_frame (ReferenceFrame): the frame of the states and angles.
    seed (int): unsigned 64-bit seed of the noise.

Returns:
    Observation: the simulated observation, with a fresh identifier.

Raises:
    ValueError: for an unknown sensor, a site that cannot be carried into the frame, a target that cannot be brought to the epoch, a sensor with TDOA or FDOA noise, or a declared component the geometry lacks.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc"),
    B::method<&simulated_observations_entry,
              "get_simulated_observations($self, sensor_id, target, epochs, constraints, seed)">(
        R"doc(Generates visibility-gated simulated observations at explicit epochs.

The epochs are taken in the given order, in TEME: the site is carried into TEME, the target's state is read from its cached ephemeris (never propagated; a cache in another frame is carried into TEME), epochs that fail `constraints` are skipped and the others simulated as by `get_simulated_observation_at_epoch`. An epoch outside the cached span yields no observation. Any failure discards the whole list. The interpreter lock is released meanwhile.

Args:
    sensor_id (str): the id of the hosted sensor; checked even for an empty epoch list.
    target (Satellite): the observed satellite, with a cached ephemeris.
    epochs (Sequence[ModifiedJulianDate]): the epochs.
    constraints (SensorConstraints): the gate (not the constraints stored on the sensor).
    seed (int): unsigned 64-bit seed of the noise.

Returns:
    list[Observation]: one observation per passing epoch, in the order of `epochs`.

Raises:
    ValueError: as for `get_simulated_observation_at_epoch`, and "target '<id>' has no stored state at <epoch>" when the target has no cached ephemeris.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc"),
};

}  // namespace bodies_ground_station_local
}  // namespace

// Defined outside the local namespaces because a member of a ClassInfo specialization has to be
// defined in a namespace that encloses the template; the type is reached through the alias in the
// local one.
const ClassTypeSpec& ClassInfo<bodies_ground_station_local::GroundStation>::spec() {
    // Built on the first call and kept for the life of the process, so later calls return the same
    // object.
    static const ClassTypeSpec spec = Bind<bodies_ground_station_local::GroundStation>::spec(
        R"doc(A fixed terrestrial sensor site: a WGS-84 geodetic position hosting any number of sensors.

The site is at rest in the Earth-fixed frame. The station keeps private copies of the position and of every added sensor; the properties return fresh copies. There is no removal or replacement of sensors.

Args:
    position (GeodeticPosition): the site (copied, identifier and name included; its coordinates were checked when it was made).)doc",
        bodies_ground_station_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
