// Span seeding of the UCT pipeline: every candidate span becomes a Satellite with a first orbit,
// or nothing. Spans with three or more fitted tracklets go through a classical three-observation
// initial orbit determination chosen by the dispatcher's UCTIODMethod; spans with one or two fits,
// and spans whose classical solve fails, are seeded from the admissible-region hypothesis clouds
// of their tracklets (the best-matching particle pair of the first two clouds, else the first
// hypothesis of the first cloud). Everything here is pure; seed_spans runs the spans on the global
// pool and joins them in span order, so the result does not depend on the thread count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "estimation/tracklet_fit.hpp"
#include "estimation/uct/candidate_span.hpp"
#include "estimation/uct/grouping_config.hpp"
#include "estimation/uct/hypothesis.hpp"
#include "estimation/uct/hypothesis_clouds.hpp"
#include "estimation/uct/particle_toolkit.hpp"
#include "objects/satellite/satellite.hpp"

namespace velunor::estimation::uct {

// The first orbit of one span.
struct SpanSeed {
    // Id = the span's id; a Cartesian state; for a single-hypothesis seed that hypothesis's
    // covariance, otherwise none.
    bodies::Satellite satellite;
    // Hypotheses in the span's clouds when the seed came from clouds; 0 for a classical seed.
    std::uint64_t ar_particle_count = 0;
};

// Fits of the tracklets whose fit succeeded, by tracklet id.
using FitsByTrackletId = std::unordered_map<std::string, TrackletFit>;
// Precomputed clouds by tracklet id, borrowed: they must outlive the call. A null entry counts as
// absent (the cloud is then computed).
using CloudsByTrackletId = std::unordered_map<std::string, const HypothesisCloud*>;

namespace iod_dispatcher {

// Iteration caps handed to the solvers.
inline constexpr std::uint64_t kSolverIterations = 100;
inline constexpr std::uint64_t kPropagationIterations = 200;

// Failure texts of solve_triplet (the frame text is followed by the middle fit's frame name).
inline constexpr std::string_view kMixedFrames =
    "UCT IOD requires all three tracklet fits to share a reference frame; got a mix including ";
// The solvers' dynamics are inertial: fits whose common frame rotates (ITRF, PEF) or is relative
// (RIC) cannot be solved as they are; followed by the frame's name.
inline constexpr std::string_view kNonInertialFrame =
    "UCT IOD requires the tracklet fits' common reference frame to be inertial (TEME, J2000 or GCRS); got ";
inline constexpr std::string_view kLambertNeedsPositions =
    "Lambert requires two inertial positions; UCT fitted-tracklet IOD only supplies angles. Resolve the triplet "
    "via Gauss first, then refine.";
inline constexpr std::string_view kGaussLacksVelocity = "Gauss output lacks velocity";
inline constexpr std::string_view kNoMultiRevCandidates = "multi-rev Gauss returned no candidates";
// The start of the failure of an answer whose two-body flight misses the fits' lines of sight.
inline constexpr std::string_view kMissesSightings = "UCT IOD answer misses the fitted lines of sight by ";
inline constexpr std::string_view kARSeedIsEnsemble =
    "ARSeed is a single-tracklet ensemble method; use UCTIODDispatcher::hypothesize with one fit";

// One fitted member of a span.
struct SpanFit {
    const TrackletFit* fit = nullptr;
    const std::string* tracklet_id = nullptr;
};

// The span's members that have a fit, in tracklet-id order, then stably sorted by fit epoch
// (days, nanoseconds, time-system code as stored; no conversion).
[[nodiscard]] std::vector<SpanFit> span_fits(const UCTCandidateSpan& span, const FitsByTrackletId& fits);

// The method `Auto` stands for with these three fits: KarimiMortari when one of them is a radar
// fit with a measured range (a bistatic range is a path length, not a topocentric range), else
// Gauss. Any other method is returned unchanged.
[[nodiscard]] UCTIODMethod resolve_method(UCTIODMethod method, const TrackletFit& f0, const TrackletFit& f1,
                                          const TrackletFit& f2) noexcept;

// The classical initial state from three fits in epoch order: the frame checks (one frame, and an
// inertial one), then the method's solver with μ = dispatcher.mu. The state is at the solver's epoch, in the fits'
// common frame, without acceleration; its velocity is kept as the solver gave it (present or not).
[[nodiscard]] Result<elements::CartesianState, std::string> solve_triplet(const UCTIODDispatcher& dispatcher,
                                                                          const TrackletFit& f0, const TrackletFit& f1,
                                                                          const TrackletFit& f2);

// The seed of a classical solve: the state as the satellite's orbit, no covariance, no particles;
// none for a state without velocity, which no estimator could refine (the span is then seeded from
// its clouds).
[[nodiscard]] std::optional<SpanSeed> classical_seed(const UCTCandidateSpan& span, elements::CartesianState state);

// The best pair of particles of two clouds carried to one epoch: A's particles as the outer loop,
// B's as the inner, pairs across frames skipped, the smallest particle_pair_distance strictly
// (ties keep the earlier pair). The spreads (one per particle) let the search skip a pair whose
// lower bound |r_a − r_b|² / (τ_a + τ_b) cannot beat the best so far when both are positive
// definite. None when no pair has a distance.
[[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> best_particle_pair(
    std::span<const PropagatedParticle> a, std::span<const ParticleSpread> a_spreads,
    std::span<const PropagatedParticle> b, std::span<const ParticleSpread> b_spreads) noexcept;

// The seed of one span: classical with three or more fits, else (or when the classical solve fails
// or gives no velocity) from the clouds; none when nothing seeds it. `clouds` may be null. Fails
// only on an epoch difference across time systems without the tables (the pair seed's common
// epoch and propagation).
[[nodiscard]] Result<std::optional<SpanSeed>, GroupingFailure> seed_span(const UCTIODDispatcher& dispatcher,
                                                                         const UCTCandidateSpan& span,
                                                                         const FitsByTrackletId& fits,
                                                                         const CloudsByTrackletId* clouds);

// seed_span for every span on the global pool, in span order; the first failure in span order
// ends the call.
[[nodiscard]] Result<std::vector<std::optional<SpanSeed>>, GroupingFailure> seed_spans(
    const UCTIODDispatcher& dispatcher, std::span<const UCTCandidateSpan> spans, const FitsByTrackletId& fits,
    const CloudsByTrackletId* clouds);

// Total hypotheses the seeds report, as the pipeline counts admissible-region particles.
[[nodiscard]] std::uint64_t total_ar_particle_count(std::span<const std::optional<SpanSeed>> seeds) noexcept;

}  // namespace iod_dispatcher
}  // namespace velunor::estimation::uct
