// The Python class `EphemerisSource` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "environment/force_model_options.hpp"

VELUNOR_ENUM_CLASS(velunor::bodies::EphemerisSource, "EphemerisSource");
