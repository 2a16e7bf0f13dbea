// The Python class ObservationResidual of `velunor.estimation`.
#pragma once

#include "bindings/class_info.hpp"
#include "estimation/observation_residual.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::ObservationResidual, "ObservationResidual");
