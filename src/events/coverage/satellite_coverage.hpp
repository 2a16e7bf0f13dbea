// Coverage and placement for one satellite: its ephemeris over the window, built on a copy so the
// satellite itself is not changed, then the coverage grid or the sensor placement over it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "events/coverage/coverage_grid.hpp"
#include "events/coverage/sensor_placement.hpp"
#include "objects/satellite/satellite.hpp"

namespace velunor::events::satellite_coverage {

// The satellite's TEME ephemeris over [start, end] at `step`, built by a copy prepared for the span.
// Errors: "start epoch must be <= end epoch" before anything is built; the build's display text;
// "failed to build satellite ephemeris for coverage" when the build leaves no ephemeris.
[[nodiscard]] Result<std::shared_ptr<const elements::Ephemeris>, std::string> coverage_ephemeris(
    const bodies::Satellite& satellite, const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
    const time::TimeSpan& step);

// One sensor's grid over `sites` for the satellite. Bistatic when `link_budget` is given and
// `transmitters` and `sites` are not empty: the first per-sensor grid of a co-located placement of
// the one sensor with a co-detection bonus of 0 ("single-sensor coverage grid was not produced"
// when there is none); monostatic otherwise, ignoring the transmitters and the budget.
[[nodiscard]] Result<CoverageGrid, std::string> coverage_grid(
    const bodies::Satellite& satellite, const bodies::Sensor& sensor, std::span<const elements::GeodeticPosition> sites,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, const time::TimeSpan& step,
    CoverageMetric metric, std::uint32_t min_observations, std::span<const bodies::Transmitter> transmitters,
    const bodies::BistaticLinkBudget* link_budget);

// The placement of `sensors` among `sites` for the satellite. The ephemeris is built first, so its
// failure is reported before the placement's argument checks.
[[nodiscard]] Result<SensorPlacementReport, std::string> sensor_placement(
    const bodies::Satellite& satellite, std::span<const bodies::Sensor> sensors,
    std::span<const elements::GeodeticPosition> sites, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, const time::TimeSpan& step, const PlacementOptions& options,
    std::span<const bodies::Transmitter> transmitters, const bodies::BistaticLinkBudget* link_budget);

}  // namespace velunor::events::satellite_coverage
