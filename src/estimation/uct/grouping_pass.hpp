// The candidate grouping pass: tracklets in, candidate spans out, with a complete account of what
// was left ungrouped, how every pair was judged, and where the time went. Evidence, pair scoring
// and span assembly run as three timed stages; the result depends only on the content of the
// input, never on its order or on the number of worker threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "estimation/tracklet.hpp"
#include "estimation/tracklet_fit.hpp"
#include "estimation/uct/candidate_span.hpp"
#include "estimation/uct/grouping_config.hpp"
#include "estimation/uct/grouping_evidence.hpp"
#include "estimation/uct/hypothesis.hpp"
#include "estimation/uct/merge_checks.hpp"
#include "estimation/uct/pair_scoring_runners.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::uct {

// Wall time of each stage of one grouping pass. `evidence`, `scoring` and `assembly` are disjoint;
// `verification` is the share of `assembly` spent verifying merges (zero when nothing verifies).
struct UCTGroupingStageDurations {
    time::TimeSpan evidence{};
    time::TimeSpan scoring{};
    time::TimeSpan assembly{};
    time::TimeSpan verification{};

    bool operator==(const UCTGroupingStageDurations&) const = default;
};

// "UCTGroupingStageDurations(evidence=0.012500s, scoring=0.000000s, assembly=1.250000s,
// verification=0.000000s)": seconds with six decimals.
[[nodiscard]] std::string repr(const UCTGroupingStageDurations& stages);

// The result of one grouping pass. Every input occurrence is accounted exactly once: in one span
// or in `ungrouped_tracklet_ids`; every unordered pair of valid tracklets is counted once.
struct UCTCandidateGroupingReport {
    // Ordered by start epoch (as stored), then id.
    std::vector<UCTCandidateSpan> spans;
    // One entry per ungrouped occurrence, by id then input index.
    std::vector<std::string> ungrouped_tracklet_ids;
    std::uint64_t compatible_pair_count = 0;
    std::uint64_t incompatible_pair_count = 0;
    std::uint64_t cannot_judge_pair_count = 0;
    // Present exactly under the verifying assemblies, also when they judged nothing.
    std::optional<UCTVerificationTally> verification;
    // From the start of the pass to report construction.
    time::TimeSpan duration{};
    UCTGroupingStageDurations stages{};

    [[nodiscard]] std::size_t size() const noexcept { return spans.size(); }

    bool operator==(const UCTCandidateGroupingReport&) const = default;
};

namespace grouping_report {

// Members of all spans plus ungrouped ids: the number of input occurrences.
[[nodiscard]] std::uint64_t get_accounted_tracklet_count(const UCTCandidateGroupingReport& report) noexcept;

// The observation ids of the given tracklets whose id is ungrouped, sorted by bytes without
// repeats; other tracklets contribute nothing, so the whole grouping input may be passed.
[[nodiscard]] std::vector<std::string> get_ungrouped_observation_ids(const UCTCandidateGroupingReport& report,
                                                                     std::span<const Tracklet> tracklets);

}  // namespace grouping_report

// The report and, when the configuration built them, the hypothesis clouds of the evidence (one
// optional cloud per input tracklet), for reuse by span seeding.
struct GroupingPassResult {
    UCTCandidateGroupingReport report;
    std::optional<std::vector<std::optional<HypothesisCloud>>> clouds;
};

namespace grouping {

using PassClock = std::chrono::steady_clock;

// The assembly tail of a pass: turns the scored pairs into spans under the configured strategy,
// with completion of withheld pairs, ambiguity marking, merge checks, leftover recovery and
// packaging, and builds the report, its `duration` read last from `pass_start`. `scored` comes
// back completed and re-sorted, `excluded` equal to the final ungrouped set. Fails only with an
// epoch difference across time systems without the tables, or a broken invariant.
[[nodiscard]] Result<UCTCandidateGroupingReport, GroupingFailure> assemble_spans(
    std::span<const Tracklet> tracklets, const GroupingEvidence& evidence, PairScoringResult& scored,
    ExcludedSet& excluded, const ValidOrder& order, const UCTCandidateGroupingConfig& config,
    PassClock::time_point pass_start, time::TimeSpan evidence_duration, time::TimeSpan scoring_duration);

// One batch pass over `tracklets` in input order; `fits`, when given, are the caller's fits (one
// per tracklet), used instead of fitting again.
[[nodiscard]] Result<GroupingPassResult, GroupingFailure> run_grouping_pass(
    std::span<const Tracklet> tracklets, const UCTCandidateGroupingConfig& config,
    std::optional<std::span<const std::optional<TrackletFit>>> fits = std::nullopt);

}  // namespace grouping
}  // namespace velunor::estimation::uct
