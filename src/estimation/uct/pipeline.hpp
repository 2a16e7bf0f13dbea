// The uncorrelated-track candidate pipeline: one batch of observations in, candidate orbits with
// per-stage diagnostics out. Duplicate collapse, catalog pre-filter, tracklet formation, fitting,
// span grouping, hypotheses and initial orbits, refinement, expansion and the catalog post-check run
// one after another on the calling thread; the parallel stages spread over the global pool and
// collect in input order, so the report never depends on the thread count.
#pragma once

#include <span>

#include "core/result.hpp"
#include "elements/observation.hpp"
#include "estimation/uct/candidate_records.hpp"
#include "estimation/uct/generator_settings.hpp"
#include "estimation/uct/grouping_config.hpp"

namespace velunor::estimation::uct::pipeline {

// Runs the whole pipeline. Content never fails the call: whatever a stage cannot do only thins the
// report. The one failure is a broken invariant of the construction (or an epoch difference that
// lacks its time tables), which the Python layer raises as an internal error.
[[nodiscard]] Result<UCTCandidateReport, GroupingFailure> generate(const UCTGeneratorSettings& settings,
                                                                   std::span<const Observation> observations);

}  // namespace velunor::estimation::uct::pipeline
