// The unscented time update on numbers alone: the two-body carry of sigma points along a
// propagated mean, the predicted moments of propagated points (mean longitude averaged on the
// circle), and the certification of a predicted covariance. The filter's time update propagates
// the points and calls these.
#pragma once

#include <array>
#include <string>

#include "core/result.hpp"
#include "estimation/kalman/sigma_points.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::unscented_kalman_filter {

using SigmaPointStates = std::array<StateVector, kMaxSigmaPoints>;

// Each point keeps its offset δ = χᵢ − x from the prior mean (L wrapped) and its mean longitude
// drifts by k·δa, k = −(3/2)·ν/a·dt, as it rides on the propagated mean y.
[[nodiscard]] SigmaPointStates two_body_sigma_points(const StateVector& prior_mean, const StateVector& propagated_mean,
                                                     double drift, const SigmaPointSet& points);

struct PredictedMoments {
    StateVector mean;             // x̄, L averaged about the first point, clamped
    StateMatrix covariance;       // Σ Wcᵢ dᵢdᵢᵀ, without process noise
    StateMatrix cross_covariance;  // Σ Wcᵢ eᵢdᵢᵀ, e the prior deviations
    StateVector scales;           // Σ |Wcᵢ| dᵢ[j]², the size of the terms each variance cancels from
};

// The moments of the propagated points `propagated` (Yᵢ of `points`' χᵢ) about the prior mean.
[[nodiscard]] PredictedMoments predicted_moments(const StateVector& prior_mean, const SigmaPointSet& points,
                                                 const SigmaPointStates& propagated);

// Refuses a variance below −1e-9 of its accumulation scale and a mean-longitude 1σ past π.
[[nodiscard]] Status<std::string> certify_predicted_covariance(const StateMatrix& covariance,
                                                               const StateVector& scales,
                                                               const time::ModifiedJulianDate& epoch);

// The same with the scales |Pᵢᵢ| + |Qᵢᵢ| of a step that only adds process noise.
[[nodiscard]] Status<std::string> certify_zero_step_covariance(const StateMatrix& predicted, const StateMatrix& prior,
                                                               const StateMatrix& noise,
                                                               const time::ModifiedJulianDate& epoch);

}  // namespace velunor::estimation::unscented_kalman_filter
