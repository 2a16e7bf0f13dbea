// The per-observation driver of the sequential filters and the runs built on it: seeding from the
// a priori, the filter's time and measurement updates, the skip-and-flag path, and the
// bookkeeping after each step in its fixed order.
#include <cmath>
#include <limits>
#include <utility>

#include "elements/covariance_matrix.hpp"
#include "eop/calendar.hpp"
#include "estimation/kalman/equinoctial_state.hpp"
#include "estimation/kalman/filter_core.hpp"
#include "estimation/kalman/measurement_channels.hpp"

namespace velunor::estimation::kalman_common {
namespace {

using core::ReferenceFrame;

constexpr CovarianceType kTemeCovariance{static_cast<std::uint8_t>(ReferenceFrame::TEME)};

// Seconds an observation may lie before the filter's epoch and still count as the same instant.
constexpr double kObservationOrderTolerance = 0.5e-9;

constexpr const char* kSeedStateText = "filter initialization: seed state has no equinoctial form: ";
constexpr const char* kSeedCovarianceText = "filter initialization: seed covariance has no equinoctial form: ";

CovarianceMatrix default_seed_covariance() {
    DenseMatrix m = DenseMatrix::zero(6, 6);
    for (std::size_t i = 0; i < 3; ++i) {
        m(i, i) = kSeedPositionVariance;
        m(i + 3, i + 3) = kSeedVelocityVariance;
    }
    return CovarianceMatrix{std::move(m), kTemeCovariance};
}

std::string flag_text(bool flag) { return flag ? "true" : "false"; }

}  // namespace

void seed_parameter_variances(FilterMatrix& p, const FilterVector& x, bool estimate_drag, bool estimate_srp) noexcept {
    if (!estimate_drag && !estimate_srp) return;
    const auto variance = [](double value) {
        const double sigma = std::max(kParameterRelativeSigma * std::abs(value), kParameterVarianceFloorSigma);
        return sigma * sigma;
    };
    const Eigen::Index n = std::min({p.rows(), p.cols(), x.size()});
    if (n >= 7 && p(6, 6) == 0.0) p(6, 6) = variance(x(6));
    if (estimate_drag && estimate_srp && n >= 8 && p(7, 7) == 0.0) p(7, 7) = variance(x(7));
}

Result<FilterState, std::string> seed_state(const KalmanFilterCore& core) {
    const bodies::Satellite& a_priori = core.a_priori;
    if (!a_priori.cartesian_state) {
        return Err{std::string("a_priori must have a cartesian_state to initialize the Kalman filter")};
    }
    auto cartesian = state_vector_from_cartesian(*a_priori.cartesian_state, a_priori.drag_coefficient,
                                                 a_priori.srp_coefficient, core.estimate_drag, core.estimate_srp);
    if (!cartesian) return Err{std::move(cartesian).error()};
    const time::ModifiedJulianDate t0 = a_priori.cartesian_state->epoch;
    const elements::CartesianState s0 = cartesian_state_from_vector(*cartesian, t0);

    auto x = cartesian_to_equinoctial_vector(*cartesian, t0, kMu);
    if (!x) return Err{kSeedStateText + x.error()};

    const CovarianceMatrix seed = a_priori.covariance ? *a_priori.covariance : default_seed_covariance();
    auto reference = nudged_reference_state(s0, kMu);
    if (!reference) return Err{kSeedCovarianceText + reference.error()};
    auto teme = seed.to_type(kTemeCovariance, s0);
    if (!teme) return Err{kSeedCovarianceText + teme.error().display()};
    auto equinoctial = teme->to_type(CovarianceType::equinoctial(), *reference);
    if (!equinoctial) return Err{kSeedCovarianceText + equinoctial.error().display()};
    if (equinoctial->matrix.rows > static_cast<std::size_t>(kMaxFilterDimension) ||
        equinoctial->matrix.columns > static_cast<std::size_t>(kMaxFilterDimension)) {
        return Err{std::string(kSeedCovarianceText) + "the a-priori covariance has more than 8 rows"};
    }

    FilterState state;
    state.epoch = t0;
    state.state_vector = std::move(*x);
    state.covariance = resize_covariance(from_dense_matrix(equinoctial->matrix), state.state_vector.size());
    seed_parameter_variances(state.covariance, state.state_vector, core.estimate_drag, core.estimate_srp);

    if (auto ok = check_finite_vector(state.state_vector, t0, "filter initialization: seed state"); !ok) {
        return Err{std::move(ok).error()};
    }
    if (auto ok = check_finite_matrix(state.covariance, t0, "filter initialization: seed covariance"); !ok) {
        return Err{std::move(ok).error()};
    }
    return state;
}

Result<bool, std::string> run_step(KalmanFilterCore& core, const Observation& observation,
                                   const FilterUpdates& updates) {
    const time::ModifiedJulianDate& t_obs = observation.topocentric_state.epoch;

    // 1. The state to predict from: the current one, or the seed carried to the observation epoch.
    FilterState start;
    if (core.current_state) {
        const Eigen::Index expected = state_dimension(core);
        const FilterState& current = *core.current_state;
        const Eigen::Index n = current.state_vector.size();
        if (n != expected || current.covariance.rows() != n || current.covariance.cols() != n) {
            return Err{"filter state has " + std::to_string(n) + " elements but estimate_drag=" +
                       flag_text(core.estimate_drag) + " and estimate_srp=" + flag_text(core.estimate_srp) +
                       " call for " + std::to_string(expected) + "; run solve to reseed the filter"};
        }
        start = current;
    } else {
        auto seed = seed_state(core);
        if (!seed) return Err{std::move(seed).error()};
        auto carried = updates.time_update(core, *seed, t_obs);
        if (!carried) return Err{std::move(carried).error()};
        start = std::move(carried->predicted);
    }

    // 2. Time update (of zero length right after seeding).
    auto predicted = updates.time_update(core, start, t_obs);
    if (!predicted) return Err{std::move(predicted).error()};
    const Eigen::Index n = predicted->predicted.state_vector.size();

    // 3. Measurement update, or the skipped record of a tolerated failure.
    FilterStepResult step;
    if (auto updated = updates.measurement_update(core, predicted->predicted, observation); updated) {
        step = std::move(*updated);
    } else if (core.skip_failed_updates) {
        step = FilterStepResult::skipped(observation.id, predicted->predicted, std::move(updated).error());
    } else {
        return Err{std::move(updated).error()};
    }
    // A chi-square that is not a number cannot have passed any gate: whatever the update decided,
    // such a step is a rejection and leaves the predicted state in place.
    if (step.accepted && !std::isfinite(step.innovation_chi_squared)) {
        step.accepted = false;
        step.post_fit_state = step.pre_fit_state;
    }

    // 4. The smoother's matrix of the time update; the n × n zero matrix when it gave none.
    if (predicted->smoother_cross_covariance.rows() == n && predicted->smoother_cross_covariance.cols() == n) {
        step.smoother_cross_covariance = predicted->smoother_cross_covariance;
    } else {
        step.smoother_cross_covariance = FilterMatrix::Zero(n, n);
    }

    // 5 to 11: the bookkeeping, in this order.
    const Eigen::Index m = step.innovation.size();
    const double nis = m == 0 ? std::numeric_limits<double>::quiet_NaN()
                              : step.innovation_chi_squared / static_cast<double>(m);
    const bool accepted = step.accepted;
    core.current_state = step.post_fit_state;
    update_maneuver_monitor(core.maneuver_monitor, observation, step);
    core.steps.push_back(std::move(step));
    if (accepted) adapt_process_noise(core, nis);
    record_consistency(core, nis, accepted);
    return accepted;
}

Result<FilterResult, std::string> solve(KalmanFilterCore& core, const FilterUpdates& updates) {
    auto prepared = prepare_observations(core.observations);
    if (!prepared) return Err{std::move(prepared).error()};
    if (prepared->empty()) return Err{std::string("no observations to process")};
    reset_run(core);
    core.steps.reserve(prepared->size());  // one allocation for the run's step records
    for (const Observation& observation : *prepared) {
        auto step = run_step(core, observation, updates);
        if (!step) return Err{std::move(step).error()};
    }
    core.observations = std::move(*prepared);
    if (!core.current_state) return Err{std::string("filter did not produce a final state")};
    return FilterResult{core.steps, *core.current_state};
}

Status<std::string> check_observation_order(const time::ModifiedJulianDate& observation_epoch,
                                            const std::optional<time::ModifiedJulianDate>& filter_epoch) {
    if (!filter_epoch) return Unit{};
    auto seconds = seconds_between(observation_epoch, *filter_epoch);
    if (!seconds) return Err{std::move(seconds).error()};
    // Half a nanosecond absorbs the rounding of a change of time system; within one system the
    // difference is a whole number of nanoseconds, so one nanosecond earlier is refused.
    if (!(*seconds >= -kObservationOrderTolerance)) {
        return Err{"observation epoch " + time::to_iso(observation_epoch) + " is earlier than the filter epoch " +
                   time::to_iso(*filter_epoch) +
                   "; process_observation takes observations in time order (solve sorts them)"};
    }
    return Unit{};
}

Result<bool, std::string> process_observation(KalmanFilterCore& core, const Observation& observation,
                                              const FilterUpdates& updates) {
    if (core.current_state) {
        if (auto ordered = check_observation_order(observation.topocentric_state.epoch, core.current_state->epoch);
            !ordered) {
            return Err{std::move(ordered).error()};
        }
    }
    auto teme = observation::to_teme(observation);
    if (!teme) return Err{std::move(teme).error()};
    auto accepted = run_step(core, *teme, updates);
    if (!accepted) return accepted;
    core.observations.push_back(std::move(*teme));
    return accepted;
}

}  // namespace velunor::estimation::kalman_common
