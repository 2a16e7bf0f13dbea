// The Eigen side of CovarianceMatrix for the covariance sources: conversions between the record's
// dense matrix and Eigen, and the congruence transform of a covariance by a 6 × 6 orbit map.
// Carries Eigen: include it only from sources.
#pragma once

#include <Eigen/Core>

#include "core/reference_frame.hpp"
#include "elements/covariance_matrix.hpp"
#include "elements/kalman_common.hpp"

namespace velunor::estimation {

[[nodiscard]] Eigen::MatrixXd to_eigen(const DenseMatrix& m);
[[nodiscard]] DenseMatrix from_eigen(const Eigen::MatrixXd& m);

// diag(M, M), M the rotation from one inertial frame to another at an epoch, through J2000: GCRS →
// J2000 is the IAU 2000 frame bias B, J2000 → TEME the IAU 1976/1980 matrix N at the epoch in TT
// without Earth-orientation corrections (no frame-rate term). Texts: "no inertial-inertial rotation
// supported from {} to {}" for a pair outside TEME, J2000 and GCRS; a TT conversion failure.
[[nodiscard]] Result<kalman_common::Matrix6d, CoreError> inertial_rotation(core::ReferenceFrame from,
                                                                           core::ReferenceFrame to,
                                                                           const time::ModifiedJulianDate& epoch);

// T·P·Tᵀ for n = 6; for n > 6 the same with T in the upper-left block of the n × n identity, so
// the parameter block stays and its cross-covariances with the orbit become T·P_orbit,param. The
// result is symmetrised. P is at least 6 × 6.
[[nodiscard]] Eigen::MatrixXd congruence_transform(const Eigen::MatrixXd& p, const kalman_common::Matrix6d& t);

}  // namespace velunor::estimation
