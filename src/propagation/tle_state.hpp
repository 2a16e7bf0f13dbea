// The Cartesian state of an element set at its own epoch, by the propagator its kind calls for.
#pragma once

#include "core/core_error.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/tle/tle.hpp"

namespace velunor::propagation {

// The TEME state (km, km/s) at the element set's epoch. The kind decides, not the ephemeris-type
// code: PPT3 sets run PPT3; osculating sets are converted by two-body geometry with the osculating
// gravitational parameter (a refused conversion is InvalidSGP4State with its text); every other
// kind builds an SGP4 propagator, which chooses SGP4 or SGP4-XP from the code. Nothing is cached:
// each call builds its propagator afresh, and its failures are returned as they are.
[[nodiscard]] Result<elements::CartesianState, core::CoreError> tle_cartesian_state(const elements::TLE& tle);

}  // namespace velunor::propagation
