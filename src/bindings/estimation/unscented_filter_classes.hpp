// The unscented-filter classes of `velunor.estimation`, for the bindings that take or return them.
#pragma once

#include "bindings/class_info.hpp"
#include "estimation/kalman/sigma_point_parameters.hpp"
#include "estimation/kalman/ukf.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::SigmaPointParameters, "SigmaPointParameters");
VELUNOR_CLASS_INFO(velunor::estimation::UnscentedKalmanFilter, "UnscentedKalmanFilter");
