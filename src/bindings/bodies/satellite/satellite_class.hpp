// The Python class `Satellite` of velunor.bodies, for the bindings that take or return it.
#pragma once

#include "bindings/class_info.hpp"
#include "objects/satellite/satellite.hpp"

VELUNOR_CLASS_INFO(velunor::bodies::Satellite, "Satellite");
