// The incremental grouper classes of `velunor.estimation`: the grouper and the result of one change
// to its pool.
#pragma once

#include "bindings/class_info.hpp"
#include "bindings/glue/bind.hpp"
#include "estimation/uct/grouper_pool.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::uct::UCTTrackletGrouper, "UCTTrackletGrouper");
VELUNOR_CLASS_INFO(velunor::estimation::uct::UCTScreeningReport, "UCTScreeningReport");
