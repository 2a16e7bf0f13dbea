// The Python class SensorConstraints of `velunor.bodies`, shared by every binding that takes or
// returns the record.
#pragma once

#include "bindings/class_info.hpp"
#include "elements/sensor_constraints.hpp"

VELUNOR_CLASS_INFO(velunor::bodies::SensorConstraints, "SensorConstraints");
