// Satellite members of its element-set constructors, plot data and orbital events: satellites from
// data-service element-set records (the interpreter lock held) and from histories of element sets,
// orbit plot data, the next apsis and node (the lock released around the computation), and the
// orbit-size getters.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/satellite/satellite_items.hpp"
#include "bindings/bodies/satellite/tamro_elset_reader.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/orbit_plot_classes.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/time/time_classes.hpp"
#include "elements/keplerian.hpp"
#include "objects/satellite/orbital_events.hpp"
#include "objects/satellite/plot_data.hpp"
#include "objects/satellite/tamro_elset.hpp"
#include "objects/satellite/tle_history.hpp"

namespace velunor::bindings::satellite_items {
namespace {
namespace bodies_satellite_satellite_operations_local {

using bodies::Satellite;
using time::ModifiedJulianDate;

// The payload must be a dict (or a subclass): its keys are read into the record, then the
// satellite is built; a record error text raises ValueError.
Result<Satellite, PythonError> from_tamro_elset_entry(PyObject* payload) {
    // PyDict_Check accepts subclasses and gives 0 for other mappings, so a types.MappingProxyType
    // is refused even though it supports key lookup. The test comes first because the reader is
    // written for a dict.
    if (PyDict_Check(payload) == 0) {
        // The order matters: the cast error is raised first, and the next call, which is given
        // just the argument name, adds to the error already pending.
        raise_cast_error(payload, "PyDict");
        name_argument_error("payload");
        return Err{PythonError{}};
    }
    // Filled in place by the reader. If reading stops at a missing key or a wrong type, the partly
    // filled record is dropped with this frame and no satellite is built from it.
    bodies::TamroElsetRecord record;
    // A false result means that the reader has left a Python exception pending, so the empty
    // marker is enough and nothing is raised over it.
    if (!read_tamro_elset_record(payload, record)) return Err{PythonError{}};
    // From here on the record is plain C++ data. The lock is still kept, which is what allows the
    // error branch below to raise directly, without the scoped lambda that the longer computations
    // need.
    auto satellite = bodies::satellite_from_tamro_elset(record);
    if (!satellite) {
        // The failure is plain text at this point and has to become an exception before the empty
        // marker is returned.
        raise(PyExc_ValueError, satellite.error());
        return Err{PythonError{}};
    }
    // Moves the satellite out of the local Result instead of copying it.
    return std::move(*satellite);
}

// The element sets arrive as copies; the lock is released while the arcs are built.
Result<Satellite, CoreError> from_tles_entry(std::string satellite_id, std::vector<elements::TLE> tles,
                                             const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                             const time::TimeSpan& step,
                                             std::optional<core::ReferenceFrame> reference_frame) {
    // Covers the whole body, including the moves below. A failure is returned as a CoreError value
    // and not raised here, since raising needs the lock.
    AllowThreads released;
    // The id and the element sets belong to this call, so they are moved on without another copy
    // and must not be used afterwards. An empty list is not tested here; the core function reports
    // it as an error.
    return bodies::satellite_from_tles(std::move(satellite_id), std::move(tles), start, end, step,
                                       reference_frame.value_or(core::ReferenceFrame::TEME));
}

// Takes the satellite as mutable because an ephemeris built for the plot is kept in its cache. A
// later call over a window which that cache covers can be served from it.
Result<elements::OrbitPlotData, std::string> get_plot_data_entry(Satellite& satellite, const ModifiedJulianDate& start,
                                                                const ModifiedJulianDate& end,
                                                                const time::TimeSpan& step) {
    // Other Python threads can run meanwhile, but the satellite stays exclusively borrowed, so a
    // second call on the same object fails instead of waiting.
    AllowThreads released;
    return bodies::satellite_plot_data(satellite, start, end, step);
}

// One body serves the six event getters. The kind is a template parameter because B::method takes
// the function as a template argument: each kind yields a distinct function whose address can be
// bound, with no event argument visible in Python.
template <bodies::OrbitalEventKind Kind>
Result<ModifiedJulianDate, CoreError> next_event_entry(Satellite& satellite) {
    // The search may propagate the satellite many times: two periods in steps of 1/36 make up to
    // 72 steps before any refinement. With a period of 5400 s that is a step of 150 s over 10800
    // s.
    AllowThreads released;
    // Turns the enumerator into the event description that the search takes. The search itself is
    // shared, so a new kind needs its description there and a getter below.
    return bodies::next_event_epoch(satellite, bodies::orbital_event(Kind));
}

// Leaves the decision to Satellite::period() and does not look at the element set here, so unlike
// the two apsis getters it does not depend on `tle` in this code. The lock is kept in these
// getters.
std::optional<double> period_entry(const Satellite& satellite) { return satellite.period(); }
// Reads the mean elements stored with the element set and propagates nothing. With a = 7000 km and
// e = 0.01 the result is 7070 km, a distance from the Earth's centre and not an altitude.
std::optional<double> apoapsis_entry(const Satellite& satellite) {
    // Must precede the dereference below. A satellite defined by a Cartesian state alone ends here
    // and reports None, not a value derived from that state.
    if (!satellite.tle) return std::nullopt;
    // The elements:: qualifier picks the calculation; this namespace has an apoapsis() of its own,
    // which builds the Python attribute.
    return elements::apoapsis(satellite.tle->keplerian_state.keplerian_elements);
}
// Counterpart of apoapsis_entry on the same stored elements: a = 7000 km and e = 0.01 give 6930
// km. The two add up to 2a, here 14000 km, which is a quick check after a change to either.
std::optional<double> periapsis_entry(const Satellite& satellite) {
    // Same guard as in apoapsis_entry, so both attributes are None together.
    if (!satellite.tle) return std::nullopt;
    return elements::periapsis(satellite.tle->keplerian_state.keplerian_elements);
}

}  // namespace bodies_satellite_satellite_operations_local
}  // namespace

// Bound as a static method, so the entry takes no satellite and the signature has no $self. The
// fallback on `type` deserves care: a shortened text such as "SGP4" matches none of the three
// names, so the record is read as osculating elements instead of being rejected.
ClassItem from_tamro_elset() {
    return B::static_method<&bodies_satellite_satellite_operations_local::from_tamro_elset_entry,
                            "from_tamro_elset(payload)">(
        R"doc(Creates a satellite from an element-set record of the data service.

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
    ValueError: an unreadable epoch, or osculating elements that cannot be converted.)doc");
}

// For sets with epochs on days 1, 2 and 4, the middle one has its arc from day 1 to day 4.
// Neighbouring arcs therefore overlap, and that overlap is where a closest point for the join can
// be found.
ClassItem from_tles() {
    return B::static_method<&bodies_satellite_satellite_operations_local::from_tles_entry,
                            "from_tles(satellite_id, tles, start, end, step, reference_frame=None)">(
        R"doc(Creates a satellite whose cached ephemeris joins the arcs of many element sets.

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
    ValueError: no element sets, an arc that cannot be built, or arcs that cannot be joined.)doc");
}

// Sampling counts from the first state and does not add the last one. An ephemeris of 600 s with a
// step of 240 s gives rows at 0, 240 and 480 s; the next would be at 720 s, so the state at 600 s
// has no row.
ClassItem get_plot_data() {
    return B::method<&bodies_satellite_satellite_operations_local::get_plot_data_entry,
                     "get_plot_data($self, start, end, step)">(
        R"doc(Returns the columns of a ground-track or orbit plot over a window.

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
    ValueError: the ephemeris cannot be built or a sample cannot be converted.
    RuntimeError: "Already borrowed" when another thread is using the same satellite at that moment (this call changes it and holds it throughout); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// r·v has the sign of the radius rate: positive while the satellite climbs, negative while it
// descends. The change from climbing to descending is therefore the largest radius, which is why
// the direction of the crossing matters and not just the zero.
ClassItem get_next_apogee_epoch() {
    return B::method<&bodies_satellite_satellite_operations_local::next_event_entry<bodies::OrbitalEventKind::Apogee>,
                     "get_next_apogee_epoch($self)">(
        R"doc(Returns the epoch of the next apogee.

That is the first epoch at which r·v falls from positive to zero or below. The search starts at the
epoch of the satellite's Cartesian state (else of its element set), steps forward in 1/36 of the
orbital period for at most two periods and refines the bracketed crossing to a root of that function
on the satellite's own propagation, to 1 µs.

Returns:
    ModifiedJulianDate: the epoch, in the time system of the orbit source.

Raises:
    ValueError: no orbit source, no event within two orbits, or a propagation failure.
    RuntimeError: "Already borrowed" when another thread is using the same satellite at that moment (this call changes it and holds it throughout); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// Uses the same function as the apogee search with the opposite crossing: the radius stops
// shrinking and starts to grow. Swapping the two kinds would still return a plausible epoch, about
// half an orbit off.
ClassItem get_next_perigee_epoch() {
    return B::method<&bodies_satellite_satellite_operations_local::next_event_entry<bodies::OrbitalEventKind::Perigee>,
                     "get_next_perigee_epoch($self)">(
        R"doc(Returns the epoch of the next perigee.

That is the first epoch at which r·v rises from negative to zero or above. The search starts at the
epoch of the satellite's Cartesian state (else of its element set), steps forward in 1/36 of the
orbital period for at most two periods and refines the bracketed crossing to a root of that function
on the satellite's own propagation, to 1 µs.

Returns:
    ModifiedJulianDate: the epoch, in the time system of the orbit source.

Raises:
    ValueError: no orbit source, no event within two orbits, or a propagation failure.
    RuntimeError: "Already borrowed" when another thread is using the same satellite at that moment (this call changes it and holds it throughout); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// The z axis of TEME points north, so a rise through zero is a crossing from south to north. An
// orbit lying in the equatorial plane, with z at zero throughout, has no such crossing and ends in
// the ValueError for no event.
ClassItem get_next_ascending_node_epoch() {
    return B::method<
        &bodies_satellite_satellite_operations_local::next_event_entry<bodies::OrbitalEventKind::AscendingNode>,
        "get_next_ascending_node_epoch($self)">(
        R"doc(Returns the epoch of the next ascending node.

That is the first epoch at which the TEME z rises from negative to zero or above. The search starts
at the epoch of the satellite's Cartesian state (else of its element set), steps forward in 1/36 of
the orbital period for at most two periods and refines the bracketed crossing to a root of that
function on the satellite's own propagation, to 1 µs.

Returns:
    ModifiedJulianDate: the epoch, in the time system of the orbit source.

Raises:
    ValueError: no orbit source, no event within two orbits, or a propagation failure.
    RuntimeError: "Already borrowed" when another thread is using the same satellite at that moment (this call changes it and holds it throughout); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// The north-to-south crossing. Being tied to TEME, it is a crossing of the equator of that frame,
// whichever frame the satellite's own state is given in.
ClassItem get_next_descending_node_epoch() {
    return B::method<
        &bodies_satellite_satellite_operations_local::next_event_entry<bodies::OrbitalEventKind::DescendingNode>,
        "get_next_descending_node_epoch($self)">(
        R"doc(Returns the epoch of the next descending node.

That is the first epoch at which the TEME z falls from positive to zero or below. The search starts
at the epoch of the satellite's Cartesian state (else of its element set), steps forward in 1/36 of
the orbital period for at most two periods and refines the bracketed crossing to a root of that
function on the satellite's own propagation, to 1 µs.

Returns:
    ModifiedJulianDate: the epoch, in the time system of the orbit source.

Raises:
    ValueError: no orbit source, no event within two orbits, or a propagation failure.
    RuntimeError: "Already borrowed" when another thread is using the same satellite at that moment (this call changes it and holds it throughout); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// Accepts both directions of the crossing, so it yields the earlier of the next apogee and the
// next perigee without telling which. With a period of 90 minutes and a start 10 minutes after
// perigee, the result is the apogee about 35 minutes later.
ClassItem get_next_tangent_epoch() {
    return B::method<&bodies_satellite_satellite_operations_local::next_event_entry<bodies::OrbitalEventKind::Tangent>,
                     "get_next_tangent_epoch($self)">(
        R"doc(Returns the epoch of the next apsis of either kind.

That is the first epoch at which r·v changes sign. The search starts at the epoch of the satellite's
Cartesian state (else of its element set), steps forward in 1/36 of the orbital period for at most
two periods and refines the bracketed crossing to a root of that function on the satellite's own
propagation, to 1 µs.

Returns:
    ModifiedJulianDate: the epoch, in the time system of the orbit source.

Raises:
    ValueError: no orbit source, no event within two orbits, or a propagation failure.
    RuntimeError: "Already borrowed" when another thread is using the same satellite at that moment (this call changes it and holds it throughout); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// The earlier of the next ascending and descending nodes; the returned epoch does not say which. A
// caller who needs the direction should use one of the two directed getters.
ClassItem get_next_node_epoch() {
    return B::method<&bodies_satellite_satellite_operations_local::next_event_entry<bodies::OrbitalEventKind::Node>,
                     "get_next_node_epoch($self)">(
        R"doc(Returns the epoch of the next node of either kind.

That is the first epoch at which the TEME z changes sign. The search starts at the epoch of the
satellite's Cartesian state (else of its element set), steps forward in 1/36 of the orbital period
for at most two periods and refines the bracketed crossing to a root of that function on the
satellite's own propagation, to 1 µs.

Returns:
    ModifiedJulianDate: the epoch, in the time system of the orbit source.

Raises:
    ValueError: no orbit source, no event within two orbits, or a propagation failure.
    RuntimeError: "Already borrowed" when another thread is using the same satellite at that moment (this call changes it and holds it throughout); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// An attribute, read in Python without parentheses, so the first text is a bare name and not a
// signature. The entry takes a const satellite and can change nothing.
ClassItem periapsis() {
    return B::attribute<&bodies_satellite_satellite_operations_local::periapsis_entry>(
        "periapsis", "Periapsis radius a(1 - e) [km] of the element set's mean elements; None without an element set.");
}

// Not the same quantity as the apogee radius column of get_plot_data, which comes from osculating
// elements at each sample; the two may differ for one satellite.
ClassItem apoapsis() {
    return B::attribute<&bodies_satellite_satellite_operations_local::apoapsis_entry>(
        "apoapsis", "Apoapsis radius a(1 + e) [km] of the element set's mean elements; None without an element set.");
}

// None is an ordinary result here and not an exception, so callers have to test for it before
// doing arithmetic with the period.
ClassItem period() {
    return B::attribute<&bodies_satellite_satellite_operations_local::period_entry>(
        "period", "Orbital period [s], or None when the satellite has no bound orbit to report.");
}

}  // namespace velunor::bindings::satellite_items
