/*
 * Runs one complete grouping call and offers two small queries on its report. run_grouping_pass
 * counts ids, builds the evidence, orders the valid tracklets, scores the blocked pairs and passes
 * everything to assemble_spans. That function fills the input of assemble_core, which asks its
 * questions about gates, scores, fits and merges back through PassServices. The scored pairs and
 * the excluded set travel in and out by reference, since assembly can change both. A failure in
 * any stage ends the pass without a report.
 */
#include "estimation/uct/grouping_pass.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <utility>

#include "estimation/uct/continuity_gate.hpp"
#include "estimation/uct/leftover_recovery.hpp"
#include "estimation/uct/pair_blocking_index.hpp"
#include "estimation/uct/refinement.hpp"
#include "estimation/uct/span_assembly_core.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::estimation::uct {
namespace {

double pass_seconds_since(grouping::PassClock::time_point start) {
    return std::chrono::duration<double>(grouping::PassClock::now() - start).count();
}

// The library's grouping stages behind the engine's questions.
class PassServices final : public grouping::AssemblyServices {
public:
    // The evidence and configuration are held by reference and the tracklets as a span, so all
    // three must outlive this object. The gate is derived once here because the configuration does
    // not change during a pass.
    PassServices(std::span<const Tracklet> tracklets, const GroupingEvidence& evidence,
                 const UCTCandidateGroupingConfig& config)
        : tracklets_(tracklets), evidence_(evidence), config_(config), gate_(continuity_gate(config.blocking)) {}

    // Keys are built once per tracklet: a component of 512 members meets each one 511 times.
    Result<bool, GroupingFailure> gate_admits(std::size_t a, std::size_t b) override {
        // Without a configured gate every pair is admitted and no blocking key is built.
        if (!gate_) return true;
        auto ka = key(a);
        if (!ka) return Err{std::move(ka).error()};
        auto kb = key(b);
        if (!kb) return Err{std::move(kb).error()};
        // The first dereference opens the Result and the second follows the pointer into the key
        // cache.
        return continuity_gate_admits(*gate_, **ka, **kb);
    }

    Result<PairScoringResult, GroupingFailure> score_batch(
        std::span<const std::pair<std::size_t, std::size_t>> pairs) override {
        return grouping::score_pair_batch(pairs, tracklets_, evidence_, config_);
    }

    Result<std::optional<UnionFitCheck>, GroupingFailure> union_fit(std::span<const std::size_t> members,
                                                                    double k_sigma) override {
        // The scatter list is filled only when the evidence was selected for FitCheckSplit
        // assembly; otherwise it is empty.
        return grouping::check_union_fit(tracklets_, members, evidence_.fit_check_scatters, k_sigma);
    }

    Result<VerificationOutcome, GroupingFailure> verify_merge(std::span<const std::size_t> a_members,
                                                              std::span<const std::size_t> b_members, std::size_t a,
                                                              std::size_t b, double gate_chi2,
                                                              std::uint64_t max_pairs) override {
        return grouping::verify_merge(tracklets_, evidence_, a_members, b_members, a, b, gate_chi2, max_pairs);
    }

    Result<double, GroupingFailure> recover_leftovers(std::vector<std::vector<std::size_t>>& groups,
                                                      std::span<const ScoredPair> pairs,
                                                      std::vector<char>& excluded) override {
        // The set flags become an ascending index list, and recovered entries are cleared
        // afterwards. Flags 0, 1, 0, 1 give leftovers 1 and 3; if 3 is recovered the flags end as
        // 0, 1, 0, 0. On failure the flags stay untouched.
        std::vector<std::size_t> leftovers;
        for (std::size_t i = 0; i < excluded.size(); ++i)
            if (excluded[i]) leftovers.push_back(i);
        auto outcome = grouping::recover_leftovers(tracklets_, evidence_, config_, pairs, leftovers, groups);
        if (!outcome) return Err{std::move(outcome).error()};
        for (std::size_t i : outcome->recovered) excluded[i] = 0;
        return outcome->verification_seconds;
    }

private:
    Result<const BlockingKey*, GroupingFailure> key(std::size_t index) {
        // The cache gets its full size before the first pointer is handed out and never grows
        // again, so the key of a stays valid while the key of b is built. It is filled without a
        // lock, so gate questions must not run concurrently.
        if (keys_.empty()) keys_.resize(tracklets_.size());
        if (!keys_[index]) {
            auto built = pair_blocking::blocking_key(evidence_, index, 0, std::nullopt);
            if (!built) return Err{std::move(built).error()};
            keys_[index] = std::move(*built);
        }
        return &*keys_[index];
    }

    std::span<const Tracklet> tracklets_;
    const GroupingEvidence& evidence_;
    const UCTCandidateGroupingConfig& config_;
    std::optional<ContinuityGate> gate_;
    std::vector<std::optional<BlockingKey>> keys_;
};

// Whether the pass runs batch orbit fits on the pool: joint-fit scoring, verified merges or
// leftover recovery. Their force models read the Sun, Moon and Earth-orientation tables, which
// must be loaded before the parallel region: a worker that loads a table under its lock can pick
// up another fit waiting for that same lock.
bool runs_batch_fits(const UCTCandidateGroupingConfig& config) {
    return std::holds_alternative<UCTPairScoring::JointFitChiSquared>(config.pair_scoring.strategy) ||
           std::holds_alternative<UCTSpanAssembly::JointFitVerify>(config.assembly.strategy) ||
           std::holds_alternative<UCTSpanAssembly::TimeOrderedVerify>(config.assembly.strategy) ||
           config.leftover_recovery.has_value();
}

void append_seconds(std::string& out, const char* name, const time::TimeSpan& span) {
    // snprintf cuts the text at the buffer size instead of writing past it. A span of 1.5 s named
    // evidence prints as "evidence=1.500000s".
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%s=%.6fs", name, time::in_seconds(span));
    out += buffer;
}

}  // namespace

std::string repr(const UCTGroupingStageDurations& stages) {
    std::string out = "UCTGroupingStageDurations(";
    append_seconds(out, "evidence", stages.evidence);
    out += ", ";
    append_seconds(out, "scoring", stages.scoring);
    out += ", ";
    append_seconds(out, "assembly", stages.assembly);
    out += ", ";
    append_seconds(out, "verification", stages.verification);
    out += ')';
    return out;
}

namespace grouping_report {

std::uint64_t get_accounted_tracklet_count(const UCTCandidateGroupingReport& report) noexcept {
    // Ids are counted as listed, without removing duplicates: two ungrouped ids and spans of 3 and
    // 2 members give 7, and an id present in two spans counts twice.
    std::uint64_t count = report.ungrouped_tracklet_ids.size();
    for (const auto& span : report.spans) count += span.tracklet_ids.size();
    return count;
}

std::vector<std::string> get_ungrouped_observation_ids(const UCTCandidateGroupingReport& report,
                                                       std::span<const Tracklet> tracklets) {
    std::vector<std::string> ids;
    if (report.ungrouped_tracklet_ids.empty()) return ids;
    // The set holds views into the report's own strings, which saves copying them; the report must
    // stay unchanged while the set is in use.
    const std::unordered_set<std::string_view> ungrouped(report.ungrouped_tracklet_ids.begin(),
                                                         report.ungrouped_tracklet_ids.end());
    for (const Tracklet& tracklet : tracklets) {
        // Matching is by id, so every tracklet that shares an ungrouped id contributes its
        // observations.
        if (!ungrouped.count(tracklet.id)) continue;
        for (const Observation& observation : tracklet.observations) ids.push_back(observation.id);
    }
    // unique removes only neighbouring duplicates, so the sort must come first: b, a, b becomes a,
    // b, b and then a, b.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace grouping_report

namespace grouping {

Result<UCTCandidateGroupingReport, GroupingFailure> assemble_spans(
    std::span<const Tracklet> tracklets, const GroupingEvidence& evidence, PairScoringResult& scored,
    ExcludedSet& excluded, const ValidOrder& order, const UCTCandidateGroupingConfig& config,
    PassClock::time_point pass_start, time::TimeSpan evidence_duration, time::TimeSpan scoring_duration) {
    const auto assembly_start = PassClock::now();
    const std::size_t n = tracklets.size();

    std::vector<char> flags(n, 0);
    // Assembly works on its own copy of the flags, leaving the caller's set unchanged until a
    // successful result is written back below.
    for (std::size_t i = 0; i < n; ++i) flags[i] = excluded.contains(i) ? 1 : 0;

    AssemblyInput input;
    input.tracklets = tracklets;
    input.fits = evidence.fits;
    input.valid_order = order.indices;
    input.valid_positions = order.positions;
    input.assembly = config.assembly;
    input.ambiguity_score_margin = config.ambiguity_score_margin;
    input.complete_withheld = std::holds_alternative<UCTPairBlocking::SkyRateTime>(config.blocking.scope) ||
                              std::holds_alternative<UCTPairBlocking::SkyRateTimeOrOrbitPole>(config.blocking.scope);
    // Recovery also needs clouds. evidence_selection requests them whenever recovery is
    // configured, so this test matters for evidence built from a different selection.
    input.recover_leftovers = config.leftover_recovery.has_value() && evidence.clouds.has_value();

    PassServices services(tracklets, evidence, config);
    // The scored pairs and flags are moved in. If assembly fails, the caller's scored object has
    // already been given away and must not be read, which is why the pass returns at once on
    // error.
    auto assembled = assemble_core(input, std::move(scored), std::move(flags), services);
    if (!assembled) return Err{std::move(assembled).error()};
    AssemblyOutput& out = *assembled;

    // Hand the completed verdicts and the final ungrouped set back to the caller.
    scored = std::move(out.pairs);
    // The set is rebuilt from the final flags, as assembly may have added or recovered tracklets;
    // going through insert keeps its count in step with its flags.
    ExcludedSet final_set;
    final_set.flags.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (out.excluded[i]) final_set.insert(i);
    excluded = std::move(final_set);

    UCTCandidateGroupingReport report;
    report.spans = std::move(out.spans);
    report.ungrouped_tracklet_ids = std::move(out.ungrouped_tracklet_ids);
    // The totals are read after the pairs have been moved back, so they include verdicts completed
    // during assembly.
    report.compatible_pair_count = scored.compatible_pair_count;
    report.incompatible_pair_count = scored.incompatible_pair_count;
    report.cannot_judge_pair_count = scored.cannot_judge_pair_count;
    // Other strategies leave the tally unset, which separates "no verification in this strategy"
    // from a tally of zeros.
    if (std::holds_alternative<UCTSpanAssembly::JointFitVerify>(config.assembly.strategy) ||
        std::holds_alternative<UCTSpanAssembly::TimeOrderedVerify>(config.assembly.strategy)) {
        report.verification = out.tally;
    }
    report.stages.evidence = evidence_duration;
    report.stages.scoring = scoring_duration;
    report.stages.verification = stage_span(out.verification_seconds);
    // This interval covers the whole call to assemble_core, so the work timed as verification lies
    // inside it and the two figures must not be added together.
    report.stages.assembly = stage_span(pass_seconds_since(assembly_start));
    report.duration = stage_span(pass_seconds_since(pass_start));
    return report;
}

Result<GroupingPassResult, GroupingFailure> run_grouping_pass(
    std::span<const Tracklet> tracklets, const UCTCandidateGroupingConfig& config,
    std::optional<std::span<const std::optional<TrackletFit>>> fits) {
    const auto start = PassClock::now();
    // Placed ahead of the evidence build so that the tables are loaded before any pool work
    // starts. The time spent counts towards the total duration but towards none of the stages.
    if (runs_batch_fits(config)) refinement::probe_environment();
    // Counted over the same tracklets the evidence is built from, so the id lookup there finds
    // every entry.
    const TrackletIdCounts counts = count_tracklet_ids(tracklets);

    const auto evidence_start = PassClock::now();
    // Spreads are not forced, so the rule of at least three valid tracklets applies.
    auto evidence = build_grouping_evidence(tracklets, config, counts, fits, false);
    if (!evidence) return Err{std::move(evidence).error()};
    const auto evidence_duration = stage_span(pass_seconds_since(evidence_start));

    const auto scoring_start = PassClock::now();
    // Built once and used by both pair scoring and assembly, so the two stages agree on which
    // tracklets are valid and in what order.
    const ValidOrder order =
        valid_order(tracklets, evidence->fits, [&](std::size_t i) { return evidence->excluded.contains(i); });
    auto scored = block_and_score_pairs(tracklets, *evidence, config, order.indices);
    if (!scored) return Err{std::move(scored).error()};
    const auto scoring_duration = stage_span(pass_seconds_since(scoring_start));

    // A copy, because assemble_spans overwrites this set with the final ungrouped one while still
    // reading the evidence as constant input.
    ExcludedSet excluded = evidence->excluded;
    auto report = assemble_spans(tracklets, *evidence, *scored, excluded, order, config, start, evidence_duration,
                                 scoring_duration);
    if (!report) return Err{std::move(report).error()};

    GroupingPassResult result;
    result.report = std::move(*report);
    // Moved only after assembly has finished, since scoring and verification read the clouds
    // through the evidence. The result holds no clouds when the configuration did not select them.
    result.clouds = std::move(evidence->clouds);
    return result;
}

}  // namespace grouping
}  // namespace velunor::estimation::uct
