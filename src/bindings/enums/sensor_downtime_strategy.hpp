// The Python class `SensorDowntimeStrategy` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "events/sensor_schedule/scheduling_options.hpp"

VELUNOR_ENUM_CLASS(velunor::events::sensor_schedule::SensorDowntimeStrategy, "SensorDowntimeStrategy");
