// UnscentedKalmanFilter: the filter core followed by the sigma-point scaling and the cache of the
// fixed-lag smoothed estimate, with the run operations (solve, one observation), the estimate
// built from an equinoctial state, the whole-arc RTS smoother and the current estimate. The result
// lock guards the cache alone and is never held during a filter step, so readers sharing a filter
// may fill the cache at once; the later store wins.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "estimation/kalman/filter_core.hpp"
#include "estimation/kalman/sigma_point_parameters.hpp"
#include "estimation/kalman/ukf_measurement_update.hpp"
#include "estimation/kalman/ukf_time_update.hpp"
#include "objects/satellite/satellite.hpp"

namespace velunor::estimation {

// The smoothed current estimate and the key it was made for: the step count and the smoothing lag
// in seconds, compared bit for bit.
struct UnscentedEstimateCache {
    bodies::Satellite estimate;
    FilterState state;
    std::size_t step_count = 0;
    double lag = 0.0;
};

struct UnscentedKalmanFilter {
    KalmanFilterCore core;
    SigmaPointParameters sigma_parameters;
    mutable std::mutex result_lock;  // guards result_cache, nothing else
    mutable std::optional<UnscentedEstimateCache> result_cache;

    UnscentedKalmanFilter() = default;
    explicit UnscentedKalmanFilter(KalmanFilterCore core_) : core(std::move(core_)) {}
    // A copy (or move) carries the core and the scaling and starts with an empty cache.
    UnscentedKalmanFilter(const UnscentedKalmanFilter& other)
        : core(other.core), sigma_parameters(other.sigma_parameters) {}
    UnscentedKalmanFilter(UnscentedKalmanFilter&& other) noexcept
        : core(std::move(other.core)), sigma_parameters(other.sigma_parameters) {}
    UnscentedKalmanFilter& operator=(const UnscentedKalmanFilter& other) {
        if (this != &other) {
            core = other.core;
            sigma_parameters = other.sigma_parameters;
            clear_cached_result();
        }
        return *this;
    }
    UnscentedKalmanFilter& operator=(UnscentedKalmanFilter&& other) noexcept {
        core = std::move(other.core);
        sigma_parameters = other.sigma_parameters;
        clear_cached_result();
        return *this;
    }

    // Empties the cache under the result lock.
    void clear_cached_result() const;
};

namespace unscented_kalman_filter {

// 5 days: the smoothing lag of a new filter.
inline constexpr time::TimeSpan kDefaultSmoothingLag{5, 0};

// kalman_common::init_filter, then the unscented filter's settings: bounded inflation, a 5-day
// smoothing lag, the default scaling, an empty cache.
[[nodiscard]] Result<UnscentedKalmanFilter, std::string> create(std::vector<Observation> observations,
                                                                bodies::Satellite a_priori);

// What the time and the measurement update read of the filter.
[[nodiscard]] TimeUpdateModel time_update_model(const KalmanFilterCore& core, const SigmaPointParameters& parameters);
[[nodiscard]] UpdateModel update_model(const KalmanFilterCore& core, const SigmaPointParameters& parameters);

// The run over the stored observations and one more observation on the current run (through the
// shared driver), each emptying the cache first, also when they fail.
[[nodiscard]] Result<FilterResult, std::string> solve(UnscentedKalmanFilter& filter);
[[nodiscard]] Result<bool, std::string> process_observation(UnscentedKalmanFilter& filter,
                                                            const Observation& observation);

// The satellite of an equinoctial state: a copy of the a priori on its TEME Cartesian state (with
// the estimated coefficients), its covariance converted to Inertial(TEME). Texts: the conversions',
// "covariance matrix must be square, got {}x{}".
[[nodiscard]] Result<bodies::Satellite, std::string> estimate_from_state(const UnscentedKalmanFilter& filter,
                                                                         const FilterState& state);

// One smoothed state per recorded step, in step order, conditioned on the whole arc. Texts:
// "cannot smooth: the filter has processed no observations", "singular predicted covariance in
// RTS smoother".
[[nodiscard]] Result<std::vector<FilterState>, std::string> rts_smooth(const UnscentedKalmanFilter& filter);

// The best orbit at the latest step. With a positive smoothing lag and two or more steps it is
// the smoothed state at the latest step, which is the filtered state there (cached until the
// history or a setting changes); otherwise the filtered state, uncached. Texts: "filter has not
// been run", the estimate's.
[[nodiscard]] Result<bodies::Satellite, std::string> current_estimate(const UnscentedKalmanFilter& filter);
// The equinoctial state of the same estimate, its covariance as stored.
[[nodiscard]] Result<FilterState, std::string> current_estimate_state(const UnscentedKalmanFilter& filter);

}  // namespace unscented_kalman_filter
}  // namespace velunor::estimation
