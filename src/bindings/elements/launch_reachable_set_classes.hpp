// The divert classes of `velunor.elements`.
#pragma once

#include "bindings/class_info.hpp"
#include "objects/launch_reachable_set.hpp"

// Gives the three divert record types the class names under which the elements module lists them
// to Python.
VELUNOR_CLASS_INFO(velunor::elements::DivertConfig, "DivertConfig");
VELUNOR_CLASS_INFO(velunor::elements::DivertSample, "DivertSample");
VELUNOR_CLASS_INFO(velunor::elements::LaunchReachableSet, "LaunchReachableSet");
