// The UCT pipeline's classes of `velunor.estimation`: the refinement settings and the result
// records (candidate, report, diagnostics; module `velunor.uct`), for the bindings that take or
// return them.
#pragma once

#include "bindings/class_info.hpp"
#include "estimation/uct/candidate_records.hpp"
#include "estimation/uct/refinement_config.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::uct::UCTRefinementConfig, "UCTRefinementConfig");
VELUNOR_CLASS_INFO(velunor::estimation::uct::UCTCandidate, "UCTCandidate");
VELUNOR_CLASS_INFO(velunor::estimation::uct::UCTCandidateReport, "UCTCandidateReport");
VELUNOR_CLASS_INFO(velunor::estimation::uct::UCTGenerationDiagnostics, "UCTGenerationDiagnostics");
