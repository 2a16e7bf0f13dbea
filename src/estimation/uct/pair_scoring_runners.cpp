/*
 * Scores pairs of tracklets, given either as groups whose members are all paired with each other
 * or as an explicit list, and gathers the verdicts into one result. The entry points wrap
 * score_pair in a scorer. Those that take no explicit range compare the pair count with a
 * threshold derived from the estimated cost of one pair, then run either serially or in contiguous
 * chunks on the thread pool. Pairs carry a fixed numbering and chunks are joined in chunk order,
 * so the output order doesn't depend on thread timing. Pair counts and costs saturate at the
 * 64-bit maximum rather than wrap.
 */
#include "estimation/uct/pair_scoring_runners.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <type_traits>
#include <variant>

#include "core/interrupt.hpp"
#include "core/thread_pool.hpp"
#include "estimation/uct/pair_scoring_dispatch.hpp"

namespace velunor::estimation::uct {
namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Comparing a with kU64Max - b tests for overflow without computing a sum that could itself wrap.
[[nodiscard]] std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    return a > kU64Max - b ? kU64Max : a + b;
}

// n(n − 1)/2, the product saturating.
[[nodiscard]] std::uint64_t group_pairs(std::uint64_t n) noexcept {
    // Empty and single-member groups have no pair, and the early return also keeps n - 1 from
    // wrapping at n = 0.
    if (n < 2) return 0;
    // The overflow test comes before the multiplication. A saturated product is halved like any
    // other, so the largest result is kU64Max / 2. In the ordinary case n = 5 gives 5 * 4 / 2 =
    // 10.
    if (n - 1 > kU64Max / n) return kU64Max / 2;
    return n * (n - 1) / 2;
}

// Splits [0, P) into k = min(P, chunk_count(workers)) contiguous chunks of ⌈P / k⌉, runs `run(from,
// to)` for each on the pool and joins the chunk results in chunk order. The first failure in chunk
// order wins.
template <class Run>
[[nodiscard]] Result<PairScoringResult, GroupingFailure> run_chunked(std::uint64_t count, std::uint64_t workers,
                                                                     Run&& run) {
    // count must be at least 1, because zero would make chunks zero and the next line would divide
    // by it. Both callers return early on zero.
    const std::uint64_t chunks = std::min(count, grouping::chunk_count(workers));
    // Rounds up without the overflow that count + chunks - 1 could cause. With count = 10 and 4
    // chunks the length is 3, giving the ranges [0, 3), [3, 6), [6, 9) and [9, 10).
    const std::uint64_t length = count / chunks + (count % chunks != 0 ? 1 : 0);
    // Each task writes only the slot of its own chunk number, so the tasks need no lock. A slot
    // stays empty when its chunk had no pairs.
    std::vector<std::optional<Result<PairScoringResult, GroupingFailure>>> results(chunks);
    core::parallel_for_each_task(static_cast<std::size_t>(chunks), [&](std::size_t c) {
        const std::uint64_t from = static_cast<std::uint64_t>(c) * length;
        // Rounding the length up can use up the pairs early: count = 9 in 6 chunks gives length 2,
        // so chunk 4 takes [8, 9) and chunk 5 would start at 10.
        if (from >= count) return;  // nothing left for this chunk
        const std::uint64_t to = std::min(count, from + length);
        results[c].emplace(run(from, to));
    });
    PairScoringResult joined;
    for (auto& chunk : results) {
        if (!chunk) continue;
        // A chunk stops at its first failing pair, so the first failed chunk in order holds the
        // failure with the lowest pair number. Results of the other chunks are dropped.
        if (!chunk->ok()) return Err{std::move(*chunk).error()};
        grouping::merge_scored_pairs(joined, std::move(**chunk));
    }
    return joined;
}

}  // namespace

// Keeps the indices and score of compatible and incompatible pairs, while an abstention only
// raises its counter. The length of pairs is therefore the sum of the first two counters, not the
// number of pairs scored.
void PairScoringResult::record(std::size_t first, std::size_t second, const PairVerdict& verdict) {
    switch (verdict.kind) {
        case PairVerdict::Kind::Compatible:
            ++compatible_pair_count;
            pairs.push_back({verdict.kind, verdict.score, first, second});
            break;
        case PairVerdict::Kind::Incompatible:
            ++incompatible_pair_count;
            pairs.push_back({verdict.kind, verdict.score, first, second});
            break;
        case PairVerdict::Kind::CannotJudge:
            ++cannot_judge_pair_count;
            break;
    }
}

namespace {

[[nodiscard]] std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) noexcept {
    // Testing b first avoids dividing by zero, and a zero factor then gives a plain product of 0.
    return b != 0 && a > kU64Max / b ? kU64Max : a * b;
}

// Particles per hypothesis cloud as the sampling asks for them (rejection may keep fewer).
[[nodiscard]] std::uint64_t cloud_particles(const AdmissibleRegionSampling& sampling) noexcept {
    return std::visit(
        [](const auto& s) -> std::uint64_t {
            using S = std::decay_t<decltype(s)>;
            // A new sampling alternative needs its own branch here, since the lambda has no
            // fallback return after the last one.
            if constexpr (std::is_same_v<S, AdmissibleRegionSampling::QuasiMonteCarlo>) return s.n_particles;
            if constexpr (std::is_same_v<S, AdmissibleRegionSampling::Grid>) return saturating_mul(s.n_rho, s.n_rho_dot);
            if constexpr (std::is_same_v<S, AdmissibleRegionSampling::Adaptive>) {
                return saturating_add(s.coarse_particles, s.refinement_particles);
            }
        },
        sampling.sampling);
}

}  // namespace

// Gives a rough cost in nanoseconds that only helps to choose between serial and pooled scoring.
// It never affects a verdict, so an imprecise figure costs time, not correctness.
std::uint64_t estimated_pair_cost(const UCTCandidateGroupingConfig& config) noexcept {
    // Calibrated on the scorers themselves (bench/estimation/bench_uct_pair_scoring.cpp and the grouping stage
    // of bench/estimation/bench_uct_pipeline_python.py): a measurement-space test is a few hundred ns, a joint
    // fit a few hundred µs, and a particle score is dominated by its n × n particle comparisons.
    constexpr std::uint64_t kMeasurement = 500;
    constexpr std::uint64_t kOther = 4'000;
    constexpr std::uint64_t kJointFit = 256'000;
    constexpr std::uint64_t kPerParticlePair = 16;
    return std::visit(
        [&](const auto& strategy) -> std::uint64_t {
            using S = std::decay_t<decltype(strategy)>;
            if constexpr (std::is_same_v<S, UCTPairScoring::MeasurementSpace>) return kMeasurement;
            if constexpr (std::is_same_v<S, UCTPairScoring::JointFitChiSquared>) return kJointFit;
            if constexpr (std::is_same_v<S, UCTPairScoring::ElementRangeOverlap> ||
                          std::is_same_v<S, UCTPairScoring::BoundaryValueIOD>) {
                return kOther;
            }
            if constexpr (std::is_same_v<S, UCTPairScoring::ParticleMahalanobis> ||
                          std::is_same_v<S, UCTPairScoring::WeightedParticleMahalanobis> ||
                          std::is_same_v<S, UCTPairScoring::GMM> ||
                          std::is_same_v<S, UCTPairScoring::MeasurementThenParticle>) {
                // Both clouds are assumed to have the requested size, so the cost grows with its
                // square: 1000 particles give 4000 + 1000 * 1000 * 16 = 16,004,000.
                // MeasurementThenParticle is charged the full particle cost even though its
                // measurement test may settle a pair sooner.
                const std::uint64_t n = cloud_particles(config.ar_sampling);
                return saturating_add(kOther, saturating_mul(saturating_mul(n, n), kPerParticlePair));
            }
        },
        config.pair_scoring.strategy);
}

// Returns the smallest number of pairs whose estimated cost reaches kParallelScoringWork, by
// division rounded up. Costlier strategies therefore go to the pool with fewer pairs. The cost is
// clamped to 1 to keep the division defined, and the result is at least 1.
std::uint64_t serial_scoring_threshold(const UCTCandidateGroupingConfig& config) noexcept {
    const std::uint64_t cost = std::max<std::uint64_t>(estimated_pair_cost(config), 1);
    return std::max<std::uint64_t>(kParallelScoringWork / cost + (kParallelScoringWork % cost != 0 ? 1 : 0), 1);
}

std::uint64_t grouped_pair_count(std::span<const std::vector<std::size_t>> groups) noexcept {
    std::uint64_t total = 0;
    for (const auto& group : groups) total = saturating_add(total, group_pairs(group.size()));
    return total;
}

namespace grouping {

// Never returns zero, even for zero workers, which run_chunked relies on when it divides by the
// chunk count.
std::uint64_t chunk_count(std::uint64_t workers) noexcept {
    if (workers <= 1) return 1;
    return workers > kU64Max / kChunksPerWorker ? kU64Max : workers * kChunksPerWorker;
}

// Appends in call order, so callers must merge chunks in ascending order to keep pairs sorted by
// number. The counters are added in both cases, because a result without stored pairs can still
// hold abstentions.
void merge_scored_pairs(PairScoringResult& into, PairScoringResult from) {
    if (into.pairs.empty()) {
        into.pairs = std::move(from.pairs);
    } else {
        into.pairs.insert(into.pairs.end(), from.pairs.begin(), from.pairs.end());
    }
    into.compatible_pair_count += from.compatible_pair_count;
    into.incompatible_pair_count += from.incompatible_pair_count;
    into.cannot_judge_pair_count += from.cannot_judge_pair_count;
}

// Scores the pairs numbered [from, to). Numbers run through the groups in order and, within a
// group, by first member and then by second: a group of four has (0,1), (0,2), (0,3), (1,2),
// (1,3), (2,3) as 0 to 5. Adjacent ranges thus join into exactly the sequence of one full run.
Result<PairScoringResult, GroupingFailure> score_group_range_with(std::span<const std::vector<std::size_t>> groups,
                                                                  PairScorer scorer, std::uint64_t from,
                                                                  std::uint64_t to) {
    PairScoringResult result;
    if (from >= to) return result;
    // Find the range's first pair: skip whole groups, then whole runs of one first member.
    std::uint64_t number = 0;
    std::size_t g = 0;
    for (; g < groups.size(); ++g) {
        const std::uint64_t in_group = group_pairs(groups[g].size());
        // The group holding pair `from` is the first whose end lies beyond it. Groups without
        // pairs add nothing and are passed over. If no group qualifies, g ends at groups.size()
        // and the result stays empty.
        if (number + in_group > from) break;
        number += in_group;
    }
    std::size_t k = 0;
    std::size_t m = 1;
    if (g < groups.size()) {
        const std::size_t n = groups[g].size();
        for (; k + 1 < n; ++k) {
            // Member k is paired with the n - 1 - k members after it. For from = 4 in a group of
            // four, the run of k = 0 covers 0 to 2, and the run of k = 1 covers 3 and 4, so the
            // search stops at k = 1 with number = 3.
            const std::uint64_t run = n - 1 - k;
            if (number + run > from) break;
            number += run;
        }
        // Continuing that example, m = 1 + 1 + (4 - 3) = 3, which is the pair (1,3).
        m = k + 1 + static_cast<std::size_t>(from - number);
        number = from;
    }
    // Continue in number order until `to`.
    for (; g < groups.size() && number < to; ++g, k = 0, m = 1) {
        const auto& group = groups[g];
        const std::size_t n = group.size();
        // The first pass starts at the k and m found above. Later passes reset m to k + 1, so no
        // member is paired with itself and no two positions are paired twice.
        for (; k + 1 < n && number < to; ++k, m = k + 1) {
            for (; m < n && number < to; ++m, ++number) {
                core::poll_interrupt();
                auto verdict = scorer(group[k], group[m]);
                // A failure ends the range at once and discards the verdicts recorded so far.
                if (!verdict) return Err{std::move(verdict).error()};
                result.record(group[k], group[m], *verdict);
            }
        }
    }
    return result;
}

Result<PairScoringResult, GroupingFailure> score_groups_with(std::span<const std::vector<std::size_t>> groups,
                                                             PairScorer scorer, std::uint64_t serial_threshold,
                                                             std::uint64_t workers) {
    const std::uint64_t count = grouped_pair_count(groups);
    if (count == 0) return PairScoringResult{};
    // Serial and chunked runs number the pairs identically, so the threshold changes speed but not
    // the order of the result.
    if (count < serial_threshold) return score_group_range_with(groups, scorer, 0, count);
    return run_chunked(count, workers, [&](std::uint64_t from, std::uint64_t to) {
        return score_group_range_with(groups, scorer, from, to);
    });
}

Result<PairScoringResult, GroupingFailure> score_batch_with(std::span<const std::pair<std::size_t, std::size_t>> pairs,
                                                            PairScorer scorer, std::uint64_t serial_threshold,
                                                            std::uint64_t workers) {
    // Here a pair's number is its index in the list. Pairs are scored as given, with no reordering
    // or removal of duplicates, and the order within a pair is passed on to the scorer.
    const auto run = [&](std::uint64_t from, std::uint64_t to) -> Result<PairScoringResult, GroupingFailure> {
        PairScoringResult result;
        for (std::uint64_t i = from; i < to; ++i) {
            core::poll_interrupt();
            const auto [first, second] = pairs[static_cast<std::size_t>(i)];
            auto verdict = scorer(first, second);
            if (!verdict) return Err{std::move(verdict).error()};
            result.record(first, second, *verdict);
        }
        return result;
    };
    const std::uint64_t count = pairs.size();
    if (count == 0) return PairScoringResult{};
    if (count < serial_threshold) return run(0, count);
    return run_chunked(count, workers, run);
}

Result<PairScoringResult, GroupingFailure> score_groups_with(std::span<const std::vector<std::size_t>> groups,
                                                             PairScorer scorer, std::uint64_t serial_threshold) {
    return score_groups_with(groups, scorer, serial_threshold, core::thread_count());
}

Result<PairScoringResult, GroupingFailure> score_batch_with(std::span<const std::pair<std::size_t, std::size_t>> pairs,
                                                            PairScorer scorer, std::uint64_t serial_threshold) {
    return score_batch_with(pairs, scorer, serial_threshold, core::thread_count());
}

}  // namespace grouping

Result<PairScoringResult, GroupingFailure> score_pair_groups(std::span<const std::vector<std::size_t>> groups,
                                                             std::span<const Tracklet> tracklets,
                                                             const GroupingEvidence& evidence,
                                                             const UCTCandidateGroupingConfig& config) {
    // This may be called from several pool threads at once, so it must not gain mutable state
    // without synchronisation.
    const auto scorer = [&](std::size_t first, std::size_t second) {
        return score_pair(first, second, tracklets, evidence, config);
    };
    return grouping::score_groups_with(groups, scorer, serial_scoring_threshold(config));
}

// Runs entirely on the calling thread, whatever the size of the range, so a caller can split the
// numbering itself and merge the parts in ascending order.
Result<PairScoringResult, GroupingFailure> score_pair_range(std::span<const std::vector<std::size_t>> groups,
                                                            std::span<const Tracklet> tracklets,
                                                            const GroupingEvidence& evidence,
                                                            const UCTCandidateGroupingConfig& config,
                                                            std::uint64_t from, std::uint64_t to) {
    const auto scorer = [&](std::size_t first, std::size_t second) {
        return score_pair(first, second, tracklets, evidence, config);
    };
    return grouping::score_group_range_with(groups, scorer, from, to);
}

namespace grouping {

Result<PairScoringResult, GroupingFailure> score_pair_batch(std::span<const std::pair<std::size_t, std::size_t>> pairs,
                                                            std::span<const Tracklet> tracklets,
                                                            const GroupingEvidence& evidence,
                                                            const UCTCandidateGroupingConfig& config) {
    const auto scorer = [&](std::size_t first, std::size_t second) {
        return score_pair(first, second, tracklets, evidence, config);
    };
    // Uses the same cost-based threshold as the grouped form, so a list and a group with equal
    // pair counts switch to the pool at the same point.
    return score_batch_with(pairs, scorer, serial_scoring_threshold(config));
}

}  // namespace grouping
}  // namespace velunor::estimation::uct
