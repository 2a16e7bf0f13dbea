// Pair scoring of candidate grouping: the dispatch every pair of valid tracklets goes through (a
// same-sensor contradiction check first, then the configured UCTPairScoring strategy) and the
// geometric strategies: MeasurementSpace (motion models cross-predicted over the fit-epoch gap,
// folded by whole sidereal days between nights), ElementRangeOverlap (osculating a, e, i ranges of
// the two hypothesis clouds) and BoundaryValueIOD (Lambert transfers between hypothesis pairs).
// The statistical strategies live in statistical_scorers.hpp; MeasurementThenParticle runs the
// measurement test and falls through to the particle test when that abstains.
//
// Everything here is pure: it reads the evidence and changes nothing, and runs on many pool
// threads at once. Missing evidence is never a failure (the strategy answers CannotJudge); only an
// epoch difference across time systems without the tables, or the view of an unfitted index,
// fails.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "core/result.hpp"
#include "estimation/tracklet.hpp"
#include "estimation/tracklet_fit.hpp"
#include "estimation/tracklet_motion.hpp"
#include "estimation/uct/grouping_config.hpp"
#include "estimation/uct/grouping_evidence.hpp"
#include "estimation/uct/hypothesis.hpp"
#include "estimation/uct/pair_scoring.hpp"

namespace velunor::estimation::uct {

// Apparent-rate band edges of the measurement test [rad/s]: 40, 400, 4000 and 8000 arcsec/s.
inline constexpr double kScoringRateBandEdges[4] = {0.00019392547244381436, 0.0019392547244381437, 0.019392547244381435,
                                                    0.03878509448876287};
// Residual limits are five-sigma envelopes.
inline constexpr double kFiveSigma = 5.0;
// Curvature factors of the rate test and of the position test / contradiction check, and the
// cross-track share of the curvature allowance.
inline constexpr double kRateCurvatureFactor = 15.0;
inline constexpr double kPositionCurvatureFactor = 7.5;
inline constexpr double kCrossTrackCurvatureShare = 0.3;
// Width below which an element interval counts as a point.
inline constexpr double kDegenerateIntervalSpan = 2.220446049250313e-16;
// Iteration cap of each Lambert solve.
inline constexpr std::uint64_t kBoundaryValueLambertIterations = 100;

// The band of an apparent rate: 0 to 3, none above the last edge or for NaN.
[[nodiscard]] std::optional<unsigned> scoring_rate_band(double rate) noexcept;

// Whether two tracklets of one sensor contradict each other: their closest-in-time observations
// (within one cadence) lie farther apart on the sky than the faster one could move plus five
// sigma. False whenever the check does not apply (other sensors, no cadence, arcs apart, missing
// angles, unusable rate or allowance).
[[nodiscard]] Result<bool, GroupingFailure> same_sensor_contradiction(const TrackletEvidenceView& first,
                                                                      const TrackletEvidenceView& second);

// The gates of the measurement test, from MeasurementSpace or MeasurementThenParticle.
struct MeasurementGates {
    double max_angular_residual = 0.0;  // rad, five sigma
    double max_rate_residual = 0.0;     // rad/s, five sigma
    time::TimeSpan max_gap{};
    time::TimeSpan cross_night_tolerance{};
};

// The measurement-space strategy, first tracklet a, second b.
[[nodiscard]] Result<PairVerdict, GroupingFailure> score_measurement_space(const TrackletEvidenceView& a,
                                                                           const TrackletEvidenceView& b,
                                                                           const MeasurementGates& gates);

// Least and greatest osculating semi-major axis [km], eccentricity and inclination [rad] of a cloud.
struct CloudElementRanges {
    double semi_major_axis_min = 0.0;
    double semi_major_axis_max = 0.0;
    double eccentricity_min = 0.0;
    double eccentricity_max = 0.0;
    double inclination_min = 0.0;
    double inclination_max = 0.0;

    bool operator==(const CloudElementRanges&) const = default;
};

// The ranges over the hypotheses whose states convert to elements with mu; weights ignored; none
// when no hypothesis converts.
[[nodiscard]] std::optional<CloudElementRanges> cloud_element_ranges(const HypothesisCloud& cloud, double mu);

// The element-range strategy on two (possibly absent) clouds.
[[nodiscard]] PairVerdict score_element_range_overlap(const HypothesisCloud* a, const HypothesisCloud* b,
                                                      const UCTPairScoring::ElementRangeOverlap& parameters, double mu);

// The boundary-value strategy on two (possibly absent) clouds: the best-weighted max_pairs
// hypothesis pairs, Lambert prograde then retrograde between them, the smallest velocity residual.
[[nodiscard]] Result<PairVerdict, GroupingFailure> score_boundary_value_iod(
    const HypothesisCloud* a, const HypothesisCloud* b, const UCTPairScoring::BoundaryValueIOD& parameters, double mu);

// The verdict of one pair of valid tracklets (input indices, the one earlier in the valid order
// first) under the configuration's strategy.
[[nodiscard]] Result<PairVerdict, GroupingFailure> score_pair(std::size_t first, std::size_t second,
                                                              std::span<const Tracklet> tracklets,
                                                              const GroupingEvidence& evidence,
                                                              const UCTCandidateGroupingConfig& config);

}  // namespace velunor::estimation::uct
