// The Python class `Classification` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "core/classification.hpp"

VELUNOR_ENUM_CLASS(velunor::core::Classification, "Classification");
