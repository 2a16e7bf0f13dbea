// The catalog pre-filter of the UCT pipeline: observations that a satellite of the a-priori
// catalog already explains are claimed by that satellite and kept away from tracklet formation.
//
// One run handles one observation collection (one sensor, one observer position, one epoch): every
// catalog satellite is propagated once to the collection epoch in TEME, then each observation is
// graded against every state with association::grade_residual. Any grade claims the observation;
// the best confidence wins, within it the smallest score (the closer satellite), and on an exact
// tie the satellite whose identifier is smaller as bytes. Nothing here fails: a satellite without
// a state, a residual that cannot be formed and an observation that cannot be carried into TEME
// are passed over silently, and such an observation simply stays unclaimed.
//
// Satellites are visited in identifier order, never in the catalog map's hash order, and
// collections run on the global pool joined in collection order, so the claims depend neither on
// the map nor on the number of threads.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objects/constellation/constellation.hpp"
#include "objects/satellite/satellite.hpp"
#include "elements/estimation_kinds.hpp"
#include "estimation/observation_collection.hpp"

namespace velunor::estimation::uct {

// (observation id, satellite id), both copies.
using CatalogPair = std::pair<std::string, std::string>;

// The catalog's satellites as (key, satellite) references sorted by key as bytes (a prefix
// first); borrowed from the constellation, which must outlive it and stay unchanged.
struct CatalogView {
    std::vector<std::pair<const std::string*, const bodies::Satellite*>> entries;
};

// One observation's claim: its position in the collection, the claiming satellite's key (borrowed
// from the catalog), the confidence and the score of the winning grade.
struct CatalogClaim {
    std::size_t observation_index = 0;
    const std::string* satellite_id = nullptr;
    AssociationConfidence confidence = AssociationConfidence::High;
    double score = 0.0;
};

namespace pipeline {

// The view of a catalog in identifier order; made once per pipeline call and shared by all runs.
[[nodiscard]] CatalogView catalog_view(const bodies::Constellation& catalog);

// Whether claim `a` beats claim `b` for one observation: the better confidence, then the smaller
// score under the IEEE total order, then the satellite key smaller as bytes.
[[nodiscard]] bool claim_beats(AssociationConfidence a_confidence, double a_score, std::string_view a_id,
                               AssociationConfidence b_confidence, double b_score, std::string_view b_id) noexcept;

// The claims of one collection against the catalog, at most one per observation, in observation
// order.
[[nodiscard]] std::vector<CatalogClaim> catalog_claims(const ObservationCollection& collection,
                                                       const CatalogView& catalog);

// The claims of one collection as (observation id, satellite id) pairs, in observation order.
[[nodiscard]] std::vector<CatalogPair> prefilter_against_catalog(const ObservationCollection& collection,
                                                                 const bodies::Constellation& catalog);
[[nodiscard]] std::vector<CatalogPair> prefilter_against_catalog(const ObservationCollection& collection,
                                                                 const CatalogView& catalog);

// prefilter_against_catalog of every collection on the global pool, one run per collection, the
// lists in collection order. An empty catalog or no collection gives empty lists at once.
[[nodiscard]] std::vector<std::vector<CatalogPair>> prefilter_collections(
    std::span<const ObservationCollection> collections, const bodies::Constellation& catalog);

}  // namespace pipeline
}  // namespace velunor::estimation::uct
