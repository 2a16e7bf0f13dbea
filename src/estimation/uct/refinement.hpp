// Refinement of seeded UCT candidate spans: every span that received a seed orbit is fitted to all
// observations of its tracklets by the batch least-squares solver or one of the two sequential
// filters, under the generator's refinement settings. A span that refines becomes one
// UCTCandidate (the fitted satellite, the kept and the excluded observation ids, the post-fit χ²);
// one that does not yields nothing, and no error leaves the stage. Spans are processed as tasks of
// the global pool and joined in span order, so the candidates never depend on the thread count.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "elements/covariance_matrix.hpp"
#include "elements/observation.hpp"
#include "estimation/kalman/filter_core.hpp"
#include "estimation/kalman/filter_records.hpp"
#include "estimation/uct/candidate_records.hpp"
#include "estimation/uct/candidate_span.hpp"
#include "estimation/uct/iod_dispatcher.hpp"
#include "estimation/uct/refinement_config.hpp"
#include "estimation/uct/uct_selectors.hpp"
#include "objects/satellite/satellite.hpp"

namespace velunor::estimation::uct {

// One span with its seed, both borrowed: they must outlive the refinement call.
struct RefinementItem {
    const UCTCandidateSpan* span = nullptr;
    const bodies::Satellite* seed = nullptr;
};

// Tracklet id → that tracklet's observations in their order, borrowed from the caller.
using ObservationLookup = std::unordered_map<std::string, std::span<const Observation>>;

namespace refinement {

// The a-priori standard deviations of the sequential filters without a seed covariance: 10 km and
// 0.1 km/s. The velocity variance is 0.1 · 0.1 evaluated in doubles (0.010000000000000002).
inline constexpr double kPositionVariance = 100.0;
inline constexpr double kVelocitySigma = 0.1;
inline constexpr double kVelocityVariance = kVelocitySigma * kVelocitySigma;

// Preloads, on the calling thread, what the estimators read from process-wide tables so that no
// worker loads a file: the Sun table and (only when that succeeded) the Moon table, the EGM96 and
// EGM2008 constant sets, and the Earth-orientation, leap-second and space-weather tables. Every
// failure is dropped.
void probe_environment();

// The ids of the observations, in order.
[[nodiscard]] std::vector<std::string> observation_ids(std::span<const Observation> observations);

// (kept, excluded): every id in its order goes to the excluded list when it occurs in `excluded`,
// else to the kept list. An empty `excluded` keeps every id.
[[nodiscard]] std::pair<std::vector<std::string>, std::vector<std::string>> partition_observation_ids(
    std::span<const std::string> ids, std::span<const std::string> excluded);

// The seed's own covariance when it has one (whatever its type); else the diagonal 10 km /
// 0.1 km/s covariance, Inertial in the frame of the seed's Cartesian state; none without a
// Cartesian state or when that frame is not inertial (TEME, J2000, GCRS).
[[nodiscard]] std::optional<CovarianceMatrix> default_a_priori_covariance(const bodies::Satellite& seed);

// Mean of νᵀ S⁻¹ ν per innovation component over the accepted steps whose S can be inverted and
// whose quadratic form is finite; 0.0 when no step counts. The steps' stored χ² is not read.
[[nodiscard]] double filter_chi_squared(std::span<const FilterStepResult> steps);

// The refinement settings on a sequential filter's core: the innovation gate, the escalation
// (through the core's clamping setter; none switches the ladder off), the drag and SRP flags, and,
// when a coefficient is estimated, the built-in Cartesian process noise with one parameter axis
// per estimated coefficient (the default six-axis noise would refuse the longer state).
void configure_filter(KalmanFilterCore& core, const UCTRefinementConfig& config);

// One span: its observations gathered from the lookup in tracklet-id order, fitted from the seed
// by the chosen estimator, the ids partitioned into kept and excluded. None when nothing was
// gathered or the estimator fails, does not converge (BLS) or has no estimate to give.
[[nodiscard]] std::optional<UCTCandidate> refine_item(const RefinementItem& item, const ObservationLookup& lookup,
                                                      UCTRefinementMethod method, const UCTRefinementConfig& config);

// The work list of the stage: one item per span that received a seed, in span order. `seeds` is
// index-aligned with `spans` (the span seeding's output); extra entries on either side are
// ignored. Both must outlive the items.
[[nodiscard]] std::vector<RefinementItem> work_items(std::span<const UCTCandidateSpan> spans,
                                                     std::span<const std::optional<SpanSeed>> seeds);

// The indices of `items` by falling cost (the observations the lookup holds for the span), ties in
// item order: the order in which the stage hands out spans.
[[nodiscard]] std::vector<std::size_t> costliest_first(std::span<const RefinementItem> items,
                                                       const ObservationLookup& lookup);

// refine_item over consecutive chunks of ⌈n / chunk_count⌉ items (chunk_count at least 1), one
// task per chunk on the global pool, the chunks' candidates concatenated in chunk order. With more
// than one chunk, the estimators' own loops run on their chunk's thread.
[[nodiscard]] std::vector<UCTCandidate> refine_in_chunks(std::span<const RefinementItem> items,
                                                         const ObservationLookup& lookup, UCTRefinementMethod method,
                                                         const UCTRefinementConfig& config, std::size_t chunk_count);

// The candidates of the items that refined, in item order, the same as refine_in_chunks gives
// for any chunk count: on the global pool, each worker (the caller among them) claims the next
// item in costliest_first order until none is left (each estimator's own loops on that worker); a
// single item, or a pool of one worker, as one chunk.
// Cannot fail.
[[nodiscard]] std::vector<UCTCandidate> refine_in_parallel(std::span<const RefinementItem> items,
                                                           const ObservationLookup& lookup, UCTRefinementMethod method,
                                                           const UCTRefinementConfig& config);

}  // namespace refinement
}  // namespace velunor::estimation::uct
