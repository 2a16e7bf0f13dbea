// The Python class OrbitDeterminationReport of `velunor.estimation`.
#pragma once

#include "bindings/class_info.hpp"
#include "estimation/orbit_determination_report.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::OrbitDeterminationReport, "OrbitDeterminationReport");
