// The classes of `velunor.events` built so far.
#pragma once

#include "bindings/class_info.hpp"
#include "events/launch/burn_execution.hpp"
#include "events/sensor_access.hpp"
#include "events/separation_event.hpp"

VELUNOR_CLASS_INFO(velunor::events::launch::BurnDispersion, "BurnDispersion");
VELUNOR_CLASS_INFO(velunor::events::SensorAccess, "SensorAccess");
VELUNOR_CLASS_INFO(velunor::events::SensorAccessReport, "SensorAccessReport");
VELUNOR_CLASS_INFO(velunor::events::SeparationEvent, "SeparationEvent");
