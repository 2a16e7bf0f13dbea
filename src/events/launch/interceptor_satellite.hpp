// The truth body the launch scenarios fly: a numerically propagated satellite that starts from a
// Cartesian state and feels neither drag nor radiation pressure.
#pragma once

#include "objects/satellite/satellite.hpp"
#include "elements/cartesian.hpp"

namespace velunor::events::launch {

// A default satellite (the default integration settings, 1000 kg, no dry mass, no tanks or
// thrusters) named "interceptor", flying from `state` alone, with drag and radiation-pressure areas
// and coefficients all 0.
[[nodiscard]] bodies::Satellite new_interceptor_satellite(const elements::CartesianState& state);

}  // namespace velunor::events::launch
