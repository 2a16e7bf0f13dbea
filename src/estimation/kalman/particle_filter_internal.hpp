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

// The effective sample size E(β) of the tempered weights of exponent β, as (Σuᵢ)² / Σuᵢ² with
// uᵢ = exp(tᵢ − max t), tᵢ = ln wᵢ + β ℓᵢ (a non-finite tᵢ counting as −∞); the size of the weight
// list when no tᵢ is finite. `scratch` is sized once and reused.
[[nodiscard]] double tempered_ess(std::span<const double> log_weights, std::span<const double> log_likelihoods,
                                  double beta, std::vector<double>& scratch);

// The tempering exponent of a pass: 1 when E(1) ≥ T or E(0) < T, else the result of forty
// halvings of [0, 1] keeping E(lo) ≥ T > E(hi), namely lo, or hi when lo is 0. When the finite
// log-weights are all equal E does not increase with β, so the halvings whose outcome follows from
// a bracket found by Newton's method are not evaluated again: the same exponent from about ten
// evaluations instead of forty-two.
[[nodiscard]] double tempering_exponent(std::span<const double> log_weights, std::span<const double> log_likelihoods,
                                        double threshold, std::vector<double>& scratch);

}  // namespace velunor::estimation::particle_filter::detail
