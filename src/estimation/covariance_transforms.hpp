// The Eigen side of CovarianceMatrix for the covariance sources: conversions between the record's
// dense matrix and Eigen, and the congruence transform of a covariance by a 6 × 6 orbit map.
// Carries Eigen: include it only from sources.
#pragma once

#include <Eigen/Core>

#include "estimation/covariance_matrix.hpp"
#include "estimation/kalman_common.hpp"

namespace velunor::estimation {

[[nodiscard]] Eigen::MatrixXd to_eigen(const DenseMatrix& m);
[[nodiscard]] DenseMatrix from_eigen(const Eigen::MatrixXd& m);

// T·P·Tᵀ for n = 6; for n > 6 the same with T in the upper-left block of the n × n identity, so
// the parameter block stays and its cross-covariances with the orbit become T·P_orbit,param. The
// result is symmetrised. P is at least 6 × 6.
[[nodiscard]] Eigen::MatrixXd congruence_transform(const Eigen::MatrixXd& p, const kalman_common::Matrix6d& t);

}  // namespace velunor::estimation
