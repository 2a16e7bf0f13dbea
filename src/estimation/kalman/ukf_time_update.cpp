/*
 * Moves the mean and covariance from one epoch to another, by one of three routes chosen from
 * |dt|. Below kZeroStep only process noise is added; below kShortStep the mean is integrated and
 * the sigma points ride along by two-body drift; beyond that each point is integrated on the
 * thread pool, with the two-body carry as the fallback. The last two routes meet again in
 * predicted_moments, after which process noise is added at the predicted mean. The sum must be
 * finite and pass certification before predict returns it.
 */
#include "estimation/kalman/ukf_time_update.hpp"

#include <atomic>
#include <cmath>
#include <optional>

#include "core/thread_pool.hpp"
#include "elements/covariance_matrix.hpp"
#include "estimation/kalman/equinoctial_state.hpp"
#include "estimation/kalman/filter_core.hpp"
#include "estimation/kalman/ukf_predict_math.hpp"
#include "estimation/kalman/ukf_text.hpp"
#include "objects/satellite/satellite.hpp"
#include "propagation/integrator/integrator.hpp"

namespace velunor::estimation::unscented_kalman_filter {

namespace {

using propagation::IntegratorType;
using kalman_common::kMu;

constexpr double kZeroStep = 1e-6;    // s: below it only process noise is added
constexpr double kShortStep = 120.0;  // s: below it only the mean is propagated
constexpr double kNudge = 1e-4;       // eccentricity and |tan(i/2)| floor of the noise reference

// The integration grid every propagation of one time update shares: the step the orbit class of
// the prior mean calls for, fixed, so that all sigma points are integrated over the same nodes. An
// adaptive stepper would choose other nodes for every point, and the ±1e6 weights of the points
// would amplify the difference of its errors.
struct StepGrid {
    double step = 0.0;
};

// Overrides the step on this satellite only. The adaptive DormandPrince54 is replaced by
// RungeKutta4 so that the given step is really held; other integrator types keep their method.
void apply_grid(bodies::Satellite& satellite, const StepGrid& grid) {
    auto& settings = satellite.integrator.settings;
    settings.step_size = grid.step;
    if (settings.integrator_type == IntegratorType::DormandPrince54) {
        settings.integrator_type = IntegratorType::RungeKutta4;
    }
}

// The step is derived once from the orbit of the mean and the configured step, then reused.
// Calling this per sigma point would give each its own grid and undo the sharing.
Result<StepGrid, std::string> grid_of(const TimeUpdateModel& model, const StateVector& mean,
                                      const time::ModifiedJulianDate& epoch) {
    auto cartesian = kalman_common::equinoctial_to_cartesian_vector(mean, epoch, kMu);
    if (!cartesian) return Err(std::move(cartesian).error());
    const Eigen::Vector3d r = cartesian->head<3>();
    const Eigen::Vector3d v = cartesian->segment<3>(3);
    const double step = propagation::integrator::cap_step_for_orbit(
        {r[0], r[1], r[2]}, {v[0], v[1], v[2]}, model.a_priori.integrator.settings.step_size);
    return StepGrid{step};
}

// Integration runs on Cartesian states, so the elements are converted at t0 and converted back at
// t1. Everything the vector does not hold comes from the a priori satellite.
Result<StateVector, std::string> propagate_on_grid(const TimeUpdateModel& model, const StateVector& v,
                                                   const time::ModifiedJulianDate& t0,
                                                   const time::ModifiedJulianDate& t1, const StepGrid& grid) {
    auto cartesian = kalman_common::equinoctial_to_cartesian_vector(v, t0, kMu);
    if (!cartesian) return Err(std::move(cartesian).error());
    auto satellite = kalman_common::satellite_from_state_vector(*cartesian, t0, model.a_priori, model.estimate_drag,
                                                                model.estimate_srp);
    if (!satellite) return Err(std::move(satellite).error());
    apply_grid(*satellite, grid);
    auto moved = kalman_common::state_vector_at_epoch(*satellite, t1, model.estimate_drag, model.estimate_srp);
    if (!moved) return Err(std::move(moved).error());
    auto out = kalman_common::cartesian_to_equinoctial_vector(*moved, t1, kMu);
    if (!out) return Err(std::move(out).error());
    return out;
}

// Looks only at the first `count` entries, as the slots behind them are not filled.
bool all_finite(const SigmaPointStates& points, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!points[i].allFinite()) return false;
    }
    return true;
}

std::string non_finite(const char* label, const time::ModifiedJulianDate& epoch) {
    return std::string(label) + " is non-finite (NaN or infinity) at MJD " + mjd_text(epoch);
}

// Mean and the two-body carry of the points: used by short steps and as the fallback of long ones.
Result<SigmaPointStates, std::string> two_body_carry(const TimeUpdateModel& model, const StateVector& x,
                                                     const SigmaPointSet& set, const time::ModifiedJulianDate& epoch,
                                                     const time::ModifiedJulianDate& target, double dt,
                                                     const StepGrid& grid, const char* mean_label,
                                                     const char* points_label) {
    auto y = propagate_on_grid(model, x, epoch, target, grid);
    if (!y) return Err("predict: mean-state propagation failed at MJD " + mjd_text(target) + ": " + y.error());
    // A null label skips the separate check of the mean; the carried points are still checked
    // below.
    if (mean_label != nullptr && !y->allFinite()) return Err(non_finite(mean_label, target));
    const double a = x[0];
    // Derivative of the mean motion √(μ/a³) with respect to a, times dt. With a = 7000 km and dt =
    // 60 s it is about -1.39e-5 rad per km, so a point 1 km higher ends about 1.39e-5 rad behind.
    const double drift = -1.5 * std::sqrt(kMu / (a * a * a)) / a * dt;
    SigmaPointStates carried = two_body_sigma_points(x, *y, drift, set);
    if (!all_finite(carried, set.count)) return Err(non_finite(points_label, target));
    return carried;
}

}  // namespace

// Takes the grid from `v` itself, so two calls with different states may integrate with different
// steps. Within predict the shared grid is passed to propagate_on_grid instead.
Result<StateVector, std::string> propagate_state(const TimeUpdateModel& model, const StateVector& v,
                                                 const time::ModifiedJulianDate& t0,
                                                 const time::ModifiedJulianDate& t1) {
    auto grid = grid_of(model, v, t0);
    if (!grid) return Err(std::move(grid).error());
    return propagate_on_grid(model, v, t0, t1, *grid);
}

// Diagonal noise is taken to be in equinoctial elements already and is returned after scaling.
// Other layouts are read as TEME Cartesian covariances and mapped into equinoctial space at the
// state `v`.
Result<StateMatrix, std::string> equinoctial_process_noise(const TimeUpdateModel& model, const StateVector& v,
                                                           const time::ModifiedJulianDate& t, double dt) {
    const StateMatrix scaled =
        kalman_common::from_dense_matrix(model.process_noise.get_discrete_q(dt)) * model.process_noise_scale;
    // A NaN entry counts as non-zero.
    const bool all_zero = (scaled.array() == 0.0).all();
    // All-zero noise also returns here, which spares it conversions that could fail with nothing
    // to map.
    if (std::holds_alternative<DiagonalProcessNoise>(model.process_noise.layout) || all_zero) return scaled;

    auto cartesian = kalman_common::equinoctial_to_cartesian_vector(v, t, kMu);
    if (!cartesian) return Err(std::move(cartesian).error());
    // The nudged state serves only as the point where the covariance is mapped; the filter's mean
    // is not changed by it.
    auto reference =
        kalman_common::nudged_reference_state(kalman_common::cartesian_state_from_vector(*cartesian, t), kMu);
    if (!reference) return Err(std::move(reference).error());

    const CovarianceMatrix inertial{kalman_common::to_dense_matrix(scaled),
                                    CovarianceType{static_cast<std::uint8_t>(core::ReferenceFrame::TEME)}};
    auto mapped = inertial.to_type(CovarianceType::equinoctial(), *reference);
    if (!mapped) return Err("process noise cannot be expressed in equinoctial space: " + mapped.error().display());
    return kalman_common::from_dense_matrix(mapped->matrix);
}

Result<Prediction, std::string> predict(const TimeUpdateModel& model, const StateVector& x, const StateMatrix& p,
                                        const time::ModifiedJulianDate& epoch, const time::ModifiedJulianDate& target) {
    // An epoch difference the time-scale tables cannot form fails with the tables' text.
    const auto seconds = kalman_common::seconds_between(target, epoch);
    if (!seconds) return Err(seconds.error());
    const double dt = *seconds;

    const auto n = static_cast<std::size_t>(x.size());
    const std::size_t m = model.process_noise.dimension();
    // Checked before any route is chosen, because each of them adds the noise matrix to a
    // covariance of the state's size. A 7-element state with 6-dimensional noise is refused here.
    if (m != n) {
        return Err("process-noise dimension " + std::to_string(m) + " does not match the " + std::to_string(n) +
                   "-element filter state (estimate_drag=" + (model.estimate_drag ? "true" : "false") +
                   ", estimate_srp=" + (model.estimate_srp ? "true" : "false") +
                   "); call set_process_noise with a matching ProcessNoise (e.g. "
                   "ProcessNoise.default_cartesian_with_drag() for a 7-element state)");
    }

    // The magnitude of dt picks the route, so a step back in time is treated like a step forward.
    if (std::abs(dt) < kZeroStep) {
        auto q = equinoctial_process_noise(model, x, target, dt);
        if (!q) return Err(std::move(q).error());
        StateMatrix predicted = p + *q;
        auto certified = certify_zero_step_covariance(predicted, p, *q, target);
        if (!certified) return Err(std::move(certified).error());
        // The state does not move, so prior and predicted deviations are equal and the
        // cross-covariance is the prior P itself, without the noise.
        return Prediction{x, std::move(predicted), target, p};
    }

    auto set = sigma_points(x, p, model.sigma_parameters);
    if (!set) return Err("predict at MJD " + mjd_text(target) + ": " + set.error());
    // Computed before the points are propagated and passed to every propagation below, including
    // the fallback's.
    auto grid = grid_of(model, x, epoch);
    if (!grid) return Err("predict: mean-state propagation failed at MJD " + mjd_text(target) + ": " + grid.error());

    SigmaPointStates propagated;
    if (std::abs(dt) < kShortStep) {
        auto carried = two_body_carry(model, x, *set, epoch, target, dt, *grid, nullptr,
                                      "predict: propagated sigma-point state");
        if (!carried) return Err(std::move(carried).error());
        propagated = *carried;
    } else {
        // Every point on the pool, in point order; once one fails the rest are not started.
        std::array<std::optional<StateVector>, kMaxSigmaPoints> results;
        // The flag only tells tasks to stop and carries no data, so relaxed order is enough inside
        // them.
        std::atomic<bool> failed{false};
        // Each task writes only its own slot in `results`, so the slots need no lock. They are
        // read after parallel_for returns.
        core::parallel_for(set->count, [&](std::size_t i) {
            if (failed.load(std::memory_order_relaxed)) return;
            auto moved = propagate_on_grid(model, set->points[i], epoch, target, *grid);
            // A propagation that succeeds but yields NaN or infinity counts as failed, since one
            // such point would spoil all the weighted sums.
            if (moved && moved->allFinite()) {
                results[i] = std::move(*moved);
            } else {
                failed.store(true, std::memory_order_relaxed);
            }
        });
        if (!failed.load()) {
            // With no failure recorded, each of the first set->count slots holds a value, which
            // makes the dereference valid.
            for (std::size_t i = 0; i < set->count; ++i) propagated[i] = std::move(*results[i]);
        } else {
            // One failed point discards all integrated ones. Mixing them with carried points would
            // bring differences between the two models into the heavily weighted sums, so the
            // whole set is rebuilt around a freshly propagated mean.
            auto carried = two_body_carry(model, x, *set, epoch, target, dt, *grid, "predict: propagated mean state",
                                          "predict: two-body STM fallback sigma-point state");
            if (!carried) return Err(std::move(carried).error());
            propagated = *carried;
        }
    }

    PredictedMoments moments = predicted_moments(x, *set, propagated);
    // Needs the moments first, because the noise is mapped at the predicted mean and target epoch
    // rather than at the prior.
    auto q = equinoctial_process_noise(model, moments.mean, target, dt);
    if (!q) return Err(std::move(q).error());
    StateMatrix predicted = moments.covariance + *q;
    // Finiteness is tested before certification, whose comparisons are false for NaN and would let
    // it through.
    if (!moments.mean.allFinite()) return Err(non_finite("predict: predicted mean state", target));
    if (!predicted.allFinite()) return Err(non_finite("predict: predicted covariance", target));
    // The scales cover the sigma-point terms alone, while the variances tested already include the
    // process noise.
    auto certified = certify_predicted_covariance(predicted, moments.scales, target);
    if (!certified) return Err(std::move(certified).error());
    return Prediction{std::move(moments.mean), std::move(predicted), target, std::move(moments.cross_covariance)};
}

}  // namespace velunor::estimation::unscented_kalman_filter
