/*
 * Turns a start, an end and a step into the list of epochs a batch is propagated over. check_grid
 * comes first: it refuses unusable requests and returns the measured span, which epoch_grid then
 * walks. The size check works in floating-point seconds, while the walk counts whole nanoseconds.
 */
#include "propagation/batch_sgp4/epoch_grid.hpp"

#include <cmath>

#include <fmt/format.h>

#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"
#include "propagation/batch_integrator.hpp"
#include "propagation/integrator/stepper.hpp"
#include "time/wide_arithmetic.hpp"

namespace velunor::propagation {

namespace {

// 128 bits because nanoseconds overflow a signed 64-bit integer after about 106,751 days.
[[nodiscard]] time::detail::Int128 total_nanoseconds(const time::TimeSpan& span) noexcept {
    return time::detail::Int128{span.days} * time::kNanosPerDay + span.nanoseconds;
}

}  // namespace

Result<GridSpan, CoreError> check_grid(const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
                                       const time::TimeSpan& step, std::string_view driver) {
    GridSpan out;
    out.step_seconds = time::in_seconds(step);
    // Written as a negated comparison so that a NaN step is refused too. epoch_grid relies on a
    // positive step, since its loop would not advance otherwise.
    if (!(out.step_seconds > 0.0) || std::isinf(out.step_seconds)) {
        return Err{CoreError::invalid_step_size(out.step_seconds)};
    }
    const auto span = time::difference(end, start);
    if (!span) return Err{integrator::epoch_difference_unavailable(end, start, span.error())};
    out.span = *span;
    out.span_seconds = time::in_seconds(*span);
    // The count stays a double, so a huge ratio can be compared with the limit without overflowing
    // an integer.
    out.intervals = out.span_seconds > 0.0 ? std::ceil(out.span_seconds / out.step_seconds) : 0.0;
    // The extra one is the closing end epoch: a 25 s span with a 10 s step gives ceil(2.5) + 1 = 4
    // epochs.
    if (out.intervals + 1.0 > kMaxBatchEpochsPerSatellite) {
        return Err{CoreError::generic(fmt::format("{} grid of {:.0f} epochs exceeds the limit of 10000000 epochs per "
                                                  "satellite; use a larger step or a shorter span",
                                                  driver, out.intervals + 1.0))};
    }
    return out;
}

std::vector<time::ModifiedJulianDate> epoch_grid(const time::ModifiedJulianDate& start,
                                                 const time::ModifiedJulianDate& end, const GridSpan& span,
                                                 const time::TimeSpan& step, std::size_t reserve) {
    std::vector<time::ModifiedJulianDate> grid;
    grid.reserve(reserve);
    const time::detail::Int128 span_ns = total_nanoseconds(span.span);
    const time::detail::Int128 step_ns = total_nanoseconds(step);
    time::ModifiedJulianDate e = start;
    // The strict comparison leaves out a step landing exactly on the end: 20 s by 10 s pushes
    // offsets 0 and 10, then end. A zero or negative span skips the loop and leaves end alone.
    for (time::detail::Int128 offset = 0; offset < span_ns; offset += step_ns) {
        grid.push_back(e);
        e = time::add_span(e, step);
    }
    grid.push_back(end);
    return grid;
}

}  // namespace velunor::propagation
