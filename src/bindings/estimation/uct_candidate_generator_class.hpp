// The Python class `UCTCandidateGenerator` (module `velunor.uct`, in `velunor.estimation`): one
// immutable generator settings record per object, for the bindings that take or return it.
#pragma once

#include "bindings/class_info.hpp"
#include "estimation/uct/generator_settings.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::uct::UCTGeneratorSettings, "UCTCandidateGenerator");
