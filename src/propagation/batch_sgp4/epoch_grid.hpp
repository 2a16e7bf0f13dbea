// The epoch grid the batch SGP4 and SGP4-XP drivers share: the checks of the request (step, span,
// size) and the grid itself, counted on the span between the two ends.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/core_error.hpp"
#include "core/result.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation {

struct GridSpan {
    time::TimeSpan span{};      // end − start, start brought into end's time system
    double span_seconds = 0.0;
    double step_seconds = 0.0;
    double intervals = 0.0;     // ceil(span / step), 0 when the span is not positive
};

// The checks of a request, in this order: a step that is zero, negative or infinite in seconds
// (InvalidStepSize with the seconds); a span the time-scale tables cannot form
// (integrator::epoch_difference_unavailable, with the table's refusal); a grid of more than kMaxBatchEpochsPerSatellite epochs
// (Generic "<driver> grid of N epochs exceeds the limit of 10000000 epochs per satellite; use a
// larger step or a shorter span").
[[nodiscard]] Result<GridSpan, CoreError> check_grid(const time::ModifiedJulianDate& start,
                                                     const time::ModifiedJulianDate& end, const time::TimeSpan& step,
                                                     std::string_view driver);

// start + k·step for every k with k·step below the span, in start's time system, then `end`
// itself: the grid never holds one instant twice, whatever the two ends' time systems. Reserved
// for `reserve` epochs.
[[nodiscard]] std::vector<time::ModifiedJulianDate> epoch_grid(const time::ModifiedJulianDate& start,
                                                               const time::ModifiedJulianDate& end,
                                                               const GridSpan& span, const time::TimeSpan& step,
                                                               std::size_t reserve);

}  // namespace velunor::propagation
