// The Python classes TopocentricElements and HorizonElements of `velunor.elements`.
#pragma once

#include "bindings/class_info.hpp"
#include "elements/topocentric_state/topocentric_elements.hpp"

VELUNOR_CLASS_INFO(velunor::elements::TopocentricElements, "TopocentricElements");
VELUNOR_CLASS_INFO(velunor::elements::HorizonElements, "HorizonElements");
