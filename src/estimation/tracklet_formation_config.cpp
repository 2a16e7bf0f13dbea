/*
 * Builds a checked configuration, derives from it how far in time one tracklet can reach, and
 * prints it. validate applies the two limits shared by all strategies and then leaves the
 * strategy's own settings to check_domain. get_max_reach combines the duration limit with the gap
 * that splitting_gap picks out of the variant.
 */
#include "estimation/tracklet_formation_config.hpp"

#include <cmath>
#include <string_view>
#include <utility>
#include <variant>

#include "core/float_text.hpp"
#include "eop/epoch_numbers.hpp"
#include "estimation/strategy_text.hpp"

namespace velunor::estimation::tracklet_formation_config {
namespace {

using F = TrackletFormation;

}  // namespace

Result<TrackletFormationConfig, std::string> validate(TrackletFormation strategy, std::uint64_t min_obs_in_track,
                                                      time::TimeSpan max_track_duration) {
    if (min_obs_in_track < kMinimumObservations) {
        return Err{"min_obs_in_track must be at least " + std::to_string(kMinimumObservations) + "; got " +
                   std::to_string(min_obs_in_track)};
    }
    // Printed through the division form so that whole and negative seconds read back as typed.
    const double seconds = span_seconds(max_track_duration);
    // The negated comparison would refuse NaN along with zero and negative durations. Infinity is
    // greater than zero, so it needs its own test.
    if (!(seconds > 0.0) || std::isinf(seconds)) {
        std::string text = "max_track_duration must be strictly positive; got ";
        core::append_float_display(text, seconds);
        text += " s";
        return Err{std::move(text)};
    }
    if (auto valid = check_domain(strategy); !valid) return Err{std::move(valid).error()};
    // The strategy moves only here, after check_domain has read it.
    return TrackletFormationConfig{std::move(strategy), min_obs_in_track, max_track_duration};
}

time::TimeSpan splitting_gap(const TrackletFormation& strategy) noexcept {
    if (const auto* s = std::get_if<F::AdaptiveMotionContinuity>(&strategy.strategy)) return s->max_gap;
    if (const auto* s = std::get_if<F::FixedThresholds>(&strategy.strategy)) return s->max_gap;
    // Of the two passes, the coarse one is what splits on time, so its gap takes the place of
    // max_gap.
    if (const auto* s = std::get_if<F::TwoPass>(&strategy.strategy)) return s->coarse_gap;
    return std::get<F::RegimeCascade>(strategy.strategy).max_gap;
}

time::TimeSpan get_max_reach(const TrackletFormationConfig& config) noexcept {
    const time::TimeSpan gap = splitting_gap(config.strategy);
    // A 120 s duration with a 300 s gap gives 120 s. With both at the default 300 s the comparison
    // is false and the gap is returned. The comparison runs in seconds, but the stored span is
    // what goes back.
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
