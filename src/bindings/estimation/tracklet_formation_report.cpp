// TrackletFormationReport: the read-only result of Tracklet.get_formation_report. Every read hands
// out new objects built from copies.
#include <string>
#include <string_view>
#include <vector>

#include "bindings/elements/tracklet_classes.hpp"
#include "bindings/enums/tracklet_orphan_reason.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/estimation/tracklet_formation_classes.hpp"
#include "bindings/glue/bind.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_tracklet_formation_report_local {

using estimation::TrackletFormationReport;
namespace report = estimation::tracklet_formation_report;

// A new dict on every read.
PyObject* orphan_reasons(const TrackletFormationReport& r) {
    // The owning reference matters for the early return below: when an entry fails, the partly
    // filled dict is released along with it.
    PyRef mapping = PyRef::steal(PyDict_New());
    if (!mapping) internal_fault();
    for (const auto& [id, reason] : r.orphan_reasons) {
        // PyDict_SetItem takes its own references to key and value and does not steal them. Both
        // are therefore held in owners that drop their reference at the end of each pass; without
        // that, every entry would leak two objects.
        PyRef key = PyRef::steal(IntoPython<std::string>::convert(id));
        PyRef value = PyRef::steal(IntoPython<estimation::TrackletOrphanReason>::convert(reason));
        // A null value or a non-zero status means a Python call failed. Returning nullptr passes
        // that failure on, and the caller gets no dict at all instead of one that lacks some
        // orphans.
        if (!value || PyDict_SetItem(mapping.get(), key.get(), value.get()) != 0) return nullptr;
    }
    // Gives up ownership so that the caller receives the reference; returning get() would hand out
    // a dict that the owner destroys on the way out.
    return mapping.release();
}

// Looks up one id without building the dict. The result is an optional returned by value, so an id
// that is not an orphan becomes None in Python, and the answer does not depend on the report
// staying alive.
std::optional<estimation::TrackletOrphanReason> orphan_reason(const TrackletFormationReport& r,
                                                             std::string_view observation_id) {
    return report::get_orphan_reason(r, observation_id);
}

using B = Bind<TrackletFormationReport>;
// There is no constructor or setter entry, so Python can read a report but not make or alter one.
// The orphan_reasons entry uses the function above instead of a field pointer, because its dict is
// assembled by hand; editing the returned dict leaves the report as it was. Code that needs a
// single reason can call get_orphan_reason and avoid a full dict per lookup.
const ClassItem kItems[] = {
    B::getter<&TrackletFormationReport::tracklets>("tracklets", "Formed tracklets in deterministic start-epoch order."),
    B::getter<&TrackletFormationReport::orphans>("orphans", "Observations that did not form a tracklet."),
    B::getter<&orphan_reasons>("orphan_reasons", "Why each orphan was not placed, keyed by observation id."),
    B::getter<&TrackletFormationReport::superseded_ids>(
        "superseded_ids", "Prior ids whose observations now live under a different tracklet id."),
    B::method<&report::get_orphan_count, "get_orphan_count($self)">("Returns the number of orphans."),
    B::method<&report::get_observation_count, "get_observation_count($self)">(
        "Returns the number of observations summed over the tracklets, carried priors included."),
    B::method<&orphan_reason, "get_orphan_reason($self, observation_id)">(
        R"doc(Returns why an observation was left out of every tracklet.

Args:
    observation_id (str): the observation's id.

Returns:
    TrackletOrphanReason | None: the recorded reason, or None when the id is no orphan of this report.)doc"),
    B::method<&report::get_retryable_orphans, "get_retryable_orphans($self)">(
        R"doc(Returns the orphans worth delivering again with the next batch.

Every orphan except those recorded as UnsupportedMeasurement or ConflictingDelivery, as copies in stored order.)doc"),
    B::repr<&report::repr>(),
};

}  // namespace estimation_tracklet_formation_report_local
}  // namespace

// The spec is created on the first call and the same reference is returned from then on, with the
// item table above as its member list.
const ClassTypeSpec& ClassInfo<estimation_tracklet_formation_report_local::TrackletFormationReport>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_tracklet_formation_report_local::TrackletFormationReport>::spec(
        R"doc(The result of one tracklet formation call: tracklets, orphans with their reasons, and superseded prior ids.

Made only by Tracklet.get_formation_report. A real-time caller hands `tracklets` back as prior_tracklets and delivers get_retryable_orphans() again with its next batch.)doc",
        estimation_tracklet_formation_report_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
