// Settlement of pool observations that more than one expanded candidate absorbed: every claimant's
// orbit from before expansion predicts the observation; the clearly best-predicting claimant keeps
// it (a chi-squared lead of at least 1.0 over the runner-up), everybody else gives it up, and each
// candidate that gave something up is refitted on what it kept, or returned to its pre-expansion
// form when that fit fails. Runs on the calling thread.
#pragma once

#include <cstdint>

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/result.hpp"
#include "elements/observation.hpp"
#include "estimation/uct/candidate_records.hpp"
#include "estimation/uct/expansion.hpp"
#include "estimation/uct/grouping_config.hpp"

namespace velunor::estimation::uct::expansion {

// One candidate's claim on an observation: its position in the candidate list and the gate
// statistic of its pre-expansion orbit, absent when that could not be formed.
struct Claim {
    std::size_t candidate = 0;
    std::optional<double> chi_squared;

    bool operator==(const Claim&) const = default;
};

// The lead the best claim needs over the second one.
inline constexpr double kClaimMargin = 1.0;

// Claims with a value first, ascending under the IEEE 754 total order, equal values by candidate;
// then claims without a value by candidate.
void order_claims(std::vector<Claim>& claims);

// The position of the winning claim in an ordered list: the only claim; else the first when it has
// a value and the second has none or exceeds it by at least kClaimMargin; else none.
[[nodiscard]] std::optional<std::size_t> claim_winner(std::span<const Claim> claims) noexcept;

// Resolves the claims of the expanded candidates (rewritten in place) against their pre-expansion
// copies (same order). The one failure is a broken invariant: lists of different lengths.
[[nodiscard]] Status<GroupingFailure> resolve_claims(std::vector<UCTCandidate>& expanded,
                                                     std::span<const UCTCandidate> pre_expansion,
                                                     std::span<const Observation> pool, const ObservationIndex& index);

// ---- candidates of one object ----
// Candidates of one object joined after expansion. Grouping can leave the tracklets of one object
// in several spans (two sites seeing one pass, a pass cut by formation), and each refined span
// becomes a candidate. Expansion cannot join them: its pool holds only the observations no refined
// candidate holds, and claim resolution only settles observations that several candidates absorbed.
// Here two candidates are one when one batch least-squares orbit over both their observations
// converges and explains within the expansion gate (the statistic against the sensor noise that
// expansion applies) more than half of the observations that each candidate's own orbit explains
// (of all its observations, where its own orbit explains none of them). The joined candidate then
// expands again against the observations that no candidate holds, with the longer arc's orbit. The orbit tried first is
// osculating without a drag term; where it fails, an SGP4 mean element set with its B* term over
// both (converged_mean_refit), which holds a decaying low orbit over a day of passes. A candidate
// joined that way stays a mean element set through its later refits.
// Two candidate orbits farther apart than this at the other's epoch are not tried: no converged
// fit of one orbit explains both at the sensor noise, and the screen spares the fit. It is far
// beyond the along-track drift of a one-pass low-orbit fit over the day of a batch.
inline constexpr double kMergeScreenDistance = 2000.0;  // km

// The number of joins made. Candidates keep their order; a candidate that joins an earlier one is
// removed and the earlier one takes its place as the joined and re-expanded candidate. `working`
// is the batch that expansion's pool came from, `iteration_count` gains the iterations of every
// re-expansion. Never fails.
std::uint64_t merge_same_object(std::vector<UCTCandidate>& candidates, std::span<const Observation> working,
                                const ObservationIndex& index, double gate_chi2,
                                std::uint64_t max_expansion_iterations, std::uint64_t& iteration_count);

}  // namespace velunor::estimation::uct::expansion
