// The Python class `SensorTaskType` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "events/sensor_schedule/sensor_tasking.hpp"

VELUNOR_ENUM_CLASS(velunor::events::sensor_schedule::SensorTaskType, "SensorTaskType");
