// The unscented measurement update on numbers alone: given the sigma points of the predicted
// state and the measurement each of them predicts, the innovation moments, the chi-square gate,
// the Huber down-weighting, the posterior and its certification. The filter's measurement update
// predicts the measurements and calls this; tests call it directly. Fixed capacities throughout
// (n, m ≤ 8): nothing touches the heap but the factorisation of the innovation covariance.
#pragma once

#include <array>
#include <optional>
#include <string>

#include <Eigen/Core>

#include "core/result.hpp"
#include "estimation/kalman/sigma_points.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::unscented_kalman_filter {

inline constexpr int kMaxChannels = 8;

using MeasurementVector = Eigen::Matrix<double, Eigen::Dynamic, 1, Eigen::ColMajor, kMaxChannels, 1>;
using MeasurementMatrix =
    Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor, kMaxChannels, kMaxChannels>;
using GainMatrix =
    Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor, kMaxStateSize, kMaxChannels>;

struct UnscentedUpdateSettings {
    double noise_scale = 1.0;               // multiplies R by its square
    std::optional<double> gate;             // accept χ² ≤ gate (and finite)
    std::optional<double> huber_threshold;  // down-weight when √χ² exceeds it
    bool right_ascension_first = false;     // channel 0 is an angle on the circle
};

struct UnscentedUpdate {
    MeasurementVector predicted_mean;          // ȳ
    MeasurementVector innovation;              // z − ȳ, right ascension wrapped
    MeasurementMatrix innovation_covariance;   // S = P_yy + R as formed
    GainMatrix gain;                           // P_xy S̃⁻¹ of the un-weighted S
    double chi_squared = 0.0;
    bool accepted = false;
    StateVector state;       // posterior, or the prior when rejected
    StateMatrix covariance;  // posterior, or the prior when rejected
};

// The update of (x⁻, P⁻) drawn as `points` (which must be the sigma points of that pair), with
// `predictions[i]` the m channel values predicted by point i, `values` the measured z and
// `weights` the channel weights 1/σ². A non-finite χ² is never accepted, gate or no gate: one NaN
// in a measurement must not turn the state into NaN. Texts, with the epoch as MJD:
// "update at MJD {}: Cholesky decomposition failed for innovation covariance", and the
// "posterior variance ... is negative" and "... inflated" certifications.
[[nodiscard]] Result<UnscentedUpdate, std::string> unscented_update(
    const SigmaPointSet& points, const std::array<MeasurementVector, kMaxSigmaPoints>& predictions,
    const StateVector& prior_state, const StateMatrix& prior_covariance, const MeasurementVector& values,
    const MeasurementVector& weights, const UnscentedUpdateSettings& settings, const time::ModifiedJulianDate& epoch);

}  // namespace velunor::estimation::unscented_kalman_filter
