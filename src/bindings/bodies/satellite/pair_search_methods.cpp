// The two-satellite methods of the Python class Satellite: get_close_approach,
// get_proximity_report and get_maneuver_event. The receiver stays under a shared borrow for the
// whole call; the other satellite arrives as a private copy; the search runs with the interpreter
// lock released.
#include <optional>
#include <utility>

#include "bindings/bodies/satellite/satellite_items.hpp"
#include "bindings/events/events_classes.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/time/time_classes.hpp"
#include "objects/satellite/pair_search.hpp"

namespace velunor::bindings::satellite_items {
namespace {
namespace bodies_satellite_pair_search_methods_local {

using bodies::Satellite;
using time::ModifiedJulianDate;

// Three outcomes stay distinct here. A failure travels as the CoreError of the Result and surfaces
// as ValueError, while an empty optional is a normal answer (nothing within the threshold) and
// surfaces as None. Folding the two together would hide a failed propagation behind None.
Result<std::optional<events::CloseApproach>, CoreError> close_approach_entry(const Satellite& self, Satellite other,
                                                                           ModifiedJulianDate start,
                                                                           ModifiedJulianDate end,
                                                                           double distance_threshold) {
    // The guard holds for the rest of the scope. The return value is built before the guard's
    // destructor takes the lock back, so the whole search runs unlocked and nothing in this scope
    // may touch a Python object.
    AllowThreads released;
    // The receiver goes first because the first satellite becomes the primary of the
    // CloseApproach. The two epochs share a type, so the compiler would not notice them swapped.
    return bodies::satellite::get_close_approach(self, other, start, end, distance_threshold);
}

// No optional is needed here, unlike in the close-approach entry: a pair that drifts too far apart
// still gets a report, one without an event. Callers therefore look at the report's events, not
// for None.
Result<events::ProximityReport, CoreError> proximity_report_entry(const Satellite& self, Satellite other,
                                                                ModifiedJulianDate start, ModifiedJulianDate end,
                                                                double distance_threshold) {
    AllowThreads released;
    return bodies::satellite::get_proximity_report(self, other, start, end, distance_threshold);
}

// The two thresholds are neighbouring doubles in different units, kilometres for the distance and
// metres per second for the velocity. A swapped pair would compile and run, so their order has to
// match the signature string of get_maneuver_event below.
Result<std::optional<events::ManeuverEvent>, CoreError> maneuver_event_entry(const Satellite& self,
                                                                           Satellite future_sat,
                                                                           ModifiedJulianDate start,
                                                                           ModifiedJulianDate end,
                                                                           double distance_threshold,
                                                                           double velocity_threshold) {
    AllowThreads released;
    // The receiver is the trajectory before the maneuver and future_sat the one after it. The
    // velocity change is future_sat minus the receiver, so exchanging the two would reverse its
    // direction.
    return bodies::satellite::get_maneuver_event(self, future_sat, start, end, distance_threshold,
                                                 velocity_threshold);
}

// Worked case for the single result: with a threshold of 10 km, an encounter at 8 km followed one
// orbit later by one at 3 km gives only the 3 km approach. Two calls, with the window split
// between the encounters, give both. The threshold is inclusive, so a smallest separation of
// exactly 10 km is still reported.
constexpr const char* kCloseApproachDoc = R"doc(Finds the closest approach to another satellite within a window.

The separation of the two satellites is sampled over [start, end] and its smallest value refined. When both satellites carry cached ephemerides that cover the window in TEME, the search reads them (screening matching uniform grids directly, else interpolating both); otherwise it propagates private copies of the two satellites. Positions are always compared in TEME, and neither satellite is changed.

One approach per call, the closest over the whole window: a pair that comes within distance_threshold more than once in the window (a second or third encounter an orbit later; 10 to 24 % of the approaches under 10 km in a day of a LEO catalog) is reported once, at its smallest separation. To get every encounter, screen windows shorter than the time between encounters (about half an orbit) one after another.

Args:
    other (Satellite): the secondary satellite.
    start (ModifiedJulianDate): start of the window.
    end (ModifiedJulianDate): end of the window.
    distance_threshold (float): largest separation reported [km].

Returns:
    CloseApproach | None: the approach, with this satellite as primary, when its distance is at most distance_threshold; else None.

Raises:
    ValueError: if distance_threshold is not finite or below zero, start is after end, or a state cannot be produced.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite or one passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc";

// This asks about the largest separation, where get_close_approach asks about the smallest. For a
// pair that ranges between 2 and 12 km and a threshold of 10 km, get_close_approach returns the 2
// km approach and this report has no event. Refining the maxima between samples matters for that
// reason: a short excursion past the limit between two samples would otherwise go unseen.
constexpr const char* kProximityReportDoc = R"doc(Checks whether another satellite stays within a distance of this one over a whole window.

The separation is sampled over [start, end] (from the cached ephemerides when both cover the window in TEME, else from private copies of the satellites), with local maxima and minima between samples refined. Positions are compared in TEME, and neither satellite is changed.

Args:
    other (Satellite): the secondary satellite.
    start (ModifiedJulianDate): start of the window.
    end (ModifiedJulianDate): end of the window.
    distance_threshold (float): largest separation allowed [km].

Returns:
    ProximityReport: one ProximityEvent from start to end with the smallest and largest separation when the pair never separates beyond distance_threshold; no event otherwise.

Raises:
    ValueError: if distance_threshold is not finite or below zero, start is after end, or a state cannot be produced.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite or one passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc";

// Two tests run in sequence, first the distance, then the velocity change at the meeting. With
// thresholds of 5 km and 1 m/s, trajectories meeting at 0.2 km with a change of 3 m/s give an
// event, while a change of 0.4 m/s gives None. A closest separation of 6 km gives None as well, so
// None does not tell which test failed.
constexpr const char* kManeuverEventDoc = R"doc(Detects a maneuver by comparing this satellite with its post-maneuver counterpart.

The close approach of the two trajectories within distance_threshold (see get_close_approach) marks the maneuver epoch; the velocity of future_sat minus that of this satellite there, in TEME, is the velocity change.

Args:
    future_sat (Satellite): the same object after the suspected maneuver.
    start (ModifiedJulianDate): start of the window.
    end (ModifiedJulianDate): end of the window.
    distance_threshold (float): largest separation at which the trajectories meet [km].
    velocity_threshold (float): smallest velocity change admitted [m/s].

Returns:
    ManeuverEvent | None: the maneuver when the trajectories meet and the velocity change is at least velocity_threshold; else None.

Raises:
    ValueError: if distance_threshold or velocity_threshold is not finite or below zero, start is after end, a state cannot be produced, or a state at the meeting has no velocity.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite or one passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc";

}  // namespace bodies_satellite_pair_search_methods_local
}  // namespace

// The item table in satellite.cpp calls this as satellite_items::name(), with the name taken from
// satellite_items.def. The function's name and its empty parameter list are thus part of that
// contract, and renaming it means changing the entry too.
ClassItem get_close_approach() {
    // Python callers see the names in this string, in this order, so it has to follow the entry's
    // parameters after self. None of the four has a default, which makes all of them required.
    return B::method<&bodies_satellite_pair_search_methods_local::close_approach_entry,
                     "get_close_approach($self, other, start, end, distance_threshold)">(
        bodies_satellite_pair_search_methods_local::kCloseApproachDoc);
}

ClassItem get_proximity_report() {
    // The string and the entry's parameter list are kept in step by hand: the four names after
    // $self stand for the four parameters after self. Renaming one here breaks Python callers who
    // pass it by keyword.
    return B::method<&bodies_satellite_pair_search_methods_local::proximity_report_entry,
                     "get_proximity_report($self, other, start, end, distance_threshold)">(
        bodies_satellite_pair_search_methods_local::kProximityReportDoc);
}

ClassItem get_maneuver_event() {
    // The second satellite is called future_sat here, not other as in the two sibling methods, so
    // keyword calls differ between them. The distance threshold comes before the velocity
    // threshold, as in the entry.
    return B::method<&bodies_satellite_pair_search_methods_local::maneuver_event_entry,
                     "get_maneuver_event($self, future_sat, start, end, distance_threshold, velocity_threshold)">(
        bodies_satellite_pair_search_methods_local::kManeuverEventDoc);
}

}  // namespace velunor::bindings::satellite_items
