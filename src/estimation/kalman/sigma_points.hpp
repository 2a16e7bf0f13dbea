// Sigma points of the scaled unscented transform over an equinoctial filter state
// [a, af, ag, chi, psi, L, drag?, srp?], the element-domain clamp every point passes through, and
// the mean-longitude wrap of the unscented filter. States have at most eight entries, so every
// vector and matrix here has a fixed capacity and nothing touches the heap. This header carries
// Eigen: include it only from the estimators' sources.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include <Eigen/Core>

#include "core/result.hpp"
#include "estimation/kalman/filter_records.hpp"
#include "estimation/kalman/sigma_point_parameters.hpp"

namespace velunor::estimation::unscented_kalman_filter {

inline constexpr int kMaxStateSize = 8;
inline constexpr std::size_t kMaxSigmaPoints = 2 * kMaxStateSize + 1;

// The filter records' vector and matrix types.
using StateVector = FilterVector;
using StateMatrix = FilterMatrix;

// 2n + 1 points: the mean, then mean + √c·Lⱼ for j = 0..n−1, then mean − √c·Lⱼ, with L the
// lower Cholesky factor of the covariance and c = n + λ, λ = α²(n + κ) − n. Entry i of the three
// arrays describes the same point; only the first `count` apply.
struct SigmaPointSet {
    std::size_t count = 0;
    std::array<StateVector, kMaxSigmaPoints> points{};
    std::array<double, kMaxSigmaPoints> mean_weights{};        // Wm₀ = λ/c, then 1/(2c)
    std::array<double, kMaxSigmaPoints> covariance_weights{};  // Wc₀ = Wm₀ + 1 − α² + β, then 1/(2c)
};

// The points of (mean, covariance), every one clamped to the element domain. The covariance is
// factorised by kalman_common::robust_cholesky, so an indefinite but finite one is accepted with
// its small eigenvalues lifted. Text: "Cholesky decomposition failed for sigma point generation".
[[nodiscard]] Result<SigmaPointSet, std::string> sigma_points(const StateVector& mean, const StateMatrix& covariance,
                                                              const SigmaPointParameters& parameters);

// Entries 0..5 into the element domain (kalman_common::clamp_equinoctial): a ≥ 1 km (NaN becomes
// 1), |(af, ag)| scaled back to 0.999999 when it reaches it, L reduced into [0, 2π). Later entries
// are left alone.
void clamp_element_domain(StateVector& x) noexcept;

// x + dx, clamped to the element domain. The increment is not wrapped.
[[nodiscard]] StateVector add_and_clamp(const StateVector& x, const StateVector& dx) noexcept;

// An angle difference into [−π, π): fmod(x + π, 2π), plus 2π when negative, minus π.
[[nodiscard]] double wrap_angle(double x) noexcept;

}  // namespace velunor::estimation::unscented_kalman_filter
