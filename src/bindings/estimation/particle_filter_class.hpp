// The particle-filter class of `velunor.estimation`, for the bindings that take or return it.
#pragma once

#include "bindings/class_info.hpp"
#include "estimation/kalman/particle_filter.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::ParticleFilterCore, "ParticleFilter");
