// The Python class `UCTSpanAssembly` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "estimation/uct/span_assembly.hpp"

VELUNOR_ENUM_CLASS(velunor::estimation::uct::UCTSpanAssembly, "UCTSpanAssembly");
