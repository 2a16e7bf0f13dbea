// The grouping-settings classes of `velunor.estimation` (the candidate-grouping configuration and
// the leftover-recovery settings), for the bindings that take or return them.
#pragma once

#include "bindings/class_info.hpp"
#include "estimation/uct/grouping_config.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::uct::UCTCandidateGroupingConfig, "UCTCandidateGroupingConfig");
VELUNOR_CLASS_INFO(velunor::estimation::uct::UCTLeftoverRecovery, "UCTLeftoverRecovery");
