// The Python class `SensorNetwork` of velunor.bodies, for the bindings that take or return it.
#pragma once

#include "bindings/class_info.hpp"
#include "objects/sensor_network/sensor_network.hpp"

VELUNOR_CLASS_INFO(velunor::bodies::SensorNetwork, "SensorNetwork");
