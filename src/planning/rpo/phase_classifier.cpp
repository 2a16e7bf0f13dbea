/*
 * Finds the stays inside a range boundary by giving the shared window search a constraint set that
 * holds only that range, then labels each stay by comparing its length with a threshold scaled
 * from the target's period.
 */
#include "planning/rpo/phase_classifier.hpp"

#include "planning/rpo/condition_windows.hpp"
#include "planning/targeting/epoch_seconds.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::propagation::rpo {

time::TimeSpan RPOPhaseClassifier::dwell_threshold() const noexcept {
    return time::TimeSpan::from_seconds(target_period * dwell_ratio);
}

std::vector<RPOStay> RPOPhaseClassifier::classify(const RelativeTrajectory& trajectory,
                                                  const elements::Ephemeris& chief, const time::TimeSpan& step) const {
    const double threshold = time::in_seconds(dwell_threshold());
    RPOConstraints boundary;
    boundary.maximum_range = range_boundary;
    const std::vector<RPOWindow> inside = windows::find_condition_windows(trajectory, chief, boundary, step);
    std::vector<RPOStay> stays;
    stays.reserve(inside.size());
    for (const RPOWindow& window : inside) {
        const double dwell = targeting::seconds_between(window.end_epoch, window.start_epoch);
        // The comparison is inclusive: with a 5400 s period and a ratio of 0.5, a stay of 2700 s
        // is proximity operations and one of 2699 s is not.
        stays.push_back({window.start_epoch, window.end_epoch, dwell >= threshold});
    }
    return stays;
}

}  // namespace velunor::propagation::rpo
