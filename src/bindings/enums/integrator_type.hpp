// The Python class `IntegratorType` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "propagation/integrator_options.hpp"

VELUNOR_ENUM_CLASS(velunor::propagation::IntegratorType, "IntegratorType");
