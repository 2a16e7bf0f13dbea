// The incremental grouper: a live pool of tracklets with their grouping evidence and decided pair
// verdicts, kept across calls so that folding in one newly closed tracklet costs the evidence of
// that tracklet and the scoring of its pairs, and retiring tracklets costs a compaction. The spans
// are re-assembled from the whole accumulated evidence after every change, with the batch pass's
// own assembly, so the pool's report always equals one batch pass over the tracklets it holds
// (durations apart), whatever the order of seeds, screens and drops.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "estimation/tracklet.hpp"
#include "estimation/uct/candidate_span.hpp"
#include "estimation/uct/continuity_gate.hpp"
#include "estimation/uct/grouping_config.hpp"
#include "estimation/uct/grouping_evidence.hpp"
#include "estimation/uct/grouping_pass.hpp"
#include "estimation/uct/pair_scoring_runners.hpp"

namespace velunor::estimation::uct {

// The invariant a drop checks before compacting the evidence lists.
inline constexpr std::string_view kCacheAlignment = "a maintained per-tracklet cache is index-aligned with the pool";

// The result of one change to a grouper pool.
struct UCTScreeningReport {
    // The complete current grouping of the whole pool, in the shape of a batch report.
    UCTCandidateGroupingReport report;
    // Span ids the previous report held and this one does not, ascending by bytes.
    std::vector<std::string> superseded_span_ids;
    // Span ids this report holds and the previous one did not, ascending by bytes.
    std::vector<std::string> new_span_ids;
    // Whether the call changed the pool's membership.
    bool accepted = false;

    // True when both id lists are empty.
    [[nodiscard]] bool is_noop() const noexcept { return superseded_span_ids.empty() && new_span_ids.empty(); }
};

// The pool. Used by one caller at a time; within a call, evidence and scoring use the global
// thread pool exactly as the batch pass does.
class UCTTrackletGrouper {
public:
    // An empty pool: no tracklets, the empty report, and the optional evidence lists present
    // exactly when the configuration reads them.
    explicit UCTTrackletGrouper(UCTCandidateGroupingConfig config);

    // Replaces the whole pool with `tracklets` (input order), deriving all evidence and verdicts
    // again; the diff runs against the previous pool's report.
    [[nodiscard]] Result<UCTScreeningReport, GroupingFailure> seed(std::vector<Tracklet> tracklets);

    // Folds in one arriving tracklet: its evidence, its pairs against the held arcs, a merge of the
    // new verdicts, and a re-assembly. An id already held is refused without any change.
    [[nodiscard]] Result<UCTScreeningReport, GroupingFailure> screen(Tracklet incoming);

    // Retires every occurrence of every named id the pool holds; no evidence or verdict is
    // recomputed. Naming nothing held changes nothing.
    [[nodiscard]] Result<UCTScreeningReport, GroupingFailure> drop_tracklets(std::span<const std::string> ids);

    // The held tracklets of the span's members in the span's order; none as soon as one member is
    // not held (a stale span or one from another pool resolves to nothing, never to a subset).
    [[nodiscard]] std::optional<std::vector<Tracklet>> get_span_members(const UCTCandidateSpan& span) const;

    // Whether an arc under `id` is held (the test that refuses a redelivery).
    [[nodiscard]] bool holds_tracklet_id(std::string_view id) const;

    [[nodiscard]] const std::vector<Tracklet>& tracklets() const noexcept { return tracklets_; }
    [[nodiscard]] bool is_empty() const noexcept { return tracklets_.empty(); }
    [[nodiscard]] std::size_t size() const noexcept { return tracklets_.size(); }
    [[nodiscard]] const UCTCandidateGroupingConfig& config() const noexcept { return config_; }
    // The report the pool last emitted.
    [[nodiscard]] const UCTCandidateGroupingReport& current_report() const noexcept { return report_; }
    // The decided verdicts, in compare_pair_keys order over the current valid order.
    [[nodiscard]] const std::vector<ScoredPair>& verdicts() const noexcept { return verdicts_; }
    [[nodiscard]] const GroupingEvidence& evidence() const noexcept { return evidence_; }

    // Whether pool index i is excluded: its id is held more than once, or it has no fit. An id
    // missing from the counts is the invariant "no entry found for key".
    [[nodiscard]] Result<bool, GroupingFailure> is_excluded(std::size_t index) const;

    // The blocking key of a fitted pool index, as the sky scopes gate pairs (index and time offset
    // 0); an unfitted index is the invariant "valid index has a fit".
    [[nodiscard]] Result<BlockingKey, GroupingFailure> motion_blocking_key(std::size_t index) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    using IdMap = std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>>;

    // A fresh excluded set and valid order over the pool; the evidence's own set is replaced too.
    [[nodiscard]] Result<ValidOrder, GroupingFailure> rebuild_exclusion_and_order();
    // The decided verdicts of the arriving index n against every eligible held index.
    [[nodiscard]] Result<std::vector<ScoredPair>, GroupingFailure> score_arrival(std::size_t n) const;
    // Assembles the pool with the given cache (the stored one or its successor), diffs span ids against the current
    // report, installs the new report.
    [[nodiscard]] Result<UCTScreeningReport, GroupingFailure> rederive(std::span<const ScoredPair> verdicts,
                                                                       const ValidOrder& order,
                                                                       grouping::PassClock::time_point start,
                                                                       time::TimeSpan evidence_duration,
                                                                       time::TimeSpan scoring_duration);
    // A copy of the current report, timed from `start`, with zero stage times; accepted false.
    [[nodiscard]] UCTScreeningReport unchanged(grouping::PassClock::time_point start) const;
    void rebuild_id_index();

    // The membership state, moved out and back so that a failed call leaves the pool unchanged.
    struct PoolState {
        std::vector<Tracklet> tracklets;
        GroupingEvidence evidence;
        std::vector<ScoredPair> verdicts;
        IdMap id_counts;
        IdMap id_index;
    };
    [[nodiscard]] PoolState take_state();
    void put_state(PoolState state);

    UCTCandidateGroupingConfig config_;
    std::vector<Tracklet> tracklets_;
    UCTCandidateGroupingReport report_;
    GroupingEvidence evidence_;
    std::vector<ScoredPair> verdicts_;
    IdMap id_counts_;
    IdMap id_index_;
};

}  // namespace velunor::estimation::uct
