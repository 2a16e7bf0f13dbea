/*
 * Scores ground sites in three stages: each site becomes an observer ephemeris, each sensor-site
 * pair is folded into a record of the targets' access windows, and the metric reduces each record
 * to one number. compute_coverage_grids runs the stages in that order, and compute_coverage_grid
 * takes the same path with one sensor. An optional shared access context is built first and handed
 * to both preparation and evaluation; without it a null pointer travels instead and every
 * evaluation builds its own access grid. The parallel stages write to separate slots, and a failed
 * pair leaves an empty record.
 */
#include "events/coverage/coverage_grid.hpp"

#include <cmath>
#include <exception>
#include <limits>
#include <numbers>
#include <utility>

#include "core/interrupt.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "elements/ephemeris/access_requests.hpp"
#include "elements/geodetic.hpp"
#include "elements/ephemeris/access_windows.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::events {

namespace {

constexpr const char* kLogTarget = "velunor::events::coverage_grid";
constexpr std::int64_t kSecondsPerDay = 86400;

// days * 86400 saturated to a signed 64-bit integer.
std::int64_t saturating_day_seconds(std::int64_t days) noexcept {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // The limit is tested by division, before multiplying, because signed overflow is undefined.
    // kMax / 86400 is 106751991167300: that many days still fit, one more saturates.
    if (days > kMax / kSecondsPerDay) return kMax;
    if (days < kMin / kSecondsPerDay) return kMin;
    return days * kSecondsPerDay;
}

// end - start in seconds, start first brought into end's time system.
Result<double, std::string> window_seconds(const time::ModifiedJulianDate& start,
                                           const time::ModifiedJulianDate& end) {
    // Day and nanosecond fields can only be subtracted once both epochs are in the same time
    // system.
    auto converted = time::to_system(start, end.time_system);
    if (!converted) return Err{converted.error().display()};
    std::int64_t days = end.days - converted->days;
    std::int64_t nanoseconds = end.nanoseconds - converted->nanoseconds;
    // Division truncates toward zero and the remainder keeps the sign of the dividend, so a
    // negative remainder has to borrow a day. From day 100 at 86390 s to day 101 at 10 s the
    // differences are 1 day and -86380 s; the borrow gives 0 days and 20 s.
    days += nanoseconds / time::kNanosPerDay;
    nanoseconds %= time::kNanosPerDay;
    if (nanoseconds < 0) {
        nanoseconds += time::kNanosPerDay;
        --days;
    }
    return static_cast<double>(saturating_day_seconds(days)) + static_cast<double>(nanoseconds) / 1e9;
}

}  // namespace

Result<CoverageGrid, std::string> CoverageGrid::from_sites(std::span<const elements::GeodeticPosition> sites,
                                                          std::vector<double> scores) {
    // The columns are read by common index, so a length mismatch is refused before any of them is
    // filled.
    if (scores.size() != sites.size()) return Err{std::string("CoverageGrid arrays must be equal length")};
    CoverageGrid grid;
    grid.latitudes.reserve(sites.size());
    grid.longitudes.reserve(sites.size());
    for (const elements::GeodeticPosition& site : sites) {
        grid.latitudes.push_back(site.latitude * kCoverageDegreesPerRadian);
        // A site may be given in either wrapping convention; the grid reports -180..180.
        grid.longitudes.push_back(elements::geodetic::longitude_within_pi(site.longitude) * kCoverageDegreesPerRadian);
    }
    grid.scores = std::move(scores);
    return grid;
}

namespace coverage_grid {

// min_observations affects only the covered count and the covered dwell. With a minimum of 2, a
// target with three 300 s windows and another with one 500 s window give a pass count of 4, a
// total access time of 1400 s, a covered dwell of 900 s and a covered count of 1.
double score(const SiteCoverage& coverage, CoverageMetric metric) noexcept {
    switch (metric) {
        case CoverageMetric::PassCount:
            return static_cast<double>(coverage.pass_count);
        case CoverageMetric::TotalAccessTime:
            return coverage.total_access_time;
        case CoverageMetric::UniqueThenAccessTime:
            return coverage.covered_dwell;
        case CoverageMetric::UniqueSatellitesCovered:
        case CoverageMetric::MultiSensorCoverage:
        case CoverageMetric::TotalVisibilitiesThenAccessTime:
            break;
    }
    return static_cast<double>(coverage.covered_ids.size());
}

// Works on a copy, so the caller's sensor keeps its own angle. evaluate_site applies whatever
// constraints it is given, so the gate has to be opened here beforehand.
bodies::SensorConstraints steerable_constraints(const bodies::Sensor& sensor) noexcept {
    bodies::SensorConstraints constraints = sensor.constraints;
    constraints.maximum_target_angle = std::numbers::pi;
    return constraints;
}

// The observer's samples follow the context when there is one, so the result must be evaluated
// with the same context, or with none if it was prepared with none.
Result<PreparedSite, std::string> prepare_site(const elements::GeodeticPosition& site,
                                               const time::ModifiedJulianDate& start,
                                               const time::ModifiedJulianDate& end,
                                               const elements::SharedAccessContext* context) {
    elements::CartesianState origin;
    origin.epoch = start;
    origin.position = elements::geodetic::geodetic_to_earth_fixed(site);
    // The site does not move in the Earth-fixed frame, hence zero velocity together with ITRF.
    origin.velocity = elements::CartesianVector{};
    origin.reference_frame = core::ReferenceFrame::ITRF;
    try {
        auto observer = context != nullptr
                            ? elements::ephemeris::earth_fixed_observer_at_epochs(origin, *context)
                            : elements::ephemeris::earth_fixed_observer_over_range(origin, start, end);
        if (!observer) return Err{std::move(observer).error()};
        return PreparedSite{std::move(*observer)};
    } catch (const std::exception& error) {
        // An exception becomes an ordinary error, so one bad site is held in its own slot and does
        // not end the parallel loop.
        return Err{std::string(error.what())};
    }
}

Result<SiteCoverage, std::string> evaluate_site(const PreparedSite& site, const bodies::SensorConstraints& constraints,
                                                std::span<const elements::Ephemeris* const> targets,
                                                const time::ModifiedJulianDate& start,
                                                const time::ModifiedJulianDate& end, std::uint32_t min_observations,
                                                const elements::SharedAccessContext* context,
                                                std::span<const bodies::Transmitter> transmitters,
                                                const bodies::BistaticLinkBudget* link_budget) {
    // A link budget without transmitters, or transmitters without a link budget, falls back to the
    // monostatic evaluation.
    const bool bistatic = link_budget != nullptr && !transmitters.empty();
    // Declared at function scope because a span into it goes to the grid builder and a pointer to
    // it goes to every access search below.
    std::optional<elements::AccessTransmitters> table;
    if (bistatic) table = bodies::access_transmitters(transmitters, *link_budget);
    // Shadow data is requested only when the constraints forbid the sensor to be in eclipse.
    const bool with_shadow = !constraints.allow_sensor_eclipse;

    try {
        elements::SensorAccessGrid grid;
        if (context != nullptr) {
            // Only the bistatic flag is passed here, not the transmitter positions, so a bistatic
            // call needs a context that was sampled with the same transmitters. The window order
            // is not checked on this branch.
            grid = elements::SensorAccessGrid::build_borrowed(site.observer, *context, bistatic, with_shadow);
        } else {
            if (end < start) return Err{std::string("start epoch must be <= end epoch")};
            std::optional<std::span<const elements::CartesianVector>> sites;
            if (bistatic) sites = std::span<const elements::CartesianVector>(table->earth_fixed);
            auto built = elements::SensorAccessGrid::build_owned(site.observer, start, end, sites, with_shadow);
            if (!built) return Err{std::move(built).error()};
            grid = std::move(*built);
        }
        const elements::AccessBore bore = elements::AccessBore::zenith();
        // The zenith boresight does not depend on the target, so its directions over the grid are
        // filled once and reused for the whole target loop.
        const std::vector<std::optional<elements::CartesianVector>> bores = elements::fill_bores(grid, bore);

        // The site is on the ground: nothing below its horizon is seen.
        const bodies::SensorConstraints ground = bodies::on_the_ground(constraints);
        SiteCoverage out;
        for (std::size_t j = 0; j < targets.size(); ++j) {
            core::throw_if_interrupted();
            // A null target is skipped without shifting j, which keeps the later targets aligned
            // with the context's positions.
            if (targets[j] == nullptr) continue;
            std::optional<std::span<const elements::CartesianVector>> sampled;
            // Positions are matched by index alone, so `targets` must be in the order the context
            // was built from. A target past the end of the context's list gets no sampled
            // positions.
            if (context != nullptr && j < context->target_positions.size()) {
                sampled = std::span<const elements::CartesianVector>(context->target_positions[j]);
            }
            const SensorAccessReport report = elements::ephemeris::sensor_access_over_grid(
                site.observer, grid, bores, *targets[j], ground, bore, sampled, table ? &*table : nullptr);
            const std::size_t n = report.accesses.size();
            out.pass_count += static_cast<std::uint32_t>(n);
            // Negative zero is the exact identity of floating-point addition. A target without
            // windows adds -0.0 to totals that start at 0.0, which leaves them at 0.0.
            double dwell = -0.0;
            for (const SensorAccess& window : report.accesses) {
                auto seconds = window_seconds(window.start_epoch, window.end_epoch);
                // One failed subtraction gives up the whole site, including what earlier targets
                // had already added.
                if (!seconds) return Err{std::move(seconds).error()};
                dwell += *seconds;
            }
            out.total_access_time += dwell;
            if (static_cast<std::uint32_t>(n) >= min_observations) {
                out.covered_dwell += dwell;
                // With min_observations at 0 a target without windows passes the outer test, and
                // calling front() on its empty list would be undefined. Targets sharing an
                // identifier count once in the set, while their dwell is added for each.
                if (n > 0) out.covered_ids.insert(report.accesses.front().target_id);
            }
        }
        return out;
    } catch (const std::exception& error) {
        return Err{std::string(error.what())};
    }
}

// Failure here costs only the sharing: callers pass a null context on, and evaluate_site then
// builds a grid for each pair.
std::optional<elements::SharedAccessContext> shared_context(std::span<const elements::Ephemeris* const> targets,
                                                            std::span<const bodies::Transmitter> transmitters,
                                                            const time::ModifiedJulianDate& start,
                                                            const time::ModifiedJulianDate& end,
                                                            const char* log_target, const char* prefix) {
    std::vector<elements::GeodeticPosition> sites;
    sites.reserve(transmitters.size());
    for (const bodies::Transmitter& transmitter : transmitters) sites.push_back(transmitter.position);
    std::string error;
    try {
        auto context = elements::SensorAccessGrid::sample_epochs(targets, sites, start, end);
        if (context) return std::move(*context);
        error = std::move(context).error();
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    VELUNOR_LOG(log::Level::Debug, log_target, "{}: shared access context unavailable: {}", prefix, error);
    return std::nullopt;
}

std::vector<Result<PreparedSite, std::string>> prepare_sites(std::span<const elements::GeodeticPosition> sites,
                                                             const time::ModifiedJulianDate& start,
                                                             const time::ModifiedJulianDate& end,
                                                             const elements::SharedAccessContext* context) {
    std::vector<Result<PreparedSite, std::string>> out(sites.size(), Err{std::string()});
    // Each task writes only out[i], so no lock is needed and the result stays in site order
    // whatever order the tasks finish in.
    core::parallel_for(sites.size(), [&](std::size_t i) { out[i] = prepare_site(sites[i], start, end, context); });
    return out;
}

std::vector<SiteCoverage> evaluate_pairs(std::span<const bodies::SensorConstraints> constraints,
                                         std::span<const elements::GeodeticPosition> sites,
                                         std::span<const Result<PreparedSite, std::string>> prepared,
                                         std::span<const elements::Ephemeris* const> targets,
                                         const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
                                         std::uint32_t min_observations,
                                         const elements::SharedAccessContext* context,
                                         std::span<const bodies::Transmitter> transmitters,
                                         const bodies::BistaticLinkBudget* link_budget, const char* log_target) {
    const std::size_t n_sites = sites.size();
    std::vector<SiteCoverage> out(constraints.size() * n_sites);
    // Pairs are numbered sensor by sensor: with 3 sites, k = 7 is sensor 2 at site 1. Without
    // sites there are no tasks, so the division by n_sites is never reached with zero.
    core::parallel_for_each_task(out.size(), [&](std::size_t k) {
        const std::size_t s = k / n_sites;
        const std::size_t j = k % n_sites;
        const Result<PreparedSite, std::string>& site = prepared[j];
        std::string error;
        if (!site) {
            error = site.error();
        } else {
            auto record = evaluate_site(*site, constraints[s], targets, start, end, min_observations, context,
                                        transmitters, link_budget);
            if (record) {
                out[k] = std::move(*record);
                return;
            }
            error = std::move(record).error();
        }
        // Reached only on failure; out[k] keeps its default record, which scores 0 under every
        // metric. A site that failed to prepare is logged once for each sensor.
        VELUNOR_LOG(log::Level::Debug, log_target, "coverage: skipping site {}: {}", sites[j].id, error);
    });
    return out;
}

CoverageGrid grid_from_records(std::span<const elements::GeodeticPosition> sites,
                               std::span<const SiteCoverage> records, CoverageMetric metric) {
    std::vector<double> scores(sites.size(), 0.0);
    // If there are fewer records than sites, the remaining sites keep the score 0.
    for (std::size_t j = 0; j < sites.size() && j < records.size(); ++j) scores[j] = score(records[j], metric);
    // The scores are one per site by construction, so the lengths always agree.
    auto grid = CoverageGrid::from_sites(sites, std::move(scores));
    return grid ? std::move(*grid) : CoverageGrid{};
}

std::vector<CoverageGrid> compute_coverage_grids(std::span<const bodies::Sensor> sensors,
                                                 std::span<const elements::GeodeticPosition> sites,
                                                 std::span<const elements::Ephemeris* const> targets,
                                                 const time::ModifiedJulianDate& start,
                                                 const time::ModifiedJulianDate& end, std::uint32_t min_observations,
                                                 CoverageMetric metric) {
    const std::optional<elements::SharedAccessContext> context =
        shared_context(targets, {}, start, end, kLogTarget, "coverage");
    // Points into the local `context`, which must stay alive until evaluate_pairs has returned.
    const elements::SharedAccessContext* shared = context ? &*context : nullptr;
    std::vector<bodies::SensorConstraints> constraints;
    constraints.reserve(sensors.size());
    for (const bodies::Sensor& sensor : sensors) constraints.push_back(steerable_constraints(sensor));
    const auto prepared = prepare_sites(sites, start, end, shared);
    const std::vector<SiteCoverage> records = evaluate_pairs(constraints, sites, prepared, targets, start, end,
                                                             min_observations, shared, {}, nullptr, kLogTarget);
    std::vector<CoverageGrid> grids;
    grids.reserve(sensors.size());
    for (std::size_t s = 0; s < sensors.size(); ++s) {
        // Cuts out one sensor's block, matching the pair numbering of evaluate_pairs: with 3
        // sites, sensor 1 owns records 3 to 5. The metric enters only here, so the records
        // themselves do not depend on it.
        grids.push_back(grid_from_records(sites, std::span(records).subspan(s * sites.size(), sites.size()), metric));
    }
    return grids;
}

CoverageGrid compute_coverage_grid(const bodies::Sensor& sensor, std::span<const elements::GeodeticPosition> sites,
                                   std::span<const elements::Ephemeris* const> targets,
                                   const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
                                   std::uint32_t min_observations, CoverageMetric metric) {
    std::vector<CoverageGrid> grids =
        compute_coverage_grids(std::span(&sensor, 1), sites, targets, start, end, min_observations, metric);
    // One sensor in gives exactly one grid out, even with no sites, so front() is valid.
    return std::move(grids.front());
}

}  // namespace coverage_grid
}  // namespace velunor::events
