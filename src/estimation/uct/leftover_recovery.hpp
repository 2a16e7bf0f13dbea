// Leftover recovery: one verified second chance for tracklets that span assembly left ungrouped on
// score ambiguity, against the finished multi-tracklet spans. A leftover joins at most one span,
// only when its best span beats the runner-up by the ambiguity margin, no member of that span
// contradicts it, its fit epoch lies within the extrapolation limit of the span's observation
// window, and a joint fit of the span and the leftover verifies. Every guard fails closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/function_ref.hpp"
#include "core/result.hpp"
#include "estimation/tracklet.hpp"

namespace velunor::estimation::uct {

struct GroupingEvidence;
struct GroupingFailure;
struct ScoredPair;
struct UCTCandidateGroupingConfig;
enum class VerificationOutcome : std::uint8_t;

namespace grouping {

struct LeftoverRecoveryOutcome {
    // The leftovers placed into spans, ascending by tracklet index; the caller removes them from
    // its excluded set.
    std::vector<std::size_t> recovered;
    // Wall time of the verification calls [s], for the pass's verification stage; never tallied.
    double verification_seconds = 0.0;
};

// Runs the recovery when the configuration carries a leftover recovery and the evidence holds a
// hypothesis cloud list; otherwise changes nothing. `groups` are the member lists after eviction
// (each sorted by tracklet id); spans that receive leftovers get them appended and are re-sorted
// by id. `excluded` lists the excluded tracklet indices (the possible leftovers), ascending.
// `scored_pairs` are the decided verdicts of the pass; their incompatible pairs are the
// contradiction set. Fails only with the epoch-difference failure (window test or verification
// crossing time systems without the tables).
[[nodiscard]] Result<LeftoverRecoveryOutcome, GroupingFailure> recover_leftovers(
    std::span<const Tracklet> tracklets, const GroupingEvidence& evidence, const UCTCandidateGroupingConfig& config,
    std::span<const ScoredPair> scored_pairs, std::span<const std::size_t> excluded,
    std::vector<std::vector<std::size_t>>& groups);

// The verification a recovery asks: (span members, [leftover], best member, leftover, gate_chi2,
// max_pairs) → outcome, as `verify_merge` answers it.
using LeftoverVerifier = core::FunctionRef<Result<VerificationOutcome, GroupingFailure>(
    std::span<const std::size_t>, std::span<const std::size_t>, std::size_t, std::size_t, double, std::uint64_t)>;

// `recover_leftovers` with the verification answered by `verify`.
[[nodiscard]] Result<LeftoverRecoveryOutcome, GroupingFailure> recover_leftovers_with(
    std::span<const Tracklet> tracklets, const GroupingEvidence& evidence, const UCTCandidateGroupingConfig& config,
    std::span<const ScoredPair> scored_pairs, std::span<const std::size_t> excluded,
    std::vector<std::vector<std::size_t>>& groups, LeftoverVerifier verify);

}  // namespace grouping
}  // namespace velunor::estimation::uct
