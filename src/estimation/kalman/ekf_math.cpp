/*
 * Supplies the matrix steps of the filter as pure functions with no shared state. The time update
 * uses the transition matrix and the noise mapping, while the measurement update calls
 * joseph_update, which gets its triangular factor from innovation_factor. That one factor then
 * serves the gain and the gate, so both rest on the same matrix even after a repair.
 */
#include "estimation/kalman/ekf_math.hpp"

#include <cmath>

#include <Eigen/Cholesky>

#include "estimation/kalman/filter_core.hpp"

namespace velunor::estimation::extended_kalman_filter {

SmallMatrix equinoctial_transition_matrix(double a, double dt, int n) {
    SmallMatrix phi = SmallMatrix::Identity(n, n);
    // A larger orbit moves more slowly, so the entry is negative for a forward step and positive
    // for a backward one. The axis a must be positive.
    phi(5, 0) = -1.5 * std::sqrt(kalman_common::kMu / (a * a * a)) / a * dt;
    return phi;
}

SmallMatrix map_cartesian_noise(const SmallMatrix& q, const kalman_common::Matrix6d& j_inverse) {
    const Eigen::Index n = q.rows();
    SmallMatrix m = SmallMatrix::Identity(n, n);
    m.topLeftCorner<6, 6>() = j_inverse;
    return m * q * m.transpose();
}

std::optional<SmallMatrix> innovation_factor(const SmallMatrix& s) {
    // The direct factor on the stack first; the eigenvalue repair is the rare path and goes
    // through the one shared implementation.
    if (s.allFinite()) {
        // Eigen's LLT reads one triangle only, so averaging lets both halves count.
        const SmallMatrix sym = (s + s.transpose()) / 2.0;
        const Eigen::LLT<SmallMatrix> llt(sym);
        if (llt.info() == Eigen::Success) return SmallMatrix(llt.matrixL());
    }
    auto repaired = kalman_common::robust_cholesky(Eigen::MatrixXd(s));
    if (!repaired) return std::nullopt;
    return SmallMatrix(*repaired);
}

std::optional<UpdateResult> joseph_update(const SmallMatrix& p, const SmallMatrix& h, const SmallVector& r_diagonal,
                                               const SmallVector& y, std::optional<double> gate) {
    const Eigen::Index n = p.rows();
    UpdateResult out;
    const SmallMatrix pht = p * h.transpose();  // n × m
    out.innovation_covariance = h * pht;
    out.innovation_covariance.diagonal() += r_diagonal;
    const auto factor = innovation_factor(out.innovation_covariance);
    if (!factor) return std::nullopt;
    const auto lower = factor->triangularView<Eigen::Lower>();
    // S̃·X = (P·Hᵀ)ᵀ through F·Fᵀ, then K = Xᵀ; χ² = ‖F⁻¹·y‖².
    SmallMatrix x = pht.transpose();
    // Two triangular solves replace an inverse, and the factor must come before its transpose.
    lower.solveInPlace(x);
    lower.transpose().solveInPlace(x);
    out.gain = x.transpose();
    SmallVector w = y;
    lower.solveInPlace(w);
    out.chi_squared = w.squaredNorm();
    out.correction = out.gain * y;
    const bool finite = std::isfinite(out.chi_squared);
    // With S = 4 and y = 2 the solve gives w = 1 and χ² = 1. The finite test also matters with an
    // infinite gate, which the comparison alone would let an infinite χ² pass.
    out.accepted = gate ? (finite && out.chi_squared <= *gate) : finite;
    if (out.accepted) {
        // This form stays symmetric and non-negative up to rounding for any gain, including one
        // from a repaired S, unlike the shorter (I − KH)·P.
        SmallMatrix a = SmallMatrix::Identity(n, n);
        a.noalias() -= out.gain * h;
        out.covariance = a * p * a.transpose();
        out.covariance.noalias() += out.gain * r_diagonal.asDiagonal() * out.gain.transpose();
    }
    return out;
}

}  // namespace velunor::estimation::extended_kalman_filter
