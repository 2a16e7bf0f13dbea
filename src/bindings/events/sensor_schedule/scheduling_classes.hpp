// The Python classes of the scheduling records in `velunor.events`, for the bindings that take or
// return them.
#pragma once

#include "bindings/class_info.hpp"
#include "events/sensor_schedule/scheduling_records.hpp"
#include "events/sensor_schedule/sda_effect_request.hpp"
#include "events/sensor_schedule/scheduling_results.hpp"

// Ties seven scheduling record types to the class names Python sees, one line per type, so that
// several binding sources share one declaration of each. The source that defines a class's spec()
// includes this header first, because that definition needs the declaration to exist.
VELUNOR_CLASS_INFO(velunor::events::sensor_schedule::SensorTask, "SensorTask");
VELUNOR_CLASS_INFO(velunor::events::sensor_schedule::SensorTaskRequest, "SensorTaskRequest");
VELUNOR_CLASS_INFO(velunor::events::sensor_schedule::SDAEffectRequest, "SDAEffectRequest");
VELUNOR_CLASS_INFO(velunor::events::sensor_schedule::ScheduledSensorTask, "ScheduledSensorTask");
VELUNOR_CLASS_INFO(velunor::events::sensor_schedule::UnscheduledSensorTask, "UnscheduledSensorTask");
VELUNOR_CLASS_INFO(velunor::events::sensor_schedule::SensorSchedulingOptions, "SensorSchedulingOptions");
VELUNOR_CLASS_INFO(velunor::events::sensor_schedule::AchievedEffect, "AchievedEffect");
