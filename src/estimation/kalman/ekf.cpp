/*
 * Estimates an orbit with a filter whose state is held in equinoctial elements, while propagation
 * and measurement prediction run on Cartesian vectors, so both update steps convert on the way in.
 * The prediction carries the mean through a satellite built from the a priori and the covariance
 * through a transition matrix. The correction takes a measurement Jacobian about the Cartesian
 * state, chains it into elements and leaves gain, gate and covariance to joseph_update. Both take
 * the filter core as const and return new records; a small adapter hands them to the shared
 * driver, which owns the run. Failures travel up as text from the first step that fails.
 */
#include "estimation/kalman/ekf.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <Eigen/LU>

#include "elements/covariance_matrix.hpp"
#include "elements/equinoctial_jacobian.hpp"
#include "estimation/kalman/ekf_math.hpp"
#include "estimation/kalman/equinoctial_state.hpp"
#include "estimation/kalman/measurement_channels.hpp"
#include "estimation/measurement_partials.hpp"
#include "estimation/measurement_weights.hpp"

namespace velunor::estimation::extended_kalman_filter {
namespace {

using kalman_common::kMu;

// The comparison is strict, so a step of exactly 1e-6 s is still propagated.
constexpr double kZeroStep = 1e-6;  // s: a shorter step propagates nothing

const char* flag_text(bool flag) { return flag ? "true" : "false"; }

// J = ∂(r, v)/∂elements at the nudged form of a Cartesian state.
Result<kalman_common::Matrix6d, std::string> reference_jacobian(const elements::CartesianState& state) {
    auto reference = kalman_common::nudged_reference_state(state, kMu);
    if (!reference) return Err{std::move(reference.error())};
    auto jacobian = equinoctial_jacobian::cartesian_to_equinoctial(*reference, kMu);
    if (!jacobian) return Err{std::move(jacobian.error())};
    // Rows are position and velocity, columns are elements. The measurement update multiplies by
    // this matrix to pass from Cartesian to element derivatives; the process noise needs its
    // inverse.
    kalman_common::Matrix6d j;
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) j(r, c) = jacobian->matrix[r][c];
    }
    return j;
}

// The mean of a Cartesian filter vector at `from` carried to `to` by a copy of the a priori, as
// clamped elements.
Result<FilterVector, std::string> propagate_mean(const KalmanFilterCore& core, const FilterVector& cartesian,
                                                 const time::ModifiedJulianDate& from,
                                                 const time::ModifiedJulianDate& to) {
    // Each call builds a fresh satellite from the a priori, so the nominal run and the shifted
    // runs of time_update cannot influence one another. Estimated coefficients travel in the
    // entries of the vector after the sixth.
    auto satellite = kalman_common::satellite_from_state_vector(cartesian, from, core.a_priori, core.estimate_drag,
                                                                core.estimate_srp);
    if (!satellite) return Err{std::move(satellite.error())};
    auto propagated = kalman_common::state_vector_at_epoch(*satellite, to, core.estimate_drag, core.estimate_srp);
    if (!propagated) return Err{std::move(propagated.error())};
    auto elements = kalman_common::cartesian_to_equinoctial_vector(*propagated, to, kMu);
    if (!elements) return Err{std::move(elements.error())};
    // Nominal and shifted runs pass through the same clamp, so the differences time_update forms
    // compare like with like.
    kalman_common::clamp_equinoctial(*elements);
    return std::move(*elements);
}

// A prediction of the observation's channels at the first six entries of a Cartesian vector.
Result<MeasurementPrediction, std::string> predict(const Observation& observation, const FilterVector& cartesian,
                                                   const time::ModifiedJulianDate& epoch, bool with_jacobian) {
    return measurement_partials(observation, kalman_common::cartesian_state_from_vector(cartesian, epoch),
                                with_jacobian);
}

// Adapter between the shared driver and the free functions below. It holds nothing but the
// Jacobian choice, and solve and process_observation build one per call, so a changed flag takes
// effect at the next call.
class Updates final : public kalman_common::FilterUpdates {
public:
    explicit Updates(bool analytic_jacobian) : analytic_jacobian_(analytic_jacobian) {}

    Result<kalman_common::TimeUpdate, std::string> time_update(const KalmanFilterCore& core, const FilterState& state,
                                                               const time::ModifiedJulianDate& target) const override {
        // The qualification is required: the plain name would find this member, which takes the
        // same arguments, and recurse without end.
        auto predicted = extended_kalman_filter::time_update(core, state, target);
        if (!predicted) return Err{std::move(predicted.error())};
        // The driver records the n × n zero matrix for an empty cross covariance.
        return kalman_common::TimeUpdate{std::move(*predicted), FilterMatrix()};
    }

    Result<FilterStepResult, std::string> measurement_update(const KalmanFilterCore& core, const FilterState& predicted,
                                                             const Observation& observation) const override {
        return extended_kalman_filter::measurement_update(core, analytic_jacobian_, predicted, observation);
    }

private:
    bool analytic_jacobian_;
};

}  // namespace

Result<ExtendedKalmanFilter, std::string> create(std::vector<Observation> observations, bodies::Satellite a_priori) {
    auto core = kalman_common::init_filter(std::move(observations), std::move(a_priori));
    if (!core) return Err{std::move(core.error())};
    ExtendedKalmanFilter filter{std::move(*core), true};
    filter.core.bounded_inflation = true;
    return filter;
}

Result<FilterMatrix, std::string> equinoctial_process_noise(const KalmanFilterCore& core, const FilterState& state,
                                                            double step_seconds) {
    FilterMatrix q = kalman_common::from_dense_matrix(core.process_noise.get_discrete_q(step_seconds));
    // The factor multiplies Q once, whereas the measurement noise scale enters R squared.
    q *= core.process_noise_scale;
    // The diagonal layout holds densities of the elements themselves (ProcessNoise::default_equinoctial).
    if (std::holds_alternative<DiagonalProcessNoise>(core.process_noise.layout)) return q;
    // From here on Q is Cartesian and must be mapped. The diagonal layout has already returned, so
    // it cannot fail on a conversion or on a singular Jacobian.
    auto cartesian = kalman_common::equinoctial_to_cartesian_vector(state.state_vector, state.epoch, kMu);
    if (!cartesian) return Err{std::move(cartesian.error())};
    auto j = reference_jacobian(kalman_common::cartesian_state_from_vector(*cartesian, state.epoch));
    if (!j) return Err{std::move(j.error())};
    // Full pivoting is used because it reveals the rank, which isInvertible needs; Eigen's
    // partial-pivoting LU offers no such test.
    const Eigen::FullPivLU<kalman_common::Matrix6d> lu(*j);
    if (!lu.isInvertible()) return Err{std::string("equinoctial Jacobian is not invertible for process-noise mapping")};
    const kalman_common::Matrix6d j_inverse = lu.inverse();
    // The rank test judges pivots relative to the largest one, so the entries of the inverse are
    // checked for overflow or NaN separately.
    if (!j_inverse.allFinite()) {
        return Err{std::string("equinoctial Jacobian is not invertible for process-noise mapping")};
    }
    return map_cartesian_noise(q, j_inverse);
}

Result<FilterState, std::string> time_update(const KalmanFilterCore& core, const FilterState& state,
                                             const time::ModifiedJulianDate& target) {
    // n is 6 plus one for each estimated coefficient, so 6, 7 or 8.
    const Eigen::Index n = state.state_vector.size();
    const std::size_t noise_dimension = core.process_noise.dimension();
    // Tested before any matrix work, because Eigen checks the sizes of a sum by assertion only,
    // and a release build may drop that. A 7-element state with 6-dimensional noise stops here.
    if (noise_dimension != static_cast<std::size_t>(n)) {
        return Err{"process-noise dimension " + std::to_string(noise_dimension) + " does not match the " +
                   std::to_string(n) + "-element filter state (estimate_drag=" + flag_text(core.estimate_drag) +
                   ", estimate_srp=" + flag_text(core.estimate_srp) +
                   "); call set_process_noise with a matching ProcessNoise (e.g. "
                   "ProcessNoise.default_cartesian_with_drag() for a 7-element state)"};
    }
    // An epoch difference the time tables cannot form has no step to predict over.
    auto seconds = kalman_common::seconds_between(target, state.epoch);
    if (!seconds) return Err{std::move(seconds.error())};
    const double dt = *seconds;
    // The signed dt drives the transition matrix and the magnitude drives the noise. A prediction
    // 60 s backwards therefore reverses the longitude term but still adds the noise of 60 s, so
    // uncertainty grows in either direction.
    const double step = std::abs(dt);
    // Starts as the old vector stamped with the target epoch, so the short-step branch has only
    // the covariance left to fill in.
    FilterState out{target, state.state_vector, FilterMatrix(), state.covariance_type};
    if (step < kZeroStep) {
        auto q = equinoctial_process_noise(core, state, step);
        if (!q) return Err{std::move(q.error())};
        out.covariance = state.covariance + *q;
        return out;
    }

    // The Cartesian form is kept for the whole function: it feeds the nominal run and is the base
    // that each coefficient shift is applied to.
    auto cartesian = kalman_common::equinoctial_to_cartesian_vector(state.state_vector, state.epoch, kMu);
    if (!cartesian) return Err{std::move(cartesian.error())};
    auto mean = propagate_mean(core, *cartesian, state.epoch, target);
    if (!mean) return Err{std::move(mean.error())};

    // Uses the semi-major axis before propagation. The rows of the coefficients stay those of the
    // identity, since a coefficient is constant over the step; only their upper six entries are
    // filled below.
    FilterMatrix phi = equinoctial_transition_matrix(state.state_vector(0), dt, static_cast<int>(n));
    // The coefficients act only through the force model, so their columns come from propagating
    // the mean once more with each one moved.
    for (Eigen::Index j = 6; j < n; ++j) {
        // A coefficient of 2.2 is moved by 1.1, and one of zero by 5e-7. The floor keeps the
        // divisor below from becoming zero.
        const double delta = 0.5 * std::max(std::abs((*cartesian)(j)), 1e-6);
        FilterVector moved = *cartesian;
        moved(j) += delta;
        auto shifted = propagate_mean(core, moved, state.epoch, target);
        if (!shifted) return Err{std::move(shifted.error())};
        for (Eigen::Index i = 0; i < 6; ++i) {
            double d = (*shifted)(i) - (*mean)(i);
            // Entry 5 is the mean longitude, which jumps by 2π. With 6.28 nominal and 0.01
            // shifted, the raw difference of -6.27 becomes about 0.013; unwrapped, it would put a
            // huge false sensitivity into the column.
            if (i == 5) d = kalman_common::wrap_angle(d);
            phi(i, j) = d / delta;
        }
    }
    // Q at the state before propagation.
    auto q = equinoctial_process_noise(core, state, step);
    if (!q) return Err{std::move(q.error())};
    // Moved out only now, since the loop above reads the nominal mean for every column.
    out.state_vector = std::move(*mean);
    // The covariance on the right is the one at the old epoch, matching phi, which maps deviations
    // there to deviations at the target.
    out.covariance = phi * state.covariance * phi.transpose() + *q;
    return out;
}

// Corrects a predicted state with one observation. The prediction is evaluated at the epoch of the
// predicted state and nothing here compares it with the observation's, so the caller must run
// time_update to the observation's epoch first.
Result<FilterStepResult, std::string> measurement_update(const KalmanFilterCore& core, bool analytic_jacobian,
                                                         const FilterState& predicted, const Observation& observation) {
    const Eigen::Index n = predicted.state_vector.size();
    const time::ModifiedJulianDate& t = predicted.epoch;
    auto cartesian = kalman_common::equinoctial_to_cartesian_vector(predicted.state_vector, t, kMu);
    if (!cartesian) return Err{std::move(cartesian.error())};
    const MeasurementWeights measured = observation::measurement_weights(observation);
    const Eigen::Index m = static_cast<Eigen::Index>(measured.count);
    // The count is tested first so that an empty channel list is not read. Right ascension is
    // looked for at index 0 only, and the wraps below touch that index alone.
    const bool has_ra = m > 0 && measured.channels[0] == MeasurementChannel::RightAscension;

    // H_c (m × n) about the Cartesian state. The coefficient columns are zero in both modes: the
    // prediction reads position and velocity only, so moving a coefficient changes nothing and
    // its evaluation is skipped.
    auto nominal = predict(observation, *cartesian, t, analytic_jacobian);
    if (!nominal) return Err{std::move(nominal.error())};
    // Measured values and predicted values come from two separate functions, and the loops below
    // index both by m.
    if (static_cast<Eigen::Index>(nominal->count) != m) {
        return Err{std::string("observation residual vector length mismatch")};
    }
    FilterMatrix hc = FilterMatrix::Zero(m, 6);
    if (analytic_jacobian) {
        for (Eigen::Index i = 0; i < m; ++i) {
            for (Eigen::Index k = 0; k < 6; ++k) hc(i, k) = nominal->jacobian[i][k];
        }
    } else {
        // The steps cover the whole state, coefficients included, but only the first six are used.
        // Each column costs one more prediction.
        const FilterVector steps =
            kalman_common::finite_difference_steps(core.estimate_drag, core.estimate_srp, 0.0, 0.0);
        for (Eigen::Index k = 0; k < 6; ++k) {
            FilterVector moved = *cartesian;
            moved(k) += steps(k);
            auto shifted = predict(observation, moved, t, false);
            if (!shifted) return Err{std::move(shifted.error())};
            for (Eigen::Index i = 0; i < m; ++i) {
                double d = shifted->values[i] - nominal->values[i];
                // Right ascensions of 6.282 nominal and 0.001 shifted differ by -6.281 as numbers
                // but by about 0.002 as angles. Dividing the raw value by a small step would ruin
                // the column.
                if (i == 0 && has_ra) d = kalman_common::wrap_angle(d);
                hc(i, k) = d / steps(k);
            }
        }
    }
    auto j = reference_jacobian(kalman_common::cartesian_state_from_vector(*cartesian, t));
    if (!j) return Err{std::move(j.error())};
    FilterMatrix h = FilterMatrix::Zero(m, n);
    // Columns past the sixth stay zero, yet a coefficient is still corrected: its gain row comes
    // from its covariance with the six elements, which the phi columns of time_update build up.
    h.leftCols(6) = hc * *j;

    const double scale = core.adaptive_process_noise ? 1.0 : core.measurement_noise_scale;
    FilterVector r(m), y(m);
    for (Eigen::Index i = 0; i < m; ++i) {
        const double w = measured.weights[i];
        // Weights are inverse variances. A weight of 1e4 with a scale of 2 gives 1e-4 · 4 = 4e-4.
        r(i) = (w > 0.0 ? 1.0 / w : 1.0) * scale * scale;
        y(i) = measured.values[i] - nominal->values[i];
    }
    // Must come before the update, since y enters both the correction and χ². An observation just
    // past 0 against a prediction just below 2π would otherwise look a full turn wrong.
    if (has_ra) y(0) = kalman_common::wrap_angle(y(0));

    auto update = joseph_update(predicted.covariance, h, r, y, core.innovation_gate_chi_squared);
    if (!update) return Err{std::string("Cholesky decomposition failed for innovation covariance")};

    FilterStepResult step;
    step.observation_id = observation.id;
    step.pre_fit_state = predicted;
    step.post_fit_state.epoch = t;
    step.post_fit_state.covariance_type = predicted.covariance_type;
    if (update->accepted) {
        // The correction is added in element space and may carry the sum outside the permitted
        // range, hence the same clamp as after propagation.
        step.post_fit_state.state_vector = predicted.state_vector + update->correction;
        kalman_common::clamp_equinoctial(step.post_fit_state.state_vector);
        step.post_fit_state.covariance = std::move(update->covariance);
    } else {
        // A rejected observation leaves the prediction standing. The covariance has to come from
        // the prediction here, because joseph_update leaves its own unset when the gate refuses.
        step.post_fit_state.state_vector = predicted.state_vector;
        step.post_fit_state.covariance = kalman_common::resize_covariance(predicted.covariance, n);
    }
    // Innovation, gain and χ² are recorded for rejected observations too, so the record shows why
    // the gate refused.
    step.innovation = std::move(y);
    step.innovation_covariance = std::move(update->innovation_covariance);
    step.kalman_gain = std::move(update->gain);
    step.smoother_cross_covariance = FilterMatrix::Zero(n, n);
    step.innovation_chi_squared = update->chi_squared;
    step.accepted = update->accepted;
    return step;
}

Result<FilterResult, std::string> solve(ExtendedKalmanFilter& filter) {
    const Updates updates(filter.analytic_jacobian);
    return kalman_common::solve(filter.core, updates);
}

Result<bool, std::string> process_observation(ExtendedKalmanFilter& filter, const Observation& observation) {
    const Updates updates(filter.analytic_jacobian);
    return kalman_common::process_observation(filter.core, observation, updates);
}

Result<bodies::Satellite, std::string> current_estimate(const ExtendedKalmanFilter& filter, const FilterState& state) {
    const KalmanFilterCore& core = filter.core;
    auto cartesian = kalman_common::equinoctial_to_cartesian_vector(state.state_vector, state.epoch, kMu);
    if (!cartesian) return Err{std::move(cartesian.error())};
    // The reported satellite carries the state itself; the nudged copy below serves only as the
    // point about which the covariance is mapped.
    auto satellite = kalman_common::satellite_from_state_vector(*cartesian, state.epoch, core.a_priori,
                                                                core.estimate_drag, core.estimate_srp);
    if (!satellite) return Err{std::move(satellite.error())};
    auto reference =
        kalman_common::nudged_reference_state(kalman_common::cartesian_state_from_vector(*cartesian, state.epoch), kMu);
    if (!reference) return Err{std::move(reference.error())};
    // Tested before symmetrizing, which adds the matrix to its transpose and so needs equal
    // dimensions.
    if (state.covariance.rows() != state.covariance.cols()) {
        return Err{"covariance matrix must be square, got " + std::to_string(state.covariance.rows()) + "x" +
                   std::to_string(state.covariance.cols())};
    }
    // The filter's updates leave its covariance symmetric only to their rounding, which grows over
    // many steps beyond what a covariance record accepts: the estimate hands on its symmetric part.
    auto equinoctial = CovarianceMatrix::create(
        kalman_common::to_dense_matrix(kalman_common::symmetrize(state.covariance)), CovarianceType::equinoctial());
    if (!equinoctial) return Err{std::string(equinoctial.error().display())};
    auto inertial = equinoctial->to_type(*inertial_covariance_type(core::ReferenceFrame::TEME), *reference);
    if (!inertial) return Err{std::string(inertial.error().display())};
    satellite->covariance = std::move(*inertial);
    return std::move(*satellite);
}

}  // namespace velunor::estimation::extended_kalman_filter
