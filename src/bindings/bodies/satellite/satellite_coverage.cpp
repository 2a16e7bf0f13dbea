// Satellite.get_coverage_grid and Satellite.optimize_sensor_locations: how well sensors at candidate
// ground sites would observe this satellite, and where to put them.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/satellite/satellite_items.hpp"
#include "bindings/bodies/sensor_class.hpp"
#include "bindings/bodies/transmitter_class.hpp"
#include "bindings/elements/geodetic_classes.hpp"
#include "bindings/enums/coverage_metric.hpp"
#include "bindings/events/coverage_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/value_checks.hpp"
#include "events/coverage/satellite_coverage.hpp"

namespace velunor::bindings::satellite_items {
namespace {
namespace bodies_satellite_satellite_coverage_local {

using bodies::BistaticLinkBudget;
using bodies::Transmitter;
using events::CoverageMetric;

// The arguments arrive converted into copies; the satellite is read through the call's shared borrow
// while the work runs without the interpreter lock, and only a copy of it is propagated.
Result<events::CoverageGrid, std::string> coverage_grid_entry(
    const bodies::Satellite& satellite, bodies::Sensor sensor, std::vector<elements::GeodeticPosition> sites,
    time::ModifiedJulianDate start, time::ModifiedJulianDate end, time::TimeSpan step, Omittable<CoverageMetric> metric,
    Omittable<std::uint32_t> min_observations, Omittable<std::vector<Transmitter>> transmitters,
    std::optional<BistaticLinkBudget> link_budget) {
    // Leaving transmitters out and passing an empty list come to the same thing, an empty vector.
    const std::vector<Transmitter> illuminators = transmitters.value.value_or(std::vector<Transmitter>{});
    // Everything the work reads from here on is a C++ value or the borrowed satellite, which is
    // what allows other Python threads to run meanwhile.
    AllowThreads released;
    // An absent budget becomes a null pointer; a present one is passed as a pointer into this
    // function's own parameter, valid only until the call returns. Bistatic detection needs both
    // halves, so transmitters given without a budget leave the range gate in force. The value_or
    // defaults replace omitted arguments only: an explicit min_observations of 0 is passed on as
    // 0.
    return events::satellite_coverage::coverage_grid(
        satellite, sensor, sites, start, end, step, metric.value.value_or(CoverageMetric::UniqueSatellitesCovered),
        min_observations.value.value_or(1), illuminators, link_budget ? &*link_budget : nullptr);
}

// Checks run in a fixed order: the bonus is tested here first, and the window, sensors and sites
// are left to sensor_placement. A call with both a NaN bonus and start after end therefore reports
// the bonus.
Result<events::SensorPlacementReport, std::string> placement_entry(
    const bodies::Satellite& satellite, std::vector<bodies::Sensor> sensors,
    std::vector<elements::GeodeticPosition> sites, time::ModifiedJulianDate start, time::ModifiedJulianDate end,
    time::TimeSpan step, Omittable<CoverageMetric> metric, Omittable<std::uint32_t> min_observations,
    Omittable<bool> allow_multisite, Omittable<double> co_detection_bonus,
    Omittable<std::vector<Transmitter>> transmitters, std::optional<BistaticLinkBudget> link_budget) {
    // The braces fill PlacementOptions by position, so reordering its fields would silently change
    // what these values mean. The defaults 1, false and 1.0 are repeated in the signature string
    // of optimize_sensor_locations, and a change has to be made in both places.
    const events::PlacementOptions options{metric.value.value_or(CoverageMetric::UniqueSatellitesCovered),
                                           min_observations.value.value_or(1), allow_multisite.value.value_or(false),
                                           co_detection_bonus.value.value_or(1.0)};
    // A NaN bonus makes every multisite score NaN, and the placement would fall back on the first
    // free site instead of answering nothing.
    if (auto ok = core::check_finite("co_detection_bonus", options.co_detection_bonus); !ok) {
        // Infinite values end here as well as NaN. The check covers finiteness only, so a negative
        // bonus goes through. Returning at this point also means that the illuminators are not
        // copied and the interpreter lock is not released for a rejected call.
        return Err{std::move(ok).error()};
    }
    const std::vector<Transmitter> illuminators = transmitters.value.value_or(std::vector<Transmitter>{});
    AllowThreads released;
    // The satellite is handed over as a const reference and sensors, sites and illuminators as
    // locals of this call, so all of them outlive the work. As in the grid entry, a null budget
    // means that none was given.
    return events::satellite_coverage::sensor_placement(satellite, sensors, sites, start, end, step, options,
                                                        illuminators, link_budget ? &*link_budget : nullptr);
}

}  // namespace bodies_satellite_satellite_coverage_local
}  // namespace

// The step shapes only the ephemeris; the access search keeps its own 60-second grid. A step of 10
// s can thus improve the interpolated positions but does not reveal a 40 s pass that falls between
// two grid points. A score of 0 can also stand for a site that could not be evaluated, since no
// error is raised for it.
ClassItem get_coverage_grid() {
    // The defaults of metric and transmitters appear as "..." in the signature, and their real
    // values are set by value_or in coverage_grid_entry. The docstring states them in words, so it
    // has to follow any change made there.
    return B::method<&bodies_satellite_satellite_coverage_local::coverage_grid_entry,
                     "get_coverage_grid($self, sensor, sites, start, end, step, metric=..., min_observations=1, "
                     "transmitters=..., link_budget=None)">(
        R"doc(Scores each candidate ground site by how well a sensor there would observe this satellite.

The satellite's ephemeris is built over [start, end] at step on a copy (the satellite is not changed); the sensor, steerable (its boresight gate opened), is imagined at each site in turn and its access windows to the satellite are found on a 60-second grid with refined edges, every other gate of its constraints applying. Each site's windows become one score by metric. With transmitters, a link_budget and at least one site the detection is bistatic: a transmitter must illuminate the satellite above its elevation mask within the budget's range product, in place of the range gate. The interpreter lock is released meanwhile. A site that cannot be evaluated scores 0.

Args:
    sensor (Sensor): the sensor; its constraints gate visibility.
    sites (list[GeodeticPosition]): the candidate sites, in the order of the grid.
    start (ModifiedJulianDate): start of the window.
    end (ModifiedJulianDate): end of the window.
    step (TimeSpan): the ephemeris sampling step.
    metric (CoverageMetric): how windows become a score; default CoverageMetric.UniqueSatellitesCovered.
    min_observations (int): windows needed for the satellite to count as covered; default 1.
    transmitters (list[Transmitter]): illuminators of bistatic detection; default empty.
    link_budget (BistaticLinkBudget | None): the receive side of bistatic detection.

Returns:
    CoverageGrid: one score per site, in site order.

Raises:
    ValueError: start after end ("start epoch must be <= end epoch"), or the satellite's ephemeris cannot be built over the window.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// Multisite placement is greedy and depends on the order of sensors: the first takes its best
// site, and a later sensor cannot have it even if it would gain more there. Three sensors and two
// sites raise ValueError in multisite mode but are fine co-located. For the bonus, a satellite
// seen by k = 3 sensors is worth 3 + 1.0 * 3 * 2 / 2 = 6 by default, 4.5 with a bonus of 0.5, and
// 3 with 0.
ClassItem optimize_sensor_locations() {
    // The eleven names after $self follow the parameters of placement_entry one for one. Several
    // neighbours convert into each other's types easily, such as the count, the flag and the
    // bonus, so a mismatch in order might show only as odd results.
    return B::method<&bodies_satellite_satellite_coverage_local::placement_entry,
                     "optimize_sensor_locations($self, sensors, sites, start, end, step, metric=..., "
                     "min_observations=1, allow_multisite=False, co_detection_bonus=1.0, transmitters=..., "
                     "link_budget=None)">(
        R"doc(Chooses where to place sensors among candidate ground sites to observe this satellite best.

Every sensor is scored at every site as get_coverage_grid scores it. Co-located (allow_multisite False), all sensors go to the one site that scores best over all of them; multisite, each sensor in turn takes the free site that adds most to what the sensors placed before it cover. Ties go to the lower site index. The satellite's ephemeris is built on a copy (the satellite is not changed) and the interpreter lock is released meanwhile.

Args:
    sensors (list[Sensor]): the sensors to place, at least one.
    sites (list[GeodeticPosition]): the candidate sites, at least one.
    start (ModifiedJulianDate): start of the window.
    end (ModifiedJulianDate): end of the window.
    step (TimeSpan): the ephemeris sampling step.
    metric (CoverageMetric): objective of the choice and metric of the grids; default CoverageMetric.UniqueSatellitesCovered.
    min_observations (int): windows needed for the satellite to count as covered; default 1.
    allow_multisite (bool): one distinct site per sensor instead of one shared site.
    co_detection_bonus (float): under MultiSensorCoverage, a satellite seen by k sensors is worth k + bonus * k * (k - 1) / 2.
    transmitters (list[Transmitter]): illuminators of bistatic detection; default empty.
    link_budget (BistaticLinkBudget | None): the receive side of bistatic detection.

Returns:
    SensorPlacementReport: the chosen sites, the covered satellites and one grid per sensor.

Raises:
    ValueError: co_detection_bonus not finite, start after end ("start epoch must be <= end epoch", checked next), the ephemeris cannot be built, no sensor, no site, or multisite with fewer sites than sensors.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

}  // namespace velunor::bindings::satellite_items
