/*
 * Feeds observations one by one to an unscented Kalman filter and turns the run of gate verdicts
 * into a mode that decides how strongly to react to a divergence. process_observation passes the
 * verdict to on_accept or on_reject; a long enough rejection run leads to a cold refit before
 * convergence, and to covariance inflation and then a heavy search after it. Both searches install
 * their winner through adopt_candidate, which also restarts the counters. Changes that can move
 * the estimate raise filter_revision, which together with the filter epoch keys the memoised
 * closure RMS.
 */
#include "estimation/kalman/adaptive_estimator.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "elements/covariance_matrix.hpp"
#include "estimation/kalman/equinoctial_state.hpp"
#include "estimation/satellite/residuals.hpp"

namespace velunor::estimation::adaptive_estimator {

namespace {

namespace ukf = unscented_kalman_filter;

// Appends first and trims afterwards, so a full buffer of 100 loses its oldest entry to the new
// one.
template <class T>
void push_bounded(std::deque<T>& buffer, T value) {
    buffer.push_back(std::move(value));
    while (buffer.size() > kBufferLimit) buffer.pop_front();
}

// Diagonal only: position variances in rows 0 to 2, velocity variances in rows 3 to 5. The entries
// are squares, so a deviation of 0.5 km stands as 0.25 km².
CovarianceMatrix default_covariance() {
    DenseMatrix m = DenseMatrix::zero(6, 6);
    for (std::size_t i = 0; i < 3; ++i) {
        m(i, i) = kalman_common::kSeedPositionVariance;
        m(i + 3, i + 3) = kalman_common::kSeedVelocityVariance;
    }
    return CovarianceMatrix{std::move(m), CovarianceType{static_cast<std::uint8_t>(core::ReferenceFrame::TEME)}};
}

// Counter resets of an accept that leaves (or keeps) the estimator Nominal.
void nominal_resets(AdaptiveOrbitEstimator& e) {
    // The accept streak only serves to leave Recovering or Failing, so it is held at 0 while
    // Nominal.
    e.consecutive_accepts = 0;
    e.rejected_buffer.clear();
    e.rejections_since_heavy = 0;
    e.failing_inflations_used = 0;
}

// Outside Nominal an accept ends the rejection run but keeps rejected_buffer, so a later heavy
// search can still use rejections from before it; promotion or adoption empties the buffer.
void on_accept(AdaptiveOrbitEstimator& e) {
    e.consecutive_rejections = 0;
    e.rejection_run_start.reset();
    ++e.consecutive_accepts;
    ++e.accepted_count;
    // This counts accepts in total, not in a row: six convergences of the gate are enough even
    // with rejections between them. The flag is never lowered again here, and incoming_seen can go
    // because only the cold refit reads it.
    if (e.accepted_count >= kConvergenceAccepts && !e.has_converged) {
        e.has_converged = true;
        e.incoming_seen.clear();
    }
    if (e.mode == EstimationFilterMode::Nominal) {
        nominal_resets(e);
    } else if (e.consecutive_accepts >= e.promotion_accepts) {
        e.mode = EstimationFilterMode::Nominal;
        nominal_resets(e);
    }
}

void on_reject(AdaptiveOrbitEstimator& e, const Observation& observation) {
    const time::ModifiedJulianDate& at = observation.topocentric_state.epoch;
    e.consecutive_accepts = 0;
    // Only the first rejection of a run sets the start, so the trigger span is measured from
    // there.
    if (e.consecutive_rejections == 0) e.rejection_run_start = at;
    ++e.consecutive_rejections;
    push_bounded(e.rejected_buffer, observation);
    // Count and duration must both hold. With the defaults, 5 rejections and a zero span, the
    // fifth rejection in a row fires; a positive span keeps a burst at one epoch from firing.
    const auto trigger_met = [&] {
        return e.consecutive_rejections >= e.recovery_trigger &&
               span_reached(e.minimum_trigger_span, e.rejection_run_start, at, false);
    };

    if (!e.has_converged) {
        if (trigger_met()) {
            // The budget counts refits actually attempted, successful or not. Once it is spent the
            // mode only reports Failing; no heavy search runs before convergence.
            if (e.cold_refit_count >= kColdRefitBudget) {
                e.mode = EstimationFilterMode::Failing;
            } else {
                e.mode = EstimationFilterMode::Recovering;
                cold_start_refit(e);
            }
        }
        return;
    }
    switch (e.mode) {
        case EstimationFilterMode::Nominal:
            // Taken at the first rejection of a run, before this run inflates anything, so the
            // recovery searches start from the estimate held when the trouble began.
            if (e.consecutive_rejections == 1) {
                // A snapshot that cannot be taken keeps the previous one.
                if (auto snapshot = ukf::current_estimate(e.filter)) e.last_nominal_estimate = std::move(*snapshot);
            }
            if (trigger_met()) {
                // The mode advances even when the bounds refuse the inflation.
                e.mode = EstimationFilterMode::Recovering;
                (void)inflate_covariance(e);
            }
            break;
        case EstimationFilterMode::Recovering:
            (void)inflate_covariance(e);
            // Saturating sum: the two settings are any u64 at least 1.
            if (e.consecutive_rejections >= e.recovery_trigger &&
                e.consecutive_rejections - e.recovery_trigger >= e.escalation_rejections) {
                // With trigger and escalation both 5, the tenth rejection in a row arrives here
                // (10 - 5 >= 5). The mode must be set before the search, because an adoption
                // inside it puts the mode back to Recovering.
                e.mode = EstimationFilterMode::Failing;
                e.rejections_since_heavy = 0;
                e.failing_inflations_used = 0;
                e.last_heavy_attempt = at;
                heavy_recovery_search(e);
            }
            break;
        case EstimationFilterMode::Failing:
            // The budget is tested first, so a spent one stops further inflation, and an inflation
            // refused by the bounds costs nothing.
            if (e.failing_inflations_used < e.maximum_failing_inflations && inflate_covariance(e)) {
                ++e.failing_inflations_used;
            }
            ++e.rejections_since_heavy;
            if (e.rejections_since_heavy < kFailingHeavyStride) break;
            // If the span is not yet reached the stride counter keeps its value, so the very next
            // rejection tests again. No earlier attempt counts as long enough ago.
            if (span_reached(e.minimum_heavy_retry_span, e.last_heavy_attempt, at, true)) {
                e.rejections_since_heavy = 0;
                e.last_heavy_attempt = at;
                heavy_recovery_search(e);
            }
            break;
    }
}

}  // namespace

Result<AdaptiveOrbitEstimator, std::string> create(const bodies::Satellite& a_priori,
                                                   std::vector<Observation> a_priori_observations) {
    auto filter = ukf::create({}, a_priori.clone());
    if (!filter) return Err(std::move(filter).error());
    AdaptiveOrbitEstimator e;
    e.filter = std::move(*filter);
    e.filter.clear_cached_result();
    // The estimator owns recovery: the filter's own escalation ladder is off.
    kalman_common::set_innovation_gate_escalation(e.filter.core, std::nullopt);
    e.a_priori = a_priori.clone();
    // Only the stored copy gets the default covariance; the filter was created above from the a
    // priori as passed in.
    if (!e.a_priori.covariance) e.a_priori.covariance = default_covariance();
    e.a_priori_observations = std::move(a_priori_observations);
    return e;
}

Result<bool, std::string> process_observation(AdaptiveOrbitEstimator& e, const Observation& observation) {
    // Refused before anything is recorded, so an out-of-order observation leaves no trace.
    if (e.filter.core.current_state) {
        if (auto ordered = kalman_common::check_observation_order(observation.topocentric_state.epoch,
                                                                  e.filter.core.current_state->epoch);
            !ordered) {
            return Err(std::move(ordered).error());
        }
    }
    // The copy stays valid even if the caller's reference points into one of the estimator's own
    // buffers, which the steps below push to and clear.
    const Observation copy = observation;
    // Recorded before the filter runs, so a cold refit triggered by this very observation already
    // includes it.
    if (!e.has_converged) push_bounded(e.incoming_seen, copy);
    auto accepted = ukf::process_observation(e.filter, copy);
    // Raised before the error test, so a memo from before the call is not reused even after a
    // failed step.
    ++e.filter_revision;
    if (!accepted) return Err(std::move(accepted).error());
    if (*accepted) {
        on_accept(e);
    } else {
        on_reject(e, copy);
    }
    // This is the gate's verdict, not the outcome of a recovery: a rejection that led to an
    // adopted candidate still returns false.
    return *accepted;
}

Result<bodies::Satellite, std::string> current_estimate(const AdaptiveOrbitEstimator& e) {
    return ukf::current_estimate(e.filter);
}

std::optional<time::ModifiedJulianDate> epoch(const AdaptiveOrbitEstimator& e) {
    if (!e.filter.core.current_state) return std::nullopt;
    return e.filter.core.current_state->epoch;
}

std::optional<FilterStepResult> last_step(const AdaptiveOrbitEstimator& e) {
    if (e.filter.core.steps.empty()) return std::nullopt;
    return e.filter.core.steps.back();
}

Result<std::vector<ObservationResidual>, std::string> back_propagation_residuals(const AdaptiveOrbitEstimator& e) {
    if (e.a_priori_observations.empty()) return std::vector<ObservationResidual>{};
    if (!e.filter.core.current_state) return bodies::satellite::get_residuals(e.a_priori, e.a_priori_observations);
    auto estimate = ukf::current_estimate(e.filter);
    if (!estimate) return Err(std::move(estimate).error());
    return bodies::satellite::get_residuals(*estimate, e.a_priori_observations);
}

Result<std::optional<double>, std::string> back_propagation_clos_rms(const AdaptiveOrbitEstimator& e) {
    const std::optional<time::ModifiedJulianDate> key = epoch(e);
    const std::uint64_t revision = e.filter_revision;
    {
        const std::lock_guard guard(e.back_propagation_cache.lock);
        const auto& entry = e.back_propagation_cache.entry;
        // Two empty epochs compare equal, so the memo also works before the filter has a state.
        if (entry && entry->epoch == key && entry->revision == revision) return entry->value;
    }
    // Computed outside the lock, so a slow propagation blocks no other reader; two threads may
    // both compute and the later store stands. Errors are not memoised.
    auto residuals = back_propagation_residuals(e);
    if (!residuals) return Err(std::move(residuals).error());
    double sum = 0.0;
    std::size_t count = 0;
    for (const ObservationResidual& r : *residuals) {
        if (!r.cross_line_of_sight) continue;
        sum += *r.cross_line_of_sight * *r.cross_line_of_sight;
        ++count;
    }
    std::optional<double> value;
    // Residuals without a cross-line-of-sight value are left out of the divisor too: closures of 3
    // and 4 km beside one without give sqrt(25 / 2), about 3.54 km.
    if (count > 0) value = std::sqrt(sum / static_cast<double>(count));
    {
        const std::lock_guard guard(e.back_propagation_cache.lock);
        e.back_propagation_cache.entry = BackPropagationMemo{key, revision, value};
    }
    return value;
}

void set_process_noise(AdaptiveOrbitEstimator& e, const ProcessNoise& process_noise) {
    e.filter.clear_cached_result();
    e.filter.core.process_noise = process_noise;
    ++e.filter_revision;
    e.back_propagation_cache.clear();
}

void set_smoothing_lag(AdaptiveOrbitEstimator& e, const time::TimeSpan& lag) {
    e.filter.clear_cached_result();
    e.filter.core.smoothing_lag = lag;
    ++e.filter_revision;
    e.back_propagation_cache.clear();
}

void set_adaptive_process_noise(AdaptiveOrbitEstimator& e, bool enabled) {
    e.filter.clear_cached_result();
    kalman_common::set_adaptive_process_noise(e.filter.core, enabled);
    ++e.filter_revision;
    e.back_propagation_cache.clear();
}

void set_innovation_gate_chi_squared(AdaptiveOrbitEstimator& e, std::optional<double> value) {
    // The gate decides only later steps; the estimate, and so the memo, stays valid.
    e.filter.clear_cached_result();
    e.filter.core.innovation_gate_chi_squared = value;
}

double span_seconds(const time::TimeSpan& span) noexcept {
    // The largest day count, about 1.07e14, whose seconds still fit in 64 bits; beyond it the
    // product would be signed overflow, which is undefined.
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 86400;
    double whole = 0.0;
    if (span.days > limit) {
        whole = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    } else if (span.days < -limit) {
        whole = static_cast<double>(std::numeric_limits<std::int64_t>::min());
    } else {
        whole = static_cast<double>(span.days * 86400);
    }
    return whole + static_cast<double>(span.nanoseconds) / 1e9;
}

bool span_reached(const time::TimeSpan& span, const std::optional<time::ModifiedJulianDate>& reference,
                  const time::ModifiedJulianDate& epoch, bool missing) {
    const double length = span_seconds(span);
    // The default zero spans pass here before the reference is looked at, so by default the
    // rejection counts alone decide.
    if (!(length > 0.0)) return true;
    if (!reference) return missing;
    const auto elapsed = kalman_common::seconds_between(epoch, *reference);
    if (!elapsed) return false;
    return *elapsed >= length;
}

// False means the filter was left untouched, which the Failing branch relies on to count only real
// inflations. A factor of 4 on the variances doubles the standard deviations.
bool inflate_covariance(AdaptiveOrbitEstimator& e) {
    KalmanFilterCore& core = e.filter.core;
    if (!core.current_state) return false;
    if (!kalman_common::inflation_within_bounds(core.current_state->covariance, e.inflation_factor)) return false;
    e.filter.clear_cached_result();
    kalman_common::inflate_covariance(core, e.inflation_factor);
    ++e.filter_revision;
    return true;
}

// The mode becomes Recovering rather than Nominal, so the new filter must first earn
// promotion_accepts accepts in a row. The revision belongs to the estimator and keeps rising
// across the swap, so an old memo cannot match by epoch alone.
void adopt_candidate(AdaptiveOrbitEstimator& e, UnscentedKalmanFilter filter) {
    e.filter = std::move(filter);
    e.rejected_buffer.clear();
    e.mode = EstimationFilterMode::Recovering;
    e.rejections_since_heavy = 0;
    e.failing_inflations_used = 0;
    e.consecutive_rejections = 0;
    e.consecutive_accepts = 0;
    e.rejection_run_start.reset();
    ++e.filter_revision;
}

const bodies::Satellite& recovery_reference(const AdaptiveOrbitEstimator& e) noexcept {
    return e.last_nominal_estimate ? *e.last_nominal_estimate : e.a_priori;
}

void cold_start_refit(AdaptiveOrbitEstimator& e) {
    const std::size_t seen = e.incoming_seen.size();
    // The first refit needs six observations seen. If five rejections at the very start fire the
    // trigger, this returns unchanged and the sixth tries again.
    if (seen == 0 || seen < e.incoming_len_at_last_cold_refit + kColdRefitSpacing) return;
    time::ModifiedJulianDate earliest = e.incoming_seen.front().topocentric_state.epoch;
    // The front is the first to arrive, which need not be the earliest, so all epochs are scanned.
    for (const Observation& o : e.incoming_seen) earliest = std::min(earliest, o.topocentric_state.epoch);
    const time::ModifiedJulianDate window_start = time::sub_span(earliest, e.filter.core.smoothing_lag);

    std::vector<Observation> arc;
    for (const Observation& o : e.a_priori_observations) {
        if (!(o.topocentric_state.epoch < window_start)) arc.push_back(o);
    }
    for (const Observation& o : e.incoming_seen) {
        if (!(o.topocentric_state.epoch < window_start)) arc.push_back(o);
    }
    // Returning here leaves the budget and the spacing mark as they were.
    if (arc.size() < kMinimumArc) return;

    // The two budgeted attempts differ: the first uses ColdBls, the second ColdManeuver.
    const RecoveryStrategy strategy =
        e.cold_refit_count == 0 ? RecoveryStrategy::ColdBls : RecoveryStrategy::ColdManeuver;
    const auto candidate = recovery_candidates::fit_recovery_candidate(recovery_reference(e), strategy, arc,
                                                                       e.maximum_candidate_delta_v);
    if (candidate) {
        const std::vector<Observation> incoming(e.incoming_seen.begin(), e.incoming_seen.end());
        // The a priori observations help to fit the candidate, but only the incoming ones judge
        // it; one accept is enough for adoption.
        auto replay = recovery_candidates::replay_candidate(e.filter, *candidate, incoming);
        if (replay.accepted > 0) {
            adopt_candidate(e, std::move(replay.filter));
            e.last_recovery_strategy = strategy;
            e.last_recovery_observations_recovered = replay.accepted;
            // Set directly, without waiting for six accepts, so later rejections take the
            // inflation and heavy search path.
            e.has_converged = true;
            e.incoming_seen.clear();
        }
    }
    // After a success the buffer is empty and the mark becomes 0; after a failure the next attempt
    // waits for six more observations.
    e.incoming_len_at_last_cold_refit = e.incoming_seen.size();
    ++e.cold_refit_count;
}

void heavy_recovery_search(AdaptiveOrbitEstimator& e) {
    if (e.rejected_buffer.size() < kMinimumHeavyBuffer) return;
    const std::vector<Observation> buffer(e.rejected_buffer.begin(), e.rejected_buffer.end());
    const std::uint64_t target = buffer.size();
    const bodies::Satellite reference = recovery_reference(e);

    struct Best {
        RecoveryStrategy strategy;
        recovery_candidates::Replay replay;
    };
    std::optional<Best> best;
    for (const RecoveryStrategy strategy : {RecoveryStrategy::Bls, RecoveryStrategy::Maneuver}) {
        const auto candidate =
            recovery_candidates::fit_recovery_candidate(reference, strategy, buffer, e.maximum_candidate_delta_v);
        if (!candidate) continue;
        // Only the Bls candidate has to pass the plausibility gate; the Maneuver candidate goes
        // straight to the replay.
        if (strategy == RecoveryStrategy::Bls) {
            // A veto or a NaN distance is not admitted; the veto's reason is of no use to the caller.
            const auto distance = recovery_candidates::plausibility_distance(reference, *candidate);
            if (!distance || !(*distance <= e.plausibility_gate)) continue;
        }
        auto replay = recovery_candidates::replay_candidate(e.filter, *candidate, buffer);
        const std::uint64_t count = replay.accepted;
        // Strictly greater, so a tie keeps Bls, which is tried first: 8 accepts each keeps it, 9
        // for Maneuver replaces it.
        if (!best || count > best->replay.accepted) best = Best{strategy, std::move(replay)};
        // Bls recovered the whole buffer, so Maneuver could at best tie and is not fitted.
        if (strategy == RecoveryStrategy::Bls && count >= target) break;
    }
    // Without a single accepted observation the current filter, mode and buffer all stay as they
    // are.
    if (best && best->replay.accepted > 0) {
        const std::uint64_t count = best->replay.accepted;
        const RecoveryStrategy strategy = best->strategy;
        adopt_candidate(e, std::move(best->replay.filter));
        e.last_recovery_strategy = strategy;
        e.last_recovery_observations_recovered = count;
    }
}

}  // namespace velunor::estimation::adaptive_estimator
