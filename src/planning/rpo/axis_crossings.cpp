/*
 * Both entry points sample one position component segment by segment through the same helper,
 * which turns a missing state into NaN, and watch the sign bit from sample to sample. They part on
 * doubtful input: crosses_axis answers true at the first zero, non-finite value or sign change,
 * while find_axis_crossings passes over zeros and gaps and refines the sign changes it meets. A
 * refused step or fewer than two boundaries gives true in the first and an empty list in the
 * second.
 */
#include "planning/rpo/axis_crossings.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include "math/root_refinement.hpp"
#include "planning/rpo/scan_epochs.hpp"

namespace velunor::propagation::rpo::windows {

using time::ModifiedJulianDate;

namespace {

constexpr double kUnevaluable = std::numeric_limits<double>::quiet_NaN();

// Component `axis` of the trajectory's position on `segment` at `epoch`; NaN when there is no
// state (an axis index past 2 reads as unevaluable too).
double component(const RelativeTrajectory& trajectory, std::size_t axis, std::size_t segment,
                 const ModifiedJulianDate& epoch) {
    const auto state = trajectory.relative_state_at(segment, epoch);
    if (!state) return kUnevaluable;
    return axis < 3 ? state->position.inner[axis] : kUnevaluable;
}

}  // namespace

bool crosses_axis(const RelativeTrajectory& trajectory, std::size_t axis, const time::TimeSpan& step) {
    const double step_s = step_seconds(step);
    const auto boundaries = trajectory.segment_boundaries();
    if (is_degenerate_step(step_s) || boundaries.size() < 2) return true;
    std::optional<bool> previous_negative;
    // Returns true when the scan can stop because one strict sign is already disproved. The zero
    // test comes before signbit, as -0.0 would otherwise count as negative. The remembered sign
    // outlives a segment, so a flip across a boundary also counts.
    const auto sample = [&](std::size_t segment, const ModifiedJulianDate& epoch) {
        const double x = component(trajectory, axis, segment, epoch);
        if (!std::isfinite(x) || x == 0.0) return true;
        const bool negative = std::signbit(x);
        if (previous_negative && *previous_negative != negative) return true;
        previous_negative = negative;
        return false;
    };
    for (std::size_t k = 0; k + 1 < boundaries.size(); ++k) {
        if (sample(k, boundaries[k])) return true;
        for (const ModifiedJulianDate& epoch : scan_epochs(boundaries[k], boundaries[k + 1], step_s)) {
            if (sample(k, epoch)) return true;
        }
    }
    return false;
}

std::vector<ModifiedJulianDate> find_axis_crossings(const RelativeTrajectory& trajectory, std::size_t axis,
                                                    const time::TimeSpan& step) {
    std::vector<ModifiedJulianDate> crossings;
    const double step_s = step_seconds(step);
    const auto boundaries = trajectory.segment_boundaries();
    if (is_degenerate_step(step_s) || boundaries.size() < 2) return crossings;
    std::optional<bool> reference_negative;  // sign of the last nonzero value seen
    for (std::size_t k = 0; k + 1 < boundaries.size(); ++k) {
        // A nonzero start value replaces the sign carried over from the segment before without
        // reporting anything; a zero start leaves that sign standing.
        ModifiedJulianDate previous_epoch = boundaries[k];
        double previous = component(trajectory, axis, k, previous_epoch);
        if (!std::isfinite(previous)) {
            previous = kUnevaluable;
        } else if (previous != 0.0) {
            reference_negative = std::signbit(previous);
        }
        const auto f = [&](const ModifiedJulianDate& epoch) { return component(trajectory, axis, k, epoch); };
        for (const ModifiedJulianDate& epoch : scan_epochs(boundaries[k], boundaries[k + 1], step_s)) {
            const double x = f(epoch);
            if (!std::isfinite(x)) {
                previous = kUnevaluable;
            } else if (x == 0.0) {
                // The reference sign is kept across a zero. Samples 2, 0, -3 thus give one
                // crossing, refined from the zero's epoch when -3 arrives, while 2, 0, 3 give
                // none.
                previous = 0.0;
            } else {
                const bool negative = std::signbit(x);
                if (reference_negative && *reference_negative != negative) {
                    crossings.push_back(math::refine_epoch_root(previous_epoch, epoch, previous, x, f));
                }
                reference_negative = negative;
                previous = x;
            }
            previous_epoch = epoch;
        }
    }
    return crossings;
}

}  // namespace velunor::propagation::rpo::windows
