// The Python class `GroundStation` of velunor.bodies, for the bindings that take or return it.
#pragma once

#include "bindings/class_info.hpp"
#include "objects/ground_station.hpp"

VELUNOR_CLASS_INFO(velunor::bodies::GroundStation, "GroundStation");
