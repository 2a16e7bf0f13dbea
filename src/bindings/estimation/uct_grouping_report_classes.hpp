// The candidate-grouping result classes of `velunor.estimation`: the report, its stage durations
// and the verification tally.
#pragma once

#include "bindings/class_info.hpp"
#include "bindings/glue/bind.hpp"
#include "estimation/uct/grouping_pass.hpp"
#include "estimation/uct/merge_checks.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::uct::UCTCandidateGroupingReport, "UCTCandidateGroupingReport");
VELUNOR_CLASS_INFO(velunor::estimation::uct::UCTGroupingStageDurations, "UCTGroupingStageDurations");
VELUNOR_CLASS_INFO(velunor::estimation::uct::UCTVerificationTally, "UCTVerificationTally");
