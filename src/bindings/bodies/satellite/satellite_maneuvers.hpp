// The Python methods of `Satellite` that fly maneuvers, trial flights and separations, for the
// Satellite class table: each item names its function, its text signature and its doc.
#pragma once

#include "bindings/glue/bind.hpp"

namespace velunor::bindings::satellite_maneuvers {

ClassItem execute_maneuver_item();
ClassItem trial_flight_item();
ClassItem separate_item();
ClassItem separate_with_dispersion_item();

}  // namespace velunor::bindings::satellite_maneuvers
