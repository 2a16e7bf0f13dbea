/*
 * Turns a mean and covariance into the weighted points that the unscented transform propagates,
 * and keeps states inside the equinoctial domain. The covariance is factorised first, its scaled
 * columns are added to and subtracted from the mean, and the clamp runs last over every point. The
 * angle wrap and the clamped addition serve callers that work with state differences and
 * corrections.
 */
#include "estimation/kalman/sigma_points.hpp"

#include <cmath>
#include <numbers>

#include <Eigen/Cholesky>

#include "estimation/kalman/equinoctial_state.hpp"
#include "elements/kalman_common.hpp"

namespace velunor::estimation::unscented_kalman_filter {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

}  // namespace

double wrap_angle(double x) noexcept {
    double r = std::fmod(x + std::numbers::pi, kTwoPi);
    // fmod keeps the sign of its first argument, hence the shift for negative remainders: −3π/2
    // gives −π/2, then 3π/2, and returns π/2. An input of exactly π returns −π.
    if (r < 0.0) r += kTwoPi;
    return r - std::numbers::pi;
}

void clamp_element_domain(StateVector& x) noexcept { kalman_common::clamp_equinoctial(x); }

std::optional<StateMatrix> lower_factor(const StateMatrix& m) {
    // A plain Cholesky of the symmetrised matrix is tried first, in fixed-capacity storage. A
    // matrix that is not finite or not positive definite goes on to robust_cholesky,
    // unsymmetrised.
    if (m.allFinite()) {
        const StateMatrix symmetric = 0.5 * (m + m.transpose());
        const Eigen::LLT<StateMatrix> llt(symmetric);
        if (llt.info() == Eigen::Success) return StateMatrix(llt.matrixL());
    }
    auto repaired = kalman_common::robust_cholesky(Eigen::MatrixXd(m));
    if (!repaired) return std::nullopt;
    return StateMatrix(*repaired);
}

StateVector add_and_clamp(const StateVector& x, const StateVector& dx) noexcept {
    StateVector sum = x + dx;
    clamp_element_domain(sum);
    return sum;
}

Result<SigmaPointSet, std::string> sigma_points(const StateVector& mean, const StateMatrix& covariance,
                                                const SigmaPointParameters& parameters) {
    const auto n = mean.size();
    const double alpha2 = parameters.alpha * parameters.alpha;
    const double lambda = alpha2 * (static_cast<double>(n) + parameters.kappa) - static_cast<double>(n);
    // With n = 6 and the default scaling, c = 6e-6, the mean's weight is −999999 and each other
    // weight about 83333.3; the thirteen mean weights still sum to 1.
    const double c = static_cast<double>(n) + lambda;

    const auto factor = lower_factor(covariance);
    if (!factor) return Err(std::string("Cholesky decomposition failed for sigma point generation"));

    SigmaPointSet set;
    set.count = static_cast<std::size_t>(2 * n + 1);
    set.mean_weights[0] = lambda / c;
    set.covariance_weights[0] = set.mean_weights[0] + (1.0 - alpha2 + parameters.beta);
    const double w = 1.0 / (2.0 * c);
    for (std::size_t i = 1; i < set.count; ++i) {
        set.mean_weights[i] = w;
        set.covariance_weights[i] = w;
    }

    const double spread = std::sqrt(c);
    set.points[0] = mean;
    for (Eigen::Index j = 0; j < n; ++j) {
        const StateVector offset = spread * factor->col(j);
        // For n = 6, column 0 fills slots 1 and 7, and column 5 fills slots 6 and 12.
        set.points[static_cast<std::size_t>(1 + j)] = mean + offset;
        set.points[static_cast<std::size_t>(n + 1 + j)] = mean - offset;
    }
    // Clamping can put a pair on either side of the longitude seam: a mean of 0.001 with offset
    // 0.002 gives 0.003 and 2π − 0.001, so the points' longitudes cannot be averaged as plain
    // numbers.
    for (std::size_t i = 0; i < set.count; ++i) clamp_element_domain(set.points[i]);
    return set;
}

}  // namespace velunor::estimation::unscented_kalman_filter
