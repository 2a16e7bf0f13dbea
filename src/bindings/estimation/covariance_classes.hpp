// The covariance classes of `velunor.estimation`, for the bindings that take or return them.
#pragma once

#include "bindings/class_info.hpp"
#include "elements/covariance_matrix.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::Covariance, "Covariance");
VELUNOR_CLASS_INFO(velunor::estimation::CovarianceMatrix, "CovarianceMatrix");
