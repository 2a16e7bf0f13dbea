// The Python class `UCTObservability` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "estimation/uct/uct_selectors.hpp"

VELUNOR_ENUM_CLASS(velunor::estimation::uct::UCTObservability, "UCTObservability");
