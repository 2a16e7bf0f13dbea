/*
 * Starts from a default satellite and overrides just its name, state and surface-force terms, so
 * changed defaults of Satellite reach the launch scenarios too.
 */
#include "events/launch/interceptor_satellite.hpp"

namespace velunor::events::launch {

bodies::Satellite new_interceptor_satellite(const elements::CartesianState& state) {
    bodies::Satellite satellite;
    satellite.id = "interceptor";
    satellite.set_cartesian_state(state);
    satellite.drag_area = 0.0;
    satellite.drag_coefficient = 0.0;
    satellite.srp_area = 0.0;
    satellite.srp_coefficient = 0.0;
    return satellite;
}

}  // namespace velunor::events::launch
