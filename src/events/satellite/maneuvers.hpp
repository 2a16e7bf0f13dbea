// What a satellite's propulsion does to it: a maneuver executed in place (an impulsive change of
// velocity, or a finite burn of a named thruster centred on the maneuver epoch, integrated under the
// satellite's force model and drawing on its tanks), a trial flight of a burn sequence on a copy the
// caller can spare, and the separation of a child object with momentum conserved.
//
// After any of them the satellite flies from the new Cartesian state alone: its element set, both
// propagators, the cached ephemeris, the last integrated state and the Gauss-Jackson history go.
// Every failure is detected before the orbit, the tanks or the masses change.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "objects/satellite/satellite.hpp"
#include "core/core_error.hpp"
#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "events/launch/burn_execution.hpp"
#include "events/separation_event.hpp"
#include "propagation/maneuver.hpp"
#include "events/targeting/trial_flight.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies {

// Executes `maneuver` on the satellite: impulsively without a thruster, else as a finite burn of the
// first thruster with that identifier. `skip_burn_states` records no burn states and skips the
// mid-burn propagation. Errors: InvalidManeuver (magnitude not positive or not finite, a zero or
// non-finite direction, RIC axes undefined for the state, connection fractions not summing to 1
// within 1e-6, thrust or isp not positive and finite), MissingThruster, FuelExhausted (wet mass not
// positive, or a connected tank not holding its share of the propellant within 1e-9 kg),
// VelocityRequired, and the errors of the state lookup and of the integrator.
[[nodiscard]] Result<propagation::ManeuverResult, CoreError> execute_maneuver(
    Satellite& satellite, const propagation::Maneuver& maneuver, const std::optional<std::string>& thruster,
    bool skip_burn_states);

// Flies the burns in epoch order (stable for equal epochs) on `satellite`, skipping those with zero
// delta-v, then takes the state at `arrival_epoch` in `target_frame`. The results are index-aligned
// with the burns as supplied. The first failure ends the flight; the satellite then holds what the
// burns before it did, so callers fly a copy.
[[nodiscard]] Result<propagation::targeting::TrialFlight, CoreError> trial_flight(
    Satellite& satellite, std::span<const propagation::targeting::TrialBurn> burns,
    const time::ModifiedJulianDate& arrival_epoch, core::ReferenceFrame target_frame, bool skip_burn_states);

// Splits a child of mass `child_mass` (kg) off the parent at `epoch`: the child leaves with the
// parent's TEME velocity plus `child_delta_v` (km/s, TEME), the parent recoils so that momentum is
// conserved and loses the child's mass (from its dry mass first, then from the tanks in proportion
// to their contents). Errors: InvalidManeuver (child mass not finite or outside (0, wet mass); a
// blank child identifier or one equal to the parent's; a non-finite delta-v), VelocityRequired, and
// the errors of the state lookup.
[[nodiscard]] Result<events::SeparationEvent, CoreError> separate(Satellite& parent,
                                                                  const time::ModifiedJulianDate& epoch,
                                                                  const elements::CartesianVector& child_delta_v,
                                                                  double child_mass, const std::string& child_id);

// `separate` after dispersing the separation as a burn keyed by the parent's identifier: nothing is
// dispersed without a dispersion, for a zero delta-v, or when the three sigmas are zero.
[[nodiscard]] Result<events::SeparationEvent, CoreError> separate_with_dispersion(
    Satellite& parent, const time::ModifiedJulianDate& epoch, const elements::CartesianVector& child_delta_v,
    double child_mass, const std::string& child_id, const std::optional<events::launch::BurnDispersion>& dispersion);

// The orbit replaced by a Cartesian state after a maneuver or a separation: the state is stored and
// the element set, both propagators, the cached ephemeris, the last integrated state and the
// integrator's Gauss-Jackson history are dropped (its workspace stays).
void replace_orbit(Satellite& satellite, elements::CartesianState state);

}  // namespace velunor::bodies
