// The linear algebra of the extended Kalman filter in equinoctial elements, over matrices of at
// most 8 × 8 held on the stack: the two-body transition matrix, the mapping of a Cartesian
// process noise into elements, and the measurement update (one Cholesky factor of S serves the
// gain and χ², the covariance in Joseph form). The filter's time and measurement updates
// (ekf.hpp) assemble their inputs from the orbit and the observation and call these. Include this
// header only from the filter's sources and tests: it carries Eigen.
#pragma once

#include <optional>

#include <Eigen/Core>

#include "estimation/kalman/filter_records.hpp"
#include "elements/kalman_common.hpp"

namespace velunor::estimation::extended_kalman_filter {

// n = 6, 7 or 8 state entries and m ≤ 8 measured channels: every matrix of the update fits 8 × 8.
using SmallVector = FilterVector;
using SmallMatrix = FilterMatrix;

// The n × n identity with Φ(5, 0) = ∂L/∂a = −1.5·√(μ/a³)/a·dt (μ of kalman_common): over a two-body
// step only the mean longitude moves, at a rate set by a.
[[nodiscard]] SmallMatrix equinoctial_transition_matrix(double a, double dt, int n);

// M·Q·Mᵀ with M the n × n identity whose top-left 6 × 6 block is J⁻¹ (J = ∂Cartesian/∂elements):
// a Cartesian noise expressed in elements, its parameter rows passed through.
[[nodiscard]] SmallMatrix map_cartesian_noise(const SmallMatrix& q, const kalman_common::Matrix6d& j_inverse);

// The lower Cholesky factor of (S + Sᵀ)/2, or of its eigenvalue repair when the direct factor
// fails (kalman_common::robust_cholesky); nothing when neither exists.
[[nodiscard]] std::optional<SmallMatrix> innovation_factor(const SmallMatrix& s);

// One measurement update about the predicted covariance P (n × n) with the equinoctial
// measurement Jacobian H (m × n), the diagonal measurement noise R (m) and the innovation y (m).
struct UpdateResult {
    SmallMatrix innovation_covariance;  // S = H·P·Hᵀ + R as formed (m × m)
    SmallMatrix gain;                   // K = P·Hᵀ·S̃⁻¹ (n × m), S̃ the matrix the factor factors
    SmallVector correction;             // K·y (n)
    SmallMatrix covariance;             // (I − KH)·P·(I − KH)ᵀ + K·R·Kᵀ; set only when accepted
    double chi_squared = 0.0;           // yᵀ·S̃⁻¹·y
    bool accepted = false;
};

// The gate accepts a finite χ² at or below `gate`, and without a gate every finite χ²; a NaN or
// infinite χ² is never accepted, so one bad measurement cannot turn the state into NaN. Nothing
// when S has no factor.
[[nodiscard]] std::optional<UpdateResult> joseph_update(const SmallMatrix& p, const SmallMatrix& h,
                                                             const SmallVector& r_diagonal, const SmallVector& y,
                                                             std::optional<double> gate);

}  // namespace velunor::estimation::extended_kalman_filter
