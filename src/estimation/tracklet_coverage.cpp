/*
 * Decides whether a satellite passed through the cone a sensor was watching during a tracklet, and
 * how near it came to the axis. Observations are merged into one frame per epoch, neighbouring
 * frames are joined by steps, and the satellite's angle off the boresight is checked at the frames
 * and then, by bisection, between them. The satellite report and the ephemeris test share that
 * scan, each passing its own state lookup and a tally. Steps, angles and states are matched to
 * frames by index, so they must stem from the same frame list.
 */
#include "estimation/tracklet_coverage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "objects/satellite/satellite.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/topocentric_state/topocentric_state.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::estimation::tracklet_coverage {
namespace {

using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;

// Stands for "no look": it is never below the running minimum nor within a finite reach, so such a
// sample leaves the tally unchanged.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

CartesianVector scaled(const CartesianVector& v, double s) noexcept {
    return {{v.inner[0] * s, v.inner[1] * s, v.inner[2] * s}};
}

double norm(const CartesianVector& v) noexcept { return std::sqrt(elements::dot(v, v)); }

bool finite(const CartesianVector& v) noexcept {
    return std::isfinite(v.inner[0]) && std::isfinite(v.inner[1]) && std::isfinite(v.inner[2]);
}

// acos of the clamped cosine between two vectors (NaN when either is zero or not finite).
double angle_between(const CartesianVector& a, const CartesianVector& b) noexcept {
    return std::acos(std::clamp(elements::dot(a, b) / (norm(a) * norm(b)), -1.0, 1.0));
}

// One observation's pointing in TEME; an observation without a usable direction does not become
// one.
struct Pointing {
    ModifiedJulianDate epoch;
    CartesianVector observer;
    CartesianVector line_of_sight;
    double maximum_target_angle;
};

// The running outcome of a scan and sweep: the covered span and, for reports, the closest look.
struct CoverageTally {
    // False when the caller needs the yes or no alone; the scan then stops after the first covered
    // frame or interval.
    bool keep_minimum = true;
    bool covered = false;
    std::optional<ModifiedJulianDate> first;
    std::optional<ModifiedJulianDate> last;
    double minimum = kInfinity;
    std::optional<ModifiedJulianDate> closest;
    double reach_at_closest = 0.0;

    void visit(const ModifiedJulianDate& epoch, double angle, double reach) {
        // Strictly less, so among equal angles the first one visited is kept; closest stays empty
        // while every angle is infinite.
        if (keep_minimum && angle < minimum) {
            minimum = angle;
            closest = epoch;
            reach_at_closest = reach;
        }
        if (angle <= reach) {
            covered = true;
            // Sweep samples arrive after the frames and out of time order, so both ends are
            // compared on each hit. They are set together with covered, which lets the report
            // dereference them.
            if (!first || epoch < *first) first = epoch;
            if (!last || epoch > *last) last = epoch;
        }
    }
};

// A piece of an interval: tau runs from 0 at frame a to 1 at frame b, and theta is the angle off
// the boresight at that end.
struct Span {
    double tau0, theta0, tau1, theta1;
};

// The bounded bisection of one interval between frames a and b (both with a state, valid step).
template <class Lookup>
void sweep_interval(const TrackCoverageFrame& a, const TrackCoverageFrame& b, const CoverageStep& step,
                    const CartesianState& state_a, const CartesianState& state_b, double theta_a, double theta_b,
                    Lookup&& lookup, CoverageTally& tally, std::vector<Span>& queue) {
    const double dt = step.duration;
    const auto end_rate = [&](const CartesianState& state, const TrackCoverageFrame& frame) {
        const double rho = norm(state.position - frame.observer_position);
        // A zero, subnormal or non-finite range yields no usable rate; the infinity makes k
        // non-finite and the interval is left unswept.
        if (!std::isnormal(rho)) return kInfinity;
        // Without a velocity, the mean velocity between the two frame states stands in.
        const CartesianVector velocity =
            state.velocity ? *state.velocity : scaled(state_b.position - state_a.position, 1.0 / dt);
        const double relative = norm(velocity - step.observer_velocity);
        if (!std::isfinite(relative)) return kInfinity;
        // The whole relative speed over the range is at least the angular rate, since the sideways
        // part alone turns the line of sight.
        return relative / rho;
    };
    // k is taken as the fastest the angle can change: doubling the larger end rate leaves room for
    // quicker motion between the ends, and the boresight's own turn is added.
    const double k = 2.0 * std::max(end_rate(state_a, a), end_rate(state_b, b)) + step.boresight_rate;
    if (!std::isfinite(k)) return;
    const double reach = step.reach;
    const double travel = k * dt;
    // An angle that changes by at most travel cannot fall below (theta_a + theta_b - travel) / 2.
    // With ends 0.10 and 0.12 and travel 0.08 that is 0.07, so a reach of 0.05 skips the interval
    // and 0.08 sweeps it. Travel of at most an eighth of the reach also ends it, as the angle then
    // stays close to its end values.
    if (reach < (theta_a + theta_b - travel) / 2.0 || travel <= reach / 8.0) return;

    queue.clear();
    queue.push_back({0.0, theta_a, 1.0, theta_b});
    std::size_t head = 0;
    int evaluations = 0;
    // Working front to back samples all pieces of one size before any smaller one, which spreads
    // the budget over the interval. A failed lookup costs no budget but drops its piece, so the
    // loop still ends.
    while (head < queue.size() && evaluations < kSweepBudget) {
        const Span span = queue[head++];
        // The travel within this piece halves with each split: when the whole travel equals the
        // reach, three splits bring it to an eighth, after at most 1 + 2 + 4 = 7 samples.
        const double x = k * dt * (span.tau1 - span.tau0);
        if (x <= reach / 8.0 || reach < (span.theta0 + span.theta1 - x) / 2.0) continue;
        const double tau = (span.tau0 + span.tau1) / 2.0;
        const ModifiedJulianDate epoch = time::add_span(a.epoch, time::TimeSpan::from_seconds(tau * dt));
        const std::optional<CartesianState> state = lookup(epoch);
        if (!state) continue;
        const CartesianVector observer =
            scaled(a.observer_position, 1.0 - tau) + scaled(b.observer_position, tau);
        CartesianVector boresight = scaled(a.boresight, 1.0 - tau) + scaled(b.boresight, tau);
        const double length = norm(boresight);
        // Opposite boresights cancel to zero length halfway; frame a's direction is used then,
        // because a zero vector would give an infinite angle.
        boresight = std::isfinite(length) && length > 0.0 ? scaled(boresight, 1.0 / length) : a.boresight;
        const double theta = boresight_angle(state->position, observer, boresight);
        tally.visit(epoch, theta, reach);
        queue.push_back({span.tau0, span.theta0, tau, theta});
        queue.push_back({tau, theta, span.tau1, span.theta1});
        ++evaluations;
    }
}

// The frame scan, then the sweep of every valid interval whose two ends have a state.
template <class Lookup>
void scan_and_sweep(std::span<const TrackCoverageFrame> frames, std::span<const CoverageStep> steps,
                    std::span<const double> angles, std::span<const std::optional<CartesianState>> states,
                    Lookup&& lookup, CoverageTally& tally) {
    // The frame angles are already computed, so a hit here in yes-or-no mode avoids every lookup.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        tally.visit(frames[i].epoch, angles[i], frames[i].coverage_half_angle);
        if (!tally.keep_minimum && tally.covered) return;
    }
    std::vector<Span> queue;
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        if (!steps[i].valid || !states[i] || !states[i + 1]) continue;
        sweep_interval(frames[i], frames[i + 1], steps[i], *states[i], *states[i + 1], angles[i], angles[i + 1],
                       lookup, tally, queue);
        if (!tally.keep_minimum && tally.covered) return;
    }
}

}  // namespace

double boresight_angle(const CartesianVector& target, const CartesianVector& observer,
                       const CartesianVector& boresight) noexcept {
    const CartesianVector d = target - observer;
    // Rounding can push the cosine of parallel vectors just past 1, where acos is NaN. A NaN that
    // survives the clamp, as for a target at the observer, becomes infinity below. The boresight
    // need not have unit length.
    const double c = std::clamp(elements::dot(d, boresight) / (norm(d) * norm(boresight)), -1.0, 1.0);
    const double angle = std::acos(c);
    return std::isfinite(angle) ? angle : kInfinity;
}

// A failed conversion to TEME fails the whole tracklet, while an observation without a direction
// is skipped; it is an error when none is left.
Result<std::vector<TrackCoverageFrame>, std::string> build_coverage_frames(const Tracklet& tracklet) {
    if (tracklet.observations.empty()) return Err{std::string(kEmptyTracklet)};
    std::vector<Pointing> pointings;
    pointings.reserve(tracklet.observations.size());
    for (const Observation& observation : tracklet.observations) {
        const elements::TopocentricState* state = &observation.topocentric_state;
        // Declared outside the branch so that state can point into it for the rest of the
        // iteration.
        Result<elements::TopocentricState, std::string> converted = *state;
        if (state->reference_frame != core::ReferenceFrame::TEME) {
            converted = elements::topocentric_state::to_frame(*state, core::ReferenceFrame::TEME);
            if (!converted) return Err{std::move(converted).error()};
            state = &*converted;
        }
        const auto& e = state->elements;
        if (!e.right_ascension || !e.declination) continue;
        const double sd = std::sin(*e.declination), cd = std::cos(*e.declination);
        const CartesianVector u{{cd * std::cos(*e.right_ascension), cd * std::sin(*e.right_ascension), sd}};
        if (!finite(u) || !finite(state->origin_state.position)) continue;
        // The epoch comes from the observation itself, not from the converted state; the report
        // compares that same field when it counts observations.
        pointings.push_back({observation.topocentric_state.epoch, state->origin_state.position, u,
                             observation.sensor.constraints.maximum_target_angle});
    }
    if (pointings.empty()) {
        return Err{"tracklet " + tracklet.id +
                   " reports no pointing on any measurement, so it defines no covered volume"};
    }
    // The grouping below needs equal epochs side by side. Stability keeps the stored order within
    // a group, which settles whose line of sight is the fallback.
    std::stable_sort(pointings.begin(), pointings.end(),
                     [](const Pointing& a, const Pointing& b) { return a.epoch < b.epoch; });

    std::vector<TrackCoverageFrame> frames;
    for (std::size_t i = 0; i < pointings.size();) {
        std::size_t j = i + 1;
        while (j < pointings.size() && pointings[j].epoch == pointings[i].epoch) ++j;
        const auto count = static_cast<double>(j - i);
        TrackCoverageFrame frame;
        frame.epoch = pointings[i].epoch;
        frame.observation_count = j - i;
        CartesianVector observer{}, sight{};
        double declared = 0.0;
        for (std::size_t k = i; k < j; ++k) {
            observer = observer + pointings[k].observer;
            sight = sight + pointings[k].line_of_sight;
            const double reach = pointings[k].maximum_target_angle;
            // A limit that is zero, negative, NaN, or π and above counts as undeclared; the
            // largest of the others wins.
            if (reach > 0.0 && std::isfinite(reach) && reach < std::numbers::pi) declared = std::max(declared, reach);
        }
        frame.observer_position = scaled(observer, 1.0 / count);
        const double length = norm(sight);
        // The summed unit vectors point along their mean direction; if they cancel out, the
        // group's first line of sight is used.
        frame.boresight =
            std::isfinite(length) && length > 0.0 ? scaled(sight, 1.0 / length) : pointings[i].line_of_sight;
        // One line of sight is its own boresight: its lane is exactly zero, not the rounding of
        // acos near one.
        double lane = 0.0;
        if (j - i > 1) {
            for (std::size_t k = i; k < j; ++k) {
                const double angle = angle_between(frame.boresight, pointings[k].line_of_sight);
                if (std::isfinite(angle)) lane = std::max(lane, angle);
            }
        }
        frame.lane_half_angle = lane;
        // A declared limit is widened to the lane where needed: 0.01 declared with a lane of 0.02
        // gives 0.02. Without one, the lane counts, but no less than the fixed minimum.
        frame.coverage_half_angle =
            declared > 0.0 ? std::max(declared, lane) : std::max(lane, Tracklet::kMinimumCoverageHalfAngle);
        frames.push_back(frame);
        i = j;
    }
    return frames;
}

std::vector<CoverageStep> build_coverage_steps(std::span<const TrackCoverageFrame> frames) {
    std::vector<CoverageStep> steps;
    if (frames.size() < 2) return steps;
    steps.reserve(frames.size() - 1);
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        const TrackCoverageFrame& a = frames[i];
        const TrackCoverageFrame& b = frames[i + 1];
        CoverageStep step;
        const auto span = time::difference(b.epoch, a.epoch);
        // A difference that cannot be taken becomes NaN and fails the test below, as does a dt of
        // zero or less, which would spoil the divisions.
        const double dt = span ? time::in_seconds(*span) : std::numeric_limits<double>::quiet_NaN();
        const double phi = angle_between(a.boresight, b.boresight);
        if (std::isfinite(dt) && dt > 0.0 && std::isfinite(phi)) {
            step.valid = true;
            step.duration = dt;
            // Samples between two frames are judged by the wider of their two cones.
            step.reach = std::max(a.coverage_half_angle, b.coverage_half_angle);
            step.floor = step.reach * 0.125;
            step.observer_velocity = scaled(b.observer_position - a.observer_position, 1.0 / dt);
            step.boresight_rate = phi / dt;
        }
        // Invalid steps are stored too, so that steps[i] joins frames i and i + 1; three frames
        // give two steps.
        steps.push_back(step);
    }
    return steps;
}

std::vector<double> frame_boresight_angles(std::span<const TrackCoverageFrame> frames,
                                           std::span<const std::optional<CartesianState>> states) {
    // Frames without a state, or beyond the end of states, keep infinity and cannot count as
    // covered.
    std::vector<double> angles(frames.size(), kInfinity);
    for (std::size_t i = 0; i < frames.size() && i < states.size(); ++i) {
        if (states[i]) {
            angles[i] = boresight_angle(states[i]->position, frames[i].observer_position, frames[i].boresight);
        }
    }
    return angles;
}

Result<TrackCoverageReport, std::string> build_coverage_report(const Tracklet& tracklet,
                                                                const bodies::Satellite& satellite) {
    auto frames = build_coverage_frames(tracklet);
    if (!frames) return Err{std::move(frames).error()};
    // A failed state is a missing look, not an error. If no epoch yields a state, the report is
    // uncovered with an infinite minimum angle.
    const auto read = [&](const ModifiedJulianDate& epoch) -> std::optional<CartesianState> {
        auto state = satellite.state_at_epoch(epoch, core::ReferenceFrame::TEME);
        if (!state) return std::nullopt;
        return std::move(*state);
    };
    std::vector<std::optional<CartesianState>> states;
    states.reserve(frames->size());
    for (const TrackCoverageFrame& frame : *frames) states.push_back(read(frame.epoch));
    const std::vector<CoverageStep> steps = build_coverage_steps(*frames);
    const std::vector<double> angles = frame_boresight_angles(*frames, states);

    CoverageTally tally;
    scan_and_sweep(*frames, steps, angles, states, read, tally);

    TrackCoverageReport report;
    report.tracklet_id = tracklet.id;
    report.satellite_id = satellite.id;
    report.covered = tally.covered;
    report.first_covered_epoch = tally.first;
    report.last_covered_epoch = tally.last;
    report.minimum_boresight_angle = tally.minimum;
    report.closest_epoch = tally.closest;
    report.coverage_half_angle_at_closest = tally.reach_at_closest;
    if (tally.covered) {
        for (const Observation& observation : tracklet.observations) {
            const ModifiedJulianDate& e = observation.topocentric_state.epoch;
            // The count covers the closed span from first to last hit, gaps included: with hits at
            // 10 and 30, an observation at 20 counts even if the satellite was outside then.
            if (*tally.first <= e && e <= *tally.last) ++report.observations_while_covered;
        }
    }
    return report;
}

bool is_covered_by_ephemeris(std::span<const TrackCoverageFrame> frames, std::span<const CoverageStep> steps,
                             std::span<const double> angles, std::span<const std::optional<CartesianState>> states,
                             const elements::Ephemeris& ephemeris) {
    const auto read = [&](const ModifiedJulianDate& epoch) -> std::optional<CartesianState> {
        std::optional<CartesianState> state = ephemeris.get_state_at_epoch(epoch);
        // Frames and observers are in TEME, so a state in another frame must be converted before
        // any angle is formed.
        if (state && state->reference_frame != core::ReferenceFrame::TEME) {
            auto teme = elements::to_reference_frame(*state, core::ReferenceFrame::TEME,
                                                           frames::PerformancePriority::Balanced);
            if (!teme) return std::nullopt;
            state = std::move(*teme);
        }
        return state;
    };
    // One angle and one state per frame, one step per pair; anything else scores nothing.
    if (angles.size() != frames.size() || states.size() != frames.size() ||
        steps.size() + 1 != std::max<std::size_t>(frames.size(), 1)) {
        // The max admits the empty case: 0 frames and 1 frame both go with 0 steps, 3 frames with
        // 2.
        return false;
    }
    CoverageTally tally;
    tally.keep_minimum = false;
    scan_and_sweep(frames, steps, angles, states, read, tally);
    return tally.covered;
}

// Zero or less means the closest look was within its own reach. A covered report can still have a
// positive margin: closest look 0.05 against reach 0.04, but a hit elsewhere at 0.06 against 0.07.
// Without any look the margin is infinite.
double coverage_margin(const TrackCoverageReport& report) noexcept {
    return report.minimum_boresight_angle - report.coverage_half_angle_at_closest;
}

}  // namespace velunor::estimation::tracklet_coverage
