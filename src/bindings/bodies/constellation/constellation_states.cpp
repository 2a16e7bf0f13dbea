// Constellation members of its ephemerides and states: every member's arc or plot data over a
// window and every member's state at one epoch, as dicts keyed by identifier (or, for states,
// as two columns in identifier order); the interpreter lock released for the computation.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bindings/bodies/constellation/constellation_items.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/ephemeris_object.hpp"
#include "bindings/elements/orbit_plot_classes.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings::constellation_items {
namespace {
namespace bodies_constellation_constellation_states_local {

using bodies::Constellation;
using core::ReferenceFrame;
using elements::CartesianState;
using time::ModifiedJulianDate;
using time::TimeSpan;

// A dict of identifier to the converted value; nullptr with the error pending on failure.
template <class V, class Convert>
PyObject* dict_of(std::vector<std::pair<std::string, V>>& entries, Convert&& convert) {
    // Runs with the interpreter lock held, since every step below creates or changes Python
    // objects; the callers end their released section before they come here. The new dict is owned
    // by the PyRef, so an early return also drops a half-filled one.
    PyRef mapping = PyRef::steal(PyDict_New());
    if (!mapping) return nullptr;
    // The values are moved out one by one, so the caller's vector is spent afterwards and must not
    // be read again. An empty vector gives an empty dict, not an error.
    for (auto& [key, value] : entries) {
        PyRef object = PyRef::steal(convert(std::move(value)));
        if (!object) return nullptr;
        PyRef text = PyRef::steal(IntoPython<std::string>::convert(key));
        // The test for a failed key comes first, so PyDict_SetItem never receives a null key.
        // PyDict_SetItem takes its own references, which is why both PyRefs may still drop theirs
        // at the end of the turn. Should two entries share a key, the later value would replace
        // the earlier one.
        if (!text || PyDict_SetItem(mapping.get(), text.get(), object.get()) != 0) return nullptr;
    }
    // Gives up ownership without dropping the reference; the caller receives the one reference to
    // the dict.
    return mapping.release();
}

// Works in two phases: the arcs are computed as plain C++ data without the interpreter lock, then
// turned into Python objects with it. Nothing that touches Python may move into the first phase.
PyObject* get_ephemeris_entry(const Constellation& constellation, const ModifiedJulianDate& start,
                              const ModifiedJulianDate& end, const TimeSpan& step) {
    // The lambda is called on the spot only to bound the life of the lock release: its closing
    // brace takes the lock back before dict_of starts. Declared straight in the function body, the
    // release would still be in force while the dict is built.
    auto entries = [&] {
        AllowThreads released;
        return bodies::constellation::ephemeris_report(constellation, start, end, step);
    }();
    // The arc is taken by value and filled by the move in dict_of, so its samples pass on to the
    // Python object without a copy here.
    return dict_of(entries, [](elements::Ephemeris arc) { return ephemeris_into_python(std::move(arc)); });
}

// Same two phases as get_ephemeris_entry; only the report called and the conversion differ.
PyObject* get_plot_data_entry(const Constellation& constellation, const ModifiedJulianDate& start,
                              const ModifiedJulianDate& end, const TimeSpan& step) {
    // The scope ends the lock release before the conversion, as in get_ephemeris_entry.
    auto entries = [&] {
        AllowThreads released;
        return bodies::constellation::plot_data_report(constellation, start, end, step);
    }();
    return dict_of(entries, [](elements::OrbitPlotData data) {
        return IntoPython<elements::OrbitPlotData>::convert(std::move(data));
    });
}

// The states map of either road; the frame road's failure text for a target frame that cannot be
// reached.
Result<std::vector<std::pair<std::string, CartesianState>>, std::string> states(
    const Constellation& constellation, const ModifiedJulianDate& epoch, std::optional<ReferenceFrame> target_frame) {
    // Covers the whole function, so the lock is back on either return, failure included. The
    // callers therefore enter with the lock held and may build Python objects, or release it
    // again, once this returns.
    AllowThreads released;
    bodies::MemberMap<CartesianState> map = bodies::new_member_map<CartesianState>();
    // Any named frame, TEME included, takes the road that can fail; only an absent frame takes the
    // direct one, which has no failure to report here.
    if (target_frame) {
        auto rotated = constellation.states_at_epoch_in_frame(epoch, *target_frame);
        if (!rotated) return Err{std::move(rotated).error()};
        map = std::move(*rotated);
    } else {
        map = constellation.states_at_epoch(epoch);
    }
    // The map is flattened to a vector because dict_of walks pairs and get_state_columns_entry
    // needs something it can sort. The entries stand in the map's own iteration order, so no
    // caller may rely on it.
    std::vector<std::pair<std::string, CartesianState>> entries;
    entries.reserve(map.size());
    // The key is copied and the state moved; the map is local and is dropped right after.
    for (auto& [key, state] : map) entries.emplace_back(key, std::move(state));
    return entries;
}

// Failure can leave here in two ways: as an error text when the states cannot be had, or as a null
// pointer inside a successful result when building the dict fails, with the Python error already
// pending.
Result<PyObject*, std::string> get_states_entry(const Constellation& constellation, const ModifiedJulianDate& epoch,
                                                std::optional<ReferenceFrame> target_frame) {
    auto entries = states(constellation, epoch, target_frame);
    if (!entries) return Err{std::move(entries).error()};
    return dict_of(*entries,
                   [](CartesianState state) { return IntoPython<CartesianState>::convert(std::move(state)); });
}

// Builds no Python object itself: it returns C++ vectors, and the binding layer converts them
// after the return. This lets the sorting and filling run without the interpreter lock.
Result<std::tuple<std::vector<std::string>, std::vector<double>>, std::string> get_state_columns_entry(
    const Constellation& constellation, const ModifiedJulianDate& epoch, std::optional<ReferenceFrame> target_frame) {
    auto entries = states(constellation, epoch, target_frame);
    if (!entries) return Err{std::move(entries).error()};
    // states() has taken the lock back by now, so it is released a second time for the sort and
    // the copy loop. From here to the return only C++ data may be touched.
    AllowThreads released;
    // Sorting whole pairs before they are split keeps each state beside its identifier, and makes
    // the row order repeatable although the map's order is not.
    std::sort(entries->begin(), entries->end(),
              [](const auto& a, const auto& b) { return bodies::constellation::id_less(a.first, b.first); });
    std::vector<std::string> ids;
    std::vector<double> flat;
    ids.reserve(entries->size());
    // Six numbers per member, three of position and three of velocity: 100 members reserve 600
    // doubles.
    flat.reserve(6 * entries->size());
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    for (auto& [key, state] : *entries) {
        // Moving the key out is possible only because the sort, which compares keys, is finished.
        ids.push_back(std::move(key));
        flat.insert(flat.end(), state.position.inner.begin(), state.position.inner.end());
        // Both branches must append exactly three numbers, so that row i starts at 6 * i. For
        // ids[2] the position is at 12 to 14 and the velocity at 15 to 17; without the NaN filler,
        // one member lacking a velocity would shift every later row by three.
        if (state.velocity) {
            flat.insert(flat.end(), state.velocity->inner.begin(), state.velocity->inner.end());
        } else {
            flat.insert(flat.end(), {kNaN, kNaN, kNaN});
        }
    }
    return std::tuple{std::move(ids), std::move(flat)};
}

}  // namespace bodies_constellation_constellation_states_local
}  // namespace

// The names in the signature string stand in the order of the entry's C++ parameters after the
// constellation; change the two together.
ClassItem get_ephemeris() {
    return B::method<&bodies_constellation_constellation_states_local::get_ephemeris_entry,
                     "get_ephemeris($self, start, end, step)">(
        R"doc(Returns every member's ephemeris over a window, keyed by identifier.

When the cache covers the window in TEME for every member, the cached arcs are returned whole (copied) and `step` plays no part; otherwise every arc is generated in TEME at `step` (batch SGP4, SGP4-XP or numerical integration) and the cache is not changed. A member that fails is left out and logged. The interpreter lock is released meanwhile.

Args:
    start (ModifiedJulianDate): the window start.
    end (ModifiedJulianDate): the window end.
    step (TimeSpan): the sampling step of generated arcs.

Returns:
    dict[str, Ephemeris]: the arcs of the members that succeeded, in no defined order.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same constellation at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc");
}

ClassItem get_plot_data() {
    return B::method<&bodies_constellation_constellation_states_local::get_plot_data_entry,
                     "get_plot_data($self, start, end, step)">(
        R"doc(Returns every member's orbit plot data over a window, keyed by identifier.

The members' arcs come as for get_ephemeris; each is sampled at start, start + step, ... inside both the window and its own span (once for a step that is not positive). A member that fails is left out and logged.

Args:
    start (ModifiedJulianDate): the window start.
    end (ModifiedJulianDate): the window end.
    step (TimeSpan): the sampling step.

Returns:
    dict[str, OrbitPlotData]: the plot data of the members that succeeded, in no defined order.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same constellation at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc");
}

// The default None in the signature pairs with the std::optional parameter of the entry and
// selects the road without a rotation.
ClassItem get_states_at_epoch() {
    return B::method<&bodies_constellation_constellation_states_local::get_states_entry,
                     "get_states_at_epoch($self, epoch, target_frame=None)">(
        R"doc(Returns every member's state at an epoch, keyed by identifier.

Without target_frame the TEME states as each member's dispatcher gives them; with one, a single TEME-to-target rotation for the epoch applied to every member (a member without velocity is then left out unless the target is TEME). Members that fail are left out and logged. The interpreter lock is released meanwhile.

Args:
    epoch (ModifiedJulianDate): the epoch.
    target_frame (ReferenceFrame | None): the frame of the states; None for TEME.

Returns:
    dict[str, CartesianState]: the states, in no defined order.

Raises:
    ValueError: "TEMEFrameTransform does not support target frame RIC", or "TEMEFrameTransform missing EOP data: ..." when the rotation cannot be built.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same constellation at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc");
}

// Shares states() with get_states_at_epoch, so both give the same values and failure texts; only
// the shape of the result differs.
ClassItem get_states_at_epoch_columns() {
    return B::method<&bodies_constellation_constellation_states_local::get_state_columns_entry,
                     "get_states_at_epoch_columns($self, epoch, target_frame=None)">(
        R"doc(Returns every member's state at an epoch as two columns in ascending byte order of the identifiers.

The states are those of get_states_at_epoch; row i of the flat list is x, y, z [km], vx, vy, vz [km/s] of ids[i] (NaN for a state without velocity).

Args:
    epoch (ModifiedJulianDate): the epoch.
    target_frame (ReferenceFrame | None): the frame of the states; None for TEME.

Returns:
    tuple[list[str], list[float]]: (ids, states_flat) with len(states_flat) == 6 * len(ids).

Raises:
    ValueError: when the rotation to target_frame cannot be built, as for get_states_at_epoch.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same constellation at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc");
}

}  // namespace velunor::bindings::constellation_items
