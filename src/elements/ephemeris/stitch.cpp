// Ephemeris stitching: two arcs that overlap in time (typically the propagations of successive
// element sets) joined at the instant where the two trajectories come closest in position.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "elements/ephemeris/ephemeris.hpp"

namespace velunor::elements {
namespace {

using time::ModifiedJulianDate;

EphemerisReadError no_overlap() { return EphemerisReadError(EphemerisNoOverlap{}); }

double separation_of(const CartesianVector& p, const CartesianVector& q) noexcept {
    const double dx = p.inner[0] - q.inner[0];
    const double dy = p.inner[1] - q.inner[1];
    const double dz = p.inner[2] - q.inner[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// S, every knot epoch of either arc strictly inside (S, E), and E, sorted with repeats removed:
// each instant is tried once and no common cadence of the arcs is assumed.
std::vector<ModifiedJulianDate> candidate_epochs(const Ephemeris& earlier, const Ephemeris& later,
                                                 const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    std::vector<ModifiedJulianDate> epochs;
    epochs.reserve(earlier.states.size() + later.states.size() + 2);
    epochs.push_back(start);
    for (const Ephemeris* arc : {&earlier, &later}) {
        for (const CartesianState& knot : arc->states) {
            if (start < knot.epoch && knot.epoch < end) epochs.push_back(knot.epoch);
        }
    }
    epochs.push_back(end);
    std::sort(epochs.begin(), epochs.end());
    epochs.erase(std::unique(epochs.begin(), epochs.end()), epochs.end());
    return epochs;
}

}  // namespace

Result<Ephemeris, EphemerisReadError> Ephemeris::stitch(const Ephemeris& a, const Ephemeris& b) {
    if (a.states.empty() || b.states.empty()) return Err(no_overlap());
    const bool a_first = !(b.states.front().epoch < a.states.front().epoch);
    const Ephemeris& earlier = a_first ? a : b;
    const Ephemeris& later = a_first ? b : a;

    const ModifiedJulianDate start = later.states.front().epoch;
    const ModifiedJulianDate end = std::min(earlier.states.back().epoch, later.states.back().epoch);
    if (end < start) return Err(no_overlap());

    // The first candidate of smallest separation: a later one wins only when strictly closer,
    // and a NaN separation never wins.
    std::optional<ModifiedJulianDate> crossover;
    double closest = 0.0;
    for (const ModifiedJulianDate& candidate : candidate_epochs(earlier, later, start, end)) {
        const auto first = earlier.get_state_at_epoch(candidate);
        const auto second = later.get_state_at_epoch(candidate);
        if (!first || !second) continue;
        const double separation = separation_of(first->position, second->position);
        if (std::isnan(separation)) continue;
        if (!crossover || separation < closest) {
            crossover = candidate;
            closest = separation;
        }
    }
    if (!crossover) return Err(no_overlap());

    Ephemeris joined;
    joined.satellite_id = earlier.satellite_id;
    joined.norad_id = earlier.norad_id;
    const auto up_to = std::count_if(earlier.states.begin(), earlier.states.end(),
                                     [&](const CartesianState& knot) { return !(*crossover < knot.epoch); });
    const auto after = std::count_if(later.states.begin(), later.states.end(),
                                     [&](const CartesianState& knot) { return *crossover < knot.epoch; });
    joined.states.reserve(static_cast<std::size_t>(up_to + after));
    for (const CartesianState& knot : earlier.states) {
        if (!(*crossover < knot.epoch)) joined.states.push_back(knot);
    }
    for (const CartesianState& knot : later.states) {
        if (*crossover < knot.epoch) joined.states.push_back(knot);
    }
    if (joined.states.empty()) return Err(no_overlap());
    joined.uniform_grid = UniformGrid{joined.states.front().epoch, std::nullopt, true};
    joined.finalize_uniform_grid();
    return joined;
}

}  // namespace velunor::elements
