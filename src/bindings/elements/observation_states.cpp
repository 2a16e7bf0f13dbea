// TopocentricState and HorizonState: one look at a target from an observer, as right ascension
// and declination in a frame or as azimuth and elevation in the observer's horizon frame. Both are
// immutable; their getters come from the records' field lists and return copies.
#include <optional>
#include <string>
#include <vector>

#include "bindings/bodies/constellation/constellation_class.hpp"
#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/bodies/sensor_constraints_class.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/ephemeris_object.hpp"
#include "bindings/elements/observation_elements_class.hpp"
#include "bindings/elements/observation_states_class.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/events/events_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"
#include "elements/ephemeris/access_requests.hpp"
#include "eop/calendar.hpp"
#include "objects/constellation/coverage_field_of_view.hpp"
#include "objects/site_access.hpp"

namespace velunor::bindings {

// An epoch that differs from the observer's breaks the caller's promise: the internal-failure
// exception, not a bad value. A failed change of frame is a bad value.
template <>
struct ErrorConversion<elements::ObservationStateError> {
    // Exposes the two observation states to Python, with conversions between them and three
    // sensor-access searches. Each search is one template instantiated for both states: it packs
    // the observer's state and the look's elements into a SweepObserver, gathers its inputs while
    // the interpreter lock is held, then releases the lock and runs the library search. Conversion
    // failures of type ObservationStateError are turned into Python exceptions by this
    // specialisation, which has to stand before the item tables that bring it into use. Each spec
    // function joins a table to its class doc.
    static void raise_error(const elements::ObservationStateError& error) {
        if (error.kind() == elements::ObservationStateErrorKind::EpochMismatch) {
            raise_internal_error(error.display());
        } else {
            // Takes every kind other than EpochMismatch, so a kind added later becomes a
            // ValueError unless it is given its own branch.
            raise(PyExc_ValueError, error.display());
        }
    }
};

namespace {
namespace elements_observation_states_local {

using elements::HorizonState;
using elements::TopocentricState;

// Shows epoch and frame but not the angles, so two looks that share both print the same text.
std::string topocentric_repr(const TopocentricState& s) {
    std::string out = "TopocentricState(epoch=" + time::to_iso(s.epoch) + ", reference_frame=";
    out += core::variant_name(s.reference_frame);
    out += ')';
    return out;
}

// No frame is printed, because the observer of a horizon state is held in ITRF whatever frame it
// was given in.
std::string horizon_repr(const HorizonState& s) { return "HorizonState(epoch=" + time::to_iso(s.epoch) + ")"; }

// The sweep of one Earth-fixed sensor, at this state's observer and pointed by its angles, over
// the candidates. The candidates and the tracking ephemeris arrive as shares of their records
// (which no one changes in place while shared) and the rest as copies, so the sweep runs without
// the interpreter lock.
Result<events::SensorAccessReport, std::string> sweep(elements::SweepObserver observer,
                                                      const std::vector<EphemerisObject>& candidates,
                                                      const time::ModifiedJulianDate& start,
                                                      const time::ModifiedJulianDate& end,
                                                      const bodies::SensorConstraints& constraints,
                                                      const std::optional<EphemerisObject>& tracking) {
    // Holds plain pointers into the records behind the candidates. They own nothing, so the
    // candidate vector has to outlive the search; the calling template keeps it as a by-value
    // parameter until this function has returned.
    std::vector<const elements::Ephemeris*> targets;
    targets.reserve(candidates.size());
    // Keeps the order of the list, which the report's windows follow. It runs before the lock is
    // released, so the handles are read only while the lock is held.
    for (const EphemerisObject& candidate : candidates) targets.push_back(&candidate.get());
    // Releases the interpreter lock until the end of the scope, so nothing below may touch a
    // Python object or raise a Python exception; a failure travels back as a Result. Being
    // declared after targets, it is destroyed first, and the lock is held again when the vector is
    // freed.
    AllowThreads allow;
    // A null tracking pointer means the sensor keeps the fixed direction given by the observer's
    // angles. The address taken otherwise points into the handle owned by the caller's parameter.
    return elements::ephemeris::sensor_access_batch(observer, targets, start, end, constraints,
                                                    tracking ? &tracking->get() : nullptr);
}

template <class State>
Result<events::SensorAccessReport, std::string> access_report(const State& self,
                                                              std::vector<EphemerisObject> candidates,
                                                              time::ModifiedJulianDate start, time::ModifiedJulianDate end,
                                                              bodies::SensorConstraints constraints,
                                                              std::optional<EphemerisObject> tracking_ephemeris) {
    // The braces accept either kind of elements, which lets one template serve both states. The
    // observer is complete before sweep releases the lock, so self is not read during the search.
    // The handles were taken by value and therefore live until the report has been returned.
    return sweep(elements::SweepObserver{self.origin_state, self.elements}, candidates, start, end, constraints,
                 tracking_ephemeris);
}

// Only the satellite's identifier and the share of its cached ephemeris enter the computation; they
// are taken while the interpreter lock is held.
template <class State>
Result<events::SensorAccessReport, std::string> access_to_satellite(const State& self,
                                                                    const bodies::Satellite& satellite,
                                                                    time::ModifiedJulianDate start,
                                                                    time::ModifiedJulianDate end,
                                                                    bodies::SensorConstraints constraints,
                                                                    std::optional<EphemerisObject> tracking_ephemeris) {
    // A fresh satellite that carries only what the search needs. The caller's object can be
    // changed from Python once the lock is released, so the search works on this local one; its
    // remaining fields keep their defaults and must not be relied on by the search.
    bodies::Satellite target;
    target.id = satellite.id;
    // May be empty. That case is not tested here: the search called below reports it, and Python
    // sees a ValueError.
    target.ephemeris = satellite.ephemeris;
    const elements::SweepObserver observer{self.origin_state, self.elements};
    // From here on only locals and by-value parameters are used. Reading `satellite` below this
    // line would bring back the dependence on an object that another thread may change.
    AllowThreads allow;
    return elements::ephemeris::sensor_access_to_satellite(observer, target, start, end, constraints,
                                                           tracking_ephemeris ? &tracking_ephemeris->get() : nullptr);
}

// The log target and the text prefix of each state class's constellation search.
template <class State>
struct ConstellationAccessLog;
// The general template is declared without a body, so using the constellation search with a
// further state class fails to compile until that class is given its own two strings.
template <>
struct ConstellationAccessLog<TopocentricState> {
    static constexpr const char* target = "velunor::elements::topocentric_state";
    // Ends with a colon and a space so that the message can follow directly. It repeats the Python
    // method name, so a renamed method needs this text changed too.
    static constexpr const char* prefix = "TopocentricState::get_sensor_access_to_constellation: ";
};
// Differs from the specialisation above only in its strings, which let a log reader tell which
// state class started the search.
template <>
struct ConstellationAccessLog<HorizonState> {
    static constexpr const char* target = "velunor::elements::horizon_state";
    static constexpr const char* prefix = "HorizonState::get_sensor_access_to_constellation: ";
};

// The constellation is read through the call's shared borrow while the interpreter lock is
// released; its members' cached arcs are shared, not copied.
template <class State>
Result<events::SensorAccessReport, std::string> access_to_constellation(
    const State& self, const bodies::Constellation& constellation, time::ModifiedJulianDate start,
    time::ModifiedJulianDate end, bodies::SensorConstraints constraints,
    std::optional<EphemerisObject> tracking_ephemeris) {
    // Built while the lock is still held, from the state's own observer and elements, as in the
    // other two searches.
    const elements::SweepObserver observer{self.origin_state, self.elements};
    // Unlike the satellite search, this one keeps reading the caller's object after the release,
    // so the borrow has to last for the whole call. Replacing it with one that ends earlier would
    // let another thread change the members in the middle of the search.
    AllowThreads allow;
    return bodies::constellation::sensor_access_to_constellation(
        observer, constellation, start, end, constraints, tracking_ephemeris ? &tracking_ephemeris->get() : nullptr,
        ConstellationAccessLog<State>::target, ConstellationAccessLog<State>::prefix);
}

// One text serves both classes, hence the remark about a topocentric state: only there can an
// angle be absent. Byte order is not numeric order, so a member keyed "SAT10" comes before "SAT2",
// both in the windows and in the choice of the member named in an error.
constexpr const char* kAccessToConstellationDoc = R"doc(Returns the windows in which the members' cached ephemerides satisfy a sensor's constraints over a time range.

The same search as get_sensor_access_report with every member's cached ephemeris as a candidate, in ascending byte order of member key; the interpreter lock is released meanwhile and the constellation is not changed.

Args:
    constellation (Constellation): the targets; every member must hold a cached ephemeris.
    start (ModifiedJulianDate): start of the search range.
    end (ModifiedJulianDate): end of the search range.
    constraints (SensorConstraints): the gates applied to every member.
    tracking_ephemeris (Ephemeris | None): an ephemeris the sensor tracks instead of its fixed direction.

Returns:
    SensorAccessReport: the windows, grouped by member in ascending key order.

Raises:
    ValueError: a member without a cached ephemeris (the first in key order is named), start later than end, the observer cannot be lifted into an Earth-fixed ephemeris, or (for a topocentric state) an angle is absent.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Constellation passed here at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc";

// Describes the search by reference to get_sensor_access_report, so a change to that text also
// changes what this one promises.
constexpr const char* kAccessToSatelliteDoc = R"doc(Returns the windows in which a satellite's cached ephemeris satisfies a sensor's constraints over a time range.

The same search as get_sensor_access_report with the satellite's cached ephemeris as the only candidate; the interpreter lock is released meanwhile.

Args:
    satellite (Satellite): the target; it must hold a cached ephemeris (see cache_ephemeris).
    start (ModifiedJulianDate): start of the search range.
    end (ModifiedJulianDate): end of the search range.
    constraints (SensorConstraints): the gates applied.
    tracking_ephemeris (Ephemeris | None): an ephemeris the sensor tracks instead of its fixed direction.

Raises:
    ValueError: if the satellite has no cached ephemeris, start is later than end, the observer cannot be lifted into an Earth-fixed ephemeris, or (for a topocentric state) an angle is absent.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc";

// The base description that the satellite and constellation texts refer to. The order it promises
// relies on sweep filling its target list in the order of the candidates.
constexpr const char* kAccessReportDoc = R"doc(Returns the windows in which each candidate satisfies a sensor's constraints over a time range.

The sensor stands fixed to the Earth at this state's observer and points along the state's direction (or follows `tracking_ephemeris` when given). The candidates are searched in parallel and their windows reported in candidate order; the interpreter lock is released meanwhile.

Args:
    candidates (list[Ephemeris]): the targets.
    start (ModifiedJulianDate): start of the search range.
    end (ModifiedJulianDate): end of the search range.
    constraints (SensorConstraints): the gates applied to every candidate.
    tracking_ephemeris (Ephemeris | None): an ephemeris the sensor tracks instead of its fixed direction.

Raises:
    ValueError: if start is later than end, the observer cannot be lifted into an Earth-fixed ephemeris, or (for a topocentric state) an angle is absent.)doc";

using T = Bind<TopocentricState>;
// Has no setters, since a state cannot be changed. The getters return copies, so in Python
// `state.elements.range = 500` changes a temporary object and leaves the state as it was; a new
// state has to be built from the changed elements. The search templates are named with their state
// type because a template argument needs the address of one definite function. Neighbouring string
// pieces join into one signature, so the space at the end of the first piece is part of it.
const ClassItem kTopocentricItems[] = {
    T::constructor<&elements::topocentric_state::make, "(epoch, elements, reference_frame, origin_state)">(),
    T::method<&elements::topocentric_state::to_frame, "to_frame($self, reference_frame)">(
        R"doc(Returns the same observation with its angles and observer in another frame.

The same frame returns an exact copy. With both angles present they are re-measured from a point on the line of sight (at the range, or 1 km without one), right ascension in [0, 2π), and a present range is re-measured. With both angle rates present as well, the direction's rate is carried through the change of frame, the Earth's rotation included between Earth-fixed and inertial frames. The range rate is the same in every frame; a lone angle or a lone angle rate stays as given.

Args:
    reference_frame (ReferenceFrame): the frame to express the observation in.

Raises:
    ValueError: if a frame conversion fails (RIC with any other frame, missing Earth-orientation data).)doc"),
    T::static_method<&elements::topocentric_state::from_horizon_state, "from_horizon_state(state, reference_frame)">(
        R"doc(Returns the look of a horizon state as right ascension and declination in a frame.

The range is the distance to the target when the horizon state has one. The range rate and the angle rates are derived when the horizon state carries all three rates, the elevation is not ±π/2 and the observer has a velocity; otherwise the range rate is copied and the angle rates are absent.

Args:
    state (HorizonState): the horizon state.
    reference_frame (ReferenceFrame): the frame of the angles and of the observer.

Raises:
    ValueError: if a frame conversion fails.)doc"),
    T::method<&access_report<TopocentricState>,
              "get_sensor_access_report($self, candidates, start, end, constraints, tracking_ephemeris=None)">(
        kAccessReportDoc),
    T::method<&access_to_satellite<TopocentricState>,
              "get_sensor_access_to_satellite($self, satellite, start, end, constraints, tracking_ephemeris=None)">(
        kAccessToSatelliteDoc),
    T::method<&access_to_constellation<TopocentricState>,
              "get_sensor_access_to_constellation($self, constellation, start, end, constraints, "
              "tracking_ephemeris=None)">(kAccessToConstellationDoc),
    T::repr<&topocentric_repr>(),
};

using H = Bind<HorizonState>;
// The constructor takes no frame, unlike the topocentric one, because the observer is always
// converted to ITRF. The conversions between the two states are static methods of the class they
// produce: this table holds the one from a topocentric state, and the topocentric table holds the
// reverse. Rates can be lost on the way: a look with a range rate but no angle rates keeps the
// range rate and gains no angle rates.
const ClassItem kHorizonItems[] = {
    H::constructor<&elements::horizon_state::make, "(epoch, elements, origin_state)">(),
    H::static_method<&elements::horizon_state::from_cartesian, "from_cartesian(observer_state, target_state)">(
        R"doc(Returns the look from an observer at a target.

Both states are taken to ITRF; azimuth, elevation and range come from the line of sight in the observer's east-north-up frame on the WGS-84 ellipsoid. The range rate and the angle rates are present when both states carry a velocity (an angle rate is absent where it is undefined, straight overhead).

Args:
    observer_state (CartesianState): the observer, in any frame.
    target_state (CartesianState): the target, at the same epoch, in any frame.

Raises:
    ValueError: if the epochs differ, the positions coincide or a frame conversion fails.)doc"),
    H::static_method<&elements::horizon_state::from_topocentric_state, "from_topocentric_state(state)">(
        R"doc(Returns the look of a topocentric state in its observer's horizon frame.

The state is re-expressed in ITRF first, its direction rate with it. The range is copied (absent stays absent). The rates are derived when the range rate and both angle rates are present and the declination is not ±π/2; otherwise the range rate is copied and the angle rates are absent.

Args:
    state (TopocentricState): the topocentric state.

Raises:
    ValueError: if an angle is absent or the re-expression in ITRF fails.)doc"),
    H::method<&access_report<HorizonState>,
              "get_sensor_access_report($self, candidates, start, end, constraints, tracking_ephemeris=None)">(
        kAccessReportDoc),
    H::method<&access_to_satellite<HorizonState>,
              "get_sensor_access_to_satellite($self, satellite, start, end, constraints, tracking_ephemeris=None)">(
        kAccessToSatelliteDoc),
    H::method<&access_to_constellation<HorizonState>,
              "get_sensor_access_to_constellation($self, constellation, start, end, constraints, "
              "tracking_ephemeris=None)">(kAccessToConstellationDoc),
    H::repr<&horizon_repr>(),
};

}  // namespace elements_observation_states_local
}  // namespace

// The item table and this definition share one source, so the table needs no declaration in a
// header.
const ClassTypeSpec& ClassInfo<elements_observation_states_local::TopocentricState>::spec() {
    // Built on the first call and kept for the rest of the run; initialisation happens once even
    // with several threads.
    static const ClassTypeSpec spec = Bind<elements_observation_states_local::TopocentricState>::spec(
        R"doc(One observation of a target from an observer: angles, range and rates in a reference frame.

The angles of the elements refer to the axes of reference_frame, in which the observer's state is held too. Immutable: every operation returns a new state.

Args:
    epoch (ModifiedJulianDate): the epoch; it must equal origin_state's epoch exactly, time system included.
    elements (TopocentricElements): right ascension, declination, range and rates.
    reference_frame (ReferenceFrame): the frame of the angles; origin_state is converted into it.
    origin_state (CartesianState): the observer's state.

Raises:
    ValueError: if origin_state cannot be converted into reference_frame.)doc",
        elements_observation_states_local::kTopocentricItems);
    // Returns a reference to the static object, so callers share one description and must not
    // expect a fresh one.
    return spec;
}

// Follows the same pattern with the horizon table. The epoch rule in the doc is exact equality,
// time system included: the same instant written in another time system does not count as equal.
const ClassTypeSpec& ClassInfo<elements_observation_states_local::HorizonState>::spec() {
    static const ClassTypeSpec spec = Bind<elements_observation_states_local::HorizonState>::spec(
        R"doc(One azimuth/elevation observation of a target from an observer held in ITRF.

Azimuth runs from north through east in [0, 2π) and elevation above the local horizontal plane of the observer's east-north-up frame on the WGS-84 ellipsoid. Immutable.

Args:
    epoch (ModifiedJulianDate): the epoch; it must equal origin_state's epoch exactly, time system included.
    elements (HorizonElements): azimuth, elevation, range and rates.
    origin_state (CartesianState): the observer's state, converted to ITRF.

Raises:
    ValueError: if origin_state cannot be converted to ITRF.)doc",
        elements_observation_states_local::kHorizonItems);
    return spec;
}

}  // namespace velunor::bindings
