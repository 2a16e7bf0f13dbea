#include "objects/constellation/horizon_access.hpp"

#include <algorithm>
#include <bit>
#include <compare>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/horizon_access.hpp"
#include "elements/site_ephemerides.hpp"
#include "eop/calendar.hpp"
#include "objects/site_access.hpp"

namespace velunor::bodies::constellation {
namespace {

using elements::CartesianState;
using elements::Ephemeris;
using elements::GeodeticPosition;
using elements::PrecomputedStates;
using events::HorizonAccess;
using log::Level;
using time::ModifiedJulianDate;
constexpr const char* kHorizonTarget = kConstellationLogTarget;
constexpr double kDegreesPerRadian = 57.29577951308232;

events::HorizonAccessReport empty_horizon_report(const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                                 double min_elevation, const time::TimeSpan& min_duration) {
    events::HorizonAccessReport report;
    report.start = start;
    report.end = end;
    report.elevation_threshold = min_elevation;
    report.duration_threshold = min_duration;
    return report;
}

// The member's TEME states at the grid epochs, when they are cheap to have: an analytic
// propagator, or a cached arc that spans the window. Epochs that fail are left to the sweeps.
std::optional<PrecomputedStates> precompute_states(const Satellite& member, std::span<const CartesianState> grid,
                                                   const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    const bool analytic = is_sgp4_member(member) || is_xp_member(member) || member.sgp4_propagator;
    if (!analytic && !ephemeris_covers(member.ephemeris.get(), start, end)) return std::nullopt;
    PrecomputedStates table;
    table.reserve(grid.size());
    Satellite copy = member.clone();
    for (const CartesianState& sample : grid) {
        core::poll_interrupt();
        auto state = copy.get_state_at_epoch(sample.epoch, core::ReferenceFrame::TEME);
        if (state) table.insert(sample.epoch, *state);
    }
    return table;
}

// One member against every observer, observer by observer; the first failing sweep is the result.
Result<std::vector<HorizonAccess>, std::string> accesses_of_member(
    const Satellite& member, std::span<const GeodeticPosition> observers, std::span<const Ephemeris> grids,
    const ModifiedJulianDate& start, const ModifiedJulianDate& end, double min_elevation,
    const time::TimeSpan& min_duration) {
    std::vector<HorizonAccess> out;
    if (observers.empty()) return out;
    const std::optional<PrecomputedStates> table = precompute_states(member, grids.front().states, start, end);
    for (std::size_t i = 0; i < observers.size(); ++i) {
        core::throw_if_interrupted();
        auto report = elements::geodetic::get_horizon_access_report(
            observers[i], member, grids[i].states, table ? &*table : nullptr,
            empty_horizon_report(start, end, min_elevation, min_duration));
        if (!report) return Err{std::move(report).error()};
        for (HorizonAccess& access : report->accesses) out.push_back(std::move(access));
    }
    return out;
}

double ingress_key(const HorizonAccess& access) { return elements::epoch_key(access.start.epoch); }

// IEEE total order of two doubles: the bit pattern, its magnitude bits flipped for negatives.
std::int64_t total_order_key(double value) {
    const auto bits = std::bit_cast<std::int64_t>(value);
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

}  // namespace

Result<events::HorizonAccessReport, std::string> horizon_access_report(const Constellation& constellation,
                                                                       std::span<const GeodeticPosition> observers,
                                                                       const ModifiedJulianDate& start,
                                                                       const ModifiedJulianDate& end,
                                                                       double min_elevation,
                                                                       const time::TimeSpan& min_duration) {
    if (auto checked = elements::geodetic::check_sites(observers); !checked) return Err{std::move(checked).error()};
    if (auto checked = elements::horizon_access::check_thresholds(min_elevation, min_duration); !checked) {
        return Err{std::move(checked).error()};
    }
    VELUNOR_LOG(Level::Info, kHorizonTarget,
                "Computing horizon access report for {} satellites, {} observers from {} to {} (min elevation "
                "{:.1f}\u00b0)",
                constellation.satellites.size(), observers.size(), time::to_iso(start), time::to_iso(end),
                min_elevation * kDegreesPerRadian);
    auto grids = bodies::horizon_access_report(observers, start, end);
    if (!grids) return Err{std::move(grids).error()};

    const auto members = collect_satellite_entries(constellation);
    const std::size_t n = members.size();
    const std::size_t threads = std::max<std::size_t>(1, core::thread_count());
    const std::size_t chunk = std::max<std::size_t>(1, (n + threads - 1) / threads);
    const std::size_t chunks = (n + chunk - 1) / chunk;

    std::vector<Result<std::vector<HorizonAccess>, std::string>> results(n, std::vector<HorizonAccess>{});
    core::parallel_for_each_task(chunks, [&](std::size_t c) {
        const std::size_t last = std::min(n, (c + 1) * chunk);
        // A chunk holds a whole share of the members: a stop request is answered member by member.
        for (std::size_t i = c * chunk; i < last; ++i) {
            core::throw_if_interrupted();
            results[i] = accesses_of_member(*members[i].second, observers, *grids, start, end, min_elevation,
                                            min_duration);
        }
    });

    events::HorizonAccessReport report = empty_horizon_report(start, end, min_elevation, min_duration);
    std::size_t skipped = 0;
    for (auto& result : results) {
        if (!result) {
            ++skipped;
            VELUNOR_LOG(Level::Debug, kHorizonTarget, "Skipped satellite in horizon access report: {}", result.error());
            continue;
        }
        for (HorizonAccess& access : *result) report.accesses.push_back(std::move(access));
    }
    std::stable_sort(report.accesses.begin(), report.accesses.end(),
                     [](const HorizonAccess& a, const HorizonAccess& b) {
                         if (a.target_id != b.target_id) return id_less(a.target_id, b.target_id);
                         if (a.observer_id != b.observer_id) return id_less(a.observer_id, b.observer_id);
                         return total_order_key(ingress_key(a)) < total_order_key(ingress_key(b));
                     });
    if (skipped > 0) {
        VELUNOR_LOG(Level::Warn, kHorizonTarget,
                    "Horizon access report: {}/{} satellites succeeded, {} skipped ({} accesses)", n - skipped, n,
                    skipped, report.accesses.size());
    } else {
        VELUNOR_LOG(Level::Info, kHorizonTarget, "Horizon access report: {}/{} satellites succeeded ({} accesses)", n,
                    n, report.accesses.size());
    }
    return report;
}

}  // namespace velunor::bodies::constellation
