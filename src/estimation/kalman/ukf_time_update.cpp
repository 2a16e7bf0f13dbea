#include "estimation/kalman/ukf_time_update.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>

#include "bodies/satellite/satellite.hpp"
#include "core/thread_pool.hpp"
#include "elements/keplerian.hpp"
#include "estimation/covariance_matrix.hpp"
#include "estimation/kalman/ukf_conversions.hpp"
#include "estimation/kalman/ukf_predict_math.hpp"
#include "estimation/kalman/ukf_text.hpp"
#include "propagation/integrator/integrator.hpp"
#include "time/time_conversions.hpp"

namespace velunor::estimation::unscented_kalman_filter {

namespace {

using propagation::IntegratorType;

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

void apply_grid(bodies::Satellite& satellite, const StepGrid& grid) {
    auto& settings = satellite.integrator.settings;
    settings.step_size = grid.step;
    if (settings.integrator_type == IntegratorType::DormandPrince54) settings.integrator_type = IntegratorType::RungeKutta4;
}

Result<StepGrid, std::string> grid_of(const TimeUpdateModel& model, const StateVector& mean,
                                      const time::ModifiedJulianDate& epoch) {
    auto cartesian = equinoctial_to_cartesian(mean, epoch);
    if (!cartesian) return Err(std::move(cartesian).error());
    const Eigen::Vector3d r = cartesian->head<3>();
    const Eigen::Vector3d v = cartesian->segment<3>(3);
    const double step = propagation::integrator::cap_step_for_orbit(
        {r[0], r[1], r[2]}, {v[0], v[1], v[2]}, model.a_priori.integrator.settings.step_size);
    return StepGrid{step};
}

Result<StateVector, std::string> propagate_on_grid(const TimeUpdateModel& model, const StateVector& v,
                                                   const time::ModifiedJulianDate& t0,
                                                   const time::ModifiedJulianDate& t1, const StepGrid& grid) {
    auto cartesian = equinoctial_to_cartesian(v, t0);
    if (!cartesian) return Err(std::move(cartesian).error());
    auto satellite = satellite_from_vector(*cartesian, t0, model.a_priori, model.estimate_drag, model.estimate_srp);
    if (!satellite) return Err(std::move(satellite).error());
    apply_grid(*satellite, grid);
    auto moved = satellite_vector_at(*satellite, t1, model.estimate_drag, model.estimate_srp);
    if (!moved) return Err(std::move(moved).error());
    auto out = cartesian_to_equinoctial(*moved, t1);
    if (!out) return Err(std::move(out).error());
    return out;
}

bool all_finite(const SigmaPointStates& points, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!points[i].allFinite()) return false;
    }
    return true;
}

std::string non_finite(const char* label, const time::ModifiedJulianDate& epoch) {
    return std::string(label) + " is non-finite (NaN or infinity) at MJD " + mjd_text(epoch);
}

double saturating_seconds(const time::TimeSpan& span) {
    constexpr auto limit = std::numeric_limits<std::int64_t>::max() / 86400;
    double whole = 0.0;
    if (span.days > limit) {
        whole = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    } else if (span.days < -limit) {
        whole = static_cast<double>(std::numeric_limits<std::int64_t>::min());
    } else {
        whole = static_cast<double>(span.days * 86400);
    }
    return whole + static_cast<double>(span.nanoseconds) * 1e-9;
}

// Mean and the two-body carry of the points: used by short steps and as the fallback of long ones.
Result<SigmaPointStates, std::string> two_body_carry(const TimeUpdateModel& model, const StateVector& x,
                                                     const SigmaPointSet& set, const time::ModifiedJulianDate& epoch,
                                                     const time::ModifiedJulianDate& target, double dt,
                                                     const StepGrid& grid, const char* mean_label,
                                                     const char* points_label) {
    auto y = propagate_on_grid(model, x, epoch, target, grid);
    if (!y) return Err("predict: mean-state propagation failed at MJD " + mjd_text(target) + ": " + y.error());
    if (mean_label != nullptr && !y->allFinite()) return Err(non_finite(mean_label, target));
    const double a = x[0];
    const double drift = -1.5 * std::sqrt(kMu / (a * a * a)) / a * dt;
    SigmaPointStates carried = two_body_sigma_points(x, *y, drift, set);
    if (!all_finite(carried, set.count)) return Err(non_finite(points_label, target));
    return carried;
}

}  // namespace

Result<StateVector, std::string> propagate_state(const TimeUpdateModel& model, const StateVector& v,
                                                 const time::ModifiedJulianDate& t0,
                                                 const time::ModifiedJulianDate& t1) {
    auto grid = grid_of(model, v, t0);
    if (!grid) return Err(std::move(grid).error());
    return propagate_on_grid(model, v, t0, t1, *grid);
}

Result<StateMatrix, std::string> equinoctial_process_noise(const TimeUpdateModel& model, const StateVector& v,
                                                           const time::ModifiedJulianDate& t, double dt) {
    const DenseMatrix q = model.process_noise.get_discrete_q(dt);
    StateMatrix scaled(static_cast<Eigen::Index>(q.rows), static_cast<Eigen::Index>(q.columns));
    bool all_zero = true;
    for (std::size_t i = 0; i < q.rows; ++i) {
        for (std::size_t j = 0; j < q.columns; ++j) {
            const double value = q(i, j) * model.process_noise_scale;
            scaled(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = value;
            if (value != 0.0) all_zero = false;  // NaN counts as non-zero
        }
    }
    if (std::holds_alternative<DiagonalProcessNoise>(model.process_noise.layout) || all_zero) return scaled;

    auto cartesian = equinoctial_to_cartesian(v, t);
    if (!cartesian) return Err(std::move(cartesian).error());
    elements::CartesianState reference = cartesian_state_of(*cartesian, t);
    auto kepler = elements::to_keplerian(reference, kMu);
    if (!kepler) return Err(std::move(kepler).error());
    const bool circular = kepler->eccentricity < kNudge;
    const bool equatorial = std::abs(std::tan(kepler->inclination / 2.0)) < kNudge;
    if (circular || equatorial) {
        if (circular) kepler->eccentricity = kNudge;
        if (equatorial) kepler->inclination = 2.0 * std::atan(kNudge);
        auto rebuilt = elements::to_cartesian(*kepler, t, reference.reference_frame, kMu);
        if (!rebuilt) return Err(std::move(rebuilt).error());
        reference = *rebuilt;
    }

    DenseMatrix matrix = DenseMatrix::zero(q.rows, q.columns);
    for (std::size_t i = 0; i < q.rows; ++i) {
        for (std::size_t j = 0; j < q.columns; ++j) {
            matrix(i, j) = scaled(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
        }
    }
    const CovarianceMatrix inertial{std::move(matrix), CovarianceType{static_cast<std::uint8_t>(core::ReferenceFrame::TEME)}};
    auto mapped = inertial.to_type(CovarianceType::equinoctial(), reference);
    if (!mapped) return Err("process noise cannot be expressed in equinoctial space: " + mapped.error().display());
    StateMatrix out(static_cast<Eigen::Index>(mapped->matrix.rows), static_cast<Eigen::Index>(mapped->matrix.columns));
    for (std::size_t i = 0; i < mapped->matrix.rows; ++i) {
        for (std::size_t j = 0; j < mapped->matrix.columns; ++j) {
            out(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = mapped->matrix(i, j);
        }
    }
    return out;
}

Result<Prediction, std::string> predict(const TimeUpdateModel& model, const StateVector& x, const StateMatrix& p,
                                        const time::ModifiedJulianDate& epoch, const time::ModifiedJulianDate& target) {
    // An epoch difference the time-scale tables cannot form fails with the tables' text.
    const auto span = time::difference(target, epoch);
    if (!span) return Err(span.error().display());
    const double dt = saturating_seconds(*span);

    const auto n = static_cast<std::size_t>(x.size());
    const std::size_t m = model.process_noise.dimension();
    if (m != n) {
        return Err("process-noise dimension " + std::to_string(m) + " does not match the " + std::to_string(n) +
                   "-element filter state (estimate_drag=" + (model.estimate_drag ? "true" : "false") +
                   ", estimate_srp=" + (model.estimate_srp ? "true" : "false") +
                   "); call set_process_noise with a matching ProcessNoise (e.g. "
                   "ProcessNoise::default_equinoctial_with_drag for a 7-element state)");
    }

    if (std::abs(dt) < kZeroStep) {
        auto q = equinoctial_process_noise(model, x, target, dt);
        if (!q) return Err(std::move(q).error());
        StateMatrix predicted = p + *q;
        auto certified = certify_zero_step_covariance(predicted, p, *q, target);
        if (!certified) return Err(std::move(certified).error());
        return Prediction{x, std::move(predicted), target, p};
    }

    auto set = sigma_points(x, p, model.sigma_parameters);
    if (!set) return Err("predict at MJD " + mjd_text(target) + ": " + set.error());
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
        std::atomic<bool> failed{false};
        core::parallel_for(set->count, [&](std::size_t i) {
            if (failed.load(std::memory_order_relaxed)) return;
            auto moved = propagate_on_grid(model, set->points[i], epoch, target, *grid);
            if (moved && moved->allFinite()) {
                results[i] = std::move(*moved);
            } else {
                failed.store(true, std::memory_order_relaxed);
            }
        });
        if (!failed.load()) {
            for (std::size_t i = 0; i < set->count; ++i) propagated[i] = std::move(*results[i]);
        } else {
            auto carried = two_body_carry(model, x, *set, epoch, target, dt, *grid, "predict: propagated mean state",
                                          "predict: two-body STM fallback sigma-point state");
            if (!carried) return Err(std::move(carried).error());
            propagated = *carried;
        }
    }

    PredictedMoments moments = predicted_moments(x, *set, propagated);
    auto q = equinoctial_process_noise(model, moments.mean, target, dt);
    if (!q) return Err(std::move(q).error());
    StateMatrix predicted = moments.covariance + *q;
    if (!moments.mean.allFinite()) return Err(non_finite("predict: predicted mean state", target));
    if (!predicted.allFinite()) return Err(non_finite("predict: predicted covariance", target));
    auto certified = certify_predicted_covariance(predicted, moments.scales, target);
    if (!certified) return Err(std::move(certified).error());
    return Prediction{std::move(moments.mean), std::move(predicted), target, std::move(moments.cross_covariance)};
}

}  // namespace velunor::estimation::unscented_kalman_filter
