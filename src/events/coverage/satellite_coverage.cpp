/*
 * Scores one satellite against ground sites in two steps: it propagates the satellite into an
 * ephemeris over the window, then hands that single arc as the target list to the grid or
 * placement code. Both entry points reach the same window check and build first, so a reversed
 * window fails alike in either. The bistatic grid takes a detour: it runs a placement of one
 * sensor and keeps that sensor's grid. Target lists hold raw pointers into the arc, so the shared
 * handle has to outlive the call that reads them.
 */
#include "events/coverage/satellite_coverage.hpp"

#include <utility>
#include <vector>

namespace velunor::events::satellite_coverage {

Result<std::shared_ptr<const elements::Ephemeris>, std::string> coverage_ephemeris(
    const bodies::Satellite& satellite, const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
    const time::TimeSpan& step) {
    // The window is refused by name, as the coverage of a constellation refuses it, rather than
    // with the text the propagation would give for a reversed grid.
    if (end < start) return Err{std::string("start epoch must be <= end epoch")};
    bodies::Satellite copy = satellite.copy_for_span(start, end);
    auto built = copy.build_ephemeris(start, end, step, core::ReferenceFrame::TEME);
    if (!built) return Err{built.error().display()};
    // The handle keeps the arc alive after the copy (and its cache) is gone.
    std::shared_ptr<const elements::Ephemeris> arc = std::move(*built);
    // A build can succeed and still hand back a null handle; refusing it here lets the callers
    // below use arc->get() with no check of their own.
    if (!arc) return Err{std::string("failed to build satellite ephemeris for coverage")};
    return arc;
}

Result<CoverageGrid, std::string> coverage_grid(const bodies::Satellite& satellite, const bodies::Sensor& sensor,
                                                std::span<const elements::GeodeticPosition> sites,
                                                const time::ModifiedJulianDate& start,
                                                const time::ModifiedJulianDate& end, const time::TimeSpan& step,
                                                CoverageMetric metric, std::uint32_t min_observations,
                                                std::span<const bodies::Transmitter> transmitters,
                                                const bodies::BistaticLinkBudget* link_budget) {
    // Empty sites stay out of this branch because optimize_sensor_locations refuses them with an
    // error, while the monostatic path passes them on.
    if (link_budget != nullptr && !transmitters.empty() && !sites.empty()) {
        const PlacementOptions options{metric, min_observations, false, 0.0};
        auto report = sensor_placement(satellite, std::span(&sensor, 1), sites, start, end, step, options,
                                       transmitters, link_budget);
        if (!report) return Err{std::move(report).error()};
        if (report->per_sensor_grids.empty()) {
            return Err{std::string("single-sensor coverage grid was not produced")};
        }
        // One sensor went in, so the front grid is the whole answer; the selected site in the
        // report is dropped.
        return std::move(report->per_sensor_grids.front());
    }
    auto arc = coverage_ephemeris(satellite, start, end, step);
    if (!arc) return Err{std::move(arc).error()};
    // The array borrows from `arc`, which stays in scope until the grid is computed.
    const elements::Ephemeris* targets[] = {arc->get()};
    return events::coverage_grid::compute_coverage_grid(sensor, sites, targets, start, end, min_observations, metric);
}

Result<SensorPlacementReport, std::string> sensor_placement(
    const bodies::Satellite& satellite, std::span<const bodies::Sensor> sensors,
    std::span<const elements::GeodeticPosition> sites, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, const time::TimeSpan& step, const PlacementOptions& options,
    std::span<const bodies::Transmitter> transmitters, const bodies::BistaticLinkBudget* link_budget) {
    auto arc = coverage_ephemeris(satellite, start, end, step);
    if (!arc) return Err{std::move(arc).error()};
    const elements::Ephemeris* targets[] = {arc->get()};
    return events::sensor_placement::optimize_sensor_locations(sensors, sites, targets, start, end, options, transmitters,
                                                       link_budget);
}

}  // namespace velunor::events::satellite_coverage
