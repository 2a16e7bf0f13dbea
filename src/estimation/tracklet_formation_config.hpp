// The configuration of tracklet formation: a strategy with its parameters and the two limits that
// hold for every strategy, the smallest tracklet and its longest span. Every stored configuration
// passed `tracklet_formation_config::validate`.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "estimation/tracklet_formation.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation {

struct TrackletFormationConfig {
    TrackletFormation strategy = TrackletFormation::default_strategy();
    std::uint64_t min_obs_in_track = 2;
    time::TimeSpan max_track_duration{0, 300'000'000'000};

    friend bool operator==(const TrackletFormationConfig&, const TrackletFormationConfig&) = default;
};

namespace tracklet_formation_config {

inline constexpr std::uint64_t kMinimumObservations = 2;

// The configuration, or the text of the first rule it breaks: the minimum count, the duration,
// then the strategy's parameters in their stored order.
[[nodiscard]] Result<TrackletFormationConfig, std::string> validate(TrackletFormation strategy,
                                                                     std::uint64_t min_obs_in_track,
                                                                     time::TimeSpan max_track_duration);

// The strategy's own splitting gap: `max_gap`, or `coarse_gap` for TwoPass.
[[nodiscard]] time::TimeSpan splitting_gap(const TrackletFormation& strategy) noexcept;

// The widest time gap one tracklet can bridge: `max_track_duration` when it is strictly shorter
// than the splitting gap, else the gap, returned as stored. Observation streams cut at wider gaps
// form independently, and a tracklet is safe to retire once no new observation can fall within
// this span of its envelope.
[[nodiscard]] time::TimeSpan get_max_reach(const TrackletFormationConfig& config) noexcept;

// "TrackletFormationConfig(strategy=<strategy call>, min_obs_in_track=2,
// max_track_duration=TimeSpan.from_seconds(300))", on one line.
[[nodiscard]] std::string repr(const TrackletFormationConfig& config);

}  // namespace tracklet_formation_config
}  // namespace velunor::estimation
