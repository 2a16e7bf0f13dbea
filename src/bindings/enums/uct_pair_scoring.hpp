// The Python class `UCTPairScoring` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "estimation/uct/pair_scoring.hpp"

VELUNOR_ENUM_CLASS(velunor::estimation::uct::UCTPairScoring, "UCTPairScoring");
