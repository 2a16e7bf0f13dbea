// The initial-orbit-determination classes of `velunor.estimation`, for the bindings that take or
// return them.
#pragma once

#include "bindings/class_info.hpp"
#include "estimation/iod/herrick_gibbs.hpp"
#include "estimation/iod/lambert.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::HerrickGibbsIOD, "HerrickGibbsIOD");
VELUNOR_CLASS_INFO(velunor::estimation::LambertIOD, "LambertIOD");
VELUNOR_CLASS_INFO(velunor::estimation::LambertSolution, "LambertSolution");
