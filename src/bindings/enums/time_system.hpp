// The Python class `TimeSystem` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "time/time_system.hpp"

VELUNOR_ENUM_CLASS(velunor::time::TimeSystem, "TimeSystem");
