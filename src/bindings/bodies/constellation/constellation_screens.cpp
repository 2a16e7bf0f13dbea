// Constellation members of its screens: close approaches and proximity events of one satellite
// against the members or of the members among themselves or against another constellation, and
// the maneuver events against a post-maneuver constellation. Each runs with the interpreter lock
// released; a single satellite and a second constellation arrive as working copies (the second
// one under a shared borrow, so the constellation itself cannot be passed as its own partner).
// A single satellite that had no cached ephemeris takes the TEME arc its copy was given, so a
// repeated screen over the window does not propagate it again.
#include <optional>
#include <utility>

#include "bindings/bodies/constellation/constellation_items.hpp"
#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/enums/device_preference.hpp"
#include "bindings/events/events_classes.hpp"
#include "bindings/glue/error_conversion.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/glue/wrapper.hpp"
#include "bindings/time/time_classes.hpp"
#include "objects/constellation/screens_constellation.hpp"

namespace velunor::bindings::constellation_items {
namespace {
namespace bodies_constellation_constellation_screens_local {

using bodies::Constellation;
using bodies::Satellite;
using gpu::DevicePreference;
using time::ModifiedJulianDate;
namespace screens = bodies::constellation;

// Gives every screen here that takes a device the same fallback, so an omitted argument means CPU
// in each of them. It reads a plain C++ value and can therefore be called after the interpreter
// lock is released, as the entries below do.
DevicePreference device_of(const Omittable<DevicePreference>& device) {
    return device.value.value_or(DevicePreference::CPU);
}

// The working copy of a single satellite, taken under a short shared borrow. The screen may give
// the copy a coarse (300 s) TEME arc for its own work; the caller's satellite never takes it, so
// its later state queries are as exact as before the screen.
std::optional<Satellite> working_copy(PyObject* other) {
    // The borrow lasts only as long as this function. Once it returns, another thread may change
    // the caller's satellite while the screen is running, and the screen goes on with the state it
    // copied.
    SharedBorrow<Satellite> borrow;
    if (!borrow.acquire(other)) {
        name_argument_error("other");
        // The empty optional stands for a Python exception that is already set, with the argument
        // named in it. The caller must pass that on and not raise a second one.
        return std::nullopt;
    }
    // The clone is finished before the borrow is destroyed, so it is taken from a satellite nobody
    // is changing. The copy belongs to the caller of this function and shares the fate of no
    // Python object.
    return borrow.get().clone();
}

// Runs a vs-one screen on the working copy with the interpreter lock released; a failure becomes
// ValueError with its text and leaves the caller's satellite as it was.
template <class Report, class Screen>
Result<Report, PythonError> vs_one(PyObject* other, Screen&& screen) {
    // The copy is a local of this call and is dropped at the end, together with any arc the screen
    // gave it; nothing is written back to the object behind other. This has to happen before the
    // lock is released, since it works on a PyObject.
    auto working = working_copy(other);
    // PythonError carries no text of its own. It tells the binding that the exception is already
    // set, here by working_copy and further down by raise.
    if (!working) return Err{PythonError{}};
    // The lambda is called on the spot to bound the time without the lock: AllowThreads is
    // destroyed when it returns, so the lock is held again before the result is looked at. Without
    // this inner scope the raise below would set a Python exception without holding the lock.
    Result<Report, CoreError> result = [&] {
        AllowThreads released;
        return screen(*working);
    }();
    // A failure of the screen as a whole ends here, such as a bad threshold or a satellite that
    // cannot be propagated. Members that fail one by one are skipped within the screen and do not
    // reach this branch.
    if (!result) {
        raise(PyExc_ValueError, result.error().display());
        return Err{PythonError{}};
    }
    // The report is moved out and wrapped anew, because the screen's Result has CoreError as its
    // error type and this function answers with PythonError. The value is known to be there after
    // the check above.
    return std::move(*result);
}

// The satellite comes as a raw PyObject so that working_copy decides how long it is borrowed; a
// converted reference would keep the borrow for the whole screen. The constellation is const here,
// so a shared borrow is enough and several threads can run vs-one screens on the same
// constellation at once.
Result<events::CloseApproachReport, PythonError> ca_vs_one_entry(const Constellation& self, PyObject* other,
                                                                 const ModifiedJulianDate& start,
                                                                 const ModifiedJulianDate& end,
                                                                 double distance_threshold,
                                                                 Omittable<DevicePreference> device) {
    // Capturing by reference is sound because vs_one calls the lambda before it returns, while the
    // arguments of this entry are still alive. Report cannot be deduced from the lambda and is
    // named explicitly. The body runs without the interpreter lock, so it must not use other,
    // which is captured with the rest as a PyObject.
    return vs_one<events::CloseApproachReport>(other, [&](Satellite& copy) {
        return screens::get_ca_report_vs_one(self, copy, start, end, distance_threshold, device_of(device));
    });
}

// Takes the constellation as non-const, unlike the vs-one entries, since the screen may put a
// working cache on the members and take it off again. The call therefore needs the exclusive
// borrow for its whole length, and a second thread using the same constellation meanwhile gets an
// error instead of waiting.
Result<events::CloseApproachReport, CoreError> ca_vs_many_entry(Constellation& self, const ModifiedJulianDate& start,
                                                                const ModifiedJulianDate& end,
                                                                double distance_threshold, const Constellation* other,
                                                                Omittable<DevicePreference> device) {
    // An empty partner means the members are screened among themselves. With 4 members that is at
    // most 4 * 3 / 2 = 6 pairs, while a partner of 3 members gives at most 4 * 3 = 12.
    std::optional<Constellation> partner;
    // The partner is cloned while the lock is still held. The screen can then cache ephemerides on
    // the clone, and the constellation passed by the caller stays as it was.
    if (other != nullptr) partner.emplace(other->clone());
    // Comes after the clone and is destroyed before it, so the partner is both made and freed with
    // the lock held.
    AllowThreads released;
    // None reaches the screen as a null pointer. Otherwise the pointer leads into the local
    // optional, which stays in place until the screen has returned its report.
    return screens::get_ca_report_vs_many(self, partner ? &*partner : nullptr, start, end, distance_threshold,
                                          device_of(device));
}

// Has no device argument, in contrast to ca_vs_one_entry and to the vs-many form. Copying the
// satellite, releasing the lock and turning a failure into ValueError are all left to vs_one.
Result<events::ProximityReport, PythonError> proximity_vs_one_entry(const Constellation& self, PyObject* other,
                                                                   const ModifiedJulianDate& start,
                                                                   const ModifiedJulianDate& end,
                                                                   double distance_threshold) {
    return vs_one<events::ProximityReport>(other, [&](Satellite& copy) {
        return screens::get_proximity_report_vs_one(self, copy, start, end, distance_threshold);
    });
}

// Handles borrow, clone and lock exactly as ca_vs_many_entry does; a change to the order of these
// steps in one belongs in the other as well. The argument order of the screen differs from the
// Python one: the partner goes second here but follows the threshold in the Python signature.
Result<events::ProximityReport, CoreError> proximity_vs_many_entry(Constellation& self,
                                                                   const ModifiedJulianDate& start,
                                                                   const ModifiedJulianDate& end,
                                                                   double distance_threshold,
                                                                   const Constellation* other,
                                                                   Omittable<DevicePreference> device) {
    std::optional<Constellation> partner;
    if (other != nullptr) partner.emplace(other->clone());
    AllowThreads released;
    return screens::get_proximity_report_vs_many(self, partner ? &*partner : nullptr, start, end,
                                                 distance_threshold, device_of(device));
}

// The second constellation is a reference and not a pointer as in the vs-many entries, because it
// is required: without a counterpart there is nothing to compare. The two thresholds are
// neighbouring doubles in different units, km for the distance and m/s for the velocity, so
// swapping them would compile without a word.
Result<events::ManeuverReport, CoreError> maneuver_events_entry(Constellation& self, const Constellation& future_sats,
                                                                const ModifiedJulianDate& start,
                                                                const ModifiedJulianDate& end,
                                                                double distance_threshold, double velocity_threshold,
                                                                Omittable<DevicePreference> device) {
    // Copied before the lock is released, since the search may cache ephemerides on it and the
    // caller's object is borrowed for reading only.
    Constellation future = future_sats.clone();
    AllowThreads released;
    return screens::get_maneuver_events(self, future, start, end, distance_threshold, velocity_threshold,
                                        device_of(device));
}

// The docstrings are string literals with static storage, so the binding may keep the bare pointer
// for the life of the module. The shell test loses no approach, as two bodies are never closer
// than the gap between their radii: a member at 7000 to 7100 km and a satellite at 7150 to 7200 km
// are 50 km apart at least, so a 10 km threshold dismisses the pair and a 60 km one keeps it.
constexpr const char* kCaVsOneDoc = R"doc(Screens every member against one satellite for close approaches.

The satellite's cached ephemeris is made to cover [start, end] in TEME on a working copy (at a 300 s step when it had none covering the window); the caller's satellite is not changed, so its later states are as exact as before. Members under the satellite's own identifier are passed over, members whose radial shells stay more than distance_threshold apart are dismissed, and every other member's closest approach is found as Satellite.get_close_approach finds it. Members that fail are skipped and logged.

One record per pair per window: the closest approach over the whole window. A pair that comes within distance_threshold more than once in the window (a second or third encounter an orbit later; 10 to 24 % of the approaches under 10 km in a day of a LEO catalog) is reported once, at its smallest separation. To get every encounter, screen windows shorter than the time between encounters (about half an orbit) one after another.

Args:
    other (Satellite): the satellite to screen against.
    start (ModifiedJulianDate): start of the window.
    end (ModifiedJulianDate): end of the window.
    distance_threshold (float): largest separation reported [km].
    device (DevicePreference): CPU (default), GPU or Auto; every device gives the CPU screen's result.

Returns:
    CloseApproachReport: the approaches ordered by epoch (at one epoch by member identifier), with the member as primary.

Raises:
    ValueError: if distance_threshold is not finite or below zero, start is after end, or the satellite cannot be propagated over the window.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same constellation or a Satellite passed here at that moment (this call reads it); give each thread its own Constellation and Satellite, or guard a shared one with a lock.)doc";

// Whether a working cache is needed depends on the whole window: with a recorded cache of hours 0
// to 24, a screen of hours 6 to 12 uses it, while hours 20 to 30 need a working one. At 300 s a
// day takes 288 steps per member, and that work is repeated by the next screen because the cache
// is not kept. Caching the window beforehand avoids this.
constexpr const char* kCaVsManyDoc = R"doc(Screens the members pairwise, or against another constellation, for close approaches.

The screen works on a cache covering [start, end] in TEME: the constellation's own when its recorded window covers it, else a working cache at a 300 s step, which the screen keeps to itself. When the screen ends, every member has its previous cached ephemeris (or none) back and the cache description is as before, so a state asked of a member afterwards is as exact as before the screen (interpolating SGP4 between 300 s knots is off by up to about 200 m in low orbits). A member that fails to propagate stays a member but is left out of the screen and counted. Pairs whose radial shells stay more than distance_threshold apart are dismissed; every other pair's closest approach is found as Satellite.get_close_approach finds it. Pairs that fail are skipped and logged.

One record per pair per window: the closest approach over the whole window. A pair that comes within distance_threshold more than once in the window (a second or third encounter an orbit later; 10 to 24 % of the approaches under 10 km in a day of a LEO catalog) is reported once, at its smallest separation. To get every encounter, screen windows shorter than the time between encounters (about half an orbit) one after another.

Args:
    start (ModifiedJulianDate): start of the window.
    end (ModifiedJulianDate): end of the window.
    distance_threshold (float): largest separation reported [km].
    other (Constellation | None): the secondary constellation (a working copy is screened), or None for every pair of this one.
    device (DevicePreference): CPU (default), GPU or Auto, for the re-caching; the screen gives the CPU result on every device.

Returns:
    CloseApproachReport: the approaches ordered by epoch, then by primary and partner identifier.

Raises:
    ValueError: if distance_threshold is not finite or below zero, or start is after end (nothing is changed then).
    RuntimeError: "Already borrowed" when another thread is using the same constellation at that moment (this call changes it and holds it throughout); give each thread its own Constellation, or guard a shared one with a lock.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Constellation passed here at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc";

// The order of the result differs from the close approach report: events go by member identifier,
// so a caller who needs them in time has to sort by epoch.
constexpr const char* kProximityVsOneDoc = R"doc(Screens every member against one satellite for proximity events.

As get_ca_report_vs_one, with each candidate member checked as Satellite.get_proximity_report checks it.

Args:
    other (Satellite): the satellite to screen against.
    start (ModifiedJulianDate): start of the window.
    end (ModifiedJulianDate): end of the window.
    distance_threshold (float): largest separation allowed [km].

Returns:
    ProximityReport: the events in ascending member identifier order, with the member as primary.

Raises:
    ValueError: if distance_threshold is not finite or below zero, start is after end, or the satellite cannot be propagated over the window.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same constellation or a Satellite passed here at that moment (this call reads it); give each thread its own Constellation and Satellite, or guard a shared one with a lock.)doc";

// The test at start makes this a different question from the close approach screen. With a
// threshold of 10 km, a pair that is 25 km apart at start and closes to 2 km later yields no event
// here, yet get_ca_report_vs_many can report it.
constexpr const char* kProximityVsManyDoc = R"doc(Screens the members pairwise, or against another constellation, for proximity events.

As get_ca_report_vs_many, with each candidate pair checked as Satellite.get_proximity_report checks it; pairs already farther apart than distance_threshold at start are passed over.

Args:
    start (ModifiedJulianDate): start of the window.
    end (ModifiedJulianDate): end of the window.
    distance_threshold (float): largest separation allowed [km].
    other (Constellation | None): the secondary constellation (a working copy is screened), or None for every pair of this one.
    device (DevicePreference): CPU (default), GPU or Auto, for the re-caching only.

Returns:
    ProximityReport: the events by primary identifier, then partner identifier.

Raises:
    ValueError: if distance_threshold is not finite or below zero, or start is after end (nothing is changed then).
    RuntimeError: "Already borrowed" when another thread is using the same constellation at that moment (this call changes it and holds it throughout); give each thread its own Constellation, or guard a shared one with a lock.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Constellation passed here at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc";

// Pairing goes by key alone: members A, B and C against B, C and D give the pairs B and C, so at
// most two events, and A and D take no part. Byte order of the keys is not numeric order: a key of
// 10 comes before a key of 9.
constexpr const char* kManeuverEventsDoc = R"doc(Finds the maneuvers that turn members into their counterparts in another constellation.

Members are paired with the members of future_sats under the same key; each pair is examined as Satellite.get_maneuver_event examines it. The search works on caches covering [start, end] in TEME: each constellation's own when its recorded window covers it, else a working cache at a 300 s step that the search keeps to itself (future_sats is read through a working copy). When the search ends, every member of this constellation has its previous cached ephemeris (or none) back and the cache description is as before, so a state asked of a member afterwards is as exact as before; future_sats is not changed at all. A member that fails to propagate stays a member but takes no part. Pairs that fail are skipped and logged.

Args:
    future_sats (Constellation): the same objects after the suspected maneuvers.
    start (ModifiedJulianDate): start of the window.
    end (ModifiedJulianDate): end of the window.
    distance_threshold (float): largest separation at which the trajectories meet [km].
    velocity_threshold (float): smallest velocity change admitted [m/s].
    device (DevicePreference): CPU (default), GPU or Auto, for the re-caching.

Returns:
    ManeuverReport: at most one event per pair, in ascending byte order of the member key (not by epoch).

Raises:
    ValueError: if distance_threshold or velocity_threshold is not finite or below zero, or start is after end (nothing is changed then).
    RuntimeError: "Already borrowed" when another thread is using the same constellation at that moment (this call changes it and holds it throughout); give each thread its own Constellation, or guard a shared one with a lock.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Constellation passed here at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc";

}  // namespace bodies_constellation_constellation_screens_local
}  // namespace

// The items from here on are defined outside the unnamed namespace so that they match their
// declarations in constellation_items.hpp, while the entries and docstrings they refer to stay
// local to this file.
ClassItem get_ca_report_vs_one() {
    return B::method<&bodies_constellation_constellation_screens_local::ca_vs_one_entry,
                     "get_ca_report_vs_one($self, other, start, end, distance_threshold, device=...)">(
        bodies_constellation_constellation_screens_local::kCaVsOneDoc);
}

// Here other follows the threshold and may be left out, whereas in the vs-one members it is the
// first argument and required. Code that passes arguments by position cannot switch between the
// two forms without reordering them.
ClassItem get_ca_report_vs_many() {
    return B::method<&bodies_constellation_constellation_screens_local::ca_vs_many_entry,
                     "get_ca_report_vs_many($self, start, end, distance_threshold, other=None, device=...)">(
        bodies_constellation_constellation_screens_local::kCaVsManyDoc);
}

// The signature lists no device because the entry takes none; adding one means changing both
// together, and the docstring as well.
ClassItem get_proximity_report_vs_one() {
    return B::method<&bodies_constellation_constellation_screens_local::proximity_vs_one_entry,
                     "get_proximity_report_vs_one($self, other, start, end, distance_threshold)">(
        bodies_constellation_constellation_screens_local::kProximityVsOneDoc);
}

ClassItem get_proximity_report_vs_many() {
    return B::method<&bodies_constellation_constellation_screens_local::proximity_vs_many_entry,
                     "get_proximity_report_vs_many($self, start, end, distance_threshold, other=None, device=...)">(
        bodies_constellation_constellation_screens_local::kProximityVsManyDoc);
}

// The signature puts the distance before the velocity, in the same order as the entry and the
// search behind it. That order is all that keeps the two numbers apart for a caller who passes
// them by position.
ClassItem get_maneuver_events() {
    return B::method<&bodies_constellation_constellation_screens_local::maneuver_events_entry,
                     "get_maneuver_events($self, future_sats, start, end, distance_threshold, "
                     "velocity_threshold, device=...)">(
        bodies_constellation_constellation_screens_local::kManeuverEventsDoc);
}

}  // namespace velunor::bindings::constellation_items
