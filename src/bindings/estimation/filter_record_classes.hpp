// The filter output classes of `velunor.estimation` (FilterState, FilterStepResult, FilterResult),
// for the bindings that return them.
#pragma once

#include "bindings/class_info.hpp"
#include "estimation/kalman/filter_records.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::FilterState, "FilterState");
VELUNOR_CLASS_INFO(velunor::estimation::FilterStepResult, "FilterStepResult");
VELUNOR_CLASS_INFO(velunor::estimation::FilterResult, "FilterResult");
