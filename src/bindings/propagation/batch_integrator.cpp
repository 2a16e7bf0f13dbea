// BatchIntegrator: a roster of satellites and one preset, propagated over a window at a fixed output
// step on the thread pool (or the GPU), one Ephemeris per satellite.
#include <string>
#include <utility>

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/ephemeris_object.hpp"
#include "bindings/enums/device_preference.hpp"
#include "bindings/enums/performance_priority.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/integrator_classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_batch_integrator_local {

using propagation::BatchIntegrator;

// An omitted drag arrives as an empty optional and becomes true, while an explicit False stays
// false. The default is also written in the constructor's signature text below, so both places
// must change together.
BatchIntegrator make(frames::PerformancePriority priority, Omittable<bool> drag) {
    return BatchIntegrator::create(priority, drag.value.value_or(true));
}

// Counts roster entries, not distinct identifiers, so it can exceed the size of the dict that
// propagate_ephemeris returns.
std::size_t length(const BatchIntegrator& batch) { return batch.satellites.size(); }
bool is_empty(const BatchIntegrator& batch) { return batch.satellites.empty(); }

// Stores a snapshot: changing the Satellite afterwards does not alter the roster entry.
Status<std::string> add_satellite(BatchIntegrator& batch, const bodies::Satellite& satellite) {
    // The check comes before the append, so a refused satellite leaves the roster as it was, and
    // the dereference below has a value to read.
    if (!satellite.cartesian_state) {
        return Err{"Satellite '" + satellite.id +
                   "' has no Cartesian state; BatchIntegrator requires one per satellite"};
    }
    // Identifiers are not compared with those already present; duplicates are settled when the
    // result dict is filled.
    batch.satellites.push_back({satellite.id, *satellite.cartesian_state, satellite.physical_properties()});
    return Unit{};
}

// A dict of the entries that succeeded (a later id replaces an earlier one); RuntimeError listing
// every failure when none did.
PyObject* propagate_ephemeris(const BatchIntegrator& batch, const time::ModifiedJulianDate& start,
                              const time::ModifiedJulianDate& end, const time::TimeSpan& step,
                              core::ReferenceFrame target_frame, gpu::DevicePreference device) {
    // The lambda limits how long the interpreter lock is released: it is held again once the
    // lambda returns, before the first Python object is created. Nothing inside may touch Python
    // objects.
    auto results = [&] {
        AllowThreads released;
        return propagation::propagate_ephemeris(batch, start, end, step, target_frame, device);
    }();
    // From here PyRef owns the dict, so each early return below drops it together with the entries
    // added so far.
    PyRef mapping = PyRef::steal(PyDict_New());
    if (!mapping) return nullptr;
    std::string failures;
    bool any = false;
    for (auto& result : results) {
        if (auto* ephemeris = std::get_if<elements::Ephemeris>(&result.outcome)) {
            // The ephemeris is moved, not copied, out of the result. The identifier is a separate
            // member and is still intact for the key.
            PyRef value = PyRef::steal(ephemeris_into_python(std::move(*ephemeris)));
            if (!value) return nullptr;
            PyRef key = PyRef::steal(IntoPython<std::string>::convert(std::string(result.satellite_id)));
            // PyDict_SetItem takes its own references, so key and value still release theirs at
            // the end of the pass. Two results with id A leave one entry, the later one.
            if (!key || PyDict_SetItem(mapping.get(), key.get(), value.get()) != 0) return nullptr;
            any = true;
        } else {
            // The separator is added from the second failure on, giving "A: error; B: error".
            if (!failures.empty()) failures += "; ";
            failures += result.satellite_id + ": " + std::get<core::CoreError>(result.outcome).display();
        }
    }
    // If two of three satellites succeed, the dict has two entries and the collected failure text
    // is dropped, so callers find the missing one by comparing identifiers. An empty result list
    // also ends here, because any starts out false.
    if (!any) {
        // CPython expects an exception to be set whenever a null object is returned, so the raise
        // has to come first.
        raise(PyExc_RuntimeError, "BatchIntegrator failed for every satellite: " + failures);
        return nullptr;
    }
    // Hands the reference to the caller; without the release, PyRef would drop it on leaving the
    // function.
    return mapping.release();
}

using B = Bind<BatchIntegrator>;
const ClassItem kItems[] = {
    B::constructor<&make, "(priority, drag=True)">(),
    B::attribute<&length>("len", "The number of satellites in the roster."),
    B::attribute<&is_empty>("is_empty", "Whether the roster is empty."),
    B::method<&add_satellite, "add_satellite($self, satellite)">(
        R"doc(Appends a satellite to the roster: a copy of its Cartesian state, identifier and physical properties.

Args:
    satellite (Satellite): a satellite with a Cartesian state; identifiers need not be unique.

Raises:
    ValueError: when the satellite has no Cartesian state.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc"),
    B::method<&propagate_ephemeris, "propagate_ephemeris($self, start, end, step, target_frame, device)">(
        R"doc(Propagates every satellite from `start` to `end` and samples it every `step`.

Each ephemeris holds the satellite's roster state, then the states at start + step, start + 2·step, ... and at `end`, in `target_frame`. CPU integrates the satellites in parallel on the thread pool; GPU needs a GPU device; Auto takes the GPU only for a GPU-capable force model (drag off or NRLMSISE00) at or above the configured work-item threshold, else the CPU. The two paths agree closely but not to the bit: GPU states were measured within 1.08 m and 1.25 mm/s of the CPU's over a day, on Mesa's lavapipe.

Args:
    start (ModifiedJulianDate): the start of the window.
    end (ModifiedJulianDate): the end of the window.
    step (TimeSpan): the output step; it must be positive.
    target_frame (ReferenceFrame): the frame of the output states.
    device (DevicePreference): CPU, GPU or Auto.

Returns:
    dict[str, Ephemeris]: the ephemeris of every satellite that succeeded, by identifier (a later satellite replaces an earlier one of the same identifier).

Raises:
    RuntimeError: when no satellite succeeded, listing "id: error" for each.)doc"),
};

}  // namespace propagation_batch_integrator_local
}  // namespace

// The spec is a local static, built once on first use and returned by reference afterwards. The
// definition stands outside the unnamed namespace because it specialises a member of ClassInfo,
// hence the qualified names.
const ClassTypeSpec& ClassInfo<propagation_batch_integrator_local::BatchIntegrator>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_batch_integrator_local::BatchIntegrator>::spec(
        R"doc(Propagates a roster of satellites over a common window at a fixed output step.

It is built from a `PerformancePriority` preset (Gauss-Jackson 8 with the preset's force model) with drag switched by `drag`. Satellites are appended with `add_satellite` and never removed; each is integrated independently, and a failing satellite never stops the others.

Args:
    priority (PerformancePriority): the preset.
    drag (bool): whether the force model includes drag; True when omitted.)doc",
        propagation_batch_integrator_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
