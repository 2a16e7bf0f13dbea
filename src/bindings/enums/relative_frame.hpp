// The Python class `RelativeFrame` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "frames/relative_frame.hpp"

VELUNOR_ENUM_CLASS(velunor::frames::RelativeFrame, "RelativeFrame");
