/*
 * Finds the least value of a quantity along a relative trajectory in two passes. A coarse scan
 * samples each coast segment on its own, and each sampled low point hands its neighbours to a
 * golden-section search as the bracket. NaN marks an epoch that cannot be judged and is carried
 * through both passes, so comparisons are written with it in mind.
 */
#include "planning/rpo/flight_check.hpp"

#include <cmath>
#include <vector>

#include "planning/rpo/scan_epochs.hpp"
#include "planning/targeting/epoch_seconds.hpp"

namespace velunor::propagation::rpo::flight {

using time::ModifiedJulianDate;
using time::TimeSpan;

namespace {

// Golden-section search stops once the bracket is this short [s]: far below any gate's time scale.
constexpr double kRefinedWidth = 1e-3;
// A guard against endless looping; a 120 s bracket shrinks to a millisecond in 25 passes.
constexpr int kMostRefinements = 200;

struct Sample {
    ModifiedJulianDate epoch;
    double value;
};

// The value on `segment` at `epoch`; NaN where the trajectory cannot answer.
double evaluate(const RelativeTrajectory& trajectory, std::size_t segment, const ModifiedJulianDate& epoch,
                const StateValue& value) {
    const auto state = trajectory.relative_state_at(segment, epoch);
    if (!state) return std::nan("");
    return value(epoch, *state);
}

// The least value inside [a, b] by golden-section search, the bracket ends included as candidates.
Sample refine(const RelativeTrajectory& trajectory, std::size_t segment, const Sample& a, const Sample& b,
              const StateValue& value) {
    constexpr double kInverseGolden = 0.6180339887498949;
    const double width = targeting::seconds_between(b.epoch, a.epoch);
    Sample best = a.value <= b.value ? a : b;
    // Also returns early when the width is NaN.
    if (!(width > kRefinedWidth)) return best;
    const auto at = [&](double x) {
        const ModifiedJulianDate t = time::add_span(a.epoch, TimeSpan::from_seconds(x));
        return Sample{t, evaluate(trajectory, segment, t, value)};
    };
    double lo = 0.0, hi = width;
    // The two inner points split the bracket so that one of them can be reused after each cut. For
    // a width of 10 s they lie at 3.82 and 6.18; if the first is lower, the bracket ends at 6.18,
    // 3.82 becomes the upper point and just 2.36 is evaluated anew.
    double x1 = hi - kInverseGolden * (hi - lo), x2 = lo + kInverseGolden * (hi - lo);
    Sample s1 = at(x1), s2 = at(x2);
    for (int k = 0; k < kMostRefinements && hi - lo > kRefinedWidth; ++k) {
        // A NaN side is treated as high, so the search moves towards judged epochs.
        if (!(s2.value < s1.value) && !std::isnan(s1.value)) {
            hi = x2;
            x2 = x1;
            s2 = s1;
            x1 = hi - kInverseGolden * (hi - lo);
            s1 = at(x1);
        } else {
            lo = x1;
            x1 = x2;
            s1 = s2;
            x2 = lo + kInverseGolden * (hi - lo);
            s2 = at(x2);
        }
    }
    // An inner point must be strictly lower to replace a bracket end, so a minimum lying on the
    // end of a segment is kept.
    for (const Sample& s : {s1, s2})
        if (s.value < best.value || std::isnan(best.value)) best = s;
    return best;
}

}  // namespace

std::optional<Extreme> least_along(const RelativeTrajectory& trajectory, const ModifiedJulianDate& start,
                                   const ModifiedJulianDate& end, double step_seconds, const StateValue& value) {
    const auto bounds = trajectory.segment_boundaries();
    if (windows::is_degenerate_step(step_seconds) || bounds.size() < 2 || !(start < end)) return std::nullopt;
    std::optional<Extreme> least;
    std::vector<Sample> samples;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        // Clipping to the span may leave nothing of a segment, which is then skipped.
        const ModifiedJulianDate from = bounds[i] < start ? start : bounds[i];
        const ModifiedJulianDate to = end < bounds[i + 1] ? end : bounds[i + 1];
        if (!(from < to)) continue;
        samples.clear();
        // A boundary shared by two segments is evaluated once on each, because a burn there can
        // give the two sides different values.
        samples.push_back({from, evaluate(trajectory, i, from, value)});
        for (const ModifiedJulianDate& t : windows::scan_epochs(from, to, step_seconds))
            samples.push_back({t, evaluate(trajectory, i, t, value)});
        for (std::size_t k = 0; k < samples.size(); ++k) {
            const double v = samples[k].value;
            if (std::isnan(v)) continue;
            // Negated comparisons let a NaN neighbour or an equal one pass. In 5, 3, 3, 6 both
            // threes are refined, so a flat bottom is not missed.
            const bool below_previous = k == 0 || !(samples[k - 1].value < v);
            const bool below_next = k + 1 == samples.size() || !(samples[k + 1].value < v);
            if (!below_previous || !below_next) continue;
            // At a segment end the sample stands in for its missing neighbour, giving a bracket of
            // one step that stays inside the segment.
            const Sample& a = samples[k == 0 ? k : k - 1];
            const Sample& b = samples[k + 1 == samples.size() ? k : k + 1];
            const Sample found = refine(trajectory, i, a, b, value);
            if (std::isnan(found.value)) continue;
            // On equal values the earlier epoch is kept.
            if (!least || found.value < least->value) least = Extreme{found.epoch, found.value};
        }
    }
    return least;
}

std::optional<Extreme> closest_approach(const RelativeTrajectory& trajectory, const ModifiedJulianDate& start,
                                        const ModifiedJulianDate& end, double step_seconds) {
    return least_along(trajectory, start, end, step_seconds,
                       [](const ModifiedJulianDate&, const elements::CartesianState& state) {
                           const auto& r = state.position.inner;
                           return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
                       });
}

}  // namespace velunor::propagation::rpo::flight
