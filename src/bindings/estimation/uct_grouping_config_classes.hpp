// The grouping-settings classes of `velunor.estimation` (the candidate-grouping configuration and
// the leftover-recovery settings), for the bindings that take or return them, and the conversion
// of the grouping failure: it ends the whole call as velunor.InternalError with its text.
#pragma once

#include "bindings/class_info.hpp"
#include "bindings/glue/error_conversion.hpp"
#include "estimation/uct/grouping_config.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::uct::UCTCandidateGroupingConfig, "UCTCandidateGroupingConfig");
VELUNOR_CLASS_INFO(velunor::estimation::uct::UCTLeftoverRecovery, "UCTLeftoverRecovery");

template <>
struct velunor::bindings::ErrorConversion<velunor::estimation::uct::GroupingFailure> {
    static void raise_error(const velunor::estimation::uct::GroupingFailure& failure) {
        raise_internal_error(failure.message);
    }
};
