/*
 * Carries information from later observations back through the recorded filter steps. The single
 * backward step forms a gain from one step's prediction and corrects the filtered moments of the
 * step before it. Both walks start from the last step's filtered moments and feed each result into
 * the next call, so a failed factorisation ends the whole walk. One walk keeps just the current
 * moments and stops at an anchor; the other keeps them all and returns them in step order.
 */
#include "estimation/kalman/rts_smoother.hpp"

#include <algorithm>

#include "estimation/kalman_common.hpp"

namespace velunor::estimation::unscented_kalman_filter {

std::optional<SmoothedMoments> rts_backward_step(const SmoothedMoments& smoothed_next, const RtsStep& next,
                                                 const StateVector& filtered_state,
                                                 const StateMatrix& filtered_covariance) {
    const auto factor = kalman_common::robust_cholesky(Eigen::MatrixXd(next.predicted_covariance));
    if (!factor) return std::nullopt;
    const StateMatrix f = *factor;
    const auto lower = f.triangularView<Eigen::Lower>();

    // G = C P̃⁻¹ as the transpose of the solution of P̃ X = Cᵀ.
    StateMatrix gain = next.cross_covariance.transpose();
    // Two triangular solves replace an explicit inverse: L Y = Cᵀ, then Lᵀ X = Y, both overwriting
    // gain. Since P̃ is symmetric, transposing X gives C P̃⁻¹.
    lower.solveInPlace(gain);
    lower.transpose().solveInPlace(gain);
    gain.transposeInPlace();

    StateVector difference = smoothed_next.state - next.predicted_state;
    // Without the wrap, a smoothed longitude of 0.1 against a predicted 6.2 would count as −6.1
    // rad instead of about +0.18, and the gain would spread that false turn over every element.
    difference[5] = wrap_angle(difference[5]);

    SmoothedMoments out;
    out.state = add_and_clamp(filtered_state, gain * difference);
    out.covariance = filtered_covariance + gain * (smoothed_next.covariance - next.predicted_covariance) *
                                               gain.transpose();
    return out;
}

std::optional<SmoothedMoments> smooth_back_to(std::span<const RtsStep> steps, std::size_t anchor) {
    if (steps.empty() || anchor >= steps.size()) return std::nullopt;
    SmoothedMoments smoothed{steps.back().filtered_state, steps.back().filtered_covariance};
    // Record k supplies the prediction and cross covariance, record k−1 the filtered moments being
    // corrected. With 5 steps and anchor 2, k runs 4, 3 and ends with the moments of step 2; an
    // anchor at the last step skips the loop.
    for (std::size_t k = steps.size() - 1; k > anchor; --k) {
        auto previous =
            rts_backward_step(smoothed, steps[k], steps[k - 1].filtered_state, steps[k - 1].filtered_covariance);
        if (!previous) return std::nullopt;
        smoothed = std::move(*previous);
    }
    return smoothed;
}

Result<std::vector<SmoothedMoments>, std::string> rts_pass(std::span<const RtsStep> steps) {
    if (steps.empty()) return Err(std::string("cannot smooth: the filter has processed no observations"));
    std::vector<SmoothedMoments> backwards;
    backwards.reserve(steps.size());
    backwards.push_back({steps.back().filtered_state, steps.back().filtered_covariance});
    // The test precedes the decrement, so the unsigned index cannot wrap below zero: 3 steps visit
    // k = 1, 0, and a single step visits none.
    for (std::size_t k = steps.size() - 1; k-- > 0;) {
        auto smoothed =
            rts_backward_step(backwards.back(), steps[k + 1], steps[k].filtered_state, steps[k].filtered_covariance);
        if (!smoothed) return Err(std::string("singular predicted covariance in RTS smoother"));
        backwards.push_back(std::move(*smoothed));
    }
    std::reverse(backwards.begin(), backwards.end());
    return backwards;
}

}  // namespace velunor::estimation::unscented_kalman_filter
