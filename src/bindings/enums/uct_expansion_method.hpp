// The Python class `UCTExpansionMethod` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "estimation/uct/expansion_method.hpp"

VELUNOR_ENUM_CLASS(velunor::estimation::uct::UCTExpansionMethod, "UCTExpansionMethod");
