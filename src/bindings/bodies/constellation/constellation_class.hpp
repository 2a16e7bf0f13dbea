// The Python class `Constellation` of velunor.bodies, for the bindings that take or return it.
#pragma once

#include "bindings/class_info.hpp"
#include "objects/constellation/constellation.hpp"

VELUNOR_CLASS_INFO(velunor::bodies::Constellation, "Constellation");
