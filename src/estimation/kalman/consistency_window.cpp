// The bookkeeping after every step: the consistency window behind the recent_ diagnostics, the
// gate-escalation ladder that inflates a collapsed covariance when the gate keeps rejecting, and
// adaptive process noise by covariance matching.
#include <algorithm>
#include <cmath>

#include "estimation/kalman/filter_core.hpp"

namespace velunor::estimation::kalman_common {

void record_consistency(KalmanFilterCore& core, double normalized_nis, bool accepted) {
    core.consistency_history.push_back({normalized_nis, accepted});
    const std::uint64_t length = std::max<std::uint64_t>(core.consistency_window, 1);
    while (core.consistency_history.size() > length) core.consistency_history.pop_front();

    if (!core.innovation_gate_escalation) return;
    const InnovationGateEscalation& ladder = *core.innovation_gate_escalation;
    const std::uint64_t window = std::max<std::uint64_t>(ladder.window, 1);
    const std::uint64_t rungs = std::max<std::uint64_t>(ladder.maximum_rungs, 1);
    const double trigger =
        ladder.trigger_fraction > 0.0 ? std::min(ladder.trigger_fraction, 1.0) : kDefaultTriggerFraction;
    // While the gate is off nothing is rejected on statistical grounds: the ladder stays idle.
    if (!core.innovation_gate_chi_squared) return;
    const double factor = ladder.inflation_factor > 1.0 ? ladder.inflation_factor : 1.0;

    core.escalation_window.push_back(!accepted);
    while (core.escalation_window.size() > window) core.escalation_window.pop_front();
    if (core.escalation_window.size() < window) return;

    const auto& flags = core.escalation_window;
    const auto rejected = static_cast<double>(std::count(flags.begin(), flags.end(), true));
    const double fraction = rejected / static_cast<double>(window);
    if (fraction > trigger) {
        if (core.escalation_rung < rungs && core.current_state &&
            (!core.bounded_inflation || inflation_within_bounds(core.current_state->covariance, factor))) {
            inflate_covariance(core, factor);
            ++core.escalation_rung;
            ++core.escalation_rung_count;
        }
        // Fired or not, the next rung needs a window of fresh evidence.
        core.escalation_window.clear();
    } else if (fraction < kEscalationCalmFraction) {
        core.escalation_rung = 0;
    }
}

void adapt_process_noise(KalmanFilterCore& core, double normalized_nis) {
    if (!core.adaptive_process_noise || !std::isfinite(normalized_nis) || normalized_nis < 0.0) return;
    core.adaptive_nis_history.push_back(normalized_nis);
    while (core.adaptive_nis_history.size() > core.adaptive_window) core.adaptive_nis_history.pop_front();
    if (core.adaptive_window == 0 || core.adaptive_nis_history.size() < core.adaptive_window) return;
    double sum = 0.0;
    for (double v : core.adaptive_nis_history) sum += v;
    const double mean = sum / static_cast<double>(core.adaptive_window);
    if (!std::isfinite(mean) || !(mean > 0.0)) return;
    const double nudged = core.process_noise_scale * std::pow(mean, core.adaptive_ewma);
    // min(hi, max(lo, x)) rather than std::clamp: the bounds are user settings, and an inverted or
    // NaN pair must give a defined value, not undefined behaviour.
    core.process_noise_scale = std::min(core.adaptive_scale_max, std::max(core.adaptive_scale_min, nudged));
}

void inflate_covariance(KalmanFilterCore& core, double factor) {
    if (!core.current_state) return;
    core.current_state->covariance *= factor;
    if (!core.steps.empty()) core.steps.back().post_fit_state.covariance = core.current_state->covariance;
}

bool inflation_within_bounds(const FilterMatrix& covariance, double factor) {
    if (covariance.rows() < 6 || covariance.cols() < 6 || !std::isfinite(factor) || factor < 1.0) return false;
    constexpr double kBounds[6] = {kInflationBoundA,       kInflationBoundElement, kInflationBoundElement,
                                   kInflationBoundElement, kInflationBoundElement, kInflationBoundL};
    for (int i = 0; i < 6; ++i) {
        const double v = factor * covariance(i, i);
        if (!std::isfinite(v) || v < 0.0 || v > kBounds[i]) return false;
    }
    return true;
}

}  // namespace velunor::estimation::kalman_common
