// The Python class `PerformancePriority` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "frames/model_fidelity.hpp"

VELUNOR_ENUM_CLASS(velunor::frames::PerformancePriority, "PerformancePriority");
