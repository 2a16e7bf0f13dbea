// The Python class `OrbitRegime` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "elements/orbit_regime.hpp"

VELUNOR_ENUM_CLASS(velunor::elements::OrbitRegime, "OrbitRegime");
