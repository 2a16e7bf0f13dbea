// The Python class `SensorPlatform` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "objects/sensor_network/sensor_platform.hpp"

VELUNOR_ENUM_CLASS(velunor::bodies::SensorPlatform, "SensorPlatform");
