// The one configuration of a launch-window sweep: the nominal ascent, the epoch-grid density, the
// screened intercept modes and the divert and envelope settings. A plain value that checks nothing
// when built; the sweep validates it when it runs.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "objects/ascent_profile/ascent_profile.hpp"
#include "objects/injection_envelope.hpp"
#include "events/launch/pc_refinement.hpp"
#include "objects/launch/launch_kinds.hpp"
#include "frames/model_fidelity.hpp"

namespace velunor::events::launch {

struct WindowSweepConfig {
    double launch_azimuth = 0.0;  // rad clockwise from north, documented [0, 2π)
    elements::GravityTurnSteering steering{};
    frames::PerformancePriority priority = frames::PerformancePriority::Balanced;
    std::vector<LaunchInterceptMode> modes{LaunchInterceptMode::DirectAscent};
    std::uint64_t max_revs = 3;      // co-orbital revolution bound, documented >= 1
    double reach_tolerance = 1.0;    // lethal miss radius [km], documented > 0
    double divert_fraction = 0.5;    // divert time as a fraction of each ascent, documented [0, 1]
    double divert_lookahead = 300.0;  // [s] past the divert time, documented >= 0
    std::optional<double> divert_cone;  // half-angle [rad]; none is a free-direction divert
    // None: the default envelope configuration with the sweep's priority.
    std::optional<elements::InjectionEnvelopeConfig> envelope;
    // Opt-in probability-of-collision refinement of the unioned at-risk report.
    std::optional<PcRefinementConfig> pc;

    bool operator==(const WindowSweepConfig&) const = default;
};

}  // namespace velunor::events::launch
