// Extremes of a relative trajectory over a span: the least value of a quantity the trajectory
// defines at every epoch (the range for a closest approach, the margin of a gate), found by
// sampling each coast segment and refining every sampled minimum in time, so a dip shorter than
// the sampling step is still located.
#pragma once

#include <functional>
#include <optional>

#include "elements/cartesian.hpp"
#include "planning/rpo/relative_trajectory.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo::flight {

// The least value found and its epoch.
struct Extreme {
    time::ModifiedJulianDate epoch{};
    double value = 0.0;
};

// A quantity of the relative state; NaN where it cannot be judged (such epochs are skipped).
using StateValue = std::function<double(const time::ModifiedJulianDate&, const elements::CartesianState&)>;

// The least of `value` over [start, end] (clipped to the trajectory's span): each coast segment is
// sampled at `step_seconds` from its own start, ends included; every sample no higher than its
// neighbours (segment ends included) is bracketed by them and refined by golden-section search to
// a millisecond. None for a degenerate step, an empty span or a span with no judged epoch.
[[nodiscard]] std::optional<Extreme> least_along(const RelativeTrajectory& trajectory,
                                                 const time::ModifiedJulianDate& start,
                                                 const time::ModifiedJulianDate& end, double step_seconds,
                                                 const StateValue& value);

// The closest approach to the chief [km] over [start, end] (see least_along).
[[nodiscard]] std::optional<Extreme> closest_approach(const RelativeTrajectory& trajectory,
                                                      const time::ModifiedJulianDate& start,
                                                      const time::ModifiedJulianDate& end, double step_seconds);

}  // namespace velunor::propagation::rpo::flight
