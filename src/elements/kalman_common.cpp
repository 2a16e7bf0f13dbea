/*
 * Keeps covariance matrices usable under round-off and propagates small state deviations along a
 * two-body orbit. The two covariance routines repair through a self-adjoint eigendecomposition:
 * eigenvalues below a floor relative to the largest are raised and the matrix is rebuilt from the
 * same eigenvectors. Certification reports bad input as text, while the factorisation and the
 * transition matrix return an empty optional. The functions share no state.
 */
#include "elements/kalman_common.hpp"

#include <cmath>
#include <limits>

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>

#include "elements/equinoctial_jacobian.hpp"
#include "elements/exponent_text.hpp"

namespace velunor::estimation::kalman_common {
namespace {

// The spacing between 1.0 and the next double, 2^-52.
constexpr double kEpsilon = 2.220446049250313e-16;

bool all_finite(const Eigen::MatrixXd& m) { return m.allFinite(); }

}  // namespace

Eigen::MatrixXd symmetrize(const Eigen::MatrixXd& m) { return (m + m.transpose()) / 2.0; }

// The order of the tests matters: finiteness first, then a positive largest eigenvalue, because
// the floor and the ratio below are both scaled by it.
Result<Eigen::MatrixXd, std::string> certify_covariance(const Eigen::MatrixXd& covariance, double tolerance) {
    if (!all_finite(covariance)) {
        return Err{std::string("covariance contains a non-finite entry; cannot certify positive-semidefiniteness")};
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(covariance);
    const Eigen::VectorXd& lambda = solver.eigenvalues();  // ascending
    const double lambda_max = lambda.size() > 0 ? lambda(lambda.size() - 1) : 0.0;
    const double lambda_min = lambda.size() > 0 ? lambda(0) : 0.0;
    // Written as a negated comparison so that a NaN eigenvalue is rejected along with zero and
    // negative ones.
    if (!(lambda_max > 0.0)) {
        std::string text = "covariance has no positive eigenvalue (largest is ";
        append_exponent_fixed(text, lambda_max, 6);
        text += "); it is not a covariance";
        return Err{std::move(text)};
    }
    // About 1.42e-14 of the largest eigenvalue, so eigenvalues 4 and 1 give a floor near 5.7e-14
    // and the input is returned as it came.
    const double floor = lambda_max * 64.0 * kEpsilon;
    if (lambda_min >= floor) return covariance;
    const double ratio = lambda_min / lambda_max;
    // With a tolerance of 1e-9, a ratio of -1e-12 goes on to be lifted, while -1e-6 is an error.
    if (ratio < -tolerance) {
        std::string text = "covariance is indefinite beyond roundoff: smallest eigenvalue ";
        append_exponent_fixed(text, lambda_min, 6);
        text += " is ";
        append_exponent_fixed(text, ratio, 3);
        text += " of the largest (";
        append_exponent_fixed(text, lambda_max, 6);
        text += "), past the ";
        append_exponent_shortest(text, tolerance);
        text += " tolerance";
        return Err{std::move(text)};
    }
    Eigen::VectorXd lifted = lambda;
    for (Eigen::Index i = 0; i < lifted.size(); ++i) {
        if (std::isnan(lifted(i)) || lifted(i) < floor) lifted(i) = floor;
    }
    const Eigen::MatrixXd& v = solver.eigenvectors();
    return symmetrize(v * lifted.asDiagonal() * v.transpose());
}

std::optional<Eigen::MatrixXd> robust_cholesky(const Eigen::MatrixXd& m) {
    if (!all_finite(m)) return std::nullopt;
    const Eigen::MatrixXd s = symmetrize(m);
    {
        const Eigen::LLT<Eigen::MatrixXd> llt(s);
        if (llt.info() == Eigen::Success) return Eigen::MatrixXd(llt.matrixL());
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(s);
    if (solver.info() != Eigen::Success) return std::nullopt;
    Eigen::VectorXd lambda = solver.eigenvalues();
    const double lambda_max = lambda.size() > 0 ? lambda(lambda.size() - 1) : 0.0;
    // The relative part limits the spread of the repaired eigenvalues to about 1e10: 4 and -1
    // become 4 and 4e-10. The smallest normal double keeps the floor positive when no eigenvalue
    // is.
    const double floor = std::max(1e-10 * lambda_max, std::numeric_limits<double>::min());
    for (Eigen::Index i = 0; i < lambda.size(); ++i) {
        if (!(lambda(i) >= floor)) lambda(i) = floor;
    }
    const Eigen::MatrixXd& v = solver.eigenvectors();
    const Eigen::MatrixXd rebuilt = v * lambda.asDiagonal() * v.transpose();
    const Eigen::LLT<Eigen::MatrixXd> llt(rebuilt);
    if (llt.info() != Eigen::Success) return std::nullopt;
    return Eigen::MatrixXd(llt.matrixL());
}

std::optional<Matrix6d> two_body_stm(const Matrix6d& j0_inverse, double a0, const elements::CartesianState& end_state,
                                     double dt, double mu) {
    auto end = equinoctial_jacobian::cartesian_to_equinoctial(end_state, mu);
    if (!end) return std::nullopt;
    Matrix6d j1;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) j1(i, j) = end->matrix[i][j];
    }
    // Mean motion is n = √(mu/a³), so dn/da = -1.5·n/a; g is that drift over dt with its sign
    // reversed, and a negative dt flips it.
    const double g = 1.5 * dt * std::sqrt(mu / (a0 * a0 * a0)) / a0;
    // Multiplying by Φeq only changes the first column, so this one update replaces a full 6×6
    // product.
    j1.col(0) -= g * j1.col(5);
    const Matrix6d phi = j1 * j0_inverse;
    if (!phi.allFinite()) return std::nullopt;
    return phi;
}

}  // namespace velunor::estimation::kalman_common
