// The Python class BatchLeastSquares of `velunor.estimation`.
#pragma once

#include "bindings/class_info.hpp"
#include "estimation/batch_least_squares.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::BatchLeastSquares, "BatchLeastSquares");
