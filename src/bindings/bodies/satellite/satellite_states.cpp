// Satellite members of its states and its ephemeris cache: the state at an epoch and relative
// states (the interpreter lock released around the dispatcher), cache_ephemeris (released around
// the build), and the cached ephemeris shared with Python Ephemeris objects.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bindings/bodies/satellite/satellite_items.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/ephemeris_object.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/enums/relative_frame.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/time/time_classes.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "objects/satellite/cache_window.hpp"

namespace velunor::bindings {
// A shared ephemeris reads as an Ephemeris in the class doc's attribute list.
template <>
struct TypeText<std::shared_ptr<const elements::Ephemeris>> {
    // Appends instead of assigning because the text may already hold the part of an enclosing
    // type, as with the optional around this pointer in ephemeris_entry. The specialisation has to
    // be declared before the first use that would instantiate the general template, hence its
    // place ahead of the entries.
    static void append(std::string& out) { out += "Ephemeris"; }
};
}  // namespace velunor::bindings

namespace velunor::bindings::satellite_items {
namespace {
namespace bodies_satellite_satellite_states_local {

using bodies::Satellite;
using core::ReferenceFrame;
using elements::CartesianState;
using elements::Ephemeris;
using time::ModifiedJulianDate;

// The satellite is taken by non-const reference although this looks like a read: the dispatcher
// stores propagator and integrator state in it for the next query. Making the parameter const
// would rule out that reuse.
Result<CartesianState, CoreError> get_state_at_epoch_entry(Satellite& satellite, const ModifiedJulianDate& epoch,
                                                           std::optional<ReferenceFrame> reference_frame) {
    // From here to the return other Python threads run, and the satellite is being changed all the
    // while. The exclusive borrow is what keeps them off it: a second call on the same object
    // raises instead of waiting.
    AllowThreads released;
    return satellite.get_state_at_epoch(epoch, reference_frame.value_or(ReferenceFrame::TEME));
}

// A deep copy of the cache: later changes to either side do not reach the other.
Result<Ephemeris, CoreError> cache_ephemeris_entry(Satellite& satellite, const ModifiedJulianDate& start,
                                                   const ModifiedJulianDate& end, const time::TimeSpan& step,
                                                   std::optional<ReferenceFrame> reference_frame) {
    // Covers both the build and the copy in the return statement, so duplicating a large cache
    // does not stall other Python threads either.
    AllowThreads released;
    auto built = bodies::cache_window_ephemeris(satellite, start, end, step,
                                                reference_frame.value_or(ReferenceFrame::TEME));
    // Has to come before the return below, which dereferences the result; a failed build holds an
    // error and no ephemeris.
    if (!built) return Err{std::move(built).error()};
    // The first star opens the result, the second follows the pointer to the cached ephemeris, and
    // the constructor copies what it points to. Returning the pointer itself would share the cache
    // with the caller, and for a moment two full sets of states exist, which the memory figure in
    // the doc string counts.
    return Ephemeris(**built);
}

// Common path of relative_to and get_relative_state_at_epoch. The two layers of the return type
// differ in meaning: an error is a failed computation, while an empty optional is a valid answer,
// None in Python, for a state without velocity.
Result<std::optional<CartesianState>, CoreError> relative_state(const Satellite& satellite, const Satellite& origin,
                                                                const ModifiedJulianDate& epoch,
                                                                frames::RelativeFrame frame) {
    // Copied while the interpreter lock is still held, so the computation works on a private
    // origin once other threads run. Moving this line below the guard would read the origin during
    // a time when other Python code can run.
    const Satellite origin_copy = origin;
    AllowThreads released;
    return satellite.relative_state_at_epoch(origin_copy, epoch, frame);
}
// The origin's place matters beyond the sign: on Rotating axes the axes belong to the origin, so
// swapping the two satellites does not simply negate the result.
Result<std::optional<CartesianState>, CoreError> relative_to_entry(const Satellite& satellite, const Satellite& origin,
                                                                   const ModifiedJulianDate& epoch,
                                                                   frames::RelativeFrame frame) {
    return relative_state(satellite, origin, epoch, frame);
}
// Fixes the frame to Rotating, so for satellites a and b at epoch t it gives what
// relative_to_entry(a, b, t, Rotating) gives. Routing both through one helper keeps them equal.
Result<std::optional<CartesianState>, CoreError> relative_state_entry(const Satellite& satellite,
                                                                      const Satellite& other,
                                                                      const ModifiedJulianDate& epoch) {
    return relative_state(satellite, other, epoch, frames::RelativeFrame::Rotating);
}

// Works on a copy, so a caller who drops the returned satellite has cleared nothing. To clear in
// place, Python assigns None to the ephemeris attribute, which goes through set_ephemeris_entry.
Satellite clear_ephemeris_cache_entry(const Satellite& satellite) {
    Satellite copy = satellite;
    // Lets go of the copy's pointer only. The states themselves live on for as long as this
    // satellite or an Ephemeris object still refers to them.
    copy.ephemeris.reset();
    return copy;
}
Satellite with_ephemeris_entry(const Satellite& satellite, const EphemerisObject& ephemeris) {
    Satellite copy = satellite;
    // Replaces the whole pointer, so nothing of the former cache is merged in. The states are held
    // jointly with the Python object, and the satellite can outlive that object without losing
    // them.
    copy.ephemeris = ephemeris.shared();
    return copy;
}

// The null test turns a missing cache into an empty optional, which reads as None. Without it the
// optional would be filled with a null pointer, and the conversion to Python would be handed an
// ephemeris that does not exist.
std::optional<std::shared_ptr<const Ephemeris>> ephemeris_entry(const Satellite& satellite) {
    if (!satellite.ephemeris) return std::nullopt;
    // Copies the pointer, not the states, so the read costs the same for ten states as for ten
    // million.
    return satellite.ephemeris;
}
// None arrives as an empty optional and becomes a null pointer, the one mark of "no cache" that
// the getters here test for. Ephemeris objects handed out earlier keep the old states, since each
// holds its own share.
void set_ephemeris_entry(Satellite& satellite, std::optional<EphemerisObject> ephemeris) {
    satellite.ephemeris = ephemeris ? ephemeris->shared() : nullptr;
}
// Keeps two cases apart: no cache gives None, while a cached ephemeris without states gives an
// empty list.
std::optional<std::vector<ModifiedJulianDate>> ephemeris_epochs_entry(const Satellite& satellite) {
    if (!satellite.ephemeris) return std::nullopt;
    std::vector<ModifiedJulianDate> epochs;
    epochs.reserve(satellite.ephemeris->states.size());
    // The order of the states is kept, so entry i here belongs to entries 3i to 3i+2 of the flat
    // positions and velocities: the third epoch, index 2, goes with numbers 6, 7 and 8.
    for (const CartesianState& state : satellite.ephemeris->states) epochs.push_back(state.epoch);
    return epochs;
}
// The flat list is made anew on each read, so Python code that indexes the attribute in a loop
// repeats the work for the whole cache every time. Read it once into a variable instead.
std::optional<std::vector<double>> ephemeris_positions_entry(const Satellite& satellite) {
    if (!satellite.ephemeris) return std::nullopt;
    return satellite.ephemeris->positions_flat();
}
// A state without velocity still fills its three places, with NaN, so the list stays aligned with
// the epochs and positions. Dropping such states would shift the index of those after them.
std::optional<std::vector<double>> ephemeris_velocities_entry(const Satellite& satellite) {
    if (!satellite.ephemeris) return std::nullopt;
    return satellite.ephemeris->velocities_flat();
}

}  // namespace bodies_satellite_satellite_states_local
}  // namespace

// The signature shows None for the frame and the entry turns it into TEME; the doc string repeats
// that choice, so a new default has to be made in both places.
ClassItem get_state_at_epoch() {
    return B::method<&bodies_satellite_satellite_states_local::get_state_at_epoch_entry,
                     "get_state_at_epoch($self, epoch, reference_frame=None)">(
        R"doc(Returns the satellite's state at an epoch.

The cached ephemeris answers when it covers the epoch; otherwise the SGP4/SGP4-XP propagator, the PPT3 propagator, or numerical integration of the Cartesian state (from whichever of it and the last integrated state is nearer). The satellite keeps the propagator's and integrator's working state and the last integrated state for the next query. The interpreter lock is released meanwhile.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system.
    reference_frame (ReferenceFrame | None): the frame of the result; None for TEME.

Returns:
    CartesianState: the state [km, km/s].

Raises:
    ValueError: when the satellite has no orbit, its propagation fails or the state cannot be converted.
    RuntimeError: "Already borrowed" when another thread is using the same satellite at that moment (this call changes it and holds it throughout); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// The window end is included even when the step does not divide the window: 100 s at a step of 30
// s gives states at 0, 30, 60, 90 and 100 s. Code that assumes even spacing has to treat the last
// interval separately.
ClassItem cache_ephemeris() {
    return B::method<&bodies_satellite_satellite_states_local::cache_ephemeris_entry,
                     "cache_ephemeris($self, start, end, step, reference_frame=None)">(
        R"doc(Generates and caches the satellite's ephemeris over a window and returns a copy of it.

A cached ephemeris that already covers [start, end] in the requested frame is kept and returned whole. Otherwise the states are taken at start, start + step, ... and end (exact day-and-nanosecond steps); a Cartesian-only satellite integrated by Gauss-Jackson 8 follows its integrator's own step instead, reaching up to one step beyond each end. A start after the end is served as the end alone, as Constellation.cache_ephemeris serves it. One call caches at most 10000000 states (about 2.6 GB with the copy it returns, some 116 days at a 1 s step); a longer window is refused before anything is computed: cache it in parts or with a longer step. The interpreter lock is released meanwhile, and Ctrl-C stops the call promptly with KeyboardInterrupt, the cached ephemeris left as it was.

Args:
    start (ModifiedJulianDate): the window start; after end, the end alone is cached.
    end (ModifiedJulianDate): the window end.
    step (TimeSpan): the spacing of the states, positive.
    reference_frame (ReferenceFrame | None): the frame of the states; None for TEME.

Returns:
    Ephemeris: a deep copy of the cached ephemeris.

Raises:
    ValueError: for a step that is not finite and positive, for a window of more than 10000000 states, and for any propagation failure (a state that is not finite among them); the cached ephemeris is then left as it was.
    RuntimeError: "Already borrowed" when another thread is using the same satellite at that moment (this call changes it and holds it throughout); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// Unlike get_state_at_epoch this binds to a const satellite, so it needs only a reading borrow,
// and several threads may ask the same satellite for relative states at once.
ClassItem relative_to() {
    return B::method<&bodies_satellite_satellite_states_local::relative_to_entry,
                     "relative_to($self, origin, epoch, frame)">(
        R"doc(Returns this satellite's state relative to another at an epoch.

Both states are taken in TEME, from the cached ephemerides when both cover the epoch, else from copies of the two satellites; neither satellite changes. The interpreter lock is released meanwhile.

Args:
    origin (Satellite): the satellite the state is measured from.
    epoch (ModifiedJulianDate): the epoch.
    frame (RelativeFrame): Rotating for the origin's radial, in-track and cross-track axes; Inertial for TEME axes.

Returns:
    CartesianState | None: the relative state, labelled RIC; None when either state has no velocity.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite or one passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// Takes no frame argument, so the axes cannot be chosen here; callers who want TEME axes use
// relative_to with Inertial.
ClassItem get_relative_state_at_epoch() {
    return B::method<&bodies_satellite_satellite_states_local::relative_state_entry,
                     "get_relative_state_at_epoch($self, other, epoch)">(
        R"doc(Returns this satellite's state relative to another on the other's rotating RIC axes.

The same as `relative_to(other, epoch, RelativeFrame.Rotating)`.

Args:
    other (Satellite): the satellite the state is measured from.
    epoch (ModifiedJulianDate): the epoch.

Returns:
    CartesianState | None: the relative state; None when either state has no velocity.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite or one passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

ClassItem clear_ephemeris_cache() {
    return B::method<&bodies_satellite_satellite_states_local::clear_ephemeris_cache_entry,
                     "clear_ephemeris_cache($self)">(
        R"doc(Returns a copy of this satellite without the cached ephemeris; this satellite keeps its cache.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// Since nothing is checked, an ephemeris of another object or frame is accepted and later queries
// within its coverage are answered from it. Matching the two is up to the caller.
ClassItem with_ephemeris() {
    return B::method<&bodies_satellite_satellite_states_local::with_ephemeris_entry,
                     "with_ephemeris($self, ephemeris)">(
        R"doc(Returns a copy of this satellite whose cached ephemeris is the given one, shared (not copied).

Nothing is checked: neither identifier, frame, coverage nor order of the states. Later changes to the Ephemeris object through its own methods do not reach the satellite.

Args:
    ephemeris (Ephemeris): the ephemeris.

Returns:
    Satellite: the copy; this satellite is unchanged.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// Each read wraps the same shared states in a new Python object, so an identity test between two
// reads is false although the data are the same.
ClassItem ephemeris() {
    return B::attribute<&bodies_satellite_satellite_states_local::ephemeris_entry>(
        "ephemeris",
        "The cached ephemeris, shared with the satellite (a new object on every "
        "read), or None. Assign an Ephemeris to share it, None to clear.");
}
// The numbers carry no frame label of their own; the frame is that of the cached states, which the
// ephemeris attribute gives access to.
ClassItem ephemeris_positions() {
    return B::attribute<&bodies_satellite_satellite_states_local::ephemeris_positions_entry>(
        "ephemeris_positions", "Positions of the cached states, x0, y0, z0, x1, ... [km] in their frame, or None.");
}
ClassItem ephemeris_velocities() {
    return B::attribute<&bodies_satellite_satellite_states_local::ephemeris_velocities_entry>(
        "ephemeris_velocities",
        "Velocities of the cached states, three per state [km/s] (NaN without velocity), or None.");
}
// Epochs are not converted to a common time system, so comparing raw day numbers across entries is
// only sound when their systems agree.
ClassItem ephemeris_epochs() {
    return B::attribute<&bodies_satellite_satellite_states_local::ephemeris_epochs_entry>(
        "ephemeris_epochs", "Epochs of the cached states, each in its own time system, or None.");
}
// The writing half of the property whose reading half is ephemeris(). Both carry the same name, so
// a rename has to touch the two items together. The flat lists and the epochs have no such
// counterpart here and follow whatever is assigned.
ClassItem set_ephemeris() {
    return B::setter<&bodies_satellite_satellite_states_local::set_ephemeris_entry, "ephemeris">("ephemeris");
}

}  // namespace velunor::bindings::satellite_items
