// Coverage grids and sensor placement over the whole catalog: every member's TEME arc over the
// window (shared from a covering cache, generated otherwise, failures logged and left out), then
// the coverage and placement cores of events/coverage over those arcs. The constellation is read
// only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "objects/constellation/constellation.hpp"
#include "elements/sensor.hpp"
#include "objects/transmitter.hpp"
#include "core/result.hpp"
#include "elements/geodetic.hpp"
#include "events/coverage/coverage_grid.hpp"
#include "events/coverage/sensor_placement.hpp"
#include "events/event_options.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies::constellation {

// The members' arcs over a window, in ascending identifier order: the report records own the
// generated arcs (cached ones are shared), `arcs` points into them.
struct WindowEphemerides {
    std::vector<ReportEphemeris> records;
    std::vector<const elements::Ephemeris*> arcs;
};

// report_ephemerides over [start, end] at `step`; each failed member is named at DEBUG ("Skipped
// satellite in ephemeris generation: {}") and left out, then one summary line (WARN with the
// skipped count when any failed, else INFO). Never fails.
[[nodiscard]] WindowEphemerides window_ephemerides(const Constellation& constellation,
                                                   const time::ModifiedJulianDate& start,
                                                   const time::ModifiedJulianDate& end, const time::TimeSpan& step);

// One sensor's grid over `sites`: bistatic (the first grid of a one-sensor placement) when
// `link_budget` is given, `transmitters` is not empty and there is a site; monostatic otherwise.
// Errors: "start epoch must be <= end epoch" before anything else, the placement's texts, "single-sensor
// coverage grid was not produced".
[[nodiscard]] Result<events::CoverageGrid, std::string> coverage_grid(
    const Constellation& constellation, const Sensor& sensor, std::span<const elements::GeodeticPosition> sites,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, const time::TimeSpan& step,
    events::CoverageMetric metric, std::uint32_t min_observations, std::span<const Transmitter> transmitters,
    const BistaticLinkBudget* link_budget);

// One monostatic grid per sensor, in sensor order, the arcs, the shared access context and the
// site observers built once for all. Error: "start epoch must be <= end epoch".
[[nodiscard]] Result<std::vector<events::CoverageGrid>, std::string> coverage_grids(
    const Constellation& constellation, std::span<const Sensor> sensors,
    std::span<const elements::GeodeticPosition> sites, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, const time::TimeSpan& step, events::CoverageMetric metric,
    std::uint32_t min_observations);

// The placement of `sensors` among `sites` over the members' arcs. Errors, in this order: the
// placement's three refusals (no sensor, no site, multisite with fewer sites than sensors), then
// "start epoch must be <= end epoch".
[[nodiscard]] Result<events::SensorPlacementReport, std::string> optimize_sensor_locations(
    const Constellation& constellation, std::span<const Sensor> sensors,
    std::span<const elements::GeodeticPosition> sites, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, const time::TimeSpan& step, const events::PlacementOptions& options,
    std::span<const Transmitter> transmitters, const BistaticLinkBudget* link_budget);

}  // namespace velunor::bodies::constellation
