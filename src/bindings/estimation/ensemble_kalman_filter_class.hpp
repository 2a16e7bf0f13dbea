// The EnsembleKalmanFilter class of `velunor.estimation`, for the module table.
#pragma once

#include "bindings/class_info.hpp"
#include "estimation/kalman/ensemble_kalman_filter.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::EnsembleKalmanFilterCore, "EnsembleKalmanFilter");
