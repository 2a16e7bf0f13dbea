// Settlement of pool observations that more than one expanded candidate absorbed: every claimant's
// orbit from before expansion predicts the observation; the clearly best-predicting claimant keeps
// it (a chi-squared lead of at least 1.0 over the runner-up), everybody else gives it up, and each
// candidate that gave something up is refitted on what it kept, or returned to its pre-expansion
// form when that fit fails. Runs on the calling thread.
#pragma once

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

}  // namespace velunor::estimation::uct::expansion
