// Coverage grids: how well one sensor, imagined standing at each of a list of candidate ground
// sites, would observe a set of target satellites over a window. Each site is evaluated on its own
// (its access windows to every target, found on the 60-second access grid) and reduced to one score
// by a CoverageMetric. The per-site evaluation and the scoring are also the building blocks of sensor
// placement (sensor_placement.hpp).
//
// The sensor is treated as steerable: its boresight gate is opened to pi, every other gate stays as
// the user set it. Nothing here fails as a whole: a site that cannot be prepared or evaluated scores
// as if nothing were seen and is reported at DEBUG under velunor::events::coverage_grid.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "elements/sensor.hpp"
#include "elements/sensor_constraints.hpp"
#include "objects/transmitter.hpp"
#include "core/result.hpp"
#include "elements/ephemeris/access_grid.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/geodetic.hpp"
#include "events/event_options.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events {

// Degrees per radian, the factor of the grid's latitude and longitude columns.
inline constexpr double kCoverageDegreesPerRadian = 57.29577951308232;

// What one sensor achieves from one site.
struct SiteCoverage {
    std::unordered_set<std::string> covered_ids;  // targets with at least min_observations windows (and one)
    double total_access_time = 0.0;               // s, all windows of all targets
    double covered_dwell = 0.0;                   // s, the windows of the covered targets
    std::uint32_t pass_count = 0;                 // windows of all targets, 32-bit wrap-around
};

// Per-site scores with the sites' latitudes and longitudes in degrees, index-aligned, in site order.
struct CoverageGrid {
    std::vector<double> latitudes;   // deg
    std::vector<double> longitudes;  // deg
    std::vector<double> scores;      // unit by metric

    // The grid of `sites` (radians times kCoverageDegreesPerRadian, not wrapped) and `scores`.
    // Error "CoverageGrid arrays must be equal length" when the two lists differ in length.
    [[nodiscard]] static Result<CoverageGrid, std::string> from_sites(std::span<const elements::GeodeticPosition> sites,
                                                                     std::vector<double> scores);
};

namespace coverage_grid {

// The score of one site's record under `metric`: the covered count for UniqueSatellitesCovered,
// MultiSensorCoverage and TotalVisibilitiesThenAccessTime, the pass count for PassCount, the total
// access time for TotalAccessTime and the covered dwell for UniqueThenAccessTime.
[[nodiscard]] double score(const SiteCoverage& coverage, CoverageMetric metric) noexcept;

// The sensor's constraints with maximum_target_angle opened to pi: no boresight gate.
[[nodiscard]] bodies::SensorConstraints steerable_constraints(const bodies::Sensor& sensor) noexcept;

// A site made ready for evaluation: the ground-site observer at its Earth-fixed position, stamped
// with the start epoch, and the observer's inertial ephemeris (at the context's epochs, or over
// [start, end] without one).
struct PreparedSite {
    elements::Ephemeris observer;
};
[[nodiscard]] Result<PreparedSite, std::string> prepare_site(const elements::GeodeticPosition& site,
                                                            const time::ModifiedJulianDate& start,
                                                            const time::ModifiedJulianDate& end,
                                                            const elements::SharedAccessContext* context);

// Evaluates one prepared site for one sensor's steerable constraints: every target's access windows
// folded into a SiteCoverage. `context` is the optional shared access context; the evaluation is
// bistatic when `link_budget` is given and `transmitters` is not empty (the bistatic detection test
// then replaces the range gate), monostatic otherwise. Errors: "start epoch must be <= end epoch"
// (no context, start after end), the grid builder's text, or the epoch subtraction's text.
[[nodiscard]] Result<SiteCoverage, std::string> evaluate_site(
    const PreparedSite& site, const bodies::SensorConstraints& constraints,
    std::span<const elements::Ephemeris* const> targets, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, std::uint32_t min_observations,
    const elements::SharedAccessContext* context, std::span<const bodies::Transmitter> transmitters,
    const bodies::BistaticLinkBudget* link_budget);

// The shared access context of one request (targets, and the transmitter sites when given), or
// none after a DEBUG record "<prefix>: shared access context unavailable: " + the error under `log_target`.
[[nodiscard]] std::optional<elements::SharedAccessContext> shared_context(
    std::span<const elements::Ephemeris* const> targets, std::span<const bodies::Transmitter> transmitters,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, const char* log_target,
    const char* prefix);

// Every site prepared in parallel, in site order; a failed site holds its error text.
[[nodiscard]] std::vector<Result<PreparedSite, std::string>> prepare_sites(
    std::span<const elements::GeodeticPosition> sites, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, const elements::SharedAccessContext* context);

// The record of every sensor-site pair, pair k = sensor k / sites at site k mod sites, evaluated in
// parallel and returned in pair order. A pair whose site failed to prepare or whose evaluation
// fails gets the empty record and a DEBUG record "coverage: skipping site <id>: <error>" under
// `log_target`.
[[nodiscard]] std::vector<SiteCoverage> evaluate_pairs(
    std::span<const bodies::SensorConstraints> constraints, std::span<const elements::GeodeticPosition> sites,
    std::span<const Result<PreparedSite, std::string>> prepared, std::span<const elements::Ephemeris* const> targets,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, std::uint32_t min_observations,
    const elements::SharedAccessContext* context, std::span<const bodies::Transmitter> transmitters,
    const bodies::BistaticLinkBudget* link_budget, const char* log_target);

// The grid of `sites` scored from `records` (one per site, in site order) under `metric`.
[[nodiscard]] CoverageGrid grid_from_records(std::span<const elements::GeodeticPosition> sites,
                                             std::span<const SiteCoverage> records, CoverageMetric metric);

// One sensor's monostatic grid over `sites`. Never fails.
[[nodiscard]] CoverageGrid compute_coverage_grid(const bodies::Sensor& sensor,
                                                 std::span<const elements::GeodeticPosition> sites,
                                                 std::span<const elements::Ephemeris* const> targets,
                                                 const time::ModifiedJulianDate& start,
                                                 const time::ModifiedJulianDate& end, std::uint32_t min_observations,
                                                 CoverageMetric metric);

// One grid per sensor, in sensor order, each equal to compute_coverage_grid for that sensor alone;
// the shared context and the site observers are built once for all sensors. Never fails.
[[nodiscard]] std::vector<CoverageGrid> compute_coverage_grids(std::span<const bodies::Sensor> sensors,
                                                               std::span<const elements::GeodeticPosition> sites,
                                                               std::span<const elements::Ephemeris* const> targets,
                                                               const time::ModifiedJulianDate& start,
                                                               const time::ModifiedJulianDate& end,
                                                               std::uint32_t min_observations, CoverageMetric metric);

}  // namespace coverage_grid
}  // namespace velunor::events
