// LaunchWindowSweep, its views WindowInjectionEnvelope, WindowReachableSet and LaunchWindowReport,
// WindowIntercept and sweep_launch_window of `velunor.events`. The sweep runs with the interpreter
// lock released; the per-epoch envelopes and reachable sets are then moved, once, into their own
// Python objects inside one shared list per view, so every read of a view or of its list returns
// the same object and no sample cloud is copied after the sweep.
#include <cstddef>
#include <utility>
#include <vector>

#include "bindings/bodies/constellation/constellation_class.hpp"
#include "bindings/bodies/launch/launch_classes.hpp"
#include "bindings/elements/injection_classes.hpp"
#include "bindings/elements/launch_reachable_set_classes.hpp"
#include "bindings/events/launch/launch_screen_classes.hpp"
#include "bindings/events/launch/window_classes.hpp"
#include "bindings/events/launch/window_sweep_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace events_launch_window_sweep_local {

using events::launch::LaunchWindowReport;
using events::launch::WindowIntercept;

// A new reference to the object a record holds.
PyObject* shared(const PyRef& held) {
    // The count goes up before the pointer leaves, so the caller owns one reference and the record
    // keeps its own. Handing out the bare pointer instead would let the caller's release use up
    // the record's reference, and a later read could reach a destroyed object. Py_IncRef accepts
    // NULL, so an empty holder comes back as NULL.
    Py_IncRef(held.get());
    return held.get();
}

// Moves every record into its own Python object, in order, inside one new list.
template <class T>
PyRef list_of(std::vector<T>& records) {
    // PyList_New leaves every slot NULL, so the list must not reach Python code until the loop has
    // filled it. Its length is fixed here from the vector, which keeps each index below in range.
    // An empty vector gives a real list of length 0, which callers can tell apart from the empty
    // PyRef that signals failure.
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(records.size())));
    if (!list) return list;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The move empties the record but the vector keeps its size, so afterwards it holds
        // moved-from elements. Whatever has to be computed from the records must be computed
        // before this function is called.
        PyObject* item = into_python<T>(std::move(records[i]));
        // The empty PyRef tells the caller that an item could not be made. The partly filled list
        // is dropped with its later slots still NULL, which list deallocation accepts.
        if (item == nullptr) return PyRef{};
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);  // steals `item`
    }
    return list;
}

using WE = Bind<WindowInjectionEnvelopeRecord>;
// The list getter goes through shared(), while everything else reads the summary, which is plain
// C++ data that Python edits to the list do not touch. For a view folded from 5 envelopes,
// deleting one item from `envelopes` makes that list 4 long while len(view) stays 5. For the node
// arc, a band from 6.0 to 0.2 wraps through 0 and is about 0.2 - 6.0 + 2π = 0.48 rad wide, so a
// consumer must not take end minus start as the width.
const ClassItem kEnvelopeItems[] = {
    WE::getter<[](const WindowInjectionEnvelopeRecord& v) { return shared(v.envelopes); }>(
        "envelopes", "The per-epoch injection envelopes, earliest first: the same list object on every read."),
    WE::getter<[](const WindowInjectionEnvelopeRecord& v) { return v.summary.total_samples; }>(
        "total_samples", "Admissible samples across every epoch's envelope."),
    WE::getter<[](const WindowInjectionEnvelopeRecord& v) { return v.summary.inclination_band; }>(
        "inclination_band", "(min, max) inclination over the window [rad]."),
    WE::getter<[](const WindowInjectionEnvelopeRecord& v) { return v.summary.apogee_range; }>(
        "apogee_range", "(min, max) apogee altitude above 6378.137 km over the window [km]."),
    WE::getter<[](const WindowInjectionEnvelopeRecord& v) { return v.summary.perigee_range; }>(
        "perigee_range", "(min, max) perigee altitude above 6378.137 km over the window [km]."),
    WE::getter<[](const WindowInjectionEnvelopeRecord& v) { return v.summary.raan_band; }>(
        "raan_band",
        "(start, end) of the smallest arc covering every ascending node [rad]; start > end when it wraps through 0."),
    WE::getter<[](const WindowInjectionEnvelopeRecord& v) { return v.summary.raan_band_width; }>(
        "raan_band_width", "Angular width of the node arc [rad], within [0, 2π)."),
    WE::method<[](const WindowInjectionEnvelopeRecord& v) { return v.summary.count == 0; }, "is_empty($self)">(
        "Returns True when the view was built from no envelope."),
    WE::len<[](const WindowInjectionEnvelopeRecord& v) { return v.summary.count; }>(),
};

using WR = Bind<WindowReachableSetRecord>;
// This follows the same split as the envelope view: `sets` is the live shared list, and the
// length, emptiness, sample total and extent come from the stored summary. Lambdas are used
// because these values sit one level down in the record or need a new reference, which a plain
// member pointer cannot express.
const ClassItem kReachItems[] = {
    WR::getter<[](const WindowReachableSetRecord& v) { return shared(v.sets); }>(
        "sets", "The per-epoch divert reachable sets, earliest first: the same list object on every read."),
    WR::getter<[](const WindowReachableSetRecord& v) { return v.summary.total_samples; }>(
        "total_samples", "Particles across every epoch's cloud."),
    WR::getter<[](const WindowReachableSetRecord& v) { return v.summary.max_extent; }>(
        "max_extent", "The largest reachable-set extent over the window [km]."),
    WR::method<[](const WindowReachableSetRecord& v) { return v.summary.count == 0; }, "is_empty($self)">(
        "Returns True when the view was built from no reachable set."),
    WR::len<[](const WindowReachableSetRecord& v) { return v.summary.count; }>(),
};

using WI = Bind<WindowIntercept>;
// Both values are direct members of the event type, so member pointers are enough and no wrapper
// record is needed. The two belong together: the epoch is the liftoff for which this intercept was
// found, and a report can hold intercepts with different epochs.
const ClassItem kInterceptItems[] = {
    WI::getter<&WindowIntercept::intercept>("intercept", "The flagged intercept (refined when the sweep refined it)."),
    WI::getter<&WindowIntercept::launch_epoch>(
        "launch_epoch", "The liftoff epoch that minimised min_delta_v over the window; the earliest on ties."),
};

using LR = Bind<LaunchWindowReport>;
// Length and emptiness are read from the vector itself, unlike in the two list views. That stays
// consistent because `intercepts` builds new objects on every read, so changing a list obtained
// from Python does not alter the stored report.
const ClassItem kReportItems[] = {
    LR::getter<&LaunchWindowReport::intercepts>(
        "intercepts", "One intercept per (target, mode), most-threatened first (new objects on every read)."),
    LR::getter<&LaunchWindowReport::window>("window", "The swept window."),
    LR::getter<&LaunchWindowReport::max_time_of_flight>("max_time_of_flight", "The intercept horizon screened [s]."),
    LR::getter<&LaunchWindowReport::budget>("budget", "The interceptor's ideal Δv budget [km/s]."),
    LR::getter<&LaunchWindowReport::reach_tolerance>("reach_tolerance", "The lethal miss-distance tolerance [km]."),
    LR::method<[](const LaunchWindowReport& r) { return r.intercepts.empty(); }, "is_empty($self)">(
        "Returns True when no intercept was flagged."),
    LR::len<[](const LaunchWindowReport& r) { return r.intercepts.size(); }>(),
};

using LS = Bind<LaunchWindowSweepRecord>;
// The three views are held as Python objects, so their getters only add a reference, and the
// shared lists inside them keep their identity from read to read. The window and epochs are held
// as C++ values and are read through member pointers.
const ClassItem kSweepItems[] = {
    LS::getter<&LaunchWindowSweepRecord::window>("window", "The swept window."),
    LS::getter<&LaunchWindowSweepRecord::epochs>("epochs", "The swept launch epochs, earliest first."),
    LS::getter<[](const LaunchWindowSweepRecord& s) { return shared(s.injection_envelope); }>(
        "injection_envelope", "View 1, the union of the per-epoch injection envelopes (the same object on every read)."),
    LS::getter<[](const LaunchWindowSweepRecord& s) { return shared(s.reachable_set); }>(
        "reachable_set", "View 2, the union of the per-epoch divert reachable sets (the same object on every read)."),
    LS::getter<[](const LaunchWindowSweepRecord& s) { return shared(s.at_risk_report); }>(
        "at_risk_report", "View 3, the best intercept per (target, mode) over the window (the same object on every read)."),
};

}  // namespace events_launch_window_sweep_local
}  // namespace

// Runs the sweep, folds the summaries, moves the samples into Python lists, wraps each view and
// then assembles the result. Every failure path returns an empty PythonError, which carries no
// text of its own: the Python exception is expected to be set already, either by raise() or by the
// call that failed. Views already built are released by their holders on an early return.
Result<LaunchWindowSweepRecord, PythonError> sweep_launch_window_entry(
    const bodies::LaunchVehicle& vehicle, const bodies::LaunchSite& site, const events::launch::LaunchWindow& window,
    double max_time_of_flight, const events::launch::WindowSweepConfig& config,
    const bodies::Constellation& constellation) {
    // The sweep reads this local copy while the interpreter lock is released, so its settings do
    // not depend on what happens to the caller's configuration object in the meantime.
    const events::launch::WindowSweepConfig copied = config;
    // The lambda sets how long the lock is released: `released` is destroyed when the lambda
    // returns, after the result has been built and before any statement below runs. Nothing inside
    // may touch Python objects or raise a Python exception, and everything after it may.
    auto swept = [&] {
        AllowThreads released;
        return events::launch::sweep_launch_window(vehicle, site, window, max_time_of_flight, copied, constellation);
    }();
    // A failed sweep is reported here and not inside the lambda, because raising needs the
    // interpreter lock. No view has been started yet, so there is nothing to undo.
    if (!swept) {
        raise(PyExc_ValueError, swept.error().display());
        return Err(PythonError{});
    }
    // Binding by reference avoids copying the sample clouds. The steps below move parts out of
    // this result, so each part may be read only until its own move.
    events::launch::WindowSweepResult& result = *swept;

    WindowInjectionEnvelopeRecord envelopes;
    // Folding must come before list_of, which moves the envelopes away. In the opposite order the
    // vector would still have its full size, but the summary would be computed from moved-from
    // envelopes.
    envelopes.summary = events::launch::fold_injection_envelopes(result.envelopes);
    envelopes.envelopes = events_launch_window_sweep_local::list_of(result.envelopes);
    if (!envelopes.envelopes) return Err(PythonError{});
    WindowReachableSetRecord sets;
    // The same order applies here: the totals and the largest extent are taken while the sets
    // still hold their particles.
    sets.summary = events::launch::fold_reachable_sets(result.reachable_sets);
    sets.sets = events_launch_window_sweep_local::list_of(result.reachable_sets);
    if (!sets.sets) return Err(PythonError{});

    LaunchWindowSweepRecord record;
    // The record, with its list and summary, moves into a Python object. into_python returns a new
    // reference or NULL, and steal() takes it over without raising the count, so the test below
    // sees an empty holder on failure.
    record.injection_envelope = PyRef::steal(into_python<WindowInjectionEnvelopeRecord>(std::move(envelopes)));
    if (!record.injection_envelope) return Err(PythonError{});
    record.reachable_set = PyRef::steal(into_python<WindowReachableSetRecord>(std::move(sets)));
    if (!record.reachable_set) return Err(PythonError{});
    // The report moves over whole, with no shared list built for it, since its intercepts are
    // turned into Python objects when they are read.
    record.at_risk_report =
        PyRef::steal(into_python<events_launch_window_sweep_local::LaunchWindowReport>(std::move(result.report)));
    if (!record.at_risk_report) return Err(PythonError{});
    // Epochs and window are filled in once all three views exist, so a returned record never has
    // an empty view. The epochs are moved out of the sweep result, whereas the window is copied
    // from the argument, which the caller still owns.
    record.epochs = std::move(result.epochs);
    record.window = window;
    return record;
}

// A const array at namespace scope has internal linkage by default. The extern declaration gives
// it external linkage, so the module's item table in another source file can refer to it.
extern const char kSweepLaunchWindowDoc[] = R"doc(Sweeps a launch window for what a vehicle flown from a site could reach.

The window is sampled at 9, 5 or 3 launch epochs (Precision, Balanced, Speed; its start alone when it has no duration). At every epoch the pad's TEME state is derived once; the injection envelope is swept from it, one nominal ascent is flown with the configured azimuth and steering and diverted at the configured fraction of its duration, and the catalog is screened for intercepts in the configured modes, the co-orbital mode reusing the nominal ascent. The best intercept per (target, mode) over the window is kept with the epoch that gave it (the earliest on ties) and ordered most-threatened first. The interpreter lock is released for the whole computation.

Args:
    vehicle (LaunchVehicle): the vehicle flown from the site.
    site (LaunchSite): the pad and its azimuth corridor.
    window (LaunchWindow): the liftoff window.
    max_time_of_flight (float): the intercept horizon [s].
    config (WindowSweepConfig): the configuration of all three views.
    constellation (Constellation): the catalog screened; may be empty.

Returns:
    LaunchWindowSweep: the swept epochs, the window and the three views.

Raises:
    ValueError: an invalid configuration, or a failed envelope, ascent, divert or screen at a swept epoch.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Constellation passed here at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc";

// The local static is built on the first call and the same object is returned from then on; C++
// guarantees that it is initialised once even with concurrent first calls. The item table has
// static storage, so it stays valid for as long as the spec does.
const ClassTypeSpec& ClassInfo<WindowInjectionEnvelopeRecord>::spec() {
    static const ClassTypeSpec spec = Bind<WindowInjectionEnvelopeRecord>::spec(
        R"doc(The injection envelopes of every swept epoch of a launch window, and their union.

`envelopes` is one shared list: appending to it or deleting from it shows in later reads, while `len`, `is_empty()` and the summaries keep the values folded when the view was built.)doc",
        events_launch_window_sweep_local::kEnvelopeItems);
    return spec;
}

// Built once on first use, like the envelope view's spec, but with the reachable-set items.
const ClassTypeSpec& ClassInfo<WindowReachableSetRecord>::spec() {
    static const ClassTypeSpec spec = Bind<WindowReachableSetRecord>::spec(
        R"doc(The divert reachable sets of every swept epoch of a launch window, and their union.

`sets` is one shared list: appending to it or deleting from it shows in later reads, while `len`, `is_empty()` and the summaries keep the values folded when the view was built.)doc",
        events_launch_window_sweep_local::kReachItems);
    return spec;
}

// This specialises ClassInfo for the event type itself, so intercepts need no wrapper record on
// the binding side.
const ClassTypeSpec& ClassInfo<events_launch_window_sweep_local::WindowIntercept>::spec() {
    static const ClassTypeSpec spec = Bind<events_launch_window_sweep_local::WindowIntercept>::spec(
        "A flagged intercept of a launch window and the liftoff epoch that gave it.",
        events_launch_window_sweep_local::kInterceptItems);
    return spec;
}

// Also bound directly to the event type, which is why the sweep can pass its report to into_python
// without repacking it.
const ClassTypeSpec& ClassInfo<events_launch_window_sweep_local::LaunchWindowReport>::spec() {
    static const ClassTypeSpec spec = Bind<events_launch_window_sweep_local::LaunchWindowReport>::spec(
        "The at-risk screens of every swept epoch of a launch window, unioned into the best intercept per (target, "
        "mode).",
        events_launch_window_sweep_local::kReportItems);
    return spec;
}

// Describes the record that sweep_launch_window_entry returns. The item table offers no
// constructor, so a sweep object is obtained by running the sweep.
const ClassTypeSpec& ClassInfo<LaunchWindowSweepRecord>::spec() {
    static const ClassTypeSpec spec = Bind<LaunchWindowSweepRecord>::spec(
        R"doc(The result of `sweep_launch_window`: the swept epochs, the window and three views of what the launch could reach.

The views are made once; every read returns the same object, which outlives the sweep while it is referenced.)doc",
        events_launch_window_sweep_local::kSweepItems);
    return spec;
}

}  // namespace velunor::bindings
