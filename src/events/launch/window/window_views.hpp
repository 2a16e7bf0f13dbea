// The summaries of the per-epoch views of a launch-window sweep: the injection envelopes and the
// divert reachable sets of every swept epoch, folded into the bands and counts the window views
// report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "objects/injection_envelope.hpp"
#include "objects/launch_reachable_set.hpp"

namespace velunor::events::launch {

struct WindowEnvelopeSummary {
    std::size_t count = 0;
    std::uint64_t total_samples = 0;
    std::pair<double, double> inclination_band{};  // (min, max) [rad]
    std::pair<double, double> apogee_range{};      // (min, max) altitude above 6378.137 km [km]
    std::pair<double, double> perigee_range{};     // (min, max) [km]
    std::pair<double, double> raan_band{};         // (start, end) [rad]; start > end when it wraps through 0
    double raan_band_width = 0.0;                  // [rad], within [0, 2π)

    bool operator==(const WindowEnvelopeSummary&) const = default;
};

struct WindowReachSummary {
    std::size_t count = 0;
    std::uint64_t total_samples = 0;
    double max_extent = 0.0;  // [km], NaN extents skipped

    bool operator==(const WindowReachSummary&) const = default;
};

// The smallest circular arc covering every angle (rad within [0, 2π)): the angles sorted by the
// IEEE total order, the largest gap between neighbours (the wrap-around gap last, the first on
// ties) left out. Returns ((start, end), width); one angle, or all equal, give a zero-width arc,
// and no angles give (NaN, NaN) and 0. Sorts `angles` in place.
[[nodiscard]] std::pair<std::pair<double, double>, double> covering_arc(std::span<double> angles);

// Counts and bands over every sample of every envelope; minima and maxima skip NaN and stay at
// (+inf, -inf) where no value is left.
[[nodiscard]] WindowEnvelopeSummary fold_injection_envelopes(std::span<const elements::InjectionEnvelope> envelopes);

[[nodiscard]] WindowReachSummary fold_reachable_sets(std::span<const elements::LaunchReachableSet> sets);

}  // namespace velunor::events::launch
