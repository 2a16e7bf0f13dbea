#include "estimation/uct/claim_resolution.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/reference_frame.hpp"

namespace velunor::estimation::uct::expansion {
namespace {

// The IEEE 754 totalOrder key of a double: a NaN with the sign bit set before every number, one
// without it after every number, −0 before +0.
std::int64_t total_order_key(double x) noexcept {
    const auto bits = std::bit_cast<std::int64_t>(x);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// The candidate's claim value on one observation from its pre-expansion orbit (working copy).
std::optional<double> claim_value(bodies::Satellite& working, const std::string& satellite_id,
                                  const Observation& observation) {
    auto state = working.get_state_at_epoch(observation.topocentric_state.epoch, core::ReferenceFrame::TEME);
    if (!state) return std::nullopt;
    const auto graded = grade_observation_against_candidate(observation, satellite_id, *state);
    if (!graded || !*graded) return std::nullopt;
    return association_chi_squared(observation, (*graded)->association.residual);
}

// The candidate rebuilt on the kept ids from its pre-expansion orbit, or the pre-expansion copy
// when an id is missing from the index or the fit does not converge.
UCTCandidate rebuild(const UCTCandidate& expanded, const UCTCandidate& pre, std::vector<std::string> kept,
                     const ObservationIndex& index) {
    if (kept == pre.associated_observation_ids) return pre;
    std::vector<Observation> observations;
    observations.reserve(kept.size());
    for (const std::string& id : kept) {
        const auto found = index.find(id);
        if (found == index.end()) return pre;
        observations.push_back(*found->second);
    }
    auto fit = converged_refit(std::move(observations), pre.satellite);
    if (!fit) return pre;
    UCTCandidate out;
    out.satellite = std::move(fit->satellite);
    const std::unordered_set<std::string> kept_set(kept.begin(), kept.end());
    for (const std::string& id : pre.excluded_observation_ids) {
        if (!kept_set.contains(id)) out.excluded_observation_ids.push_back(id);
    }
    out.associated_observation_ids = std::move(kept);
    out.recovered_satellite_id = expanded.recovered_satellite_id;
    out.validity_report = expanded.validity_report;
    out.post_fit_chi_squared = fit->chi_squared;
    return out;
}

}  // namespace

void order_claims(std::vector<Claim>& claims) {
    std::sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) {
        if (a.chi_squared.has_value() != b.chi_squared.has_value()) return a.chi_squared.has_value();
        if (a.chi_squared) {
            const std::int64_t ka = total_order_key(*a.chi_squared), kb = total_order_key(*b.chi_squared);
            if (ka != kb) return ka < kb;
        }
        return a.candidate < b.candidate;
    });
}

std::optional<std::size_t> claim_winner(std::span<const Claim> claims) noexcept {
    if (claims.size() == 1) return 0;
    if (claims.size() < 2 || !claims[0].chi_squared) return std::nullopt;
    if (!claims[1].chi_squared || *claims[1].chi_squared - *claims[0].chi_squared >= kClaimMargin) return 0;
    return std::nullopt;
}

Status<GroupingFailure> resolve_claims(std::vector<UCTCandidate>& expanded, std::span<const UCTCandidate> pre_expansion,
                                       std::span<const Observation> pool, const ObservationIndex& index) {
    if (expanded.size() != pre_expansion.size()) {
        return Err(GroupingFailure::invariant("every expanded candidate has its pre-expansion copy"));
    }
    // 1. Claims per pool observation id that some expanded candidate holds.
    std::unordered_map<std::string, std::vector<Claim>> claims;
    for (std::size_t k = 0; k < expanded.size(); ++k) {
        const auto& ids = expanded[k].associated_observation_ids;
        if (ids.empty()) continue;
        std::unordered_set<std::string_view> unclaimed(ids.begin(), ids.end());
        bodies::Satellite working = pre_expansion[k].satellite;
        const std::string& satellite_id = pre_expansion[k].satellite.id;
        for (const Observation& o : pool) {
            // Erasing makes a repeated pool id count once for this candidate.
            if (unclaimed.erase(o.id) == 0) continue;
            claims[o.id].push_back({k, claim_value(working, satellite_id, o)});
        }
    }
    // 2-4. Each list on its own: ordered, its winner (if any) kept, every other claimant gives up.
    std::vector<std::unordered_set<std::string>> removals(expanded.size());
    for (auto& [id, list] : claims) {
        order_claims(list);
        const auto winner = claim_winner(list);
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (winner && *winner == i) continue;
            removals[list[i].candidate].insert(id);
        }
    }
    // 5. Rebuild every candidate that gave something up.
    for (std::size_t k = 0; k < expanded.size(); ++k) {
        if (removals[k].empty()) continue;
        std::vector<std::string> kept;
        kept.reserve(expanded[k].associated_observation_ids.size());
        for (const std::string& id : expanded[k].associated_observation_ids) {
            if (!removals[k].contains(id)) kept.push_back(id);
        }
        expanded[k] = rebuild(expanded[k], pre_expansion[k], std::move(kept), index);
    }
    return Unit{};
}

}  // namespace velunor::estimation::uct::expansion
