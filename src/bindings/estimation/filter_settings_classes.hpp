// The filter-settings classes of `velunor.estimation` (process noise and gate escalation), for
// the bindings that take or return them.
#pragma once

#include "bindings/class_info.hpp"
#include "estimation/innovation_gate_escalation.hpp"
#include "estimation/process_noise.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::InnovationGateEscalation, "InnovationGateEscalation");
VELUNOR_CLASS_INFO(velunor::estimation::ProcessNoise, "ProcessNoise");
