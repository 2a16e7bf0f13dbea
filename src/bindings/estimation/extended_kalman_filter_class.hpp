// The ExtendedKalmanFilter class of `velunor.estimation`, for the module table.
#pragma once

#include "bindings/class_info.hpp"
#include "estimation/kalman/ekf.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::ExtendedKalmanFilter, "ExtendedKalmanFilter");
