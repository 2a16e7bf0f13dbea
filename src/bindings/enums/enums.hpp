// The enumeration classes of `velunor.enums`, for the bindings that take or return them.
#pragma once

#include "bindings/enums/enum_class.hpp"
#include "core/reference_frame.hpp"
#include "time/time_system.hpp"

VELUNOR_ENUM_CLASS(velunor::time::TimeSystem, "TimeSystem");
VELUNOR_ENUM_CLASS(velunor::core::ReferenceFrame, "ReferenceFrame");
