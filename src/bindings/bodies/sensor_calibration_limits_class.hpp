// The Python class SensorCalibrationLimits of `velunor.bodies`, shared by every binding that takes
// the record (the observation ingest).
#pragma once

#include "bindings/class_info.hpp"
#include "objects/sensor_calibration_limits.hpp"

VELUNOR_CLASS_INFO(velunor::bodies::SensorCalibrationLimits, "SensorCalibrationLimits");
