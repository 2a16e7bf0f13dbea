/*
 * Scores a relative state against a gate set and turns that score into time windows.
 * find_condition_windows tests the forbidden axes first and then hands over to
 * scan_condition_windows, which gives scan_margin_spans a callback to margin_at. That callback
 * looks up the state, adds the illumination when a lighting gate is on, and lets gate_margin fold
 * everything into one signed number. Failures travel as negative infinity rather than as errors,
 * so an epoch that cannot be judged counts as outside a window.
 */
#include "planning/rpo/condition_windows.hpp"

#include <cmath>

#include "math/root_refinement.hpp"
#include "planning/rpo/axis_crossings.hpp"
#include "planning/rpo/scan_epochs.hpp"
#include "planning/targeting/epoch_seconds.hpp"

namespace velunor::propagation::rpo::windows {

using elements::CartesianState;
using time::ModifiedJulianDate;

namespace {

// Negative infinity is below any finite margin, so the scan's >= 0 test reads it as a failed gate.
constexpr double kFailed = -std::numeric_limits<double>::infinity();

// The smaller operand, NaN when either is NaN.
double min_nan(double a, double b) noexcept {
    // The explicit test is needed because a < b is false for NaN: without it a NaN in a would be
    // dropped and b returned as if it were the answer.
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
    return a < b ? a : b;
}

}  // namespace

bool lighting_needed(const RPOConstraints& c) noexcept {
    return !(c.minimum_sun_angle <= 0.0) || !c.allow_target_eclipse || !c.allow_sensor_eclipse;
}

double gate_margin(const CartesianState& state, const std::optional<RPOIllumination>& light,
                   const RPOConstraints& c) noexcept {
    const auto& r = state.position.inner;
    const double rho2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    const double rho = std::sqrt(rho2);
    // This must come before the division by rho below. The finite test also catches a squared
    // range that overflowed to infinity.
    if (rho2 == 0.0 || !std::isfinite(rho)) return kFailed;
    // The tighter limit wins: at 1.8 km with limits of 0.5 and 2 km the terms are 1.3 and 0.2, so
    // the margin is 0.2.
    double g = min_nan(rho - c.minimum_range, c.maximum_range - rho);
    if (c.maximum_range_rate != std::numeric_limits<double>::infinity()) {
        if (!state.velocity) return kFailed;
        const auto& v = state.velocity->inner;
        // Velocity projected on the line of sight; the absolute value below caps closing and
        // opening speeds alike.
        const double rate = (r[0] * v[0] + r[1] * v[1] + r[2] * v[2]) / rho;
        g = min_nan(g, c.maximum_range_rate - std::abs(rate));
    }
    if (light) {
        double l = light->sun_angle - c.minimum_sun_angle;
        if (!c.allow_target_eclipse) l = min_nan(l, light->target_eclipse_margin);
        if (!c.allow_sensor_eclipse) l = min_nan(l, light->sensor_eclipse_margin);
        g = min_nan(g, l);
    } else if (lighting_needed(c)) {
        return kFailed;
    }
    return std::isnan(g) ? kFailed : g;
}

double margin_at(const RelativeTrajectory& trajectory, const elements::Ephemeris& chief, const RPOConstraints& c,
                 bool lighting, std::size_t segment, const ModifiedJulianDate& epoch) {
    const auto state = trajectory.relative_state_at(segment, epoch);
    if (!state) return kFailed;
    if (!lighting) return gate_margin(*state, std::nullopt, c);
    if (chief.states.empty() || epoch < chief.states.front().epoch || chief.states.back().epoch < epoch) {
        return kFailed;
    }
    const auto chief_state = chief.get_state_at_epoch(epoch);
    if (!chief_state) return kFailed;
    const auto light = RPOIllumination::at_epoch(epoch, *chief_state, state->position);
    if (!light) return kFailed;
    return gate_margin(*state, light, c);
}

std::vector<RPOWindow> scan_condition_windows(const RelativeTrajectory& trajectory, const elements::Ephemeris& chief,
                                              const RPOConstraints& c, const time::TimeSpan& step) {
    // Decided once per scan. When it is false, margin_at leaves the chief arc untouched, so an
    // empty arc is acceptable.
    const bool lighting = lighting_needed(c);
    std::vector<RPOWindow> found =
        scan_margin_spans(trajectory, step, [&](std::size_t segment, const ModifiedJulianDate& t) {
            return margin_at(trajectory, chief, c, lighting, segment, t);
        });
    const double d = step_seconds(c.minimum_duration);
    if (d > 0.0) {
        std::erase_if(found, [d](const RPOWindow& w) {
            // Written as a negated >= so that a window whose length is NaN is dropped too; one
            // exactly as long as the minimum stays.
            return !(targeting::seconds_between(w.end_epoch, w.start_epoch) >= d);
        });
    }
    return found;
}

std::vector<RPOWindow> find_condition_windows(const RelativeTrajectory& trajectory, const elements::Ephemeris& chief,
                                              const RPOConstraints& c, const time::TimeSpan& step) {
    if (!c.allow_v_bar_crossing && crosses_axis(trajectory, 0, step)) return {};
    if (!c.allow_r_bar_crossing && crosses_axis(trajectory, 1, step)) return {};
    return scan_condition_windows(trajectory, chief, c, step);
}

}  // namespace velunor::propagation::rpo::windows
