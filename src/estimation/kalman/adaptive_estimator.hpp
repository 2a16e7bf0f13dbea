// AdaptiveOrbitEstimator: a self-relaxing sequential orbit determination. It owns one unscented
// Kalman filter, feeds it observations one at a time and keeps an operating mode from the run of
// gate accepts and rejects. While cold (no trusted fit yet) a sustained rejection run triggers a
// batch re-fit over the past arc and the observations seen so far; once warm a rejection run first
// inflates the filter covariance, then escalates to a heavy search whose batch-fitted candidates
// are gated for plausibility, replayed through a fresh filter, and the best adopted. It also
// measures how well the current estimate closes the past arc (back-propagation residuals and their
// cross-line-of-sight RMS, memoised per filter state).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "core/result.hpp"
#include "elements/estimation_kinds.hpp"
#include "estimation/kalman/recovery_candidates.hpp"
#include "estimation/kalman/ukf.hpp"
#include "elements/observation.hpp"
#include "estimation/observation_residual.hpp"
#include "estimation/process_noise.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation {

// One memoised closure RMS and the filter state it was computed for: the filter epoch and the
// estimator's filter revision (the epoch alone would hand back a stale value after a second
// observation at one epoch, an inflation or an adoption).
struct BackPropagationMemo {
    std::optional<time::ModifiedJulianDate> epoch;
    std::uint64_t revision = 0;
    std::optional<double> value;
};

// The lock-guarded memo slot. A copy or move starts empty: the memo belongs to one estimator.
struct BackPropagationCache {
    mutable std::mutex lock;  // guards `entry`, nothing else
    mutable std::optional<BackPropagationMemo> entry;

    BackPropagationCache() = default;
    BackPropagationCache(const BackPropagationCache&) {}
    BackPropagationCache(BackPropagationCache&&) noexcept {}
    BackPropagationCache& operator=(const BackPropagationCache&) {
        clear();
        return *this;
    }
    BackPropagationCache& operator=(BackPropagationCache&&) noexcept {
        clear();
        return *this;
    }
    void clear() const {
        const std::lock_guard guard(lock);
        entry.reset();
    }
};

struct AdaptiveOrbitEstimator {
    UnscentedKalmanFilter filter;
    bodies::Satellite a_priori;
    std::optional<bodies::Satellite> last_nominal_estimate;
    std::vector<Observation> a_priori_observations;
    std::deque<Observation> rejected_buffer;  // oldest first, at most kBufferLimit
    std::deque<Observation> incoming_seen;    // oldest first, at most kBufferLimit
    std::optional<RecoveryStrategy> last_recovery_strategy;
    std::uint64_t last_recovery_observations_recovered = 0;
    std::optional<time::ModifiedJulianDate> rejection_run_start;
    std::optional<time::ModifiedJulianDate> last_heavy_attempt;
    std::uint64_t consecutive_rejections = 0;
    std::uint64_t consecutive_accepts = 0;
    std::uint64_t recovery_trigger = 5;       // at least 1
    std::uint64_t escalation_rejections = 5;  // at least 1
    std::uint64_t promotion_accepts = 3;      // at least 1
    double inflation_factor = 4.0;            // at least 1
    double plausibility_gate = 100.0;         // at least 0
    double maximum_candidate_delta_v = 0.5;   // km/s, at least 0
    std::uint64_t maximum_failing_inflations = 4;
    std::uint64_t failing_inflations_used = 0;
    time::TimeSpan minimum_trigger_span{};        // not negative
    time::TimeSpan minimum_heavy_retry_span{};    // not negative
    std::uint64_t rejections_since_heavy = 0;
    std::uint64_t accepted_count = 0;
    std::uint64_t cold_refit_count = 0;
    std::uint64_t incoming_len_at_last_cold_refit = 0;
    // Bumped by every change of the filter (a processed observation, an inflation, an adoption, a
    // tuning change): the second half of the memo key.
    std::uint64_t filter_revision = 0;
    BackPropagationCache back_propagation_cache;
    bool has_converged = false;
    EstimationFilterMode mode = EstimationFilterMode::Nominal;
};

namespace adaptive_estimator {

inline constexpr std::size_t kBufferLimit = 100;
inline constexpr std::uint64_t kConvergenceAccepts = 6;
inline constexpr std::uint64_t kColdRefitBudget = 2;
inline constexpr std::uint64_t kColdRefitSpacing = 6;
inline constexpr std::size_t kMinimumArc = 6;
inline constexpr std::size_t kMinimumHeavyBuffer = 6;
inline constexpr std::uint64_t kFailingHeavyStride = 5;

// The a priori without a covariance gets 0.5 km and 5e-5 km/s standard deviations (TEME).
// Text: "a_priori must have a cartesian_state to initialize the Kalman filter".
[[nodiscard]] Result<AdaptiveOrbitEstimator, std::string> create(const bodies::Satellite& a_priori,
                                                                  std::vector<Observation> a_priori_observations);

// True when the filter's gate accepted the observation. A filter error is returned unchanged and
// changes nothing but `incoming_seen` (while cold); recoveries never fail the call.
[[nodiscard]] Result<bool, std::string> process_observation(AdaptiveOrbitEstimator& estimator,
                                                            const Observation& observation);

[[nodiscard]] Result<bodies::Satellite, std::string> current_estimate(const AdaptiveOrbitEstimator& estimator);
// The filter epoch; none before the filter has a covariance.
[[nodiscard]] std::optional<time::ModifiedJulianDate> epoch(const AdaptiveOrbitEstimator& estimator);
[[nodiscard]] std::optional<FilterStepResult> last_step(const AdaptiveOrbitEstimator& estimator);

// The a-priori observations against the current estimate (the a priori before the filter has a
// state); empty without a-priori observations.
[[nodiscard]] Result<std::vector<ObservationResidual>, std::string> back_propagation_residuals(
    const AdaptiveOrbitEstimator& estimator);
// RMS [km] of their cross-line-of-sight closures, none when no residual carries one; memoised.
[[nodiscard]] Result<std::optional<double>, std::string> back_propagation_clos_rms(
    const AdaptiveOrbitEstimator& estimator);

// ---- filter tuning (each empties the filter's cached result first) ----------------------------
void set_process_noise(AdaptiveOrbitEstimator& estimator, const ProcessNoise& process_noise);
void set_smoothing_lag(AdaptiveOrbitEstimator& estimator, const time::TimeSpan& lag);
void set_adaptive_process_noise(AdaptiveOrbitEstimator& estimator, bool enabled);
void set_innovation_gate_chi_squared(AdaptiveOrbitEstimator& estimator, std::optional<double> value);

// ---- the recovery steps (exposed for tests) -----------------------------------------------------
// Seconds of a span: days × 86400 (saturating) + nanoseconds / 1e9.
[[nodiscard]] double span_seconds(const time::TimeSpan& span) noexcept;
// Whether `epoch` lies at least `span` after `reference`; a non-positive span always passes; a
// missing reference gives `missing`; an epoch difference that cannot be formed does not pass.
[[nodiscard]] bool span_reached(const time::TimeSpan& span, const std::optional<time::ModifiedJulianDate>& reference,
                                const time::ModifiedJulianDate& epoch, bool missing);
[[nodiscard]] bool inflate_covariance(AdaptiveOrbitEstimator& estimator);
void adopt_candidate(AdaptiveOrbitEstimator& estimator, UnscentedKalmanFilter filter);
void cold_start_refit(AdaptiveOrbitEstimator& estimator);
void heavy_recovery_search(AdaptiveOrbitEstimator& estimator);
// last_nominal_estimate when present, else a_priori.
[[nodiscard]] const bodies::Satellite& recovery_reference(const AdaptiveOrbitEstimator& estimator) noexcept;

}  // namespace adaptive_estimator
}  // namespace velunor::estimation
