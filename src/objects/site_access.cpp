/*
 * Computes horizon access for one site or many, the look direction at one epoch, and sensor access
 * against a cached ephemeris. A horizon request is validated, the site is lifted to a grid of
 * states, the satellite's states at those epochs are tabulated once where possible, and a sweep
 * then reads the table first and a private satellite copy for the rest. The many-site form shares
 * one read-only table between pool tasks, gives each task its own copy, and merges the windows in
 * site order. Satellites arrive const while their state query is mutable, which is why the queries
 * here go to copies.
 */
#include "objects/site_access.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"
#include "core/thread_pool.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/geodetic_checks.hpp"
#include "elements/site_ephemerides.hpp"
#include "elements/topocentric_state/topocentric_state.hpp"

namespace velunor::elements {
namespace {

using bodies::Satellite;
using core::ReferenceFrame;
using time::ModifiedJulianDate;

// The query may change the satellite, so callers pass a copy. The satellite's error is turned into
// text here to fit the result type that the sweep's callback returns.
Result<CartesianState, std::string> teme_state_of(Satellite& satellite, const ModifiedJulianDate& epoch) {
    auto state = satellite.get_state_at_epoch(epoch, ReferenceFrame::TEME);
    if (!state) return Err{state.error().display()};
    return std::move(state).value();
}

// The satellite's private copy for a sweep without a table: it shares a cached ephemeris, and
// otherwise starts without caches from the satellite's last integrated state.
Satellite sweep_copy(const Satellite& satellite) {
    if (satellite.ephemeris) return satellite.clone();
    Satellite copy = satellite.clone_without_caches();
    copy.last_integrated_state = satellite.last_integrated_state;
    return copy;
}

}  // namespace

namespace geodetic {

// An empty list passes, which lets the many-site report go on to check its thresholds before it
// returns nothing.
Status<std::string> check_sites(std::span<const GeodeticPosition> sites) {
    for (std::size_t i = 0; i < sites.size(); ++i) {
        if (auto checked = check_site(sites[i]); !checked) {
            return Err{"observers[" + std::to_string(i) + "]: " + std::move(checked).error()};
        }
    }
    return Unit{};
}

// With a table, the state at a missed epoch is the read-only state_at_epoch of the satellite. A
// table is only built for a satellite whose answer comes from its cached ephemeris or its SGP4
// propagator, and for both a clone's mutable query returns the same state, while keeping what the
// propagator learns (the SGP4-XP integration cache) from one refinement epoch to the next.
Result<events::HorizonAccessReport, std::string> get_horizon_access_report(const GeodeticPosition& site,
                                                                           const Satellite& satellite,
                                                                           std::span<const CartesianState> grid,
                                                                           const PrecomputedStates* table,
                                                                           events::HorizonAccessReport report) {
    // With no samples there is nothing to sweep: the report goes back as it was given, with its
    // span and thresholds, and no satellite is copied.
    if (grid.empty()) return report;
    // One copy serves the whole sweep, and it belongs to this call alone, so sweeps of different
    // sites running in parallel each query their own.
    Satellite copy = table != nullptr ? satellite.clone() : sweep_copy(satellite);
    return horizon_access::sweep(
        site, satellite.id, satellite.name, grid,
        [&](const ModifiedJulianDate& epoch) -> Result<CartesianState, std::string> {
            if (table != nullptr) {
                // An epoch the table lacks falls through to the copy. That is either an epoch
                // between the samples or a grid epoch whose state failed during tabulation; the
                // failed one is asked for again, and its error is reported from there.
                if (const CartesianState* stored = table->find(epoch)) return *stored;
            }
            return teme_state_of(copy, epoch);
        },
        std::move(report));
}

namespace {

// The satellite's TEME states at the grid epochs, computed once when it has an SGP4/SGP4-XP
// propagator or a cached ephemeris covering [start, end]; epochs that fail are left to the sweep.
std::optional<PrecomputedStates> precompute_states(const Satellite& satellite, const std::vector<CartesianState>& grid,
                                                   const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    // Either condition is enough. With neither, the caller gets no table, and the sweep then takes
    // its satellite from sweep_copy instead of clone().
    if (!satellite.sgp4_propagator && !bodies::ephemeris_covers(satellite.ephemeris.get(), start, end)) {
        return std::nullopt;
    }
    PrecomputedStates table;
    table.reserve(grid.size());
    // The same copy answers every sample, so whatever it remembers from one epoch is available at
    // the next.
    Satellite copy = satellite.clone();
    for (const CartesianState& sample : grid) {
        // Polled once per sample, so a pending interrupt need not wait for the whole grid.
        core::poll_interrupt();
        auto state = copy.get_state_at_epoch(sample.epoch, ReferenceFrame::TEME);
        if (state) table.insert(sample.epoch, *state);
    }
    return table;
}

// A report with no windows yet, carrying the request's span and thresholds.
events::HorizonAccessReport empty_report(const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                         double min_elevation, const time::TimeSpan& min_duration) {
    events::HorizonAccessReport report;
    report.start = start;
    report.end = end;
    report.elevation_threshold = min_elevation;
    report.duration_threshold = min_duration;
    return report;
}

}  // namespace

Result<events::HorizonAccessReport, std::string> horizon_access_report(const GeodeticPosition& site,
                                                                       const Satellite& satellite,
                                                                       const ModifiedJulianDate& start,
                                                                       const ModifiedJulianDate& end,
                                                                       double min_elevation,
                                                                       const time::TimeSpan& min_duration) {
    // The checks run in the order site, thresholds, span, and the first failure decides the text
    // when several inputs are bad.
    if (auto checked = check_site(site); !checked) return Err{std::move(checked).error()};
    if (auto checked = horizon_access::check_thresholds(min_elevation, min_duration); !checked) {
        return Err{std::move(checked).error()};
    }
    // Equal epochs are accepted; only a reversed span is refused.
    if (end < start) return Err{std::string("start epoch must be <= end epoch")};
    // The site is at rest in Earth-fixed axes, hence the zero velocity. Its motion in TEME comes
    // from the frame conversion, not from this state.
    const CartesianState origin{start, geodetic_to_earth_fixed(site), CartesianVector{}, std::nullopt,
                                ReferenceFrame::ITRF};
    auto observer = ephemeris::earth_fixed_observer_over_range(origin, start, end);
    if (!observer) return Err{std::move(observer).error()};
    // Refers into observer, which has to stay alive until the sweep below has returned.
    const std::vector<CartesianState>& grid = observer->states;

    const std::optional<PrecomputedStates> table = precompute_states(satellite, grid, start, end);
    return get_horizon_access_report(site, satellite, grid, table ? &*table : nullptr,
                                     empty_report(start, end, min_elevation, min_duration));
}

Result<std::optional<events::HorizonAccessReport>, std::string> horizon_access_report(
    std::span<const GeodeticPosition> sites, const Satellite& satellite, const ModifiedJulianDate& start,
    const ModifiedJulianDate& end, double min_elevation, const time::TimeSpan& min_duration) {
    if (auto checked = check_sites(sites); !checked) return Err{std::move(checked).error()};
    if (auto checked = horizon_access::check_thresholds(min_elevation, min_duration); !checked) {
        return Err{std::move(checked).error()};
    }
    // This return also protects the front() call below, which needs at least one ephemeris.
    if (sites.empty()) return std::optional<events::HorizonAccessReport>{};
    // Yields one ephemeris per site at the site's own index; the loop below relies on that when it
    // pairs sites[i] with element i.
    auto ephemerides = bodies::horizon_access_report(sites, start, end);
    if (!ephemerides) return Err{std::move(ephemerides).error()};

    // One table for every site: all site ephemerides share the grid of the first.
    const std::optional<PrecomputedStates> table =
        precompute_states(satellite, ephemerides->front().states, start, end);

    // Each slot starts as an error and is overwritten by the task of its index. No two tasks write
    // the same element, so no lock is needed.
    std::vector<Result<events::HorizonAccessReport, std::string>> per_site(sites.size(),
                                                                            Err{std::string()});
    core::parallel_for(sites.size(), [&](std::size_t i) {
        per_site[i] = get_horizon_access_report(sites[i], satellite, (*ephemerides)[i].states,
                                                table ? &*table : nullptr,
                                                empty_report(start, end, min_elevation, min_duration));
    });
    events::HorizonAccessReport report = empty_report(start, end, min_elevation, min_duration);
    // Merging after the parallel loop, in index order, keeps the outcome independent of task
    // timing. If sites 1 and 3 fail, the text of site 1 is returned and the windows already merged
    // from site 0 are dropped.
    for (auto& one : per_site) {
        if (!one) return Err{std::move(one).error()};
        for (auto& access : one->accesses) report.accesses.push_back(std::move(access));
    }
    return std::optional<events::HorizonAccessReport>{std::move(report)};
}

Result<TopocentricElements, std::string> topocentric_to_satellite(const GeodeticPosition& site,
                                                                  const ModifiedJulianDate& epoch,
                                                                  const Satellite& satellite, ReferenceFrame frame) {
    // The satellite is asked before the site is converted, so its error is the one returned when
    // both would fail.
    Satellite copy = satellite.clone();
    auto target = copy.get_state_at_epoch(epoch, frame);
    if (!target) return Err{target.error().display()};
    // Observer and target must share epoch and frame, since look_elements relates the two states
    // directly.
    auto observer = state_at_epoch(site, epoch, frame);
    if (!observer) return Err{std::move(observer).error()};

    return topocentric_state::look_elements(*observer, *target);
}

}  // namespace geodetic

namespace ephemeris {

std::string missing_cached_ephemeris_text(const std::string& satellite_id) {
    return "satellite '" + satellite_id + "' has no cached ephemeris; call cache_ephemeris(start, end, ...) first";
}

Result<events::SensorAccessReport, std::string> sensor_access_to_satellite(const SweepObserver& observer,
                                                                           const bodies::Satellite& satellite,
                                                                           const ModifiedJulianDate& start,
                                                                           const ModifiedJulianDate& end,
                                                                           const bodies::SensorConstraints& constraints,
                                                                           const Ephemeris* tracking) {
    if (!satellite.ephemeris) return Err{missing_cached_ephemeris_text(satellite.id)};
    // An array of one borrowed pointer, the shape the batch call takes. The satellite argument
    // keeps the ephemeris alive during the call.
    const Ephemeris* const candidates[] = {satellite.ephemeris.get()};
    return sensor_access_batch(observer, candidates, start, end, constraints, tracking);
}

}  // namespace ephemeris
}  // namespace velunor::elements
