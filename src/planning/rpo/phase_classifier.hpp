// Which gate set governs each stay inside the range boundary: a stay whose time inside reaches
// dwell_ratio target periods is proximity operations, anything shorter rendezvous. The stays
// are the condition windows of a gate set whose only active gate is the boundary, so entry and
// exit epochs are refined like every other window edge and do not move with the scan step.
#pragma once

#include <vector>

#include "elements/ephemeris/ephemeris.hpp"
#include "planning/rpo/relative_trajectory.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo {

// One stay inside the boundary, clipped to the trajectory's span.
struct RPOStay {
    time::ModifiedJulianDate start_epoch{};
    time::ModifiedJulianDate end_epoch{};
    bool proximity_operations = false;
    bool operator==(const RPOStay&) const = default;
};

// Enforces nothing: every stored value leads to a defined verdict.
struct RPOPhaseClassifier {
    double range_boundary = 0.0;  // km
    double target_period = 0.0;   // s
    double dwell_ratio = 0.0;     // target periods

    // target_period x dwell_ratio as a span (NaN: zero; saturating at the span range).
    [[nodiscard]] time::TimeSpan dwell_threshold() const noexcept;

    // The stays, ascending; empty when the chaser never comes inside, the boundary is not
    // positive, the step is degenerate or the trajectory describes no span. Never fails.
    [[nodiscard]] std::vector<RPOStay> classify(const RelativeTrajectory& trajectory, const elements::Ephemeris& chief,
                                                const time::TimeSpan& step) const;

    bool operator==(const RPOPhaseClassifier&) const = default;
};

}  // namespace velunor::propagation::rpo
