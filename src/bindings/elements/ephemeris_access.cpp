/*
 * Turns three kinds of sensor-access request on an ephemeris into native computations and holds
 * the Python help texts that describe them. The functions take the records out of the wrapper
 * objects, pass them on with the boresight source and the access gates, and return the native
 * result unaltered. No argument is checked here, so the refusals listed in the help texts come
 * back as error strings from `elements::ephemeris`. The functions share no state and can be called
 * in any order.
 */
#include "bindings/elements/ephemeris_access.hpp"

#include "bindings/bodies/sensor_constraints_class.hpp"
#include "bindings/elements/observation_elements_class.hpp"
#include "bindings/events/events_classes.hpp"
#include "elements/ephemeris/access_requests.hpp"

namespace velunor::bindings::ephemeris_access {

// The arguments are borrowed for the call (the ephemerides stay alive and unchanged through their
// shared borrows) and the bore and constraints are copies, so the computation runs without the
// interpreter lock.
Result<events::SensorAccessReport, std::string> get_target_sensor_access(const EphemerisObject& self,
                                                                         const EphemerisObject& primary_target,
                                                                         const EphemerisObject& secondary_target,
                                                                         bodies::SensorConstraints constraints) {
    // The guard must be declared before the return expression, because its scope is what covers
    // the computation. The result is built first and the guard's destructor then takes the
    // interpreter lock back, so the report is turned into a Python object with the lock held.
    // Nothing evaluated while the guard lives may touch a Python object.
    AllowThreads allow;
    return elements::ephemeris::target_sensor_access(self.get(), primary_target.get(), secondary_target.get(),
                                                     constraints);
}

// The bore is given relative to the host's local frame, so one azimuth and elevation pair stands
// for a changing inertial direction as the host moves.
Result<events::SensorAccessReport, std::string> get_horizon_sensor_access(const EphemerisObject& self,
                                                                          elements::HorizonElements bore,
                                                                          const EphemerisObject& target,
                                                                          bodies::SensorConstraints constraints) {
    AllowThreads allow;
    return elements::ephemeris::horizon_sensor_access(self.get(), bore, target.get(), constraints);
}

Result<events::SensorAccessReport, std::string> get_inertial_sensor_access(const EphemerisObject& self,
                                                                           elements::TopocentricElements bore,
                                                                           const EphemerisObject& target,
                                                                           bodies::SensorConstraints constraints) {
    AllowThreads allow;
    // An angle missing from the bore is not caught before this call; the native side reports it
    // ahead of an empty ephemeris.
    return elements::ephemeris::inertial_sensor_access(self.get(), bore, target.get(), constraints);
}

// The primary target does not narrow the time range. With a host covering minutes 0 to 100, a
// secondary target 20 to 80 and a primary target 0 to 50, the report spans 20 to 80, and from
// minute 50 on the boresight follows the primary's last state.
const char* const kTargetDoc = R"doc(Access windows from this ephemeris, the sensor host, to `secondary_target` while the host points at `primary_target`.

The boresight at every instant is the direction from the host to `primary_target`'s interpolated state (outside its span, its nearest end state); an empty `primary_target` leaves the sensor unpointed and the report without windows. Geometry is sampled every 60 s over the common time range of the host and `secondary_target`; every change of access between samples is refined to well under a second (the grid is not made finer, so a window that opens and closes between two samples, shorter than the 60 s step, is not seen), and windows shorter than `constraints.minimum_duration` are dropped. The Sun and the Moon come from low-precision analytic series.

Args:
    primary_target (Ephemeris): the ephemeris the boresight tracks.
    secondary_target (Ephemeris): the ephemeris whose access is reported.
    constraints (velunor.bodies.SensorConstraints): the access gates.

Returns:
    velunor.events.SensorAccessReport: the windows over the intersection of observer and target coverage.

Raises:
    ValueError: "observer ephemeris is empty", "target ephemeris is empty", or the host and target epochs are in two time systems that the loaded tables cannot relate.)doc";

// By the formula in the text, Az = 0 with El = 0 points North, Az = pi/2 with El = 0 points East,
// and El = pi/2 points Up whatever the azimuth.
const char* const kHorizonDoc = R"doc(Access windows from this ephemeris, the sensor host, to a target ephemeris with a boresight fixed in the host's local horizon frame (Az/El).

The local frame is geocentric: Up along the host's position vector, East about the inertial z axis, North completing it; the boresight is sin(Az)cos(El) East + cos(Az)cos(El) North + sin(El) Up. Geometry is sampled every 60 s over the common time range of host and target; every change of access between samples is refined to well under a second (the grid is not made finer, so a window that opens and closes between two samples, shorter than the 60 s step, is not seen), and windows shorter than `constraints.minimum_duration` are dropped.

Args:
    bore (velunor.elements.HorizonElements): the boresight azimuth and elevation [rad].
    target (Ephemeris): the ephemeris whose access is reported.
    constraints (velunor.bodies.SensorConstraints): the access gates.

Returns:
    velunor.events.SensorAccessReport: the windows over the intersection of observer and target coverage.

Raises:
    ValueError: "observer ephemeris is empty", "target ephemeris is empty", or the host and target epochs are in two time systems that the loaded tables cannot relate.)doc";

// By the formula in the text, ra = 0 with dec = 0 is the x axis (1, 0, 0) and dec = pi/2 is the z
// axis. On the 60 s grid, access from 10 s to 50 s falls between samples and is missed, while
// access from 50 s to 70 s contains the sample at 60 s and is found.
const char* const kInertialDoc = R"doc(Access windows from this ephemeris, the sensor host, to a target ephemeris with a constant inertial boresight (RA/Dec).

The boresight is (cos ra cos dec, sin ra cos dec, sin dec) in the frame of the ephemerides (TEME). Geometry is sampled every 60 s over the common time range of host and target; every change of access between samples is refined to well under a second (the grid is not made finer, so a window that opens and closes between two samples, shorter than the 60 s step, is not seen), and windows shorter than `constraints.minimum_duration` are dropped.

Args:
    bore (velunor.elements.TopocentricElements): the boresight; right_ascension and declination [rad] must both be set.
    target (Ephemeris): the ephemeris whose access is reported.
    constraints (velunor.bodies.SensorConstraints): the access gates.

Returns:
    velunor.events.SensorAccessReport: the windows over the intersection of observer and target coverage.

Raises:
    ValueError: "inertial bore requires right_ascension and declination" (checked first), "observer ephemeris is empty", "target ephemeris is empty", or the host and target epochs are in two time systems that the loaded tables cannot relate.)doc";

}  // namespace velunor::bindings::ephemeris_access
