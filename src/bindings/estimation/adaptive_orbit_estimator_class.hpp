// The class `AdaptiveOrbitEstimator` of `velunor.estimation`, for the module's class list.
#pragma once

#include "bindings/class_info.hpp"
#include "estimation/kalman/adaptive_estimator.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::AdaptiveOrbitEstimator, "AdaptiveOrbitEstimator");
