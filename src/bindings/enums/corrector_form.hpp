// The Python class `CorrectorForm` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "propagation/integrator_options.hpp"

VELUNOR_ENUM_CLASS(velunor::propagation::CorrectorForm, "CorrectorForm");
