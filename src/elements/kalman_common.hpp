// Dense covariance algebra shared by the estimators: symmetrising, the certification of a
// covariance as positive semi-definite, the Cholesky factor with an eigenvalue repair, and the
// closed-form two-body state-transition matrix through equinoctial elements. This header carries
// Eigen: include it only from the estimators' sources, never from a record header.
#pragma once

#include <optional>
#include <string>

#include <Eigen/Core>

#include "core/result.hpp"
#include "elements/cartesian.hpp"

namespace velunor::estimation::kalman_common {

using Matrix6d = Eigen::Matrix<double, 6, 6>;

// (M + Mᵀ)/2.
[[nodiscard]] Eigen::MatrixXd symmetrize(const Eigen::MatrixXd& m);

// The covariance with its eigenvalues below λmax·64·ε lifted to that floor, or the input unchanged
// when none is; `tolerance` is the fraction of λmax by which the smallest eigenvalue may be
// negative before the matrix counts as indefinite. Texts: "covariance contains a non-finite
// entry; cannot certify positive-semidefiniteness", "covariance has no positive eigenvalue
// (largest is {:.6e}); it is not a covariance", "covariance is indefinite beyond roundoff:
// smallest eigenvalue {:.6e} is {:.3e} of the largest ({:.6e}), past the {:e} tolerance".
[[nodiscard]] Result<Eigen::MatrixXd, std::string> certify_covariance(const Eigen::MatrixXd& covariance,
                                                                      double tolerance);

// The lower Cholesky factor of the symmetrised matrix (strict upper triangle zero). When the
// factorisation fails, eigenvalues below max(1e-10·λmax, DBL_MIN) are raised to that floor and the
// rebuilt matrix factorised again. Nothing for a non-finite entry or a second failure.
[[nodiscard]] std::optional<Eigen::MatrixXd> robust_cholesky(const Eigen::MatrixXd& m);

// Φ = J1·Φeq·J0⁻¹, the two-body Cartesian state-transition matrix over dt seconds, with J0⁻¹ and
// a0 from the start state and J1 from `end_state` (position and velocity read); Φeq is the
// identity except ∂L/∂a = −(3/2)(n0/a0)·dt. Nothing when the Jacobian fails at the end state or
// an entry of Φ is not finite.
[[nodiscard]] std::optional<Matrix6d> two_body_stm(const Matrix6d& j0_inverse, double a0,
                                                   const elements::CartesianState& end_state, double dt, double mu);

}  // namespace velunor::estimation::kalman_common
