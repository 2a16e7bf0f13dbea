// Sensor placement: where a list of sensors should stand, among candidate ground sites, to observe a
// set of target satellites best over a window. Every sensor is scored at every site with the
// per-site evaluation of the coverage grid; then either all sensors share the single best site
// (co-located mode) or each sensor in turn takes the free site that adds most to what the sensors
// placed before it already cover (multisite mode, greedy by marginal coverage). Ties go to the
// lower site index.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "elements/sensor.hpp"
#include "objects/transmitter.hpp"
#include "core/result.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/geodetic.hpp"
#include "events/coverage/coverage_grid.hpp"
#include "events/event_options.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events {

struct PlacementOptions {
    CoverageMetric metric = CoverageMetric::UniqueSatellitesCovered;
    std::uint32_t min_observations = 1;
    bool allow_multisite = false;
    // Weight of co-detection under MultiSensorCoverage; ignored by the other metrics.
    double co_detection_bonus = 1.0;
};

struct SensorPlacementReport {
    std::vector<elements::GeodeticPosition> selected_sites;  // one per sensor, in sensor order
    std::vector<std::string> covered_satellite_ids;          // de-duplicated, sorted bytewise
    std::vector<CoverageGrid> per_sensor_grids;              // one per sensor, over all sites
    std::uint64_t covered_satellite_count = 0;
};

namespace sensor_placement {

// The site index chosen for each sensor from the score matrix (`records[s * sites + j]` for sensor s
// at site j). Multisite mode takes, sensor by sensor, the best free site by the metric's marginal
// score, and the lowest free site when none qualifies (a NaN score never qualifies); co-located
// mode takes the best site over all sensors, site 0 when none qualifies. `covered` receives the
// covered identifiers, sorted.
[[nodiscard]] std::vector<std::size_t> select_sites(std::span<const SiteCoverage> records, std::size_t sensors,
                                                    std::size_t sites, const PlacementOptions& options,
                                                    std::vector<std::string>& covered);

// The whole placement. Errors (checked in this order): "optimize_sensor_locations requires at
// least one sensor", "optimize_sensor_locations requires at least one candidate site", and in
// multisite mode with fewer sites than sensors "multisite placement needs at least as many sites
// (<sites>) as sensors (<sensors>)". The evaluation is bistatic when `link_budget` is given and
// `transmitters` is not empty.
[[nodiscard]] Result<SensorPlacementReport, std::string> optimize_sensor_locations(
    std::span<const bodies::Sensor> sensors, std::span<const elements::GeodeticPosition> sites,
    std::span<const elements::Ephemeris* const> targets, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, const PlacementOptions& options,
    std::span<const bodies::Transmitter> transmitters, const bodies::BistaticLinkBudget* link_budget);

}  // namespace sensor_placement
}  // namespace velunor::events
