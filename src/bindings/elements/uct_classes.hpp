// The UCT records of `velunor.elements`: admissible-region bounds and regions, hypotheses and
// hypothesis clouds, candidate spans.
#pragma once

#include "bindings/class_info.hpp"
#include "bindings/glue/bind.hpp"
#include "estimation/uct/admissible_region.hpp"
#include "estimation/uct/candidate_span.hpp"
#include "estimation/uct/hypothesis.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::uct::ARBounds, "ARBounds");
VELUNOR_CLASS_INFO(velunor::estimation::uct::AdmissibleRegion, "AdmissibleRegion");
VELUNOR_CLASS_INFO(velunor::estimation::uct::Hypothesis, "Hypothesis");
VELUNOR_CLASS_INFO(velunor::estimation::uct::HypothesisCloud, "HypothesisCloud");
VELUNOR_CLASS_INFO(velunor::estimation::uct::UCTCandidateSpan, "UCTCandidateSpan");
