// Satellite: satellites from data-service element-set records and from histories of element sets,
// orbit plot data and the next apsis and node.
#include "bindings/bodies/satellite/satellite_operations.hpp"

#include <utility>

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/bodies/satellite/tamro_elset_reader.hpp"
#include "bindings/glue/errors.hpp"
#include "bodies/satellite/orbital_events.hpp"
#include "bodies/satellite/plot_data.hpp"
#include "bodies/satellite/tamro_elset.hpp"
#include "bodies/satellite/tle_history.hpp"
#include "elements/keplerian.hpp"

namespace velunor::bindings::satellite_operations {
namespace {

Result<ModifiedJulianDate, CoreError> next_event(Satellite& satellite, bodies::OrbitalEventKind kind) {
    AllowThreads allow;
    return bodies::next_event_epoch(satellite, bodies::orbital_event(kind));
}

}  // namespace

Result<Satellite, PythonError> from_tamro_elset(PyObject* payload) {
    if (PyDict_Check(payload) == 0) {
        raise_cast_error(payload, "PyDict");
        name_argument_error("payload");
        return Err{PythonError{}};
    }
    bodies::TamroElsetRecord record;
    if (!read_tamro_elset_record(payload, record)) return Err{PythonError{}};
    auto satellite = bodies::satellite_from_tamro_elset(record);
    if (!satellite) {
        raise(PyExc_ValueError, satellite.error());
        return Err{PythonError{}};
    }
    return std::move(*satellite);
}

Result<Satellite, CoreError> from_tles(std::string satellite_id, std::vector<elements::TLE> tles,
                                       const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                       const time::TimeSpan& step,
                                       std::optional<core::ReferenceFrame> reference_frame) {
    AllowThreads allow;
    return bodies::satellite_from_tles(std::move(satellite_id), std::move(tles), start, end, step,
                                       reference_frame.value_or(core::ReferenceFrame::TEME));
}

Result<elements::OrbitPlotData, std::string> get_plot_data(Satellite& satellite, const ModifiedJulianDate& start,
                                                          const ModifiedJulianDate& end, const time::TimeSpan& step) {
    AllowThreads allow;
    return bodies::satellite_plot_data(satellite, start, end, step);
}

Result<ModifiedJulianDate, CoreError> next_apogee(Satellite& s) {
    return next_event(s, bodies::OrbitalEventKind::Apogee);
}
Result<ModifiedJulianDate, CoreError> next_perigee(Satellite& s) {
    return next_event(s, bodies::OrbitalEventKind::Perigee);
}
Result<ModifiedJulianDate, CoreError> next_tangent(Satellite& s) {
    return next_event(s, bodies::OrbitalEventKind::Tangent);
}
Result<ModifiedJulianDate, CoreError> next_ascending_node(Satellite& s) {
    return next_event(s, bodies::OrbitalEventKind::AscendingNode);
}
Result<ModifiedJulianDate, CoreError> next_descending_node(Satellite& s) {
    return next_event(s, bodies::OrbitalEventKind::DescendingNode);
}
Result<ModifiedJulianDate, CoreError> next_node(Satellite& s) {
    return next_event(s, bodies::OrbitalEventKind::Node);
}

std::optional<double> period(const Satellite& satellite) { return satellite.period(); }
std::optional<double> apoapsis(const Satellite& satellite) {
    if (!satellite.tle) return std::nullopt;
    return elements::apoapsis(satellite.tle->keplerian_state.keplerian_elements);
}
std::optional<double> periapsis(const Satellite& satellite) {
    if (!satellite.tle) return std::nullopt;
    return elements::periapsis(satellite.tle->keplerian_state.keplerian_elements);
}

const char* const kFromTamroElsetDoc = R"doc(Creates a satellite from an element-set record of the data service.

The record names its mean-element theory in `type`: "SGP4 with Kozai mean motion", "SGP4 with Brouwer
mean motion" and "SGP4-XP with Brouwer mean motion" give a synthesised element set (catalog number
99999) propagated by SGP4 or SGP4-XP; any other text is an osculating set, converted to a TEME
Cartesian state with mu 398600.4415 km³/s². The satellite has unit drag and radiation areas and
unit mass.

Args:
    payload (dict): the record, with the keys id, satellite_id, satellite_name (optional), epoch (ISO
        text), type, semi_major_axis [km], inclination, raan, eccentricity, argument_of_perigee,
        mean_anomaly [deg], mean_motion_dot, mean_motion_dot_dot, b_star, ballistic_coefficient and
        srp_coefficient.

Returns:
    Satellite: the new satellite.

Raises:
    KeyError: a required key is missing (the key text).
    TypeError: a value of the wrong type, or `payload` is not a dict.
    ValueError: an unreadable epoch, or osculating elements that cannot be converted.)doc";

const char* const kFromTlesDoc = R"doc(Creates a satellite whose cached ephemeris joins the arcs of many element sets.

The sets are ordered by epoch and thinned (sets within 1 ms count as one, the later kept); the sets
relevant to the window each give an arc over the span between their neighbours' epochs, consecutive
arcs are joined where they come closest, and the joined arc is resampled onto the window's grid.
The satellite is built from the freshest set and carries `satellite_id` as its identifier.

Args:
    satellite_id (str): identifier of the satellite and its ephemeris.
    tles (Sequence[TLE]): the element sets of one object, in any order.
    start (ModifiedJulianDate): start of the window.
    end (ModifiedJulianDate): end of the window.
    step (TimeSpan): spacing of the ephemeris states.
    reference_frame (ReferenceFrame | None): frame of the cached states; TEME when None.

Returns:
    Satellite: the satellite with its cached ephemeris.

Raises:
    ValueError: no element sets, an arc that cannot be built, or arcs that cannot be joined.)doc";

const char* const kGetPlotDataDoc = R"doc(Returns the columns of a ground-track or orbit plot over a window.

The satellite's TEME ephemeris over the window (built and cached, or a covering cache served) is
sampled from its first state every `step` while not after its last state: epoch text, geodetic
latitude, longitude and altitude (WGS-84), osculating semi-major axis, eccentricity, inclination and
ascending node (mu 398600.4415 km³/s²), radius, and apogee and perigee radii.

Args:
    start (ModifiedJulianDate): start of the window.
    end (ModifiedJulianDate): end of the window.
    step (TimeSpan): sampling step.

Returns:
    OrbitPlotData: the columns, one row per sample.

Raises:
    ValueError: the ephemeris cannot be built or a sample cannot be converted.)doc";

const char* const kNextApogeeDoc = R"doc(Returns the epoch of the next apogee.

That is the first epoch at which r·v falls from positive to zero or below. The search starts at the
epoch of the satellite's Cartesian state (else of its element set), steps forward in 1/36 of the
orbital period for at most two periods and refines the crossing with Newton's method on the
satellite's own propagation.

Returns:
    ModifiedJulianDate: the epoch, in the time system of the orbit source.

Raises:
    ValueError: no orbit source, no event within two orbits, or a propagation failure.)doc";
const char* const kNextPerigeeDoc = R"doc(Returns the epoch of the next perigee.

That is the first epoch at which r·v rises from negative to zero or above. The search starts at the
epoch of the satellite's Cartesian state (else of its element set), steps forward in 1/36 of the
orbital period for at most two periods and refines the crossing with Newton's method on the
satellite's own propagation.

Returns:
    ModifiedJulianDate: the epoch, in the time system of the orbit source.

Raises:
    ValueError: no orbit source, no event within two orbits, or a propagation failure.)doc";
const char* const kNextTangentDoc = R"doc(Returns the epoch of the next apsis of either kind.

That is the first epoch at which r·v changes sign. The search starts at the epoch of the satellite's
Cartesian state (else of its element set), steps forward in 1/36 of the orbital period for at most
two periods and refines the crossing with Newton's method on the satellite's own propagation.

Returns:
    ModifiedJulianDate: the epoch, in the time system of the orbit source.

Raises:
    ValueError: no orbit source, no event within two orbits, or a propagation failure.)doc";
const char* const kNextAscendingNodeDoc = R"doc(Returns the epoch of the next ascending node.

That is the first epoch at which the TEME z rises from negative to zero or above. The search starts
at the epoch of the satellite's Cartesian state (else of its element set), steps forward in 1/36 of
the orbital period for at most two periods and refines the crossing with Newton's method on the
satellite's own propagation.

Returns:
    ModifiedJulianDate: the epoch, in the time system of the orbit source.

Raises:
    ValueError: no orbit source, no event within two orbits, or a propagation failure.)doc";
const char* const kNextDescendingNodeDoc = R"doc(Returns the epoch of the next descending node.

That is the first epoch at which the TEME z falls from positive to zero or below. The search starts
at the epoch of the satellite's Cartesian state (else of its element set), steps forward in 1/36 of
the orbital period for at most two periods and refines the crossing with Newton's method on the
satellite's own propagation.

Returns:
    ModifiedJulianDate: the epoch, in the time system of the orbit source.

Raises:
    ValueError: no orbit source, no event within two orbits, or a propagation failure.)doc";
const char* const kNextNodeDoc = R"doc(Returns the epoch of the next node of either kind.

That is the first epoch at which the TEME z changes sign. The search starts at the epoch of the
satellite's Cartesian state (else of its element set), steps forward in 1/36 of the orbital period
for at most two periods and refines the crossing with Newton's method on the satellite's own
propagation.

Returns:
    ModifiedJulianDate: the epoch, in the time system of the orbit source.

Raises:
    ValueError: no orbit source, no event within two orbits, or a propagation failure.)doc";

const char* const kPeriodDoc = "Orbital period [s], or None when the satellite has no bound orbit to report.";
const char* const kApoapsisDoc =
    "Apoapsis radius a(1 + e) [km] of the element set's mean elements; None without an element set.";
const char* const kPeriapsisDoc =
    "Periapsis radius a(1 - e) [km] of the element set's mean elements; None without an element set.";

}  // namespace velunor::bindings::satellite_operations
