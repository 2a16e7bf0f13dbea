#include "estimation/uct/claim_resolution.hpp"

#include <algorithm>
#include <optional>
#include <numeric>
#include <cmath>
#include <bit>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/interrupt.hpp"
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
            core::throw_if_interrupted();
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
        core::throw_if_interrupted();
        std::vector<std::string> kept;
        kept.reserve(expanded[k].associated_observation_ids.size());
        for (const std::string& id : expanded[k].associated_observation_ids) {
            if (!removals[k].contains(id)) kept.push_back(id);
        }
        expanded[k] = rebuild(expanded[k], pre_expansion[k], std::move(kept), index);
    }
    return Unit{};
}

namespace {
namespace merge_local {

using core::ReferenceFrame;
using elements::CartesianState;

// The observations behind a candidate's ids, in id order; ids the index lacks are skipped.
std::vector<const Observation*> held_observations(const UCTCandidate& candidate, const ObservationIndex& index) {
    std::vector<const Observation*> out;
    out.reserve(candidate.associated_observation_ids.size());
    for (const std::string& id : candidate.associated_observation_ids) {
        const auto found = index.find(id);
        if (found != index.end()) out.push_back(found->second);
    }
    return out;
}

// The epoch of the satellite's Cartesian state, else of its mean element set (a joined candidate).
std::optional<time::ModifiedJulianDate> orbit_epoch(const bodies::Satellite& satellite) {
    if (satellite.cartesian_state) return satellite.cartesian_state->epoch;
    if (satellite.tle) return satellite.tle->keplerian_state.epoch;
    return std::nullopt;
}

// Whether `a`'s orbit, carried to the epoch of `b`'s orbit, lies within the screen distance of it.
bool within_screen(const UCTCandidate& a, const UCTCandidate& b) {
    const std::optional<time::ModifiedJulianDate> at = orbit_epoch(b.satellite);
    if (!at) return false;
    const time::ModifiedJulianDate epoch = *at;
    bodies::Satellite from_a = a.satellite;
    bodies::Satellite from_b = b.satellite;
    auto sa = from_a.get_state_at_epoch(epoch, ReferenceFrame::TEME);
    auto sb = from_b.get_state_at_epoch(epoch, ReferenceFrame::TEME);
    if (!sa || !sb) return false;
    const double dx = sa->position.x() - sb->position.x();
    const double dy = sa->position.y() - sb->position.y();
    const double dz = sa->position.z() - sb->position.z();
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    return d <= kMergeScreenDistance;
}

// How many of the observations pass expansion's gate against the satellite, each predicted in
// ascending epoch order on one working copy (one ephemeris over their span); an observation whose
// state cannot be predicted does not pass.
std::size_t gate_count(const bodies::Satellite& satellite, const std::vector<const Observation*>& observations,
                       double gate_chi2) {
    if (observations.empty()) return 0;
    std::vector<std::size_t> order(observations.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return observations[a]->topocentric_state.epoch < observations[b]->topocentric_state.epoch;
    });
    bodies::Satellite working = satellite;
    if (observations.size() >= 2) {
        (void)working.prepare_integrated_ephemeris(observations[order.front()]->topocentric_state.epoch,
                                                   observations[order.back()]->topocentric_state.epoch);
    }
    std::vector<std::optional<CartesianState>> predicted(observations.size());
    for (const std::size_t i : order) {
        core::throw_if_interrupted();
        auto state = working.get_state_at_epoch(observations[i]->topocentric_state.epoch, ReferenceFrame::TEME);
        if (state) predicted[i] = std::move(*state);
    }
    return gate_observations(observations, predicted, satellite.id, gate_chi2).size();
}

// `a` refitted over its observations and `b`'s from `a`'s orbit, when that fit converges and
// explains within the gate more than half of what each candidate's own orbit explains (of all it
// holds, where that orbit explains none); the ids either candidate excluded stay excluded unless
// the joined fit holds them.
std::optional<UCTCandidate> joined(const UCTCandidate& a, const UCTCandidate& b, const ObservationIndex& index,
                                   double gate_chi2) {
    std::vector<Observation> added;
    for (const Observation* o : held_observations(b, index)) added.push_back(*o);
    if (added.empty()) return std::nullopt;
    // One orbit is the object of both when it explains within the gate more than half of the
    // observations that each candidate's own orbit explains. An orbit of another object explains
    // next to none of them; the joined fit of one object over a longer arc may lose some to force
    // model error that a shorter arc absorbs.
    const auto explains_both = [&](const UCTCandidate& fit) {
        for (const UCTCandidate* side : {&a, &b}) {
            const std::vector<const Observation*> own = held_observations(*side, index);
            const std::size_t apart = gate_count(side->satellite, own, gate_chi2);
            const std::size_t joint = gate_count(fit.satellite, own, gate_chi2);
            // A candidate whose own orbit explains none of its observations is a fit that missed
            // them (an osculating orbit without drag over many hours of a decaying low orbit); the
            // joined orbit must then explain more than half of all of them.
            const std::size_t reference = apart == 0 ? own.size() : apart;
            if (reference == 0 || !(2 * joint > reference)) return false;
        }
        return true;
    };
    auto fit = refit_with_observations(a, added, index);
    if (!fit || !explains_both(*fit)) {
        // An osculating orbit without drag drifts from a decaying low orbit by kilometres over the
        // hours between passes; a mean element set with its B* term holds it to the radar noise
        // over a day. Tried second, so that what one osculating orbit joins stays as it was.
        fit = refit_with_observations(a, std::move(added), index, true);
        if (!fit || !explains_both(*fit)) return std::nullopt;
    }
    const std::unordered_set<std::string> held(fit->associated_observation_ids.begin(),
                                               fit->associated_observation_ids.end());
    std::unordered_set<std::string> excluded(fit->excluded_observation_ids.begin(),
                                             fit->excluded_observation_ids.end());
    for (const std::string& id : b.excluded_observation_ids) {
        if (!held.contains(id) && excluded.insert(id).second) fit->excluded_observation_ids.push_back(id);
    }
    return fit;
}

// The batch less every observation a candidate holds, in batch order.
std::vector<Observation> free_observations(std::span<const Observation> working,
                                           std::span<const UCTCandidate> candidates) {
    std::unordered_set<std::string> held;
    for (const UCTCandidate& c : candidates)
        held.insert(c.associated_observation_ids.begin(), c.associated_observation_ids.end());
    std::vector<Observation> out;
    for (const Observation& o : working) {
        if (!held.contains(o.id)) out.push_back(o);
    }
    return out;
}

}  // namespace merge_local
}  // namespace

std::uint64_t merge_same_object(std::vector<UCTCandidate>& candidates, std::span<const Observation> working,
                                const ObservationIndex& index, double gate_chi2,
                                std::uint64_t max_expansion_iterations, std::uint64_t& iteration_count) {
    using namespace merge_local;
    std::uint64_t joins = 0;
    // Each join removes a candidate, so the search ends after at most candidates.size() rounds.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < candidates.size() && !changed; ++i) {
            if (candidates[i].associated_observation_ids.empty()) continue;
            for (std::size_t j = i + 1; j < candidates.size(); ++j) {
                if (candidates[j].associated_observation_ids.empty()) continue;
                core::throw_if_interrupted();
                if (!within_screen(candidates[i], candidates[j])) continue;
                auto join = joined(candidates[i], candidates[j], index, gate_chi2);
                if (!join) {
                    // The other orbit may be the better seed (a longer arc); the joined candidate
                    // keeps the earlier one's place either way.
                    join = joined(candidates[j], candidates[i], index, gate_chi2);
                    if (join) join->satellite.id = candidates[i].satellite.id;
                }
                if (!join) continue;
                candidates[i] = std::move(*join);
                candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(j));
                const std::vector<Observation> pool = free_observations(working, candidates);
                ExpansionOutcome outcome =
                    expand_candidate(std::move(candidates[i]), pool, index, gate_chi2, max_expansion_iterations);
                iteration_count += outcome.iteration_count;
                candidates[i] = std::move(outcome.candidate);
                ++joins;
                changed = true;
                break;
            }
        }
    }
    return joins;
}

}  // namespace velunor::estimation::uct::expansion
