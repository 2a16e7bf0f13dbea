// The Python class `InterpolationMethod` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "schemas/ccsds_tokens.hpp"

VELUNOR_ENUM_CLASS(velunor::schemas::InterpolationMethod, "InterpolationMethod");
