// The pair-scoring runners of candidate grouping: score a set of tracklet pairs with the one pair
// dispatch (`score_pair`), serially or spread over the global pool in contiguous chunks, and collect
// the decided verdicts with the three verdict counts in pair order, whatever the number of threads.
// Pair blocking uses the grouped form (every pair inside each group) and the list form; span
// assembly uses the list form and the join for the pairs it completes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/function_ref.hpp"
#include "core/result.hpp"
#include "estimation/tracklet.hpp"
#include "estimation/uct/grouping_config.hpp"
#include "estimation/uct/pair_scoring.hpp"

namespace velunor::estimation::uct {

struct GroupingEvidence;

// One decided pair: the verdict (Compatible or Incompatible) with the score the dispatch returned
// (meaningful for Compatible only) and the two input indices, first member first.
struct ScoredPair {
    PairVerdict::Kind verdict = PairVerdict::Kind::Incompatible;
    double score = 0.0;
    std::size_t first = 0;
    std::size_t second = 0;

    bool operator==(const ScoredPair&) const = default;
};

// The decided pairs in pair order and the three verdict counts. A CannotJudge verdict is counted
// and not kept.
struct PairScoringResult {
    std::vector<ScoredPair> pairs;
    std::uint64_t compatible_pair_count = 0;
    std::uint64_t incompatible_pair_count = 0;
    std::uint64_t cannot_judge_pair_count = 0;

    // Counts the verdict and keeps it when it is decided.
    void record(std::size_t first, std::size_t second, const PairVerdict& verdict);

    bool operator==(const PairScoringResult&) const = default;
};

// The serial work from which a runner spreads its pairs over the global pool, in nanoseconds of one
// core: a couple of milliseconds, far above what starting and joining the pool's chunks costs.
inline constexpr std::uint64_t kParallelScoringWork = 2'048'000;

// The estimated cost of one pair score under the configuration, in nanoseconds of one core (a
// cost model, not a measurement): MeasurementSpace 500, ElementRangeOverlap and BoundaryValueIOD
// 4,000, JointFitChiSquared 256,000; the particle strategies (ParticleMahalanobis, its weighted
// form, GMM, MeasurementThenParticle) 4,000 plus 16 per particle pair of the two clouds, the
// clouds sized by the admissible-region sampling (saturating).
[[nodiscard]] std::uint64_t estimated_pair_cost(const UCTCandidateGroupingConfig& config) noexcept;

// Below this many pairs a runner scores on the calling thread; from it on, on the global pool:
// ⌈kParallelScoringWork / estimated_pair_cost⌉. MeasurementSpace 4096, ElementRangeOverlap and
// BoundaryValueIOD 512, JointFitChiSquared 8; the particle strategies 2 with the default 256
// particles, and up to 510 for one-particle clouds. The results never depend on it.
[[nodiscard]] std::uint64_t serial_scoring_threshold(const UCTCandidateGroupingConfig& config) noexcept;

// Number of pairs of the grouped form: Σ n(n − 1)/2 over the group sizes, each product and the sum
// saturating at the 64-bit maximum.
[[nodiscard]] std::uint64_t grouped_pair_count(std::span<const std::vector<std::size_t>> groups) noexcept;

// The pair scorer the runners call: (first, second) → verdict, or the failure that ends the call.
// score_pair of the dispatch is the one used by a pass; tests hand in their own.
using PairScorer = core::FunctionRef<Result<PairVerdict, GroupingFailure>(std::size_t, std::size_t)>;

// Every pair (g[k], g[m]), k < m, of every group, numbered groups in order, then by k, then by m.
// Serial below the configuration's threshold; otherwise chunk count min(P, chunk_count(pool
// workers)), each chunk a contiguous run of the numbering, joined in chunk order. The first failure
// in pair order ends the call.
[[nodiscard]] Result<PairScoringResult, GroupingFailure> score_pair_groups(
    std::span<const std::vector<std::size_t>> groups, std::span<const Tracklet> tracklets,
    const GroupingEvidence& evidence, const UCTCandidateGroupingConfig& config);

// The pairs numbered [from, to) of the grouped form, in order (the worker of score_pair_groups).
[[nodiscard]] Result<PairScoringResult, GroupingFailure> score_pair_range(
    std::span<const std::vector<std::size_t>> groups, std::span<const Tracklet> tracklets,
    const GroupingEvidence& evidence, const UCTCandidateGroupingConfig& config, std::uint64_t from, std::uint64_t to);

namespace grouping {

// Chunks per worker when several share the pairs: the costs of pairs differ by orders of magnitude
// (a gate may reject one at once, the next compares every particle pair), so contiguous runs of
// equal length are uneven; smaller runs let a worker that finishes early take the next one.
inline constexpr std::uint64_t kChunksPerWorker = 8;

// The number of chunks for `workers` threads: 1 for one worker, else kChunksPerWorker per worker
// (saturating). The joined result never depends on it.
[[nodiscard]] std::uint64_t chunk_count(std::uint64_t workers) noexcept;

// The listed (first, second) pairs in list order, serial or chunked as score_pair_groups.
[[nodiscard]] Result<PairScoringResult, GroupingFailure> score_pair_batch(
    std::span<const std::pair<std::size_t, std::size_t>> pairs, std::span<const Tracklet> tracklets,
    const GroupingEvidence& evidence, const UCTCandidateGroupingConfig& config);

// Appends `from`'s pairs to `into`'s in order and adds the three counts.
void merge_scored_pairs(PairScoringResult& into, PairScoringResult from);

// The runners over any pair scorer, with an explicit serial threshold and worker count (the chunk
// count is min(P, chunk_count(workers)); the chunks still run on the global pool): what the runners above do
// with score_pair, the configured strategy's threshold and the pool's worker count. The joined
// result is the same for every worker count.
[[nodiscard]] Result<PairScoringResult, GroupingFailure> score_groups_with(
    std::span<const std::vector<std::size_t>> groups, PairScorer scorer, std::uint64_t serial_threshold,
    std::uint64_t workers);
// The same with the pool's worker count.
[[nodiscard]] Result<PairScoringResult, GroupingFailure> score_groups_with(
    std::span<const std::vector<std::size_t>> groups, PairScorer scorer, std::uint64_t serial_threshold);
[[nodiscard]] Result<PairScoringResult, GroupingFailure> score_group_range_with(
    std::span<const std::vector<std::size_t>> groups, PairScorer scorer, std::uint64_t from, std::uint64_t to);
[[nodiscard]] Result<PairScoringResult, GroupingFailure> score_batch_with(
    std::span<const std::pair<std::size_t, std::size_t>> pairs, PairScorer scorer, std::uint64_t serial_threshold,
    std::uint64_t workers);
// The same with the pool's worker count.
[[nodiscard]] Result<PairScoringResult, GroupingFailure> score_batch_with(
    std::span<const std::pair<std::size_t, std::size_t>> pairs, PairScorer scorer, std::uint64_t serial_threshold);

}  // namespace grouping
}  // namespace velunor::estimation::uct
