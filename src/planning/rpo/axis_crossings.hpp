// Where a relative trajectory passes through a RIC axis. A v-bar crossing is a sign change of
// the radial component (axis 0), an r-bar crossing one of the in-track component (axis 1). Each
// coast segment is sampled at a step from its own start and sign changes are refined in time.
#pragma once

#include <cstddef>
#include <vector>

#include "planning/rpo/relative_trajectory.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo::windows {

// True unless the component `axis` (0 radial, 1 in-track, 2 cross-track) demonstrably keeps one
// strict sign over every sample of every segment: a zero, a missing or non-finite sample, a
// degenerate step or a trajectory describing no span all answer true (fail closed).
[[nodiscard]] bool crosses_axis(const RelativeTrajectory& trajectory, std::size_t axis, const time::TimeSpan& step);

// The epochs, ascending, where the component `axis` changes sign. A tangency at an exact zero
// is no crossing; a pass through an exact zero sample is reported at that sample. Empty for a
// degenerate step or a trajectory describing no span.
[[nodiscard]] std::vector<time::ModifiedJulianDate> find_axis_crossings(const RelativeTrajectory& trajectory,
                                                                        std::size_t axis, const time::TimeSpan& step);

}  // namespace velunor::propagation::rpo::windows
