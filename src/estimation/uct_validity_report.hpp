// The catalog's judgement of one uncorrelated-track candidate: which orphan observations the
// candidate explains (graded associations), the catalogued objects that stay close enough to be a
// cross-tag (proximity events) or pass close enough to be its origin (close approaches), whether any
// sensor could have seen it, and the resulting verdict.
#pragma once

#include <string>
#include <vector>

#include "estimation/observation_association.hpp"
#include "estimation/uct/uct_selectors.hpp"
#include "objects/close_approach.hpp"
#include "objects/proximity_event.hpp"

namespace velunor::events {

struct UCTValidityReport {
    std::string satellite_id;
    std::vector<estimation::ObservationAssociation> associations;
    std::vector<ProximityEvent> possible_cross_tags;
    std::vector<CloseApproach> possible_origins;
    estimation::uct::UCTObservability observability = estimation::uct::UCTObservability::Unavailable;
    estimation::uct::UCTValidity validity = estimation::uct::UCTValidity::Inconclusive;

    bool operator==(const UCTValidityReport&) const = default;
};

}  // namespace velunor::events
