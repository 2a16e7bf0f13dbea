// The Python classes of the numerical integrators in `velunor.propagation`: the two settings
// records, the single-satellite Integrator and the BatchIntegrator.
#pragma once

#include "bindings/class_info.hpp"
#include "propagation/batch_integrator.hpp"
#include "propagation/integrator/integrator.hpp"
#include "propagation/integrator_settings.hpp"

VELUNOR_CLASS_INFO(velunor::propagation::ForceModelSettings, "ForceModelSettings");
VELUNOR_CLASS_INFO(velunor::propagation::IntegratorSettings, "IntegratorSettings");
VELUNOR_CLASS_INFO(velunor::propagation::integrator::Integrator, "Integrator");
VELUNOR_CLASS_INFO(velunor::propagation::BatchIntegrator, "BatchIntegrator");
