// The initial-orbit-determination classes of `velunor.estimation`, for the bindings that take or
// return them.
#pragma once

#include "bindings/class_info.hpp"
#include "estimation/iod/angles_only_methods.hpp"
#include "estimation/iod/gauss.hpp"
#include "estimation/iod/herrick_gibbs.hpp"
#include "estimation/iod/lambert.hpp"

// These lines stand outside any namespace, so the types are written with their full path. Each
// class named here has its ClassInfo<...>::spec() defined beside its bindings; a new entry needs
// such a definition too.
VELUNOR_CLASS_INFO(velunor::estimation::DoubleRIOD, "DoubleRIOD");
VELUNOR_CLASS_INFO(velunor::estimation::GaussIOD, "GaussIOD");
VELUNOR_CLASS_INFO(velunor::estimation::GoodingIOD, "GoodingIOD");
VELUNOR_CLASS_INFO(velunor::estimation::HerrickGibbsIOD, "HerrickGibbsIOD");
VELUNOR_CLASS_INFO(velunor::estimation::KarimiMortariIOD, "KarimiMortariIOD");
VELUNOR_CLASS_INFO(velunor::estimation::LambertIOD, "LambertIOD");
// Listed although Python code cannot construct it, because LambertIOD.solve() returns it.
VELUNOR_CLASS_INFO(velunor::estimation::LambertSolution, "LambertSolution");
VELUNOR_CLASS_INFO(velunor::estimation::LaplaceIOD, "LaplaceIOD");
VELUNOR_CLASS_INFO(velunor::estimation::MultiRevGaussIOD, "MultiRevGaussIOD");
