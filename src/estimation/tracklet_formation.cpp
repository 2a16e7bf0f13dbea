/*
 * Checks a strategy's settings against their allowed ranges and renders the strategy as text,
 * branching on the alternative the variant holds. check_domain wraps first_failure, which hands
 * back the message of the first setting that fails, or an empty string when all pass, so emptiness
 * is the success signal between the helpers. call_text and variant_name do no checking of their
 * own and print out-of-range settings as they are.
 */
#include "estimation/tracklet_formation.hpp"

#include <cmath>

#include "core/float_text.hpp"
#include "estimation/strategy_text.hpp"

namespace velunor::estimation {
namespace {

using F = TrackletFormation;

std::string failure(std::string_view name, std::string_view rule, double value) {
    std::string text(name);
    text += rule;
    core::append_float_display(text, value);
    return text;
}

constexpr std::string_view kPositive = " must be finite and strictly positive; got ";
constexpr std::string_view kNonNegative = " must be finite and non-negative; got ";

// Empty when the value passes.
std::string positive(std::string_view name, double value) {
    // The comparison alone would let positive infinity through; isfinite stops it, and NaN fails
    // both tests.
    return std::isfinite(value) && value > 0.0 ? std::string() : failure(name, kPositive, value);
}
// Zero passes here, and so does -0.0, because -0.0 >= 0.0 holds.
std::string non_negative(std::string_view name, double value) {
    return std::isfinite(value) && value >= 0.0 ? std::string() : failure(name, kNonNegative, value);
}

// Stops at the first failure, so the order of the checks decides which message a strategy with
// several bad settings gets.
std::string first_failure(const TrackletFormation& strategy) {
    std::string text;
    if (const auto* s = std::get_if<F::AdaptiveMotionContinuity>(&strategy.strategy)) {
        if (!(text = non_negative("k_sigma_gate", s->k_sigma_gate)).empty()) return text;
        return positive("max_gap", span_seconds(s->max_gap));
    }
    if (const auto* s = std::get_if<F::FixedThresholds>(&strategy.strategy)) {
        if (!(text = positive("max_gap", span_seconds(s->max_gap))).empty()) return text;
        return positive("max_angular_jump", s->max_angular_jump);
    }
    if (const auto* s = std::get_if<F::TwoPass>(&strategy.strategy)) {
        if (!(text = positive("coarse_gap", span_seconds(s->coarse_gap))).empty()) return text;
        return non_negative("motion_k_sigma_gate", s->motion_k_sigma_gate);
    }
    // std::get throws std::bad_variant_access for any other alternative, so a new one needs its
    // own branch before this line.
    const auto& c = std::get<F::RegimeCascade>(strategy.strategy);
    if (c.rate_bands.empty()) return "rate_bands must contain at least one bound";
    for (std::size_t i = 0; i < c.rate_bands.size(); ++i) {
        if (!(text = positive("rate_bands entry", c.rate_bands[i])).empty()) return text;
        // Equal neighbours fail as well: {1.0, 1.0} is refused at i = 1. Both values have passed
        // the positive test by now, so neither is NaN.
        if (i > 0 && !(c.rate_bands[i] > c.rate_bands[i - 1])) return "rate_bands must be strictly increasing";
    }
    // The cascade's gate must be above zero, while the gates of the adaptive and two-pass
    // strategies may be exactly zero.
    if (!(text = positive("k_sigma_gate", c.k_sigma_gate)).empty()) return text;
    if (!(text = positive("max_gap", span_seconds(c.max_gap))).empty()) return text;
    return positive("fit_window", span_seconds(c.fit_window));
}

}  // namespace

Status<std::string> check_domain(const TrackletFormation& strategy) {
    std::string text = first_failure(strategy);
    if (!text.empty()) return Err{std::move(text)};
    return Unit{};
}

std::string variant_name(const TrackletFormation& formation) {
    // index() picks the name, so this list must keep the order of the alternatives in the variant.
    constexpr std::string_view kNames[] = {"AdaptiveMotionContinuity", "FixedThresholds", "TwoPass", "RegimeCascade"};
    return std::string(kNames[formation.index()]);
}

std::string call_text(const TrackletFormation& formation) {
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
        // An empty band list prints as "rate_bands=[]", so a strategy that check_domain refuses
        // can still be shown.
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
