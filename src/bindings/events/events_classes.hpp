// The classes of `velunor.events` built so far.
#pragma once

#include "bindings/class_info.hpp"
#include "events/sensor_access.hpp"

VELUNOR_CLASS_INFO(velunor::events::SensorAccess, "SensorAccess");
VELUNOR_CLASS_INFO(velunor::events::SensorAccessReport, "SensorAccessReport");
