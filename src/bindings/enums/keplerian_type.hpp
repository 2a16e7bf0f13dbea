// The Python class `KeplerianType` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "environment/keplerian_type.hpp"

VELUNOR_ENUM_CLASS(velunor::elements::KeplerianType, "KeplerianType");
