/*
 * Connects the unscented prediction and update to the shared Kalman driver and turns the recorded
 * steps into estimates. A run goes through the driver, which calls back into the two hooks here;
 * the history it leaves in the core feeds the whole-arc smoother and the current estimate. Both
 * current-estimate functions first ask the fixed-lag path, which may answer from a cache, and
 * otherwise use the core's current state. Operations that change the run through these functions
 * empty that cache before they start.
 */
#include "estimation/kalman/ukf.hpp"

#include <bit>
#include <cstdint>
#include <limits>
#include <utility>

#include "elements/covariance_matrix.hpp"
#include "estimation/kalman/equinoctial_state.hpp"
#include "estimation/kalman/rts_smoother.hpp"

namespace velunor::estimation {

// Const because the lock and the cache are mutable. The lock is not recursive, so a caller must
// not already hold it.
void UnscentedKalmanFilter::clear_cached_result() const {
    const std::lock_guard lock(result_lock);
    result_cache.reset();
}

namespace unscented_kalman_filter {

namespace {

using kalman_common::kMu;

const CovarianceType kTemeCovariance{static_cast<std::uint8_t>(core::ReferenceFrame::TEME)};

// The unscented hooks of the shared driver.
class UnscentedUpdates final : public kalman_common::FilterUpdates {
public:
    explicit UnscentedUpdates(const SigmaPointParameters& parameters) : parameters_(parameters) {}

    // Runs the prediction from the state's epoch to the target and splits the outcome: the
    // predicted moments become a FilterState, while the cross covariance travels beside it,
    // because the backward smoother needs it later.
    Result<kalman_common::TimeUpdate, std::string> time_update(const KalmanFilterCore& core, const FilterState& state,
                                                               const time::ModifiedJulianDate& target) const override {
        auto predicted = predict(time_update_model(core, parameters_), state.state_vector, state.covariance,
                                 state.epoch, target);
        if (!predicted) return Err(std::move(predicted).error());
        FilterState out;
        out.epoch = predicted->epoch;
        out.state_vector = std::move(predicted->state);
        out.covariance = std::move(predicted->covariance);
        return kalman_common::TimeUpdate{std::move(out), std::move(predicted->cross_covariance)};
    }

    // Builds the full record of one observation, whether or not the gate accepts it. An error from
    // the update produces no record at all.
    Result<FilterStepResult, std::string> measurement_update(const KalmanFilterCore& core, const FilterState& predicted,
                                                             const Observation& observation) const override {
        auto update = unscented_kalman_filter::measurement_update(update_model(core, parameters_),
                                                                 predicted.state_vector, predicted.covariance,
                                                                 predicted.epoch, observation);
        if (!update) return Err(std::move(update).error());
        const Eigen::Index n = predicted.state_vector.size();
        FilterStepResult step;
        step.observation_id = observation.id;
        step.pre_fit_state = predicted;
        step.post_fit_state.epoch = predicted.epoch;
        if (update->accepted) {
            step.post_fit_state.state_vector = std::move(update->state);
            step.post_fit_state.covariance = std::move(update->covariance);
        } else {
            // A rejected observation leaves the prediction as the post-fit state, so the step
            // still has filtered moments for the smoother and the next prediction. The innovation,
            // gain and chi-squared below are recorded in either case.
            step.post_fit_state.state_vector = predicted.state_vector;
            step.post_fit_state.covariance = kalman_common::resize_covariance(predicted.covariance, n);
        }
        step.innovation = std::move(update->innovation);
        step.innovation_covariance = std::move(update->innovation_covariance);
        step.kalman_gain = std::move(update->gain);
        // The cross covariance comes from the time update, not from this one, so it starts as zero
        // at the right size. A step smoothed with this zero would have zero gain, and the step
        // before it would keep its filtered moments.
        step.smoother_cross_covariance = FilterMatrix::Zero(n, n);
        step.innovation_chi_squared = update->chi_squared;
        step.accepted = update->accepted;
        return step;
    }

private:
    // Held by value, so the hooks keep the scaling they were constructed with during a run.
    SigmaPointParameters parameters_;
};

// Pre-fit moments serve as the prediction and post-fit moments as the filtered state, in the
// member order of RtsStep. The two vectors and three matrices share types, so a swapped pair would
// still compile.
RtsStep rts_step(const FilterStepResult& step) {
    return RtsStep{step.pre_fit_state.state_vector, step.pre_fit_state.covariance, step.post_fit_state.state_vector,
                   step.post_fit_state.covariance, step.smoother_cross_covariance};
}

}  // namespace

// The values are passed by position; keep their order in step with TimeUpdateModel, since the drag
// and SRP switches stand next to each other.
TimeUpdateModel time_update_model(const KalmanFilterCore& core, const SigmaPointParameters& parameters) {
    return TimeUpdateModel{core.a_priori,       core.process_noise,  core.process_noise_scale,
                           core.estimate_drag,  core.estimate_srp,   parameters};
}

UpdateModel update_model(const KalmanFilterCore& core, const SigmaPointParameters& parameters) {
    return UpdateModel{parameters, core.measurement_noise_scale, core.adaptive_process_noise,
                       core.innovation_gate_chi_squared, core.robust_huber_threshold};
}

// Takes both arguments by value and moves them into the core. The settings below are applied after
// init_filter, so they replace whatever it chose for these two fields.
Result<UnscentedKalmanFilter, std::string> create(std::vector<Observation> observations, bodies::Satellite a_priori) {
    auto core = kalman_common::init_filter(std::move(observations), std::move(a_priori));
    if (!core) return Err(std::move(core).error());
    UnscentedKalmanFilter filter(std::move(*core));
    filter.core.bounded_inflation = true;
    filter.core.smoothing_lag = kDefaultSmoothingLag;
    return filter;
}

Result<FilterResult, std::string> solve(UnscentedKalmanFilter& filter) {
    // The cache key holds just the step count and the lag. A rerun with other noise settings can
    // end with the same count, say 40 steps both times, and would otherwise be answered with the
    // old estimate.
    filter.clear_cached_result();
    return kalman_common::solve(filter.core, UnscentedUpdates(filter.sigma_parameters));
}

Result<bool, std::string> process_observation(UnscentedKalmanFilter& filter, const Observation& observation) {
    // Emptied before the step runs, so a failure part way cannot leave an estimate cached from
    // before the call.
    filter.clear_cached_result();
    return kalman_common::process_observation(filter.core, observation, UnscentedUpdates(filter.sigma_parameters));
}

// Converts the elements to a Cartesian vector once and uses it twice: for the satellite built on
// the a priori, and as the point at which the covariance is converted.
Result<bodies::Satellite, std::string> estimate_from_state(const UnscentedKalmanFilter& filter,
                                                           const FilterState& state) {
    auto cartesian = kalman_common::equinoctial_to_cartesian_vector(state.state_vector, state.epoch, kMu);
    if (!cartesian) return Err(std::move(cartesian).error());
    auto satellite = kalman_common::satellite_from_state_vector(*cartesian, state.epoch, filter.core.a_priori,
                                                                filter.core.estimate_drag, filter.core.estimate_srp);
    if (!satellite) return Err(std::move(satellite).error());
    const elements::CartesianState reference = kalman_common::cartesian_state_from_vector(*cartesian, state.epoch);
    // Checked before the matrix is wrapped as an equinoctial covariance, so a wrong shape is
    // reported with its dimensions rather than reaching the conversion.
    if (state.covariance.rows() != state.covariance.cols()) {
        return Err("covariance matrix must be square, got " + std::to_string(state.covariance.rows()) + "x" +
                   std::to_string(state.covariance.cols()));
    }
    const CovarianceMatrix equinoctial{kalman_common::to_dense_matrix(state.covariance), CovarianceType::equinoctial()};
    auto converted = equinoctial.to_type(kTemeCovariance, reference);
    if (!converted) return Err(converted.error().display());
    // Replaces whatever covariance the satellite had, so the result carries the uncertainty of
    // this state.
    satellite->covariance = std::move(*converted);
    return satellite;
}

// Uses every recorded step and ignores the smoothing lag and the cache. An empty history is
// refused by rts_pass.
Result<std::vector<FilterState>, std::string> rts_smooth(const UnscentedKalmanFilter& filter) {
    const auto& steps = filter.core.steps;
    std::vector<RtsStep> inputs;
    inputs.reserve(steps.size());
    for (const auto& step : steps) inputs.push_back(rts_step(step));
    auto smoothed = rts_pass(inputs);
    if (!smoothed) return Err(std::move(smoothed).error());
    std::vector<FilterState> out;
    out.reserve(steps.size());
    for (std::size_t k = 0; k < steps.size(); ++k) {
        FilterState s;
        // Smoothed moments carry no epoch. It is taken from the record at the same index, which
        // matches because rts_pass returns one entry per step in step order.
        s.epoch = steps[k].post_fit_state.epoch;
        s.state_vector = std::move((*smoothed)[k].state);
        s.covariance = std::move((*smoothed)[k].covariance);
        out.push_back(std::move(s));
    }
    return out;
}

namespace {

// The fixed-lag estimate (its satellite and its equinoctial state), or none for the filtered path.
struct LaggedEstimate {
    // Set whenever fixed_lag returns a LaggedEstimate; current_estimate dereferences it without a
    // check.
    std::optional<bodies::Satellite> estimate;
    FilterState state;
};

// Converts a span to seconds, saturating the day part where days × 86400 would overflow 64 bits,
// beyond about 1.07e14 days either way. The default of 5 days gives 432000; 1 day and 500000000 ns
// give 86400.5.
double lag_seconds(const time::TimeSpan& lag) {
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 86400;
    double whole = 0.0;
    if (lag.days > limit) {
        whole = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    } else if (lag.days < -limit) {
        whole = static_cast<double>(std::numeric_limits<std::int64_t>::min());
    } else {
        whole = static_cast<double>(lag.days * 86400);
    }
    return whole + static_cast<double>(lag.nanoseconds) / 1e9;
}

Result<std::optional<LaggedEstimate>, std::string> fixed_lag(const UnscentedKalmanFilter& filter) {
    const double lag = lag_seconds(filter.core.smoothing_lag);
    // A zero or negative lag selects the filtered path. For a positive one, the length serves only
    // as part of the cache key and does not alter the estimate.
    if (!(lag > 0.0)) return std::optional<LaggedEstimate>{};
    const auto& steps = filter.core.steps;
    const std::size_t count = steps.size();
    {
        const std::lock_guard lock(filter.result_lock);
        const auto& cache = filter.result_cache;
        if (cache && cache->step_count == count &&
            std::bit_cast<std::uint64_t>(cache->lag) == std::bit_cast<std::uint64_t>(lag)) {
            // The copies are made while the lock is held, since another reader may replace the
            // cache as soon as it is released.
            return std::optional<LaggedEstimate>{LaggedEstimate{cache->estimate, cache->state}};
        }
    }
    if (count < 2) return std::optional<LaggedEstimate>{};

    // The smoothed state at the latest step is the filtered one there: smoothing conditions a
    // state on the observations after it, and the latest step has none. Smoothing back over the
    // lag and predicting forward again would replace the updates of every step inside the window
    // by a bare prediction from its first step, kilometres off on an arc of hours.
    LaggedEstimate out;
    out.state = steps.back().post_fit_state;
    auto estimate = estimate_from_state(filter, out.state);
    if (!estimate) return Err(std::move(estimate).error());
    // Copied before the original is moved into the cache below; reversing the two would return a
    // moved-from satellite. The conversion above runs without the lock, so readers wait only for
    // the store.
    out.estimate = *estimate;
    {
        const std::lock_guard lock(filter.result_lock);
        filter.result_cache = UnscentedEstimateCache{std::move(*estimate), out.state, count, lag};
    }
    return std::optional<LaggedEstimate>{std::move(out)};
}

}  // namespace

Result<bodies::Satellite, std::string> current_estimate(const UnscentedKalmanFilter& filter) {
    // An error here is returned as it is, with no fallback to the filtered state. An empty
    // optional is not an error: it means the lag is not positive or there are fewer than two
    // steps.
    auto lagged = fixed_lag(filter);
    if (!lagged) return Err(std::move(lagged).error());
    if (*lagged) return std::move(*(*lagged)->estimate);
    if (!filter.core.current_state) return Err(std::string("filter has not been run"));
    return estimate_from_state(filter, *filter.core.current_state);
}

// Makes the same choice as current_estimate and shares its cache, so either call can fill it for
// the other. On the lagged path a failed satellite conversion fails this call too, although only
// the equinoctial state is returned.
Result<FilterState, std::string> current_estimate_state(const UnscentedKalmanFilter& filter) {
    auto lagged = fixed_lag(filter);
    if (!lagged) return Err(std::move(lagged).error());
    if (*lagged) return std::move((*lagged)->state);
    if (!filter.core.current_state) return Err(std::string("filter has not been run"));
    return *filter.core.current_state;
}

}  // namespace unscented_kalman_filter
}  // namespace velunor::estimation
