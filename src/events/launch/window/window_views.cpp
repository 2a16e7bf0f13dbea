/*
 * Folds per-epoch envelopes and reachable sets into window-wide counts and extremes. Inclination
 * and altitudes widen a plain running band sample by sample, while node angles are gathered from
 * all envelopes first, because a band on a circle can only be found with every angle at hand.
 */
#include "events/launch/window/window_views.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <vector>

namespace velunor::events::launch {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kInf = std::numeric_limits<double>::infinity();

// A running (min, max) that skips NaN.
void widen(std::pair<double, double>& band, double value) {
    if (std::isnan(value)) return;
    band.first = std::min(band.first, value);
    band.second = std::max(band.second, value);
}

}  // namespace

std::pair<std::pair<double, double>, double> covering_arc(std::span<double> angles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (angles.empty()) return {{nan, nan}, 0.0};
    std::sort(angles.begin(), angles.end(),
              [](double a, double b) { return std::strong_order(a, b) == std::strong_ordering::less; });
    const std::size_t n = angles.size();
    if (n == 1) return {{angles[0], angles[0]}, 0.0};
    std::size_t widest = 0;
    double largest = -kInf;
    for (std::size_t k = 0; k < n; ++k) {
        // For angles 0.1, 0.3 and 6.1 the gaps are 0.2, 5.8 and, across zero, about 0.283. Leaving
        // out 5.8 gives a width of about 0.483 and the arc (6.1, 0.3), whose start exceeds its end
        // because it wraps.
        const double gap = k + 1 < n ? angles[k + 1] - angles[k] : angles[0] + kTwoPi - angles[n - 1];
        if (gap > largest) {
            largest = gap;
            widest = k;
        }
    }
    const double width = kTwoPi - largest;
    // The widest gap is the one across zero, so the arc does not wrap and runs from the smallest
    // angle to the largest.
    if (widest + 1 == n) return {{angles[0], angles[n - 1]}, width};
    return {{angles[widest + 1], angles[widest]}, width};
}

WindowEnvelopeSummary fold_injection_envelopes(std::span<const elements::InjectionEnvelope> envelopes) {
    WindowEnvelopeSummary summary;
    summary.count = envelopes.size();
    // Inverted infinities make the first usable value set both ends of a band.
    summary.inclination_band = {kInf, -kInf};
    summary.apogee_range = {kInf, -kInf};
    summary.perigee_range = {kInf, -kInf};
    std::vector<double> nodes;
    // Counted in a pass of its own so that `nodes` can be reserved once.
    for (const elements::InjectionEnvelope& envelope : envelopes) summary.total_samples += envelope.samples.size();
    nodes.reserve(summary.total_samples);
    for (const elements::InjectionEnvelope& envelope : envelopes) {
        for (const elements::InjectionSample& sample : envelope.samples) {
            const elements::KeplerianElements& el = sample.elements;
            widen(summary.inclination_band, el.inclination);
            // A semi-major axis of 7000 km with eccentricity 0.01 gives an apogee altitude of
            // 691.863 km and a perigee altitude of 551.863 km.
            widen(summary.apogee_range, (1.0 + el.eccentricity) * el.semi_major_axis - elements::kInjectionReferenceRadius);
            widen(summary.perigee_range, (1.0 - el.eccentricity) * el.semi_major_axis - elements::kInjectionReferenceRadius);
            nodes.push_back(el.ascending_node);
        }
    }
    const auto [band, width] = covering_arc(nodes);
    summary.raan_band = band;
    summary.raan_band_width = width;
    return summary;
}

WindowReachSummary fold_reachable_sets(std::span<const elements::LaunchReachableSet> sets) {
    WindowReachSummary summary;
    summary.count = sets.size();
    for (const elements::LaunchReachableSet& set : sets) {
        summary.total_samples += set.samples.size();
        const double extent = set.extent();
        // The maximum starts at 0, so an empty list also reports 0.
        if (extent > summary.max_extent) summary.max_extent = extent;  // NaN never compares greater
    }
    return summary;
}

}  // namespace velunor::events::launch
