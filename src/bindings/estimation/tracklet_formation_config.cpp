// TrackletFormationConfig: the formation strategy with the minimum tracklet size and the longest
// tracklet span. The constructor and every setter run one validation; a refused setter keeps the
// previous configuration whole.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "bindings/enums/tracklet_formation.hpp"
#include "bindings/estimation/tracklet_formation_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_tracklet_formation_config_local {

using estimation::TrackletFormation;
using estimation::TrackletFormationConfig;
namespace config = estimation::tracklet_formation_config;

// Arguments left out or given as None arrive as empty optionals and are filled in one by one.
// TrackletFormationConfig(min_obs_in_track=4) therefore keeps the default strategy and span and
// changes just the minimum.
Result<TrackletFormationConfig, std::string> make(std::optional<TrackletFormation> strategy,
                                                  std::optional<std::uint64_t> min_obs_in_track,
                                                  std::optional<time::TimeSpan> max_track_duration) {
    // The fallback values are read from a default-constructed configuration, so they are defined
    // in one place, the struct, and not repeated here.
    const TrackletFormationConfig defaults;
    // Supplied and default values are validated together as one set, so a limit that relates one
    // field to another would also be caught at construction. A failure is returned as the
    // constructor's error and no object is made.
    return config::validate(strategy ? std::move(*strategy) : defaults.strategy,
                            min_obs_in_track.value_or(defaults.min_obs_in_track),
                            max_track_duration.value_or(defaults.max_track_duration));
}

// Common path of the three setters. It validates a complete candidate built from the new value and
// the two current ones, and touches the target only after that succeeds. The parameters are taken
// by value, so they stay intact while the target they were read from is overwritten.
Status<std::string> replace(TrackletFormationConfig& target, TrackletFormation strategy, std::uint64_t minimum,
                            time::TimeSpan duration) {
    auto candidate = config::validate(std::move(strategy), minimum, duration);
    // Leaving here is what keeps a refused change harmless: the target has not been written yet.
    if (!candidate) return Err{std::move(candidate).error()};
    // The single write, replacing all three fields at once, so no half-updated configuration can
    // be left behind.
    target = std::move(*candidate);
    return Unit{};
}

// Each setter passes its new value along with the other two fields as they stand. Writing a field
// directly would bypass validation.
Status<std::string> set_strategy(TrackletFormationConfig& c, TrackletFormation value) {
    return replace(c, std::move(value), c.min_obs_in_track, c.max_track_duration);
}
// Setting 1 is refused, as the minimum is 2, and a configuration that held 3 still holds 3
// afterwards.
Status<std::string> set_min_obs_in_track(TrackletFormationConfig& c, std::uint64_t value) {
    return replace(c, c.strategy, value, c.max_track_duration);
}
// A zero or negative span is refused in the same way, since the span must be strictly positive.
Status<std::string> set_max_track_duration(TrackletFormationConfig& c, time::TimeSpan value) {
    return replace(c, c.strategy, c.min_obs_in_track, value);
}

using B = Bind<TrackletFormationConfig>;
// A writable attribute is a getter and a setter entry under the same name; the getter reads the
// field directly while the setter goes through replace. For get_max_reach, a span of 300 s with a
// splitting gap of 60 s gives 60 s, and a span of 60 s with a gap of 300 s also gives 60 s.
const ClassItem kItems[] = {
    B::constructor<&make, "(strategy=None, min_obs_in_track=None, max_track_duration=None)">(),
    B::getter<&TrackletFormationConfig::strategy>("strategy", "The formation strategy with its parameters."),
    B::setter<&set_strategy>("strategy"),
    B::getter<&TrackletFormationConfig::min_obs_in_track>("min_obs_in_track",
                                                          "Smallest number of observations of a tracklet (int, >= 2)."),
    B::setter<&set_min_obs_in_track>("min_obs_in_track"),
    B::getter<&TrackletFormationConfig::max_track_duration>(
        "max_track_duration", "Longest first-to-last span of a tracklet (TimeSpan, > 0)."),
    B::setter<&set_max_track_duration>("max_track_duration"),
    B::method<&config::get_max_reach, "get_max_reach($self)">(
        R"doc(Returns the widest time gap one tracklet can bridge.

This is max_track_duration when it is strictly shorter than the strategy's splitting gap (max_gap, or coarse_gap for TwoPass), otherwise that gap. Streams cut at wider gaps form independently, and a stored tracklet can be retired once no new observation can fall within this span of its first-to-last envelope.

Returns:
    TimeSpan: the reach, as stored in the configuration.)doc"),
    B::repr<&config::repr>(),
};

}  // namespace estimation_tracklet_formation_config_local
}  // namespace

// Built once on the first call and shared afterwards. The defaults quoted in the text are prose:
// if the struct's defaults change, make follows by itself but this text has to be edited.
const ClassTypeSpec& ClassInfo<estimation_tracklet_formation_config_local::TrackletFormationConfig>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_tracklet_formation_config_local::TrackletFormationConfig>::spec(
        R"doc(How observations are grouped into tracklets: a formation strategy and the two limits every strategy obeys.

Every construction and every change is validated: min_obs_in_track at least 2, max_track_duration strictly positive, and the strategy's parameters finite and positive (gates non-negative, except the RegimeCascade gate, which must be positive; rate bands non-empty and strictly increasing). A refused change raises ValueError and keeps the previous value.

Args:
    strategy (TrackletFormation | None): the strategy; None gives TrackletFormation.default().
    min_obs_in_track (int | None): smallest tracklet, default 2.
    max_track_duration (TimeSpan | None): longest tracklet span, default 300 s.)doc",
        estimation_tracklet_formation_config_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
