// Helpers shared by the particle filter's sources (carries Eigen: never include from a record
// header).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include <Eigen/Core>

namespace velunor::estimation::particle_filter::detail {

// kalman_common::robust_cholesky, with a factor holding a non-finite entry counted as none.
[[nodiscard]] std::optional<Eigen::MatrixXd> factor(const Eigen::MatrixXd& m);

// The tempered weights from precomputed ln(wᵢ) into `out` (no allocation once `out` has room).
void tempered_into(std::span<const double> log_weights, std::span<const double> log_likelihoods, double beta,
                   std::vector<double>& out);

}  // namespace velunor::estimation::particle_filter::detail
