// The Python class `TargetDirection` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "planning/targeting/targeting_kinds.hpp"

VELUNOR_ENUM_CLASS(velunor::propagation::targeting::TargetDirection, "TargetDirection");
