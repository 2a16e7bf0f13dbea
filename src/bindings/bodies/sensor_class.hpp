// The Python classes Sensor and SensorSteeringConstraints of `velunor.bodies`, for the bindings
// that take or return them.
#pragma once

#include "bindings/class_info.hpp"
#include "elements/sensor.hpp"

VELUNOR_CLASS_INFO(velunor::bodies::Sensor, "Sensor");
VELUNOR_CLASS_INFO(velunor::bodies::SensorSteeringConstraints, "SensorSteeringConstraints");
