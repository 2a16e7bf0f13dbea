// The Python class `ReferenceFrame` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "core/reference_frame.hpp"

VELUNOR_ENUM_CLASS(velunor::core::ReferenceFrame, "ReferenceFrame");
