// The catalog's judgement of one uncorrelated-track candidate: which of its observations catalogued
// objects explain (graded associations), the catalogued objects that come close enough to be a
// cross-tag (proximity events) or an origin (close approaches), and the resulting verdict.
#pragma once

#include <vector>

#include "estimation/observation_association.hpp"
#include "estimation/uct/uct_selectors.hpp"
#include "events/close_approach.hpp"
#include "events/proximity_event.hpp"

namespace velunor::events {

struct UCTValidityReport {
    std::vector<estimation::ObservationAssociation> associations;
    std::vector<ProximityEvent> possible_cross_tags;
    std::vector<CloseApproach> possible_origins;
    estimation::uct::UCTValidity validity = estimation::uct::UCTValidity::Inconclusive;

    bool operator==(const UCTValidityReport&) const = default;
};

}  // namespace velunor::events
