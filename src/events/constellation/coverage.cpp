// Coverage grids and sensor placement over the catalog: the members' arcs are gathered once per
// call (shared from a covering TEME cache, generated otherwise) and handed to the coverage and
// placement cores. A window that runs backwards is refused up front: the cores would otherwise
// score every site 0, or place every sensor at site 0, and report that as a result.
#include "events/constellation/coverage.hpp"

#include <algorithm>
#include <utility>

#include "core/log.hpp"

namespace velunor::bodies::constellation {
namespace {

using elements::Ephemeris;
using elements::GeodeticPosition;
using log::Level;
using time::ModifiedJulianDate;
constexpr const char* kTarget = kConstellationLogTarget;

// One text for the three entry points below, so a reversed window reads the same whichever is
// called.
const char* const kReversedWindow = "start epoch must be <= end epoch";

// The arc of a report record, shared or owned; null for a failure.
const Ephemeris* arc_of(const ReportEphemeris& record) {
    // Either way the result is a borrowed pointer. An owned arc lives inside the record itself, so
    // its pointer holds only while that record stays where it is.
    if (const auto* shared = std::get_if<std::shared_ptr<const Ephemeris>>(&record.outcome)) return shared->get();
    return std::get_if<Ephemeris>(&record.outcome);
}

}  // namespace

// Gathers the usable arcs of the window in a fixed order: drop failures, sort, then take pointers.
// It does not check that start precedes end; its callers do that before they call.
WindowEphemerides window_ephemerides(const Constellation& constellation, const ModifiedJulianDate& start,
                                     const ModifiedJulianDate& end, const time::TimeSpan& step) {
    WindowEphemerides out;
    std::vector<ReportEphemeris> records = constellation.report_ephemerides(start, end, step);
    const std::size_t total = records.size();
    out.records.reserve(total);
    for (ReportEphemeris& record : records) {
        // A failed satellite is logged and left out rather than failing the call, so coverage is
        // then computed from the remaining ones.
        if (const auto* text = std::get_if<std::string>(&record.outcome)) {
            VELUNOR_LOG(Level::Debug, kTarget, "Skipped satellite {} in ephemeris generation: {}", record.satellite_id,
                        *text);
            continue;
        }
        out.records.push_back(std::move(record));
    }
    const std::size_t succeeded = out.records.size();
    // The summary is a warning only when something was dropped; an empty constellation logs 0/0 at
    // info level.
    if (succeeded < total) {
        VELUNOR_LOG(Level::Warn, kTarget, "Ephemeris generation: {}/{} satellites succeeded, {} skipped", succeeded,
                    total, total - succeeded);
    } else {
        VELUNOR_LOG(Level::Info, kTarget, "Ephemeris generation: {}/{} satellites succeeded", total, total);
    }
    // Ordering by id makes the arc order independent of the order in which the constellation
    // returned its records; records that compare equal keep their relative order.
    std::stable_sort(out.records.begin(), out.records.end(), [](const ReportEphemeris& a, const ReportEphemeris& b) {
        return id_less(a.satellite_id, b.satellite_id);
    });
    out.arcs.reserve(succeeded);
    // Pointers are taken only now because sorting moves records: taken earlier, a pointer to an
    // owned arc could end up at another satellite's arc. For the same reason the records must not
    // be reordered or grown afterwards.
    for (const ReportEphemeris& record : out.records) out.arcs.push_back(arc_of(record));
    return out;
}

// Places sensors on candidate sites against the constellation's arcs. The cheap refusals run
// before any arc is gathered, so a bad request costs no propagation, and their order decides which
// message a caller sees when several apply.
Result<events::SensorPlacementReport, std::string> optimize_sensor_locations(
    const Constellation& constellation, std::span<const Sensor> sensors, std::span<const GeodeticPosition> sites,
    const ModifiedJulianDate& start, const ModifiedJulianDate& end, const time::TimeSpan& step,
    const events::PlacementOptions& options, std::span<const Transmitter> transmitters,
    const BistaticLinkBudget* link_budget) {
    // The placement's own refusals come first and need no arcs; the core repeats them.
    if (sensors.empty()) return Err{std::string("optimize_sensor_locations requires at least one sensor")};
    if (sites.empty()) return Err{std::string("optimize_sensor_locations requires at least one candidate site")};
    // Three sensors with two sites are refused here only when allow_multisite is set; without it
    // the same counts go on.
    if (options.allow_multisite && sites.size() < sensors.size()) {
        return Err{"multisite placement needs at least as many sites (" + std::to_string(sites.size()) +
                   ") as sensors (" + std::to_string(sensors.size()) + ")"};
    }
    // Equal epochs pass, since only an end before the start is refused.
    if (end < start) return Err{std::string(kReversedWindow)};
    // Kept in a local so that the records behind the arc pointers outlive the placement call.
    const WindowEphemerides targets = window_ephemerides(constellation, start, end, step);
    return events::sensor_placement::optimize_sensor_locations(sensors, sites, targets.arcs, start, end, options,
                                                               transmitters, link_budget);
}

// Computes one sensor's grid by one of two routes: through the placement when a link budget,
// transmitters and sites are all given, otherwise directly from the arcs.
Result<events::CoverageGrid, std::string> coverage_grid(const Constellation& constellation, const Sensor& sensor,
                                                        std::span<const GeodeticPosition> sites,
                                                        const ModifiedJulianDate& start,
                                                        const ModifiedJulianDate& end, const time::TimeSpan& step,
                                                        events::CoverageMetric metric, std::uint32_t min_observations,
                                                        std::span<const Transmitter> transmitters,
                                                        const BistaticLinkBudget* link_budget) {
    if (end < start) return Err{std::string(kReversedWindow)};
    // The site test keeps an empty site list away from the placement, which would refuse it with a
    // message about candidate sites; the direct route receives it instead.
    if (link_budget != nullptr && !transmitters.empty() && !sites.empty()) {
        const events::PlacementOptions options{metric, min_observations, false, 0.0};
        // The span views the caller's sensor as a list of one without copying it. The arcs are
        // gathered inside this call, which is why the branch returns before the gathering below.
        auto report = optimize_sensor_locations(constellation, std::span(&sensor, 1), sites, start, end, step, options,
                                                transmitters, link_budget);
        if (!report) return Err{std::move(report).error()};
        // Calling front() on an empty vector is undefined, so a report without grids becomes an
        // error.
        if (report->per_sensor_grids.empty()) {
            return Err{std::string("single-sensor coverage grid was not produced")};
        }
        // The report is local and about to be destroyed, so its grid can be moved out instead of
        // copied.
        return std::move(report->per_sensor_grids.front());
    }
    // This route hands on neither transmitters nor link budget, so supplying just one of them does
    // not change the grid.
    const WindowEphemerides targets = window_ephemerides(constellation, start, end, step);
    return events::coverage_grid::compute_coverage_grid(sensor, sites, targets.arcs, start, end, min_observations,
                                                        metric);
}

// Gathers the arcs once and shares them among all sensors, where calling coverage_grid for each
// sensor would gather them every time. It takes no transmitters or link budget, so it has only the
// direct route.
Result<std::vector<events::CoverageGrid>, std::string> coverage_grids(
    const Constellation& constellation, std::span<const Sensor> sensors, std::span<const GeodeticPosition> sites,
    const ModifiedJulianDate& start, const ModifiedJulianDate& end, const time::TimeSpan& step,
    events::CoverageMetric metric, std::uint32_t min_observations) {
    if (end < start) return Err{std::string(kReversedWindow)};
    const WindowEphemerides targets = window_ephemerides(constellation, start, end, step);
    return events::coverage_grid::compute_coverage_grids(sensors, sites, targets.arcs, start, end, min_observations,
                                                         metric);
}

}  // namespace velunor::bodies::constellation
