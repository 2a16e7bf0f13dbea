#include "estimation/tracklet_formation_config.hpp"

#include <cmath>
#include <string_view>
#include <utility>
#include <variant>

#include "core/float_text.hpp"
#include "estimation/strategy_text.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::estimation::tracklet_formation_config {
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
    return std::isfinite(value) && value > 0.0 ? std::string() : failure(name, kPositive, value);
}
std::string non_negative(std::string_view name, double value) {
    return std::isfinite(value) && value >= 0.0 ? std::string() : failure(name, kNonNegative, value);
}

std::string check_strategy(const TrackletFormation& strategy) {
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
    const auto& c = std::get<F::RegimeCascade>(strategy.strategy);
    if (c.rate_bands.empty()) return "rate_bands must contain at least one bound";
    for (std::size_t i = 0; i < c.rate_bands.size(); ++i) {
        if (!(text = positive("rate_bands entry", c.rate_bands[i])).empty()) return text;
        if (i > 0 && !(c.rate_bands[i] > c.rate_bands[i - 1])) return "rate_bands must be strictly increasing";
    }
    if (!(text = positive("k_sigma_gate", c.k_sigma_gate)).empty()) return text;
    if (!(text = positive("max_gap", span_seconds(c.max_gap))).empty()) return text;
    return positive("fit_window", span_seconds(c.fit_window));
}

}  // namespace

Result<TrackletFormationConfig, std::string> validate(TrackletFormation strategy, std::uint64_t min_obs_in_track,
                                                      time::TimeSpan max_track_duration) {
    if (min_obs_in_track < kMinimumObservations) {
        return Err{"min_obs_in_track must be at least " + std::to_string(kMinimumObservations) + "; got " +
                   std::to_string(min_obs_in_track)};
    }
    // Printed through the division form so that whole and negative seconds read back as typed.
    const double seconds = span_seconds(max_track_duration);
    if (!(seconds > 0.0) || std::isinf(seconds)) {
        std::string text = "max_track_duration must be strictly positive; got ";
        core::append_float_display(text, seconds);
        text += " s";
        return Err{std::move(text)};
    }
    if (std::string text = check_strategy(strategy); !text.empty()) return Err{std::move(text)};
    return TrackletFormationConfig{std::move(strategy), min_obs_in_track, max_track_duration};
}

time::TimeSpan splitting_gap(const TrackletFormation& strategy) noexcept {
    if (const auto* s = std::get_if<F::AdaptiveMotionContinuity>(&strategy.strategy)) return s->max_gap;
    if (const auto* s = std::get_if<F::FixedThresholds>(&strategy.strategy)) return s->max_gap;
    if (const auto* s = std::get_if<F::TwoPass>(&strategy.strategy)) return s->coarse_gap;
    return std::get<F::RegimeCascade>(strategy.strategy).max_gap;
}

time::TimeSpan get_max_reach(const TrackletFormationConfig& config) noexcept {
    const time::TimeSpan gap = splitting_gap(config.strategy);
    return time::in_seconds(config.max_track_duration) < time::in_seconds(gap) ? config.max_track_duration : gap;
}

std::string repr(const TrackletFormationConfig& config) {
    std::string out = "TrackletFormationConfig(strategy=";
    out += call_text(config.strategy);
    out += ", min_obs_in_track=";
    out += std::to_string(config.min_obs_in_track);
    out += ", ";
    append_span_argument(out, "max_track_duration", config.max_track_duration);
    out += ')';
    return out;
}

}  // namespace velunor::estimation::tracklet_formation_config
