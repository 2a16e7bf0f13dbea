#include "estimation/kalman/ukf_update_math.hpp"

#include <cmath>

#include <Eigen/Cholesky>

#include "estimation/kalman/ukf_text.hpp"
#include "estimation/kalman_common.hpp"

namespace velunor::estimation::unscented_kalman_filter {

namespace {

// A non-finite χ² fails every comparison the gate makes, so it is refused even without a gate.
bool gate_accepts(double chi_squared, const std::optional<double>& gate) noexcept {
    if (!std::isfinite(chi_squared)) return false;
    return !gate || chi_squared <= *gate;
}

std::string update_prefix(const time::ModifiedJulianDate& epoch) { return "update at MJD " + mjd_text(epoch) + ": "; }

}  // namespace

Result<UnscentedUpdate, std::string> unscented_update(
    const SigmaPointSet& points, const std::array<MeasurementVector, kMaxSigmaPoints>& predictions,
    const StateVector& prior_state, const StateMatrix& prior_covariance, const MeasurementVector& values,
    const MeasurementVector& weights, const UnscentedUpdateSettings& settings, const time::ModifiedJulianDate& epoch) {
    const Eigen::Index n = prior_state.size();
    const Eigen::Index m = values.size();
    const std::size_t count = points.count;
    const bool angle_first = settings.right_ascension_first && m > 0;

    UnscentedUpdate out;

    // Predicted mean ȳ = y₀ + Σ Wmᵢ (yᵢ − y₀), the weighted sum without the cancellation of terms
    // of 1e6·y that the direct form suffers with weights near ±1e6; right ascension as the weighted
    // circular mean.
    out.predicted_mean = predictions[0];
    MeasurementVector offset = MeasurementVector::Zero(m);
    double sin_sum = 0.0;
    double cos_sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) offset += points.mean_weights[i] * (predictions[i] - predictions[0]);
        if (angle_first) {
            sin_sum += points.mean_weights[i] * std::sin(predictions[i][0]);
            cos_sum += points.mean_weights[i] * std::cos(predictions[i][0]);
        }
    }
    out.predicted_mean += offset;
    if (angle_first) out.predicted_mean[0] = std::atan2(sin_sum, cos_sum);

    // Diagonal noise: 1/w for a positive weight, unit variance otherwise, times the scale squared.
    MeasurementVector noise(m);
    for (Eigen::Index j = 0; j < m; ++j) noise[j] = weights[j] > 0.0 ? 1.0 / weights[j] : 1.0;
    noise *= settings.noise_scale * settings.noise_scale;

    // Moments, keeping the deviations for the covariance update.
    std::array<MeasurementVector, kMaxSigmaPoints> dy;
    std::array<StateVector, kMaxSigmaPoints> dx;
    MeasurementMatrix pyy = MeasurementMatrix::Zero(m, m);
    GainMatrix pxy = GainMatrix::Zero(n, m);
    for (std::size_t i = 0; i < count; ++i) {
        dy[i] = predictions[i] - out.predicted_mean;
        if (angle_first) dy[i][0] = wrap_angle(dy[i][0]);
        dx[i] = points.points[i] - prior_state;
        dx[i][5] = wrap_angle(dx[i][5]);
        const double wc = points.covariance_weights[i];
        pyy.noalias() += wc * dy[i] * dy[i].transpose();
        pxy.noalias() += wc * dx[i] * dy[i].transpose();
    }

    out.innovation_covariance = pyy;
    out.innovation_covariance.diagonal() += noise;
    const auto factor = kalman_common::robust_cholesky(Eigen::MatrixXd(out.innovation_covariance));
    if (!factor) return Err(update_prefix(epoch) + "Cholesky decomposition failed for innovation covariance");
    const MeasurementMatrix f = *factor;
    const auto lower = f.triangularView<Eigen::Lower>();

    // K = (S̃⁻¹ P_xyᵀ)ᵀ and χ² = νᵀ S̃⁻¹ ν, both through the one factor S̃ = F Fᵀ.
    GainMatrix pyx = pxy.transpose();
    lower.solveInPlace(pyx);
    lower.transpose().solveInPlace(pyx);
    out.gain = pyx.transpose();

    out.innovation = values - out.predicted_mean;
    if (angle_first) out.innovation[0] = wrap_angle(out.innovation[0]);
    MeasurementVector whitened = out.innovation;
    lower.solveInPlace(whitened);
    out.chi_squared = whitened.squaredNorm();
    out.accepted = gate_accepts(out.chi_squared, settings.gate);

    if (!out.accepted) {
        out.state = prior_state;
        out.covariance = prior_covariance;
        return out;
    }

    // Huber: past the threshold the measurement noise grows by ω = √χ²/c; the recorded innovation,
    // χ², S and gain stay the un-weighted ones.
    GainMatrix gain_used = out.gain;
    MeasurementVector noise_used = noise;
    if (settings.huber_threshold && *settings.huber_threshold > 0.0 &&
        out.chi_squared > *settings.huber_threshold * *settings.huber_threshold) {
        const double omega = std::sqrt(out.chi_squared) / *settings.huber_threshold;
        MeasurementMatrix inflated = out.innovation_covariance;
        inflated.diagonal() += (omega - 1.0) * noise;
        const Eigen::LLT<MeasurementMatrix> llt(inflated);
        if (llt.info() == Eigen::Success) {
            gain_used = llt.solve(pxy.transpose()).transpose();
            noise_used = omega * noise;
        }
    }

    // Posterior covariance from the deviations: Σ Wcᵢ eᵢeᵢᵀ + K R Kᵀ, eᵢ = dxᵢ − K dyᵢ, which stays
    // a covariance where P⁻ − K S Kᵀ may lose definiteness by cancellation.
    StateMatrix moments = StateMatrix::Zero(n, n);
    for (std::size_t i = 0; i < count; ++i) {
        const StateVector e = dx[i] - gain_used * dy[i];
        moments.noalias() += points.covariance_weights[i] * e * e.transpose();
    }
    moments.noalias() += gain_used * noise_used.asDiagonal() * gain_used.transpose();
    const StateMatrix posterior = 0.5 * (moments + moments.transpose());

    const Eigen::Index checked = std::min(prior_covariance.rows(), posterior.rows());
    for (Eigen::Index k = 0; k < checked; ++k) {
        const double p = prior_covariance(k, k);
        const double q = posterior(k, k);
        const double tolerance = 1e-9 * std::abs(p);
        const auto index = static_cast<std::size_t>(k);
        if (q < -tolerance) {
            return Err(update_prefix(epoch) + "posterior variance for the " + state_element_name(index) +
                       " (state index " + std::to_string(k) + ") is negative, " + exponent_text(q) +
                       " against a prior of " + exponent_text(p) +
                       "; the unscented moments are inconsistent and the posterior is not a covariance");
        }
        if (q > p + tolerance) {
            return Err(update_prefix(epoch) + "posterior variance for the " + state_element_name(index) +
                       " (state index " + std::to_string(k) + ") inflated from " + exponent_text(p) + " to " +
                       exponent_text(q) + "; conditioning on a measurement cannot make a channel less certain");
        }
    }

    out.state = add_and_clamp(prior_state, gain_used * out.innovation);
    out.covariance = posterior;
    return out;
}

}  // namespace velunor::estimation::unscented_kalman_filter
