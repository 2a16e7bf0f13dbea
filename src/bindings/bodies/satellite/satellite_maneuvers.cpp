// Satellite.execute_maneuver, trial_flight, separate and separate_with_dispersion.
#include "bindings/bodies/satellite/satellite_items.hpp"

#include <optional>
#include <string>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/events/events_classes.hpp"
#include "bindings/propagation/propagation_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "events/satellite/maneuvers.hpp"

namespace velunor::bindings::satellite_items {
namespace {
namespace bodies_satellite_satellite_maneuvers_local {

using bodies::Satellite;

// Gives Python the operations that fly burns and split a child object off a satellite. Each entry
// function forwards to the events code and each item below binds one entry with its signature and
// doc. The maneuver and both separations work on the caller's own object through a mutable
// reference, while the trial flight takes it const and flies a clone. The maneuver and the trial
// flight release the interpreter lock for their whole run; the separations keep it. Errors come
// back as CoreError in the Result, and a success carries a record of what was flown.
Result<propagation::ManeuverResult, CoreError> execute_maneuver_in_place(Satellite& satellite,
                                                                         const propagation::Maneuver& maneuver,
                                                                         std::optional<std::string> thruster) {
    // Other Python threads run while the burn is integrated, yet this call still holds the
    // satellite for changing. A thread that reaches for the same object meanwhile gets the
    // "Already borrowed" error instead of a half-updated orbit.
    AllowThreads allow;
    // An empty thruster selects the impulsive case, where the maneuver epoch is the one instant of
    // the velocity change. With a thruster the burn is centred on that epoch, so a burn of 120 s
    // starts 60 s before it and ends 60 s after it.
    return bodies::execute_maneuver(satellite, maneuver, thruster, false);
}

// The const reference lets the binding hold the satellite for reading only, which is why the doc
// speaks of "Already mutably borrowed". The burns arrive by value, so the flight has its own list
// and does not depend on the Python list once the lock is gone.
Result<propagation::targeting::TrialFlight, CoreError> fly_on_a_copy(
    const Satellite& satellite, std::vector<propagation::targeting::TrialBurn> burns,
    const time::ModifiedJulianDate& arrival_epoch, core::ReferenceFrame target_frame) {
    // Released before the clone is made, so the copying runs without the interpreter lock too.
    AllowThreads allow;
    // The flight runs on a full copy (sharing the cached ephemeris, not copying it); the Python
    // satellite stays exactly as it was, whatever the outcome.
    Satellite copy = satellite.clone();
    // The flight may drain tanks and replace the orbit of the local copy. That copy dies on
    // return, so the TrialFlight is all that gets out, and repeated trials start from the same
    // satellite.
    return bodies::trial_flight(copy, burns, arrival_epoch, target_frame, false);
}

// Runs with the interpreter lock held, as no AllowThreads guard is taken. The parent is changed in
// place, and the child reaches the caller inside the returned event.
Result<events::SeparationEvent, CoreError> separate_in_place(Satellite& parent, const time::ModifiedJulianDate& epoch,
                                                             const elements::CartesianVector& child_delta_v,
                                                             double child_mass, const std::string& child_id) {
    // Momentum sets the recoil: a 1000 kg satellite that releases a 100 kg child at 0.009 km/s
    // keeps 900 kg and recoils at 0.001 km/s the other way. The child's mass leaves the dry mass
    // first: with 80 kg dry and tanks of 30 and 10 kg, a 100 kg child takes all 80 kg, then 15 and
    // 5 kg from the tanks.
    return bodies::separate(parent, epoch, child_delta_v, child_mass, child_id);
}

// An empty dispersion is a valid argument and gives the same outcome as the plain separation. With
// one, the errors depend on its seed, the epoch and the parent's identifier, so a run repeats
// exactly only while all three stay the same; renaming the satellite changes the draw.
Result<events::SeparationEvent, CoreError> separate_dispersed_in_place(
    Satellite& parent, const time::ModifiedJulianDate& epoch, const elements::CartesianVector& child_delta_v,
    double child_mass, const std::string& child_id, std::optional<events::launch::BurnDispersion> dispersion) {
    return bodies::separate_with_dispersion(parent, epoch, child_delta_v, child_mass, child_id, dispersion);
}

}  // namespace bodies_satellite_satellite_maneuvers_local
}  // namespace

ClassItem execute_maneuver() {
    // The default of None in the signature is what lets Python leave the thruster out; it arrives
    // in the entry as an empty optional.
    return B::method<&bodies_satellite_satellite_maneuvers_local::execute_maneuver_in_place,
                     "execute_maneuver($self, maneuver, thruster=None)">(
        R"doc(Executes a maneuver on this satellite, in place.

Without a thruster the maneuver is impulsive: the delta-v is added to the velocity at the maneuver epoch. With a thruster it is a finite burn centred on the maneuver epoch, lasting as long as the rocket equation requires at the current wet mass, integrated under the satellite's force model and drawing propellant from the tanks the thruster is connected to. Afterwards the satellite flies from the post-maneuver Cartesian state alone: its TLE, propagators and cached ephemeris are dropped. A failure leaves the orbit, tanks and masses as they were.

Args:
    maneuver (Maneuver): the epoch, direction (RIC or inertial TEME) and delta-v magnitude [km/s].
    thruster (str | None): the identifier of the thruster of a finite burn; None for an impulsive maneuver.

Returns:
    ManeuverResult: the post-maneuver TEME state, the states spanning the maneuver, the propellant used [kg] and the burn duration [s].

Raises:
    ValueError: a magnitude that is not positive, a missing thruster, tank-connection fractions not summing to 1, a thruster without positive, finite thrust and isp, propellant the connected tanks do not hold, or a failed propagation.
    RuntimeError: "Already borrowed" when another thread is using the same satellite at that moment (this call changes it and holds it throughout); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

ClassItem trial_flight() {
    // Burns may be passed in any order: they are flown by epoch but reported in the order
    // supplied, so a caller can pair results with its own list by index.
    return B::method<&bodies_satellite_satellite_maneuvers_local::fly_on_a_copy,
                     "trial_flight($self, burns, arrival_epoch, target_frame)">(
        R"doc(Flies a burn sequence on a copy of this satellite and reports where the copy arrives.

The burns are flown in epoch order (a burn with zero delta-v is skipped), each finite burn sized at the wet mass the burns before it left and drawing on the copy's tanks; then the copy's state at the arrival epoch is taken. This satellite, its cached ephemeris included, is left unchanged.

Args:
    burns (list[TrialBurn]): the burns, in any order.
    arrival_epoch (ModifiedJulianDate): the epoch of the arrival state.
    target_frame (ReferenceFrame): the frame of the arrival state.

Returns:
    TrialFlight: the arrival state, each burn's result and duration in the order supplied, and the propellant used [kg].

Raises:
    ValueError: the first burn that fails (for example a thruster the satellite does not carry) or a failed arrival lookup.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

ClassItem separate() {
    // The child mass has to stay strictly below the wet mass, since the parent must keep some mass
    // to carry the recoil.
    return B::method<&bodies_satellite_satellite_maneuvers_local::separate_in_place,
                     "separate($self, epoch, child_delta_v, child_mass, child_id)">(
        R"doc(Separates a child object from this satellite, in place.

The child leaves with this satellite's TEME velocity at the epoch plus `child_delta_v`; this satellite recoils so that momentum is conserved and loses the child's mass (from its dry mass first, then from its tanks in proportion to their contents). Both continue from Cartesian states: this satellite's TLE, propagators and cached ephemeris are dropped.

Args:
    epoch (ModifiedJulianDate): the separation epoch.
    child_delta_v (CartesianVector): the child's velocity change [km/s], TEME components.
    child_mass (float): the child's mass [kg], in (0, wet mass).
    child_id (str): the child's identifier: not blank and not this satellite's identifier.

Returns:
    SeparationEvent: the event, with both states and the child satellite.

Raises:
    ValueError: a child mass outside (0, wet mass), a blank or repeated child identifier, or a failed state lookup.
    RuntimeError: "Already borrowed" when another thread is using the same satellite at that moment (this call changes it and holds it throughout); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

ClassItem separate_with_dispersion() {
    // Unlike the thruster of a maneuver, the dispersion has no default in the signature, so Python
    // callers pass None explicitly. The event records the dispersed epoch and delta-v, not the
    // commanded ones; a caller that needs both keeps its own inputs.
    return B::method<&bodies_satellite_satellite_maneuvers_local::separate_dispersed_in_place,
                     "separate_with_dispersion($self, epoch, child_delta_v, child_mass, child_id, dispersion)">(
        R"doc(Separates a child object with seeded execution errors, in place.

The separation is dispersed as a burn of this satellite (magnitude, pointing and timing errors drawn from a stream seeded by the dispersion's seed, the epoch and this satellite's identifier) and then executed as `separate` with the dispersed epoch and delta-v. Nothing is dispersed when `dispersion` is None or the delta-v is zero.

Args:
    epoch (ModifiedJulianDate): the commanded separation epoch.
    child_delta_v (CartesianVector): the commanded child velocity change [km/s], TEME components.
    child_mass (float): the child's mass [kg], in (0, wet mass).
    child_id (str): the child's identifier: not blank and not this satellite's identifier.
    dispersion (BurnDispersion | None): the execution errors, or None.

Returns:
    SeparationEvent: the event, recording the dispersed epoch and delta-v.

Raises:
    ValueError: as `separate`.
    RuntimeError: "Already borrowed" when another thread is using the same satellite at that moment (this call changes it and holds it throughout); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

}  // namespace velunor::bindings::satellite_items
