// The Rauch-Tung-Striebel backward pass of the unscented filter over its recorded steps: each
// step's prediction (x⁻, P⁻), its filtered state (x⁺, P⁺) and the cross covariance C that the
// time update into it formed between the state it started from and the prediction. The whole-arc
// smoother and the fixed-lag estimate share the one backward step.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "estimation/kalman/sigma_points.hpp"

namespace velunor::estimation::unscented_kalman_filter {

struct RtsStep {
    StateVector predicted_state;      // x(k|k−1)
    StateMatrix predicted_covariance;  // P(k|k−1)
    StateVector filtered_state;        // x(k|k)
    StateMatrix filtered_covariance;   // P(k|k)
    StateMatrix cross_covariance;      // C(k), between the state at k−1 and the prediction at k
};

struct SmoothedMoments {
    StateVector state;
    StateMatrix covariance;
};

// One step back: from the smoothed moments of step k+1 (whose record is `next`) to those of step
// k, filtered as (x, P). G = C(k+1) P̃(k+1|k)⁻¹ with P̃ the matrix robust_cholesky factors; the
// mean-longitude difference is wrapped and the state clamped; the covariance is neither
// symmetrised nor certified. Nothing when P(k+1|k) has no factor even after repair.
[[nodiscard]] std::optional<SmoothedMoments> rts_backward_step(const SmoothedMoments& smoothed_next,
                                                               const RtsStep& next, const StateVector& filtered_state,
                                                               const StateMatrix& filtered_covariance);

// The smoothed moments of step `anchor` from the backward pass that starts at the last step's
// filtered state and stops at the anchor, touching no earlier step. Nothing when a predicted
// covariance on the way has no factor.
[[nodiscard]] std::optional<SmoothedMoments> smooth_back_to(std::span<const RtsStep> steps, std::size_t anchor);

// The smoothed moments of every step, in step order; the last equals its filtered state. Texts:
// "cannot smooth: the filter has processed no observations", "singular predicted covariance in
// RTS smoother".
[[nodiscard]] Result<std::vector<SmoothedMoments>, std::string> rts_pass(std::span<const RtsStep> steps);

}  // namespace velunor::estimation::unscented_kalman_filter
