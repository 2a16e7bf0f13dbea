#include "estimation/uct/catalog_prefilter.hpp"

#include <algorithm>
#include <compare>
#include <optional>

#include "config/config.hpp"
#include "core/reference_frame.hpp"
#include "core/thread_pool.hpp"
#include "config/association_config.hpp"
#include "elements/observation.hpp"
#include "estimation/observation_association.hpp"
#include "estimation/observation_residual.hpp"

namespace velunor::estimation::uct::pipeline {
namespace {

// One satellite's TEME state at the collection epoch; the state is absent when the satellite
// cannot produce one there, and such a satellite claims nothing in this collection.
struct CatalogState {
    const std::string* id = nullptr;
    std::optional<elements::CartesianState> state;
};

// The best claim of one observation (already in TEME) over the states, or none when no residual
// grades. Grading allocates nothing; only a residual that cannot be formed builds its error text.
std::optional<CatalogClaim> best_claim(const Observation& teme, std::size_t index, std::span<const CatalogState> states,
                                       const AssociationConfig& thresholds) {
    std::optional<CatalogClaim> best;
    for (const CatalogState& entry : states) {
        if (!entry.state) continue;
        const auto residual = observation_residual::from_observation(teme, *entry.state);
        if (!residual) continue;
        const auto grade = association::grade_residual(residual.value(), thresholds);
        if (!grade) continue;
        if (!best || claim_beats(grade->confidence, grade->score, *entry.id, best->confidence, best->score,
                                 *best->satellite_id)) {
            best = CatalogClaim{index, entry.id, grade->confidence, grade->score};
        }
    }
    return best;
}

}  // namespace

CatalogView catalog_view(const bodies::Constellation& catalog) {
    CatalogView view;
    view.entries.reserve(catalog.satellites.size());
    for (const auto& [key, satellite] : catalog.satellites) view.entries.emplace_back(&key, &satellite);
    std::sort(view.entries.begin(), view.entries.end(),
              [](const auto& a, const auto& b) { return bodies::constellation::id_less(*a.first, *b.first); });
    return view;
}

bool claim_beats(AssociationConfidence a_confidence, double a_score, std::string_view a_id,
                 AssociationConfidence b_confidence, double b_score, std::string_view b_id) noexcept {
    // The confidence enumeration is declared best first.
    if (a_confidence != b_confidence) return a_confidence < b_confidence;
    // Smaller is closer: among equal confidences the nearer satellite explains the observation.
    const std::strong_ordering by_score = std::strong_order(a_score, b_score);
    if (by_score != std::strong_ordering::equal) return by_score == std::strong_ordering::less;
    return bodies::constellation::id_less(a_id, b_id);
}

std::vector<CatalogClaim> catalog_claims(const ObservationCollection& collection, const CatalogView& catalog) {
    const std::size_t n = collection.observations.size();
    if (n == 0 || catalog.entries.empty()) return {};

    // One state per satellite for the whole collection: its observations share the epoch.
    std::vector<CatalogState> states(catalog.entries.size());
    core::parallel_for(states.size(), [&](std::size_t k) {
        const auto& [id, satellite] = catalog.entries[k];
        states[k].id = id;
        auto state = satellite->state_at_epoch(collection.epoch, core::ReferenceFrame::TEME);
        if (state) states[k].state = std::move(state).value();
    });
    if (std::none_of(states.begin(), states.end(), [](const CatalogState& s) { return s.state.has_value(); })) {
        return {};
    }

    const AssociationConfig thresholds = config::association_config();
    std::vector<std::optional<CatalogClaim>> per_observation(n);
    core::parallel_for(n, [&](std::size_t i) {
        const Observation& observation = collection.observations[i];
        if (observation.topocentric_state.reference_frame == core::ReferenceFrame::TEME) {
            per_observation[i] = best_claim(observation, i, states, thresholds);
            return;
        }
        // A copy only for an observation held in another frame; one that cannot be carried into
        // TEME stays unclaimed.
        const auto teme = observation::to_teme(observation);
        if (teme) per_observation[i] = best_claim(teme.value(), i, states, thresholds);
    });

    std::vector<CatalogClaim> claims;
    for (const auto& claim : per_observation) {
        if (claim) claims.push_back(*claim);
    }
    return claims;
}

std::vector<CatalogPair> prefilter_against_catalog(const ObservationCollection& collection,
                                                   const CatalogView& catalog) {
    const std::vector<CatalogClaim> claims = catalog_claims(collection, catalog);
    std::vector<CatalogPair> pairs;
    pairs.reserve(claims.size());
    for (const CatalogClaim& claim : claims) {
        pairs.emplace_back(collection.observations[claim.observation_index].id, *claim.satellite_id);
    }
    return pairs;
}

std::vector<CatalogPair> prefilter_against_catalog(const ObservationCollection& collection,
                                                   const bodies::Constellation& catalog) {
    return prefilter_against_catalog(collection, catalog_view(catalog));
}

std::vector<std::vector<CatalogPair>> prefilter_collections(std::span<const ObservationCollection> collections,
                                                            const bodies::Constellation& catalog) {
    std::vector<std::vector<CatalogPair>> out(collections.size());
    if (collections.empty() || catalog.satellites.empty()) return out;
    const CatalogView view = catalog_view(catalog);
    core::parallel_for(collections.size(),
                       [&](std::size_t c) { out[c] = prefilter_against_catalog(collections[c], view); });
    return out;
}

}  // namespace velunor::estimation::uct::pipeline
