/*
 * Builds whole sensor-access requests by preparing an observer ephemeris and a boresight, then
 * handing both to the grid sweep. Host-borne requests differ only in the AccessBore they create
 * and share one routine that clips to the common range, builds a grid, fills the bores and sweeps
 * once. The batch request first lifts its ground site into TEME, builds one grid and one set of
 * bores, and lets parallel tasks read them while each task writes its own result slot. Failures
 * come back as text in the Result, except that a failing batch candidate is logged and skipped.
 */
#include "elements/ephemeris/access_requests.hpp"

#include <algorithm>
#include <chrono>
#include <exception>

#include "core/interrupt.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "elements/data_files.hpp"
#include "elements/ephemeris/access_windows.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::elements::ephemeris {
namespace {

using time::ModifiedJulianDate;

constexpr const char* kLogTarget = "velunor::elements::ephemeris";
// Shared by the single inertial request and the batch, so both report missing angles with the same
// text.
constexpr const char* kInertialBoreText = "inertial bore requires right_ascension and declination";
constexpr const char* kNoObserverText = "failed to build earth-fixed observer ephemeris";

std::string elapsed_since(std::chrono::steady_clock::time_point start) {
    return data::elapsed_text(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start));
}

// Replaces whatever error from_states gives with one fixed text, and stamps the same identifier on
// both kinds of lifted observer.
Result<Ephemeris, std::string> observer_from_states(std::vector<CartesianState> states) {
    auto ephemeris = Ephemeris::from_states(std::string(kEarthFixedObserverId), std::move(states));
    if (!ephemeris) return Err{std::string(kNoObserverText)};
    return std::move(*ephemeris);
}

// The common steps of the three host-borne requests once the bore is known: the common range of
// host and reported target, one grid over the host, the bores, one sweep.
Result<events::SensorAccessReport, std::string> host_sensor_access(const Ephemeris& host, const AccessBore& bore,
                                                                   const Ephemeris& target,
                                                                   const bodies::SensorConstraints& constraints) {
    // Both checks must come before the range is computed, because front() and back() on an empty
    // vector are undefined.
    if (host.states.empty()) return Err{std::string("observer ephemeris is empty")};
    if (target.states.empty()) return Err{std::string("target ephemeris is empty")};
    const ModifiedJulianDate start = std::max(host.states.front().epoch, target.states.front().epoch);
    const ModifiedJulianDate end = std::min(host.states.back().epoch, target.states.back().epoch);
    // Ranges that do not overlap, or that touch at a single instant, give a successful report
    // without windows rather than an error. The report then keeps the computed bounds even when
    // reversed: a host over minutes 0 to 10 and a target over 20 to 30 give start 20 and end 10.
    if (!(start < end)) {
        events::SensorAccessReport report;
        report.start = start;
        report.end = end;
        report.constraints = constraints;
        return report;
    }
    // Host and target in two time systems meet in epoch differences; without the tables that
    // relate them the subtraction stops the sweep, and the request fails with its text rather
    // than reporting a range without windows.
    try {
        auto grid = SensorAccessGrid::build_owned(host, start, end, std::nullopt, !constraints.allow_sensor_eclipse);
        if (!grid) return Err{std::move(grid).error()};
        const std::vector<std::optional<CartesianVector>> bores = fill_bores(*grid, bore);
        // The bore is passed beside its sampled values because edge refinement evaluates the
        // margin between samples, where the precomputed list has no entry.
        return sensor_access_over_grid(host, *grid, bores, target, constraints, bore);
    } catch (const time::EpochSubtractionError& error) {
        return Err{std::string(error.what())};
    }
}

}  // namespace

// Converts the site to ITRF once, at its own epoch, then restamps that constant position with each
// sample epoch and converts it to TEME. The Earth's rotation therefore enters only through the
// second conversion, and the first sample that fails to convert ends the whole build.
Result<Ephemeris, std::string> earth_fixed_observer_over_range(const CartesianState& origin_state,
                                                              const ModifiedJulianDate& start,
                                                              const ModifiedJulianDate& end) {
    // Only a reversed range is refused here; equal epochs pass on to the sampling.
    if (end < start) return Err{std::string("start epoch must be <= end epoch")};
    auto site = to_reference_frame(origin_state, core::ReferenceFrame::ITRF, frames::PerformancePriority::Balanced);
    if (!site) return Err{std::move(site).error()};
    auto epochs = access_sample_epochs(start, end);
    if (!epochs) return Err{std::move(epochs).error()};
    std::vector<CartesianState> states;
    states.reserve(epochs->size());
    for (const ModifiedJulianDate& t : *epochs) {
        core::poll_interrupt();
        CartesianState fixed;
        fixed.epoch = t;
        // Only the position is copied from the site; its epoch must not be, or every sample would
        // be rotated for the same instant.
        fixed.position = site->position;
        fixed.reference_frame = core::ReferenceFrame::ITRF;
        auto teme = to_reference_frame(fixed, core::ReferenceFrame::TEME, frames::PerformancePriority::Balanced);
        if (!teme) return Err{std::move(teme).error()};
        states.push_back(std::move(*teme));
    }
    return observer_from_states(std::move(states));
}

// Does the same lift as the range version, but takes each epoch and its rotation from the shared
// context, so the only frame conversion is that of the site itself.
Result<Ephemeris, std::string> earth_fixed_observer_at_epochs(const CartesianState& origin_state,
                                                             const SharedAccessContext& context) {
    auto site = to_reference_frame(origin_state, core::ReferenceFrame::ITRF, frames::PerformancePriority::Balanced);
    if (!site) return Err{std::move(site).error()};
    // Epochs and rotations are paired by index; the shorter list sets the count so that neither is
    // read past its end.
    const std::size_t n = std::min(context.epochs.size(), context.rotations.size());
    std::vector<CartesianState> states;
    states.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        CartesianState state;
        state.epoch = context.epochs[i];
        state.position = CartesianVector{context.rotations[i].apply(site->position.inner)};
        state.reference_frame = core::ReferenceFrame::TEME;
        states.push_back(state);
    }
    return observer_from_states(std::move(states));
}

Result<events::SensorAccessReport, std::string> target_sensor_access(const Ephemeris& host, const Ephemeris& primary,
                                                                     const Ephemeris& secondary,
                                                                     const bodies::SensorConstraints& constraints) {
    // The bore holds a pointer to the primary, which need only live for this call. The primary
    // does not narrow the reported range, which comes from host and secondary alone; a sample
    // where it yields no state has no bore and counts as no access.
    return host_sensor_access(host, AccessBore::target(primary), secondary, constraints);
}

Result<events::SensorAccessReport, std::string> horizon_sensor_access(const Ephemeris& host,
                                                                      const HorizonElements& bore,
                                                                      const Ephemeris& target,
                                                                      const bodies::SensorConstraints& constraints) {
    // Both angles are in radians, since they go straight into sine and cosine.
    return host_sensor_access(host, AccessBore::horizon(bore.azimuth, bore.elevation), target, constraints);
}

Result<events::SensorAccessReport, std::string> inertial_sensor_access(const Ephemeris& host,
                                                                       const TopocentricElements& bore,
                                                                       const Ephemeris& target,
                                                                       const bodies::SensorConstraints& constraints) {
    // Both optionals are dereferenced below, so this check has to come first.
    if (!bore.right_ascension || !bore.declination) return Err{std::string(kInertialBoreText)};
    return host_sensor_access(host, AccessBore::inertial(*bore.right_ascension, *bore.declination), target,
                              constraints);
}

// Runs in three stages: lift the site and choose the bore, build the shared grid and bores, then
// sweep the candidates in parallel and merge. Errors in the first two stages end the request,
// since every candidate depends on them.
Result<events::SensorAccessReport, std::string> sensor_access_batch(const SweepObserver& observer,
                                                                    std::span<const Ephemeris* const> candidates,
                                                                    const ModifiedJulianDate& start,
                                                                    const ModifiedJulianDate& end,
                                                                    const bodies::SensorConstraints& constraints,
                                                                    const Ephemeris* tracking) {
    auto lifted = earth_fixed_observer_over_range(observer.origin_state, start, end);
    if (!lifted) return Err{std::move(lifted).error()};
    // The grid build and all the tasks refer to this one observer, so it must stay alive until the
    // sweep has finished.
    const Ephemeris& obs = *lifted;

    AccessBore bore;
    // A tracked ephemeris takes precedence over the observation's angles, which are then not even
    // checked for presence.
    if (tracking != nullptr) {
        bore = AccessBore::target(*tracking);
    } else if (const auto* horizon = std::get_if<HorizonElements>(&observer.elements)) {
        bore = AccessBore::horizon(horizon->azimuth, horizon->elevation);
    } else {
        const auto& topocentric = std::get<TopocentricElements>(observer.elements);
        if (!topocentric.right_ascension || !topocentric.declination) return Err{std::string(kInertialBoreText)};
        bore = AccessBore::inertial(*topocentric.right_ascension, *topocentric.declination);
    }
    if (end < start) return Err{std::string("start epoch must be <= end epoch")};

    // The clock starts after the site has been lifted, so the elapsed time in the exit message
    // leaves that step out.
    const auto clock = std::chrono::steady_clock::now();
    VELUNOR_LOG(log::Level::Info, kLogTarget,
                "Ephemeris::sensor_access_batch: entry observer={} targets={} window=[{}, {}]", obs.satellite_id,
                candidates.size(), time::debug_text(start), time::debug_text(end));

    std::optional<SensorAccessGrid> grid;
    std::vector<std::optional<CartesianVector>> bores;
    // An epoch error here concerns the data shared by all candidates, so it fails the request; the
    // same error inside a task costs only that candidate.
    try {
        auto built = SensorAccessGrid::build_owned(obs, start, end, std::nullopt, !constraints.allow_sensor_eclipse);
        if (!built) return Err{std::move(built).error()};
        grid = std::move(built).value();
        bores = fill_bores(*grid, bore);
    } catch (const time::EpochSubtractionError& error) {
        return Err{std::string(error.what())};
    }

    // The observer is fixed to the Earth: it sees nothing below its horizon.
    const bodies::SensorConstraints ground = bodies::on_the_ground(constraints);
    // One slot per candidate lets tasks write without a lock and fixes the output order whichever
    // task ends first. A null candidate leaves its slot empty.
    std::vector<std::vector<events::SensorAccess>> found(candidates.size());
    core::parallel_for(candidates.size(), [&](std::size_t j) {
        const auto task_clock = std::chrono::steady_clock::now();
        const Ephemeris* candidate = candidates[j];
        if (candidate == nullptr) return;
        // One candidate's failure must not end the call: it is logged and contributes nothing.
        try {
            events::SensorAccessReport one =
                sensor_access_over_grid(obs, *grid, bores, *candidate, ground, bore);
            found[j] = std::move(one.accesses);
            VELUNOR_LOG(log::Level::Debug, kLogTarget,
                        "Ephemeris::sensor_access_batch: target={} accesses={} elapsed={}",
                        candidate->satellite_id, found[j].size(), elapsed_since(task_clock));
        } catch (const std::exception& error) {
            // An exception may arrive after the windows were stored, for instance from the logging
            // that follows, so the slot is emptied to keep a failed candidate out of the total.
            found[j].clear();
            VELUNOR_LOG(log::Level::Warn, kLogTarget,
                        "Ephemeris::sensor_access_batch: target={} evaluation failed after {}: {}",
                        candidate->satellite_id, elapsed_since(task_clock), error.what());
        }
    });

    events::SensorAccessReport report;
    // These are the requested bounds; a candidate's own narrower overlap shows only in its
    // windows.
    report.start = start;
    report.end = end;
    // The caller's constraints are reported, not the ground version used for the sweep.
    report.constraints = constraints;
    std::size_t total = 0;
    // Counting first allows a single allocation. Slots holding 2, 0 and 3 windows give a total of
    // 5, with the first candidate's two ahead of the third's three.
    for (const auto& windows : found) total += windows.size();
    report.accesses.reserve(total);
    for (auto& windows : found) {
        std::move(windows.begin(), windows.end(), std::back_inserter(report.accesses));
    }
    VELUNOR_LOG(log::Level::Info, kLogTarget,
                "Ephemeris::sensor_access_batch: exit observer={} targets={} accesses={} elapsed={} pool_threads={}",
                obs.satellite_id, candidates.size(), total, elapsed_since(clock), core::thread_count());
    return report;
}

}  // namespace velunor::elements::ephemeris
