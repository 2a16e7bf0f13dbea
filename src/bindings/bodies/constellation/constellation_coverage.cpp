// Constellation members of coverage and access over the catalog: coverage grids of one or several
// sensors, horizon access of every member from ground observers, and sensor placement. The
// arguments arrive converted into copies; the constellation is read through the call's shared
// borrow while the work runs without the interpreter lock; a failure text becomes ValueError.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/constellation/constellation_items.hpp"
#include "bindings/bodies/sensor_class.hpp"
#include "bindings/bodies/transmitter_class.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/geodetic_classes.hpp"
#include "bindings/enums/coverage_metric.hpp"
#include "bindings/events/coverage_classes.hpp"
#include "bindings/events/events_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/value_checks.hpp"
#include "events/constellation/coverage.hpp"
#include "objects/constellation/horizon_access.hpp"

namespace velunor::bindings::constellation_items {
namespace {
namespace bodies_constellation_constellation_coverage_local {

using bodies::BistaticLinkBudget;
using bodies::Constellation;
using bodies::Transmitter;
using events::CoverageMetric;
namespace catalog = bodies::constellation;

// Answers one grid for one sensor. The sensor and the sites come in by value, so the work holds no
// reference into Python lists that another thread could change after the lock is given up. An
// Omittable argument left out of the call has an empty value and takes its default here in C++;
// link_budget has None as its default instead and arrives as an empty optional.
Result<events::CoverageGrid, std::string> coverage_grid_entry(
    const Constellation& self, bodies::Sensor sensor, std::vector<elements::GeodeticPosition> sites,
    time::ModifiedJulianDate start, time::ModifiedJulianDate end, time::TimeSpan step, Omittable<CoverageMetric> metric,
    Omittable<std::uint32_t> min_observations, Omittable<std::vector<Transmitter>> transmitters,
    std::optional<BistaticLinkBudget> link_budget) {
    // An omitted transmitters argument becomes an empty list, so the catalog function can take a
    // plain reference and needs no third state. The list is a local of this call and outlives the
    // work that reads it.
    const std::vector<Transmitter> illuminators = transmitters.value.value_or(std::vector<Transmitter>{});
    // Declared after the locals above, so it is destroyed before them: the lock is held again by
    // the time the illuminators are freed. From here to the return nothing may touch a Python
    // object, and that includes raising an exception, which is why a failure travels back as text
    // in the Result.
    AllowThreads released;
    // The budget is passed as a pointer into the by-value parameter, which lives until the call
    // returns; None becomes a null pointer. The fallbacks must agree with the signature and the
    // docstring of get_coverage_grid: UniqueSatellitesCovered, and 1 window for a member to count.
    return catalog::coverage_grid(self, sensor, sites, start, end, step,
                                  metric.value.value_or(CoverageMetric::UniqueSatellitesCovered),
                                  min_observations.value.value_or(1), illuminators,
                                  link_budget ? &*link_budget : nullptr);
}

// The form for several sensors takes neither transmitters nor a link budget, so a bistatic grid
// has to be asked for one sensor at a time through coverage_grid_entry. The order of the sensors
// is part of the result, since a grid is matched to its sensor by index alone.
Result<std::vector<events::CoverageGrid>, std::string> coverage_grids_entry(
    const Constellation& self, std::vector<bodies::Sensor> sensors, std::vector<elements::GeodeticPosition> sites,
    time::ModifiedJulianDate start, time::ModifiedJulianDate end, time::TimeSpan step, Omittable<CoverageMetric> metric,
    Omittable<std::uint32_t> min_observations) {
    AllowThreads released;
    // These defaults repeat those of coverage_grid_entry. They have to stay equal, because grid i
    // is promised to match the single-sensor call with the same arguments, also when metric and
    // min_observations are omitted in both.
    return catalog::coverage_grids(self, sensors, sites, start, end, step,
                                   metric.value.value_or(CoverageMetric::UniqueSatellitesCovered),
                                   min_observations.value.value_or(1));
}

// Nothing is defaulted or checked here: the ranges of min_elevation and min_duration, and the
// order of start and end, are left to the report function, whose error text becomes the
// ValueError. The elevation is in radians, so a 10 degree mask is passed as about 0.1745; a plain
// 10 lies outside [-pi/2, pi/2] and is refused.
Result<events::HorizonAccessReport, std::string> horizon_access_entry(
    const Constellation& self, std::vector<elements::GeodeticPosition> observers, time::ModifiedJulianDate start,
    time::ModifiedJulianDate end, double min_elevation, time::TimeSpan min_duration) {
    AllowThreads released;
    return catalog::horizon_access_report(self, observers, start, end, min_elevation, min_duration);
}

// Gathers the optional arguments into one PlacementOptions, checks the bonus, and hands the search
// over without the lock. Unlike the grid entries it can fail before the lock is released. An empty
// list of sensors or sites is not caught here; it comes back as the error of the search.
Result<events::SensorPlacementReport, std::string> placement_entry(
    const Constellation& self, std::vector<bodies::Sensor> sensors, std::vector<elements::GeodeticPosition> sites,
    time::ModifiedJulianDate start, time::ModifiedJulianDate end, time::TimeSpan step, Omittable<CoverageMetric> metric,
    Omittable<std::uint32_t> min_observations, Omittable<bool> allow_multisite, Omittable<double> co_detection_bonus,
    Omittable<std::vector<Transmitter>> transmitters, std::optional<BistaticLinkBudget> link_budget) {
    // The braces fill the options by position, so these four values must keep the order of the
    // members of PlacementOptions. The bonus weighs satellites seen by several sensors under
    // MultiSensorCoverage: with k = 3 sensors, a bonus of 1.0 gives 3 + 1.0 * 3 * 2 / 2 = 6, a
    // bonus of 0.5 gives 4.5, and 0 gives the plain count of 3.
    const events::PlacementOptions options{metric.value.value_or(CoverageMetric::UniqueSatellitesCovered),
                                           min_observations.value.value_or(1), allow_multisite.value.value_or(false),
                                           co_detection_bonus.value.value_or(1.0)};
    // A NaN bonus makes every multisite score NaN, and the placement would fall back on the first
    // free site instead of answering nothing.
    if (auto ok = core::check_finite("co_detection_bonus", options.co_detection_bonus); !ok) {
        // Infinity is turned away along with NaN. The return comes before the illuminators are
        // copied and while the lock is still held, so a bad bonus costs no propagation.
        return Err{std::move(ok).error()};
    }
    const std::vector<Transmitter> illuminators = transmitters.value.value_or(std::vector<Transmitter>{});
    AllowThreads released;
    // The options go in as one object, where coverage_grid takes metric and min_observations
    // singly. The same metric serves as the objective of the choice and as the score of the grids
    // in the report, so the two cannot differ within one call.
    return catalog::optimize_sensor_locations(self, sensors, sites, start, end, step, options, illuminators,
                                              link_budget ? &*link_budget : nullptr);
}

}  // namespace bodies_constellation_constellation_coverage_local
}  // namespace

// Defined outside the unnamed namespace because constellation_items.hpp declares it with external
// linkage through constellation_items.def; the name here must match its line there. The entry
// function it binds stays local to this file.
ClassItem get_coverage_grid() {
    // The signature is a template argument and so fixed at compile time. Its parameters follow the
    // entry's own order after $self, and a change to one needs the same change to the other. A
    // default written as ... is an Omittable whose real value stands in the entry and in the
    // docstring.
    return B::method<&bodies_constellation_constellation_coverage_local::coverage_grid_entry,
                     "get_coverage_grid($self, sensor, sites, start, end, step, metric=..., min_observations=1, "
                     "transmitters=..., link_budget=None)">(
        R"doc(Scores each candidate ground site by how well a sensor there would observe the members.

Every member's arc over [start, end] at step is taken from the ephemeris cache when it covers the window in TEME, and generated otherwise (members that fail are logged and left out). The sensor, steerable (its boresight gate opened), is imagined at each site in turn; its access windows to every member are found on a 60-second grid with refined edges, every other gate of its constraints applying, and each site's windows become one score by metric. With transmitters, a link_budget and at least one site the detection is bistatic: a transmitter must illuminate the member above its elevation mask within the budget's range product, in place of the range gate. A site that cannot be evaluated scores 0. The constellation is not changed; the interpreter lock is released meanwhile.

Args:
    sensor (Sensor): the sensor; its constraints gate visibility.
    sites (list[GeodeticPosition]): the candidate sites, in the order of the grid.
    start (ModifiedJulianDate): start of the window.
    end (ModifiedJulianDate): end of the window, not before start.
    step (TimeSpan): the ephemeris sampling step when arcs are generated.
    metric (CoverageMetric): how windows become a score; default CoverageMetric.UniqueSatellitesCovered.
    min_observations (int): windows needed for a member to count as covered; default 1.
    transmitters (list[Transmitter]): illuminators of bistatic detection; default empty.
    link_budget (BistaticLinkBudget | None): the receive side of bistatic detection.

Returns:
    CoverageGrid: one score per site, in site order.

Raises:
    ValueError: end before start, or the bistatic placement fails.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same constellation at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc");
}

// Worth using over repeated single calls because the arcs are built once: 3 sensors over 50 sites
// make 150 sensor-site pairs on one set of member arcs, where three calls of get_coverage_grid
// would each have to obtain the arcs again.
ClassItem get_coverage_grids() {
    return B::method<&bodies_constellation_constellation_coverage_local::coverage_grids_entry,
                     "get_coverage_grids($self, sensors, sites, start, end, step, metric=..., min_observations=1)">(
        R"doc(Scores each candidate ground site for each of several sensors (monostatic detection).

Grid i equals get_coverage_grid for sensors[i] alone with the same other arguments; the members' arcs, the shared sampling of the window and the site observers are built once and every sensor-site pair is evaluated in one parallel loop.

Args:
    sensors (list[Sensor]): the sensors, in the order of the grids.
    sites (list[GeodeticPosition]): the candidate sites, in the order of each grid.
    start (ModifiedJulianDate): start of the window.
    end (ModifiedJulianDate): end of the window, not before start.
    step (TimeSpan): the ephemeris sampling step when arcs are generated.
    metric (CoverageMetric): how windows become a score; default CoverageMetric.UniqueSatellitesCovered.
    min_observations (int): windows needed for a member to count as covered; default 1.

Returns:
    list[CoverageGrid]: one grid per sensor.

Raises:
    ValueError: end before start.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same constellation at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc");
}

// The grid starts at start and closes with end even when the window is no multiple of 60 seconds:
// a window of 150 s is sampled at 0, 60, 120 and 150 s. A member that fails for one observer loses
// its windows over the others too, so a member absent from the report did not necessarily stay
// below the threshold; the log tells the two apart.
ClassItem get_horizon_access_report() {
    return B::method<&bodies_constellation_constellation_coverage_local::horizon_access_entry,
                     "get_horizon_access_report($self, observers, start, end, min_elevation, min_duration)">(
        R"doc(Returns the windows in which each member stands at or above an elevation over each ground observer.

The observers are sampled on one 60-second grid from start, with end as the last sample, built once. The members are processed in parallel; each member's states at the samples are computed once (always for SGP4 and SGP4-XP members, for others when their cached ephemeris spans the window) and shared by all observers. Each crossing is refined by bisection and a window is kept when it lasts at least min_duration. A member that fails for any observer is logged and left out. The constellation is not changed; the interpreter lock is released meanwhile.

Args:
    observers (list[GeodeticPosition]): the ground sites.
    start (ModifiedJulianDate): start of the search.
    end (ModifiedJulianDate): end of the search, not before start.
    min_elevation (float): elevation threshold [rad], finite and within [-pi/2, pi/2].
    min_duration (TimeSpan): shortest window kept, >= 0.

Returns:
    HorizonAccessReport: the windows sorted by target id, observer id and ingress epoch.

Raises:
    ValueError: min_elevation or min_duration out of range, start later than end, or an observer that cannot be lifted.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same constellation at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc");
}

// In multisite mode the order of the sensors matters, since each one chooses after those before it
// and a taken site is no longer free. Suppose the first sensor covers members 1, 2 and 3 from site
// 0. If the second would cover 1 and 2 from site 1 but member 4 from site 2, it takes site 2,
// which adds one unique satellite where site 1 adds none. This is a choice step by step, not a
// search over all assignments.
ClassItem optimize_sensor_locations() {
    return B::method<&bodies_constellation_constellation_coverage_local::placement_entry,
                     "optimize_sensor_locations($self, sensors, sites, start, end, step, metric=..., "
                     "min_observations=1, allow_multisite=False, co_detection_bonus=1.0, transmitters=..., "
                     "link_budget=None)">(
        R"doc(Chooses where to place sensors among candidate ground sites to observe the members best.

Every sensor is scored at every site as get_coverage_grid scores it. Co-located (allow_multisite False), all sensors go to the one site that scores best over all of them; multisite, each sensor in turn takes the free site that adds most to what the sensors placed before it cover. Ties go to the lower site index. The constellation is not changed; the interpreter lock is released meanwhile.

Args:
    sensors (list[Sensor]): the sensors to place, at least one.
    sites (list[GeodeticPosition]): the candidate sites, at least one.
    start (ModifiedJulianDate): start of the window.
    end (ModifiedJulianDate): end of the window, not before start.
    step (TimeSpan): the ephemeris sampling step when arcs are generated.
    metric (CoverageMetric): objective of the choice and metric of the grids; default CoverageMetric.UniqueSatellitesCovered.
    min_observations (int): windows needed for a member to count as covered; default 1.
    allow_multisite (bool): one distinct site per sensor instead of one shared site.
    co_detection_bonus (float): under MultiSensorCoverage, a satellite seen by k sensors is worth k + bonus * k * (k - 1) / 2.
    transmitters (list[Transmitter]): illuminators of bistatic detection; default empty.
    link_budget (BistaticLinkBudget | None): the receive side of bistatic detection.

Returns:
    SensorPlacementReport: the chosen sites, the covered members and one grid per sensor.

Raises:
    ValueError: co_detection_bonus not finite, no sensor, no site, multisite with fewer sites than sensors, or end before start.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same constellation at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc");
}

}  // namespace velunor::bindings::constellation_items
