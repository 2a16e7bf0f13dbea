#include "estimation/tracklet_formation.hpp"

#include "core/float_text.hpp"
#include "estimation/strategy_text.hpp"

namespace velunor::estimation {

std::string variant_name(const TrackletFormation& formation) {
    constexpr std::string_view kNames[] = {"AdaptiveMotionContinuity", "FixedThresholds", "TwoPass", "RegimeCascade"};
    return std::string(kNames[formation.index()]);
}

std::string call_text(const TrackletFormation& formation) {
    using F = TrackletFormation;
    std::string out = "TrackletFormation.";
    if (const auto* s = std::get_if<F::AdaptiveMotionContinuity>(&formation.strategy)) {
        out += "adaptive_motion_continuity(";
        append_float_argument(out, "k_sigma_gate", s->k_sigma_gate);
        out += ", ";
        append_span_argument(out, "max_gap", s->max_gap);
    } else if (const auto* s = std::get_if<F::FixedThresholds>(&formation.strategy)) {
        out += "fixed_thresholds(";
        append_span_argument(out, "max_gap", s->max_gap);
        out += ", ";
        append_float_argument(out, "max_angular_jump", s->max_angular_jump);
    } else if (const auto* s = std::get_if<F::TwoPass>(&formation.strategy)) {
        out += "two_pass(";
        append_span_argument(out, "coarse_gap", s->coarse_gap);
        out += ", ";
        append_float_argument(out, "motion_k_sigma_gate", s->motion_k_sigma_gate);
    } else {
        const auto& c = std::get<F::RegimeCascade>(formation.strategy);
        // The bands print in the debug form ("3.0", "1e-5"), unlike the scalar settings.
        out += "regime_cascade(rate_bands=[";
        for (std::size_t i = 0; i < c.rate_bands.size(); ++i) {
            if (i > 0) out += ", ";
            core::append_float_debug(out, c.rate_bands[i]);
        }
        out += "], ";
        append_float_argument(out, "k_sigma_gate", c.k_sigma_gate);
        out += ", ";
        append_span_argument(out, "max_gap", c.max_gap);
        out += ", ";
        append_span_argument(out, "fit_window", c.fit_window);
    }
    out += ')';
    return out;
}

}  // namespace velunor::estimation
