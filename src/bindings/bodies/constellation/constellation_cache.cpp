// Constellation members of its ephemeris cache: the build (interpreter lock released), the window
// declarations, the window getters and the readers of one member's cached arc.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/bodies/constellation/constellation_items.hpp"
#include "bindings/enums/device_preference.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/log.hpp"

namespace velunor::bindings::constellation_items {
namespace {
namespace bodies_constellation_constellation_cache_local {

using bodies::Constellation;
using core::ReferenceFrame;
using time::ModifiedJulianDate;
using time::TimeSpan;

// Takes the constellation by mutable reference, so it counts as in use by this call for the whole
// build, even though other Python threads run meanwhile. A refused grid comes back as the error
// Status and is raised as ValueError.
Status<CoreError> cache_ephemeris_entry(Constellation& constellation, const ModifiedJulianDate& start,
                                        const ModifiedJulianDate& end, const TimeSpan& step,
                                        Omittable<bool> purge_on_fail, std::optional<ReferenceFrame> reference_frame,
                                        Omittable<gpu::DevicePreference> device) {
    // Released before the build and taken again when this object is destroyed at the return. The
    // build must therefore not call into Python.
    AllowThreads released;
    // The order differs from the Python signature: the frame comes before purge_on_fail here,
    // after it there. Arguments left out become TEME, false and CPU, so by default a member that
    // fails to propagate is kept.
    return constellation.cache_ephemeris(start, end, step, reference_frame.value_or(ReferenceFrame::TEME),
                                         purge_on_fail.value.value_or(false),
                                         device.value.value_or(gpu::DevicePreference::CPU));
}

// Only declares a window; the members' arcs stay as they are and may not cover it.
void set_range_entry(Constellation& constellation, const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    constellation.set_cache_range(start, end);
}

// The copy is made first and only the copy is changed, which is why a const constellation is
// enough. Going through set_cache_range gives the copy the same state that
// set_ephemeris_cache_range would: step, frame and device unset.
Constellation with_range_entry(const Constellation& constellation, const ModifiedJulianDate& start,
                               const ModifiedJulianDate& end) {
    Constellation copy = constellation.clone();
    copy.set_cache_range(start, end);
    return copy;
}

// Differs from set_range_entry in recording the step and the frame as well. A missing frame is
// recorded as TEME, whatever frame the arcs are really in.
void set_grid_entry(Constellation& constellation, const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                    const TimeSpan& step, std::optional<ReferenceFrame> reference_frame) {
    constellation.set_cache_grid(start, end, step, reference_frame.value_or(ReferenceFrame::TEME));
}

void clear_entry(Constellation& constellation) {
    // The number logged is that of all members, not of those holding an arc: with three members of
    // which one is cached, it says 3.
    VELUNOR_LOG(log::Level::Info, bodies::kConstellationLogTarget, "Clearing ephemeris cache for {} satellites",
                constellation.satellites.size());
    constellation.clear_ephemeris_cache();
}

// Folds two cases into one null: no member under the key, and a member without an arc. The three
// readers below thus need a single test. The pointer is borrowed from the member and is valid only
// while that member keeps its arc, so each reader copies what it needs before returning.
const elements::Ephemeris* cached_arc(const Constellation& constellation, std::string_view satellite_id) {
    const bodies::Satellite* member = constellation.find(satellite_id);
    return member != nullptr ? member->ephemeris.get() : nullptr;
}

std::optional<std::vector<ModifiedJulianDate>> epochs_entry(const Constellation& constellation,
                                                            std::string_view satellite_id) {
    const elements::Ephemeris* arc = cached_arc(constellation, satellite_id);
    // None means there is no arc to read. An arc that exists but holds no states gives an empty
    // list instead.
    if (arc == nullptr) return std::nullopt;
    std::vector<ModifiedJulianDate> epochs;
    // An arc can hold millions of states, so the space is taken once up front rather than by
    // repeated growth.
    epochs.reserve(arc->states.size());
    // The epochs keep the order of the states. Epoch i therefore belongs to entries 3i to 3i+2 of
    // the flat positions and velocities; epoch 2, for example, goes with entries 6, 7 and 8.
    for (const auto& state : arc->states) epochs.push_back(state.epoch);
    return epochs;
}

// Returns one flat list, three numbers per state: an arc of 4 states gives 12. The values are in
// the frame the arc was built in; nothing is converted here.
std::optional<std::vector<double>> positions_entry(const Constellation& constellation, std::string_view satellite_id) {
    const elements::Ephemeris* arc = cached_arc(constellation, satellite_id);
    if (arc == nullptr) return std::nullopt;
    return arc->positions_flat();
}

// A state without velocity still takes three places, filled with NaN, so the list is as long as
// that of the positions and the same index serves both.
std::optional<std::vector<double>> velocities_entry(const Constellation& constellation,
                                                    std::string_view satellite_id) {
    const elements::Ephemeris* arc = cached_arc(constellation, satellite_id);
    if (arc == nullptr) return std::nullopt;
    return arc->velocities_flat();
}

}  // namespace bodies_constellation_constellation_cache_local
}  // namespace

// Reads the stored field, which set_ephemeris_cache_range can set without any propagation. A value
// here is thus no proof that the members hold arcs for that window.
ClassItem ephemeris_cache_start() {
    return B::attribute<&bodies_constellation_constellation_cache_local::Constellation::ephemeris_cache_start>(
        "ephemeris_cache_start", "Start of the declared or built cache window, or None.");
}
// Can lie before ephemeris_cache_start, since the declaring methods do not check the order; only a
// build refuses such a window.
ClassItem ephemeris_cache_end() {
    return B::attribute<&bodies_constellation_constellation_cache_local::Constellation::ephemeris_cache_end>(
        "ephemeris_cache_end", "End of the declared or built cache window, or None.");
}

// The one method of this group that propagates and the one that releases the interpreter lock; the
// others only declare, clear or read. A member that fails without purge_on_fail keeps its earlier
// arc, so after a build an arc may still belong to a previous grid.
ClassItem cache_ephemeris() {
    return B::method<&bodies_constellation_constellation_cache_local::cache_ephemeris_entry,
                     "cache_ephemeris($self, start, end, step, purge_on_fail=False, reference_frame=None, device=...)">(
        R"doc(Propagates every member over a window and keeps each arc as the member's cached ephemeris.

Members with SGP4 element sets go through batch SGP4, SGP4-XP members through the SGP4-XP batch, Gauss-Jackson members with identical integrator settings through one batch-integrator call (GPU or Auto), and the rest one by one on the worker pool. A member whose propagation fails or gives a non-finite state keeps its previous arc and is named in a DEBUG log record; with purge_on_fail it is removed. Repeating the grid of the snapshot kept at the last frame change swaps the arcs back without propagating. The window is recorded whatever the members' outcomes. Batch SGP4 arcs that nothing but the cache held when replaced are kept and refilled by the next build instead of allocating anew (clear_ephemeris_cache frees them). The interpreter lock is released meanwhile.

Args:
    start (ModifiedJulianDate): the first epoch.
    end (ModifiedJulianDate): the last epoch.
    step (TimeSpan): the grid step.
    purge_on_fail (bool): remove members whose propagation fails.
    reference_frame (ReferenceFrame | None): the frame of the arcs; None for TEME.
    device (DevicePreference): CPU (the default), GPU or Auto.

Raises:
    ValueError: for a step that is not finite and positive, a grid too large for memory or one of more than 10000000 states (the bound of one member's arc), with the text of Satellite.cache_ephemeris; the window and every arc are then left as they were. A start after the end is refused the same way ("start epoch must be <= end epoch").
    RuntimeError: "Already borrowed" when another thread is using the same constellation at that moment (this call changes it and holds it throughout); give each thread its own Constellation, or guard a shared one with a lock.)doc");
}

// Changes this constellation in place and returns None; with_ephemeris_cache_range is the form
// that returns a changed copy.
ClassItem set_ephemeris_cache_range() {
    return B::method<&bodies_constellation_constellation_cache_local::set_range_entry,
                     "set_ephemeris_cache_range($self, start, end)">(
        R"doc(Declares the cache window without propagating: step, frame and device are unset, the snapshot dropped.

Nothing is checked, neither the order of the epochs nor the members' arcs.

Args:
    start (ModifiedJulianDate): the window start.
    end (ModifiedJulianDate): the window end.

Raises:
    RuntimeError: "Already borrowed" when another thread is using the same constellation at that moment (this call changes it and holds it throughout); give each thread its own Constellation, or guard a shared one with a lock.)doc");
}

// Costs one clone per member, but the state data is not duplicated because the arcs are shared. It
// reads the original, so it can run beside other readers of the same constellation.
ClassItem with_ephemeris_cache_range() {
    return B::method<&bodies_constellation_constellation_cache_local::with_range_entry,
                     "with_ephemeris_cache_range($self, start, end)">(
        R"doc(Returns a copy of the constellation with the cache window declared as by set_ephemeris_cache_range.

Every member is copied (their cached arcs shared); this constellation is unchanged.

Args:
    start (ModifiedJulianDate): the window start.
    end (ModifiedJulianDate): the window end.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same constellation at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc");
}

// Callers whose arcs are not in TEME must pass the frame. Otherwise the cache is recorded as TEME,
// the frame the association methods require, and nothing here notices the difference.
ClassItem set_ephemeris_cache_grid() {
    return B::method<&bodies_constellation_constellation_cache_local::set_grid_entry,
                     "set_ephemeris_cache_grid($self, start, end, step, reference_frame=None)">(
        R"doc(Declares the cache window, its step and its frame without propagating; the device is unset.

For callers that cached every member's arc themselves on this grid. Nothing is checked.

Args:
    start (ModifiedJulianDate): the window start.
    end (ModifiedJulianDate): the window end.
    step (TimeSpan): the step of the arcs.
    reference_frame (ReferenceFrame | None): the frame of the arcs; None for TEME.

Raises:
    RuntimeError: "Already borrowed" when another thread is using the same constellation at that moment (this call changes it and holds it throughout); give each thread its own Constellation, or guard a shared one with a lock.)doc");
}

// Goes further than declaring a new window, which leaves the arcs in place. Arcs are shared, so a
// satellite taken out earlier or a copy of the constellation keeps its own hold on them.
ClassItem clear_ephemeris_cache() {
    return B::method<&bodies_constellation_constellation_cache_local::clear_entry, "clear_ephemeris_cache($self)">(
        R"doc(Unsets the cache window, drops the snapshot and every member's cached ephemeris, and frees the state storage that rebuilds of the cache keep for reuse.

Raises:
    RuntimeError: "Already borrowed" when another thread is using the same constellation at that moment (this call changes it and holds it throughout); give each thread its own Constellation, or guard a shared one with a lock.)doc");
}

// An unknown key gives None, not KeyError, so a caller who must tell it from a member without an
// arc has to test "key in c" first.
ClassItem get_ephemeris_epochs() {
    return B::method<&bodies_constellation_constellation_cache_local::epochs_entry,
                     "get_ephemeris_epochs($self, satellite_id)">(
        R"doc(Returns the epochs of a member's cached ephemeris, or None without member or arc.

Args:
    satellite_id (str): the key.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same constellation at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc");
}

// The list is a copy made for each call, so changing it in Python leaves the cached arc alone.
// Reading positions for many epochs is cheaper with one call kept in a variable than with a call
// per epoch.
ClassItem get_ephemeris_positions() {
    return B::method<&bodies_constellation_constellation_cache_local::positions_entry,
                     "get_ephemeris_positions($self, satellite_id)">(
        R"doc(Returns the positions of a member's cached ephemeris as x0, y0, z0, x1, ... [km], or None.

Args:
    satellite_id (str): the key.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same constellation at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc");
}

// Because of the NaN entries, a caller that sums or compares velocities has to test for them
// first; None still means that there is no member or no arc.
ClassItem get_ephemeris_velocities() {
    return B::method<&bodies_constellation_constellation_cache_local::velocities_entry,
                     "get_ephemeris_velocities($self, satellite_id)">(
        R"doc(Returns the velocities of a member's cached ephemeris, three per state [km/s] (NaN without velocity), or None.

Args:
    satellite_id (str): the key.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same constellation at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc");
}

}  // namespace velunor::bindings::constellation_items
