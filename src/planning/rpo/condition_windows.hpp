// Condition windows: the spans of a relative trajectory in which every gate of one gate set
// holds at once. The pointwise gates fold into one signed margin (>= 0: all hold; -inf: a gate
// failed or the state cannot be judged); each coast segment is scanned at a step from its own
// start, sign changes are refined in time, and impulses open or close windows at their own
// epochs with the post-impulse state.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "elements/cartesian.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "math/root_refinement.hpp"
#include "planning/rpo/illumination.hpp"
#include "planning/rpo/relative_trajectory.hpp"
#include "planning/rpo/scan_epochs.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo {

// One phase's gate set. A gate is off at its permissive value: zero minimum range and sun angle,
// infinite maximum range and range rate, eclipses and crossings allowed, zero minimum duration.
struct RPOConstraints {
    time::TimeSpan minimum_duration{};
    double minimum_range = 0.0;                                         // km
    double maximum_range = std::numeric_limits<double>::infinity();     // km
    double maximum_range_rate = std::numeric_limits<double>::infinity();  // km/s
    double minimum_sun_angle = 0.0;                                     // rad
    bool allow_target_eclipse = true;
    bool allow_sensor_eclipse = true;
    bool allow_v_bar_crossing = true;
    bool allow_r_bar_crossing = true;
};

// A span in which every gate holds, closed at both ends.
struct RPOWindow {
    time::ModifiedJulianDate start_epoch{};
    time::ModifiedJulianDate end_epoch{};
    bool operator==(const RPOWindow&) const = default;
};

namespace windows {

// Whether any lighting gate is on: a sun-angle floor that is not <= 0 (NaN included) or an
// eclipse that is not allowed.
[[nodiscard]] bool lighting_needed(const RPOConstraints& constraints) noexcept;

// The folded margin of one RIC relative state: range floor and ceiling, the range-rate cap
// (needs a velocity), then the lighting terms when an illumination is given; -inf without one
// while a lighting gate is on, for a zero or non-finite range, and for any NaN.
[[nodiscard]] double gate_margin(const elements::CartesianState& state, const std::optional<RPOIllumination>& light,
                                 const RPOConstraints& constraints) noexcept;

// The margin of the trajectory flown on `segment` at `epoch`; with lighting needed the chief arc
// must cover the epoch (ends included) and light the pair, else -inf.
[[nodiscard]] double margin_at(const RelativeTrajectory& trajectory, const elements::Ephemeris& chief,
                               const RPOConstraints& constraints, bool lighting, std::size_t segment,
                               const time::ModifiedJulianDate& epoch);

// The spans in which a signed margin holds (>= 0), closed at both ends: each coast segment is
// sampled at `step` from its own start, sign changes are refined in time, and segment bounds open
// or close spans with the margin there. `margin_at(segment, epoch)` gives the margin of the
// trajectory flown on `segment`. Empty for a degenerate step or a trajectory describing no span.
template <class Margin>
[[nodiscard]] std::vector<RPOWindow> scan_margin_spans(const RelativeTrajectory& trajectory, const time::TimeSpan& step,
                                                       Margin&& margin_at) {
    using time::ModifiedJulianDate;
    std::vector<RPOWindow> found;
    const double h = step_seconds(step);
    const auto bounds = trajectory.segment_boundaries();
    if (is_degenerate_step(h) || bounds.size() < 2) return found;
    std::optional<ModifiedJulianDate> open;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const auto margin = [&](const ModifiedJulianDate& t) { return margin_at(i, t); };
        const double m0 = margin(bounds[i]);
        if (!open && m0 >= 0.0) {
            open = bounds[i];
        } else if (open && !(m0 >= 0.0)) {
            found.push_back({*open, bounds[i]});
            open.reset();
        }
        ModifiedJulianDate previous_epoch = bounds[i];
        double previous = m0;
        for (const ModifiedJulianDate& t : scan_epochs(bounds[i], bounds[i + 1], h)) {
            const double m = margin(t);
            if (previous >= 0.0 && !(m >= 0.0)) {
                const ModifiedJulianDate edge = math::refine_epoch_root(previous_epoch, t, previous, m, margin);
                if (open) found.push_back({*open, edge});
                open.reset();
            } else if (!(previous >= 0.0) && m >= 0.0) {
                open = math::refine_epoch_root(previous_epoch, t, previous, m, margin);
            }
            previous_epoch = t;
            previous = m;
        }
    }
    if (open) found.push_back({*open, bounds.back()});
    return found;
}

// The scan and the minimum-duration filter, without the crossing permissions. Empty for a
// degenerate step or a trajectory describing no span.
[[nodiscard]] std::vector<RPOWindow> scan_condition_windows(const RelativeTrajectory& trajectory,
                                                            const elements::Ephemeris& chief,
                                                            const RPOConstraints& constraints,
                                                            const time::TimeSpan& step);

// The crossing permissions first (a trajectory that crosses or occupies a forbidden axis has no
// windows at all; the v-bar test runs first), then the scan.
[[nodiscard]] std::vector<RPOWindow> find_condition_windows(const RelativeTrajectory& trajectory,
                                                            const elements::Ephemeris& chief,
                                                            const RPOConstraints& constraints,
                                                            const time::TimeSpan& step);

}  // namespace windows
}  // namespace velunor::propagation::rpo
