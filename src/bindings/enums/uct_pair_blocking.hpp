// The Python class `UCTPairBlocking` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "estimation/uct/pair_blocking.hpp"

VELUNOR_ENUM_CLASS(velunor::estimation::uct::UCTPairBlocking, "UCTPairBlocking");
