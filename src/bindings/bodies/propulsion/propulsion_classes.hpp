// The Python classes `Tank`, `TankConnection`, `Thruster` and `ManeuverLimits` of velunor.bodies,
// for the bindings that take or return them.
#pragma once

#include "bindings/class_info.hpp"
#include "objects/propulsion/propulsion.hpp"

VELUNOR_CLASS_INFO(velunor::bodies::Tank, "Tank");
VELUNOR_CLASS_INFO(velunor::bodies::TankConnection, "TankConnection");
VELUNOR_CLASS_INFO(velunor::bodies::Thruster, "Thruster");
VELUNOR_CLASS_INFO(velunor::bodies::ManeuverLimits, "ManeuverLimits");
