/*
 * Does the arithmetic of the time update without propagating anything itself.
 * two_body_sigma_points builds approximate propagated points from a propagated mean, and
 * predicted_moments reduces propagated points, however obtained, to mean, covariance and
 * cross-covariance. The scales it gathers alongside let certify_predicted_covariance tell rounding
 * error from a truly negative variance. Index 5 is an angle throughout, so its differences are
 * wrapped before they are weighted or squared.
 */
#include "estimation/kalman/ukf_predict_math.hpp"

#include <cmath>
#include <numbers>

#include "estimation/kalman/ukf_text.hpp"

namespace velunor::estimation::unscented_kalman_filter {

SigmaPointStates two_body_sigma_points(const StateVector& prior_mean, const StateVector& propagated_mean, double drift,
                                       const SigmaPointSet& points) {
    SigmaPointStates out;
    for (std::size_t i = 0; i < points.count; ++i) {
        StateVector offset = points.points[i] - prior_mean;
        // Wrapping comes before the drift is added, so a difference of 6.1 rad counts as about
        // -0.183. For a forward step the drift factor is negative: a point with larger a falls
        // behind the mean.
        offset[5] = wrap_angle(offset[5]) + drift * offset[0];
        out[i] = add_and_clamp(propagated_mean, offset);
    }
    return out;
}

PredictedMoments predicted_moments(const StateVector& prior_mean, const SigmaPointSet& points,
                                   const SigmaPointStates& propagated) {
    const Eigen::Index n = prior_mean.size();
    PredictedMoments out;
    // x̄ = Y₀ + Σ Wmᵢ (Yᵢ − Y₀): equal to Σ Wmᵢ Yᵢ as the weights sum to one, but with weights near
    // ±1e6 the direct sum cancels terms of 1e6·a and leaves an error of metres in a.
    const StateVector& anchor = propagated[0];
    StateVector offset = StateVector::Zero(n);
    // Starts at 1 because the anchor's difference from itself is zero and would add nothing.
    for (std::size_t i = 1; i < points.count; ++i) {
        StateVector d = propagated[i] - anchor;
        // The mean longitude is averaged on the circle about the first point.
        d[5] = wrap_angle(d[5]);
        offset += points.mean_weights[i] * d;
    }
    out.mean = anchor + offset;
    constexpr double two_pi = 2.0 * std::numbers::pi;
    double longitude = std::fmod(out.mean[5], two_pi);
    if (longitude < 0.0) longitude += two_pi;
    out.mean[5] = longitude;
    // The mean is reduced and clamped before the loop below, so the covariance is taken about the
    // very mean that is returned.
    clamp_element_domain(out.mean);

    out.covariance = StateMatrix::Zero(n, n);
    out.cross_covariance = StateMatrix::Zero(n, n);
    out.scales = StateVector::Zero(n);
    for (std::size_t i = 0; i < points.count; ++i) {
        StateVector d = propagated[i] - out.mean;
        d[5] = wrap_angle(d[5]);
        StateVector e = points.points[i] - prior_mean;
        e[5] = wrap_angle(e[5]);
        const double wc = points.covariance_weights[i];
        out.covariance.noalias() += wc * d * d.transpose();
        // Rows belong to the prior deviations and columns to the propagated ones; swapping them
        // would transpose the result.
        out.cross_covariance.noalias() += wc * e * d.transpose();
        // Covariance weights can be negative, so the absolute value is needed to measure the size
        // of the cancelling terms.
        out.scales += std::abs(wc) * d.cwiseAbs2();
    }
    return out;
}

Status<std::string> certify_predicted_covariance(const StateMatrix& covariance, const StateVector& scales,
                                                 const time::ModifiedJulianDate& epoch) {
    const Eigen::Index n = covariance.rows();
    const Eigen::Index checked = std::min(n, scales.size());
    for (Eigen::Index i = 0; i < checked; ++i) {
        // The tolerance is relative: with a scale of 1e6 a variance down to -1e-3 passes as
        // rounding error. With a scale of zero, no negative value passes.
        if (covariance(i, i) < -1e-9 * scales[i]) {
            return Err("predict: predicted variance for the " + std::string(state_element_name(static_cast<std::size_t>(i))) +
                       " (state index " + std::to_string(i) + ") is negative, " + exponent_text(covariance(i, i)) +
                       " against an accumulation scale of " + exponent_text(scales[i]) + ", at MJD " +
                       mjd_text(epoch) + "; the predicted covariance is not a covariance");
        }
    }
    constexpr double pi = std::numbers::pi;
    // Comparing the variance with π² tests the 1-sigma against π without a square root.
    if (n > 5 && covariance(5, 5) > pi * pi) {
        return Err("predict: predicted mean-longitude 1-sigma is " + fixed6(std::sqrt(covariance(5, 5))) +
                   " rad at MJD " + mjd_text(epoch) + ", past the " + fixed6(pi) +
                   " rad ceiling; the along-track distribution has wrapped the orbit, so this covariance describes "
                   "no phase at all and every moment built on it is meaningless");
    }
    return Unit{};
}

Status<std::string> certify_zero_step_covariance(const StateMatrix& predicted, const StateMatrix& prior,
                                                 const StateMatrix& noise, const time::ModifiedJulianDate& epoch) {
    const Eigen::Index n = predicted.rows();
    StateVector scales(n);
    // Here the variance is a plain sum of two diagonals, so their absolute values play the part of
    // the weighted sigma-point terms.
    for (Eigen::Index i = 0; i < n; ++i) scales[i] = std::abs(prior(i, i)) + std::abs(noise(i, i));
    return certify_predicted_covariance(predicted, scales, epoch);
}

}  // namespace velunor::estimation::unscented_kalman_filter
