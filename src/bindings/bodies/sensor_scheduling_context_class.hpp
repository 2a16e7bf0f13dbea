// The Python class `SensorSchedulingContext` of velunor.bodies, for the bindings that take or
// return it.
#pragma once

#include "bindings/class_info.hpp"
#include "events/sensor_network/scheduling_context.hpp"

VELUNOR_CLASS_INFO(velunor::bodies::SensorSchedulingContext, "SensorSchedulingContext");
