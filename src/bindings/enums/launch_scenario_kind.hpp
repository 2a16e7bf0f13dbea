// The Python class `LaunchScenarioKind` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "objects/launch/launch_kinds.hpp"

VELUNOR_ENUM_CLASS(velunor::events::launch::LaunchScenarioKind, "LaunchScenarioKind");
