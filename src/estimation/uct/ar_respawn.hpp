// The admissible-region respawn fallback of candidate expansion: when the chi-squared expansion of
// a candidate gains nothing, a one-hypothesis cloud is respawned around the candidate's state, the
// pool observations it does not hold are formed into tracklets, each fitted tracklet's
// admissible-region cloud is correlated with the respawned cloud by the grouping's pair-scoring
// strategy, the observations of every compatible tracklet are folded in by a refit, and the
// chi-squared expansion runs once more. Runs on the calling thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/covariance_matrix.hpp"
#include "elements/observation.hpp"
#include "estimation/tracklet_formation_config.hpp"
#include "estimation/uct/admissible_region.hpp"
#include "estimation/uct/admissible_region_sampling.hpp"
#include "estimation/uct/candidate_records.hpp"
#include "estimation/uct/expansion.hpp"
#include "estimation/uct/expansion_method.hpp"
#include "estimation/uct/grouping_config.hpp"
#include "estimation/uct/hypothesis.hpp"
#include "estimation/uct/pair_scoring.hpp"

namespace velunor::estimation::uct {

// The fallback range and range-rate sigmas with which orphan tracklets' particles are promoted.
inline constexpr double kRespawnRangeSigma = 50.0;     // km
inline constexpr double kRespawnRangeRateSigma = 0.5;  // km/s
// The particle gate used in place of the measurement-space strategies.
inline constexpr double kRespawnParticleGateChi2 = 16.0;

// What the respawn reads besides the candidate, the pool and the index; all borrowed.
struct ARRespawnSettings {
    UCTExpansionMethod::ARRespawn method{};
    std::uint64_t max_expansion_iterations = 5;
    const TrackletFormationConfig* tracklet_formation = nullptr;
    const ARBounds* ar_bounds = nullptr;
    const AdmissibleRegionSampling* ar_sampling = nullptr;
    const UCTPairScoring* pair_scoring = nullptr;
    double mu = 398600.4415;
};

namespace ar_respawn {

// The diagonal covariance of the respawned hypothesis: position_sigma² on the three position
// entries, velocity_sigma² on the three velocity entries, Inertial in the state's frame; the
// constructor's refusal for a frame that is not inertial.
[[nodiscard]] Result<CovarianceMatrix, std::string> respawn_covariance(const elements::CartesianState& state,
                                                                       double position_sigma, double velocity_sigma);

// The one-hypothesis cloud at the state's epoch, weight 1.
[[nodiscard]] HypothesisCloud respawn_cloud(const elements::CartesianState& state, CovarianceMatrix covariance);

// The verdict of the respawned cloud (first) against an orphan tracklet's cloud (second) under the
// configured strategy: the measurement-space strategies judge by particle Mahalanobis at gate 16
// (MeasurementThenParticle at its own gate), element-range and boundary-value by their scorers,
// the statistical strategies by themselves. No same-sensor check. Fails only on an epoch
// difference across time systems without tables.
[[nodiscard]] Result<PairVerdict, GroupingFailure> judge_orphan_tracklet(
    const HypothesisCloud& respawned, const HypothesisCloud& tracklet_cloud,
    std::span<const Observation> tracklet_observations, const UCTPairScoring& configured, double mu);

}  // namespace ar_respawn

// The expansion with respawn fallback of one candidate (not changed). Every exit of the respawn
// returns the first pass; the one failure is an epoch difference across time systems without the
// tables (from tracklet formation, fitting or a scorer), which ends the whole generation call.
// Settings pointers left null are a broken invariant.
[[nodiscard]] Result<ExpansionOutcome, GroupingFailure> ar_respawn_expand(const UCTCandidate& candidate,
                                                                          std::span<const Observation> pool,
                                                                          const ObservationIndex& index,
                                                                          const ARRespawnSettings& settings);

}  // namespace velunor::estimation::uct
