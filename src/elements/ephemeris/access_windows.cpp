/*
 * Finds access windows by following the sign of the access margin along a grid of samples and
 * refining each sign change to an edge epoch. The margin has two evaluators: one reads values
 * precomputed at a grid sample, the other forms the same inputs at an arbitrary epoch for range
 * ends and edge refinement. Both end in sensor_access_margin, and an input that cannot be formed
 * counts as no access. A tracker carries the previous epoch and margin from step to step, so
 * epochs must reach it in increasing order. Windows shorter than the minimum duration are dropped
 * last.
 */
#include "elements/ephemeris/access_windows.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "elements/ephemeris/exclusion_bodies.hpp"
#include "elements/sun_moon.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"
#include "math/root_refinement.hpp"

namespace velunor::elements {
namespace {

using time::ModifiedJulianDate;

constexpr double kWindowInf = std::numeric_limits<double>::infinity();
// Least horizontal length of the unit up vector for which an east direction is still formed.
constexpr double kAxisGuard = 2.220446049250313e-16;

// Prefers interpolating the grid's samples and computes the position directly only when that gives
// nothing. The flag chooses only the fallback body, so it must match the sample list passed in.
std::optional<CartesianVector> body_at(const SensorAccessGrid& grid,
                                       const SampleVector<std::optional<CartesianVector>>& samples,
                                       const ModifiedJulianDate& t, bool sun) {
    if (auto v = SensorAccessGrid::interpolate_body(grid.epochs.span(), samples.span(), t)) return v;
    return sun ? bodies::Sun::get_position_at_epoch(t, frames::PerformancePriority::Speed)
               : bodies::Moon::get_position_at_epoch(t, frames::PerformancePriority::Speed);
}

// What the declared Sun and Moon exclusion gates are judged against at `t`: the bodies of
// exclusion_sun_at and exclusion_moon_at (from `tables` when the sweep looked them up, else looked
// up here), and the constraints with those gates widened by the bodies' error bounds. An
// undeclared gate (angle 0) keeps the grid's body and its angle, so a sweep without such gates
// keeps its bits. None when a declared gate's body cannot be formed.
struct ExclusionGates {
    bodies::SensorConstraints constraints;
    // Empty means that the gate is undeclared and the caller should use the grid's body; a
    // declared gate that fails empties the whole result instead.
    std::optional<CartesianVector> sun;
    std::optional<CartesianVector> moon;
};

std::optional<ExclusionGates> exclusion_gates(const bodies::SensorConstraints& constraints,
                                              const std::optional<ephemeris::ExclusionTables>& looked_up,
                                              const ModifiedJulianDate& t, const CartesianVector& observer) {
    ExclusionGates gates{constraints, std::nullopt, std::nullopt};
    // Returning early spares sweeps without these gates the table lookup. The negated comparisons
    // also treat a NaN angle as undeclared.
    if (!(constraints.minimum_sun_angle > 0.0) && !(constraints.minimum_moon_angle > 0.0)) return gates;
    const ephemeris::ExclusionTables tables = looked_up ? *looked_up : ephemeris::exclusion_tables(constraints);
    if (constraints.minimum_sun_angle > 0.0) {
        const auto sun = ephemeris::exclusion_sun_at(t, tables.sun);
        if (!sun) return std::nullopt;
        // The widened angle belongs to this particular body and its error bound, so angle and
        // position must be replaced together.
        gates.constraints.minimum_sun_angle = ephemeris::widened_gate(constraints.minimum_sun_angle, *sun, observer);
        gates.sun = sun->position;
    }
    if (constraints.minimum_moon_angle > 0.0) {
        const auto moon = ephemeris::exclusion_moon_at(t, tables.moon);
        if (!moon) return std::nullopt;
        gates.constraints.minimum_moon_angle = ephemeris::widened_gate(constraints.minimum_moon_angle, *moon, observer);
        gates.moon = moon->position;
    }
    return gates;
}

}  // namespace

AccessBore AccessBore::target(const Ephemeris& tracked) noexcept {
    AccessBore b;
    b.mode = BoreMode::Target;
    // Only the address is kept, so the tracked ephemeris must outlive the bore and every context
    // that copies it.
    b.tracked = &tracked;
    return b;
}

// Turns the angles into east, north and up components once, so later evaluations need no
// trigonometry. Azimuth runs from north towards east: 90° with zero elevation gives east 1, north
// 0 and up 0.
AccessBore AccessBore::horizon(double azimuth, double elevation) noexcept {
    AccessBore b;
    b.mode = BoreMode::Horizon;
    b.east = std::sin(azimuth) * std::cos(elevation);
    b.north = std::cos(azimuth) * std::cos(elevation);
    b.up = std::sin(elevation);
    return b;
}

// Gives a unit vector that is the same at every epoch; a declination of 90° yields (0, 0, 1)
// whatever the right ascension.
AccessBore AccessBore::inertial(double right_ascension, double declination) noexcept {
    AccessBore b;
    b.mode = BoreMode::Inertial;
    b.direction = CartesianVector{{std::cos(right_ascension) * std::cos(declination),
                                   std::sin(right_ascension) * std::cos(declination), std::sin(declination)}};
    return b;
}

// Relies on a default-constructed AccessBore describing the zenith bore, so changing the member
// defaults would change this factory too.
AccessBore AccessBore::zenith() noexcept { return AccessBore{}; }

// Builds a geocentric east, north, up triad at r and sums the given components along it. For r =
// (7000, 0, 0), up is (1, 0, 0), east (0, 1, 0) and north (0, 0, 1). Nothing is returned where the
// triad is undefined: at the origin, for a non-finite position, or on the polar axis.
std::optional<CartesianVector> horizon_bore(const CartesianVector& r, double east, double north, double up) noexcept {
    const double r2 = dot(r, r);
    const double length = std::sqrt(r2);
    if (r2 == 0.0 || !std::isfinite(length)) return std::nullopt;
    const CartesianVector u{{r.inner[0] / length, r.inner[1] / length, r.inner[2] / length}};
    // z x Up = (-Up_y, Up_x, 0).
    const double east_length = std::hypot(u.inner[0], u.inner[1]);
    // On the polar axis both horizontal components vanish, and the division below would produce
    // NaN.
    if (!(east_length > kAxisGuard)) return std::nullopt;
    const CartesianVector e{{-u.inner[1] / east_length, u.inner[0] / east_length, 0.0}};
    // North = Up x East.
    const CartesianVector n{{u.inner[1] * e.inner[2] - u.inner[2] * e.inner[1],
                             u.inner[2] * e.inner[0] - u.inner[0] * e.inner[2],
                             u.inner[0] * e.inner[1] - u.inner[1] * e.inner[0]}};
    CartesianVector out{};
    for (std::size_t k = 0; k < 3; ++k) out.inner[k] = east * e.inner[k] + north * n.inner[k] + up * u.inner[k];
    return out;
}

namespace {

// The result is a direction of arbitrary length, which suffices because the margin uses only its
// angle to the line of sight and rejects a zero or non-finite bore.
std::optional<CartesianVector> bore_at(const AccessBore& bore, const CartesianVector& observer,
                                       const ModifiedJulianDate& t) {
    switch (bore.mode) {
        case BoreMode::Target: {
            if (bore.tracked == nullptr) return std::nullopt;
            const auto state = bore.tracked->get_state_at_epoch(t);
            if (!state) return std::nullopt;
            // Points from the observer to the tracked object, so it has to be formed from both
            // positions at the same epoch.
            return state->position - observer;
        }
        case BoreMode::Horizon: return horizon_bore(observer, bore.east, bore.north, bore.up);
        case BoreMode::Inertial: return bore.direction;
        // The position vector itself points away from the Earth's centre, so it serves as the
        // zenith direction.
        case BoreMode::Zenith: return observer;
    }
    return std::nullopt;
}

}  // namespace

// An epoch without a bore still takes an empty slot. Skipping it would shift every later bore
// against its sample index.
std::vector<std::optional<CartesianVector>> fill_bores(const SensorAccessGrid& grid, const AccessBore& bore) {
    const std::size_t k = std::min(grid.positions.size(), grid.epochs.size());
    std::vector<std::optional<CartesianVector>> bores;
    bores.reserve(k);
    for (std::size_t i = 0; i < k; ++i) bores.push_back(bore_at(bore, grid.positions[i], grid.epochs[i]));
    return bores;
}

namespace ephemeris {

// Evaluates the margin at grid sample i from precomputed values, with minus infinity for any
// missing input so that the sample counts as no access.
double access_margin_at_sample(const AccessSampleContext& c, std::size_t i) {
    const SensorAccessGrid& grid = *c.grid;
    const ModifiedJulianDate& t = grid.epochs[i];
    CartesianVector target{};
    if (c.sampled_target_positions) {
        if (i >= c.sampled_target_positions->size()) return -kWindowInf;
        target = (*c.sampled_target_positions)[i];
        // A NaN first coordinate marks a sample without a target position.
        if (std::isnan(target.inner[0])) return -kWindowInf;
    } else {
        const auto p = c.target->position_at_epoch(t);
        if (!p) return -kWindowInf;
        target = *p;
    }
    const auto& sun = grid.sun_positions[i];
    const auto& moon = grid.moon_positions[i];
    // Both bodies are required even when no gate uses them, because the margin takes them by
    // reference.
    if (!sun || !moon) return -kWindowInf;
    if (i >= c.bores.size() || !c.bores[i]) return -kWindowInf;
    std::optional<BistaticIllumination> illumination;
    if (c.transmitters != nullptr) {
        if (i >= grid.site_positions.size()) return -kWindowInf;
        illumination = BistaticIllumination{c.transmitters->minimum_elevations, c.transmitters->maximum_range_products,
                                            grid.site_positions[i]};
    }
    // Without a precomputed shadow distance the margin function computes its own from the grid's
    // Sun.
    const std::optional<double> shadow =
        i < grid.observer_shadow.size() ? std::optional<double>(grid.observer_shadow[i]) : std::nullopt;
    const auto gates = exclusion_gates(*c.constraints, c.exclusion_tables, t, grid.positions[i]);
    if (!gates) return -kWindowInf;
    // The exclusion Sun is passed separately because the grid's Sun still has to cast the shadows.
    // The Moon casts none here, so its replacement is substituted directly.
    return sensor_access_margin(grid.positions[i], target, *sun, gates->moon ? *gates->moon : *moon, *c.bores[i],
                                gates->constraints, illumination ? &*illumination : nullptr, shadow,
                                gates->sun ? &*gates->sun : nullptr);
}

// Counterpart of the sample evaluator for any epoch, used at range ends and inside refinement. The
// two must apply the same gates, or the sign at a bracket end could disagree with the function
// being refined. An empty result means that an input could not be formed; this file's callers turn
// it into minus infinity.
std::optional<double> access_margin_at(const AccessMarginContext& c, const ModifiedJulianDate& t) {
    const auto observer = c.observer->position_at_epoch(t);
    if (!observer) return std::nullopt;
    const auto target = c.target->position_at_epoch(t);
    if (!target) return std::nullopt;
    const auto sun = body_at(*c.grid, c.grid->sun_positions, t, true);
    if (!sun) return std::nullopt;
    const auto moon = body_at(*c.grid, c.grid->moon_positions, t, false);
    if (!moon) return std::nullopt;
    const auto bore = bore_at(c.bore, *observer, t);
    if (!bore) return std::nullopt;
    std::optional<BistaticIllumination> illumination;
    if (c.transmitters != nullptr) {
        auto utc = time::to_system(t, time::TimeSystem::UTC);
        if (!utc) return std::nullopt;
        auto rotation = frames::teme::teme_to_itrf_rotation(time::day_count(*utc));
        if (!rotation) return std::nullopt;
        // Clearing keeps the buffer's capacity, so repeated evaluations during refinement can
        // reuse it. The illumination below only views this buffer, and each call overwrites it, so
        // one context must not be used by two threads at once.
        c.transmitter_scratch.clear();
        for (const CartesianVector& v : c.transmitters->earth_fixed) {
            c.transmitter_scratch.push_back(CartesianVector{rotation->apply(v.inner)});
        }
        illumination = BistaticIllumination{c.transmitters->minimum_elevations, c.transmitters->maximum_range_products,
                                            c.transmitter_scratch};
    }
    const auto gates = exclusion_gates(*c.constraints, c.exclusion_tables, t, *observer);
    if (!gates) return std::nullopt;
    return sensor_access_margin(*observer, *target, *sun, gates->moon ? *gates->moon : *moon, *bore,
                                gates->constraints, illumination ? &*illumination : nullptr, std::nullopt,
                                gates->sun ? &*gates->sun : nullptr);
}

}  // namespace ephemeris

// Compares the new sample with the previous one and, when access has changed, refines the edge
// between them. The caller must have set the previous epoch and margin, the access flag and the
// margins pointer before the first step.
void AccessWindowTracker::step(const ModifiedJulianDate& t, double margin) {
    // A margin of exactly zero counts as access, here as well as for the first sample.
    const bool enters = margin >= 0.0;
    if (in_access != enters) {
        const AccessMarginContext& context = *margins;
        // The two epochs bracket the change: a margin of -2 at 60 s and 1 at 120 s puts the edge
        // between those times. An epoch that cannot be evaluated during refinement counts as no
        // access.
        const ModifiedJulianDate edge = math::refine_epoch_root(
            previous_epoch, t, previous_margin, margin, [&context](const ModifiedJulianDate& epoch) {
                return ephemeris::access_margin_at(context, epoch).value_or(-kWindowInf);
            });
        if (enters) {
            open_start = edge;
        } else if (open_start) {
            windows.push_back(events::SensorAccess{observer_id, target_id, *open_start, edge});
            open_start.reset();
        }
    }
    // Updated only after refinement, which needs the old epoch and margin as its left end.
    in_access = enters;
    previous_margin = margin;
    previous_epoch = t;
}

namespace ephemeris {

// Clips the sweep to the overlap of target and grid, seeds the tracker at its start, steps through
// the samples inside it and closes at its end. An empty or single-instant overlap returns a report
// with bounds but no windows.
events::SensorAccessReport sensor_access_over_grid(
    const Ephemeris& observer, const SensorAccessGrid& grid, std::span<const std::optional<CartesianVector>> bores,
    const Ephemeris& target, const bodies::SensorConstraints& constraints, const AccessBore& bore,
    std::optional<std::span<const CartesianVector>> sampled_target_positions, const AccessTransmitters* transmitters) {
    events::SensorAccessReport report;
    report.constraints = constraints;
    if (target.states.empty()) {
        report.start = grid.start;
        report.end = grid.end;
        return report;
    }
    const ModifiedJulianDate start = std::max(target.states.front().epoch, grid.start);
    const ModifiedJulianDate end = std::min(target.states.back().epoch, grid.end);
    report.start = start;
    report.end = end;
    const std::span<const ModifiedJulianDate> epochs = grid.epochs.span();
    if (!(start < end) || epochs.empty()) return report;
    // Finds the first sample at or after the start, which needs ascending epochs. With samples at
    // 0, 60 and 120 s and a start of 70 s, the index is 2.
    std::size_t v = static_cast<std::size_t>(std::lower_bound(epochs.begin(), epochs.end(), start) - epochs.begin());
    if (v == epochs.size()) return report;

    // A missing Sun or Moon table is looked up once for the whole sweep, not at every evaluation.
    const ExclusionTables tables = exclusion_tables(constraints);
    const AccessSampleContext samples{&grid, sampled_target_positions, &target, bores, transmitters, &constraints,
                                      tables};
    // Local to this call, so parallel sweeps do not share its scratch buffer. The tracker keeps a
    // pointer to it, so it must outlive every step.
    const AccessMarginContext margins{&observer, &target, &grid, bore, transmitters, &constraints, {}, tables};
    const auto margin_at = [&margins](const ModifiedJulianDate& t) {
        return access_margin_at(margins, t).value_or(-kWindowInf);
    };

    double first_margin = 0.0;
    // A start that falls on a sample uses the precomputed values, and the index moves on so that
    // the loop does not visit it again.
    if (epochs[v] == start) {
        first_margin = access_margin_at_sample(samples, v);
        ++v;
    } else {
        first_margin = margin_at(start);
    }
    AccessWindowTracker tracker;
    tracker.previous_epoch = start;
    tracker.previous_margin = first_margin;
    tracker.in_access = first_margin >= 0.0;
    // Access already present at the start opens the window there, with no edge to refine.
    if (tracker.in_access) tracker.open_start = start;
    tracker.observer_id = observer.satellite_id;
    tracker.target_id = target.satellite_id;
    tracker.margins = &margins;

    for (std::size_t i = v; i < epochs.size() && epochs[i] < end; ++i) {
        tracker.step(epochs[i], access_margin_at_sample(samples, i));
    }
    // The end is evaluated separately because it may lie between samples; the loop stops strictly
    // before it.
    if (tracker.previous_epoch < end) tracker.step(end, margin_at(end));
    // Access that still holds at the end is closed at the end of the range, not at a refined edge.
    if (tracker.open_start && tracker.in_access) {
        tracker.windows.push_back(
            events::SensorAccess{tracker.observer_id, tracker.target_id, *tracker.open_start, end});
    }

    const double minimum = time::in_seconds(constraints.minimum_duration);
    if (minimum > 0.0) {
        std::erase_if(tracker.windows, [minimum](const events::SensorAccess& w) {
            const double length = math::seconds_between(w.end_epoch, w.start_epoch);
            // With a minimum of 60 s, a window of exactly 60 s stays and one of 59.9 s goes; a NaN
            // length is dropped as well. Windows cut by the range ends are judged by their clipped
            // length.
            return !(length >= minimum);
        });
    }
    report.accesses = std::move(tracker.windows);
    return report;
}

}  // namespace ephemeris
}  // namespace velunor::elements
