// The Python classes TopocentricState and HorizonState of `velunor.elements`.
#pragma once

#include "bindings/class_info.hpp"
#include "elements/horizon_state/horizon_state.hpp"
#include "elements/topocentric_state/topocentric_state.hpp"

VELUNOR_CLASS_INFO(velunor::elements::TopocentricState, "TopocentricState");
VELUNOR_CLASS_INFO(velunor::elements::HorizonState, "HorizonState");
