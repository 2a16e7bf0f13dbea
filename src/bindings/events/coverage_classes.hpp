// The Python classes `CoverageGrid` and `SensorPlacementReport` of velunor.events, for the bindings
// that return them.
#pragma once

#include "bindings/class_info.hpp"
#include "events/coverage/coverage_grid.hpp"
#include "events/coverage/sensor_placement.hpp"

VELUNOR_CLASS_INFO(velunor::events::CoverageGrid, "CoverageGrid");
VELUNOR_CLASS_INFO(velunor::events::SensorPlacementReport, "SensorPlacementReport");
