// Constellation members that associate evidence with the whole catalog from its cached TEME
// arcs: observation collections (one report per collection) and tracklets (one correlation per
// arc under sensor exclusivity). The collections, tracklets and configuration are copied out of
// their objects before the interpreter lock is released; a failure text becomes ValueError.
#include <span>
#include <string>
#include <vector>

#include "bindings/bodies/constellation/constellation_items.hpp"
#include "bindings/elements/tracklet_classes.hpp"
#include "bindings/enums/device_preference.hpp"
#include "bindings/estimation/observation_association_class.hpp"
#include "bindings/estimation/observation_collection_class.hpp"
#include "bindings/estimation/tracklet_association_classes.hpp"
#include "bindings/glue/errors.hpp"
#include "estimation/constellation/association_reports.hpp"
#include "estimation/constellation/tracklet_correlation_report.hpp"

namespace velunor::bindings::constellation_items {
namespace {
namespace bodies_constellation_constellation_association_local {

using bodies::Constellation;
using estimation::ObservationCollection;
using estimation::Tracklet;
using estimation::TrackletAssociationConfig;
namespace core_ops = bodies::constellation;

// The collections arrive as a span over copies, so the computation reads no Python object once the
// lock is released. The constellation is only read, by const reference.
Result<std::vector<estimation::CollectionAssociationReport>, std::string> association_reports_entry(
    const Constellation& self, std::span<const ObservationCollection> collections,
    Omittable<gpu::DevicePreference> device) {
    // An omitted device leaves the value empty, and that means CPU; the GPU is used only when the
    // caller asks for GPU or Auto.
    const gpu::DevicePreference chosen = device.value.value_or(gpu::DevicePreference::CPU);
    // The lock stays released until this object is destroyed, which happens after the return value
    // has been built. Nothing between here and the return may touch a Python object; turning the
    // reports into a Python list is left to the caller of this function.
    AllowThreads released;
    return core_ops::association_reports(self, collections, chosen);
}

// A null config stands for None. A failure comes back as text in the Result, so no Python
// exception has to be raised while the lock is released.
Result<estimation::TrackletCorrelationReport, std::string> tracklet_correlation_entry(
    const Constellation& self, std::span<const Tracklet> tracklets, const TrackletAssociationConfig* config) {
    // The settings are copied while the interpreter lock is still held. Reading through the
    // pointer after the release could meet another thread changing the same configuration object
    // halfway through the correlation.
    const TrackletAssociationConfig settings = config != nullptr ? *config : TrackletAssociationConfig{};
    // Must stay below the copy of the settings. From here on the code works with the copy, the
    // span and the constellation alone.
    AllowThreads released;
    return core_ops::tracklet_correlation_report(self, tracklets, settings);
}

// The CPU default named in this text is the fallback chosen in association_reports_entry, so the
// two have to change together. The cache conditions under Raises are tested in the computation,
// not in this binding.
constexpr const char* kAssociationReportsDoc = R"doc(Associates observation collections with the members from their cached ephemerides.

Nothing is propagated: every member must hold a cached TEME ephemeris spanning all collection epochs. The members' states are interpolated once per distinct collection epoch (epochs compared as stored, so one instant in two time systems is two epochs) and each collection's observations are paired one to one with the members in its field of view, High confidence first, then Medium, then Low, the smaller score first within a level. An empty list returns [] without looking at the cache. Nothing passed in is changed; the interpreter lock is released for the computation.

Args:
    collections (Sequence[ObservationCollection]): the collections (copied).
    device (DevicePreference): CPU (default), GPU or Auto; Auto runs on the CPU when no GPU association path is available.

Returns:
    list[CollectionAssociationReport]: one report per collection, in input order.

Raises:
    ValueError: if the cache is not in TEME or does not cover every epoch for every member, if the GPU was requested and is unavailable, if a member has no cached state at an epoch, or if a collection cannot be associated (the lowest position's failure).
    RuntimeError: "Already mutably borrowed" when another thread is changing the same constellation at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc";

// The defaults that None stands for are those of a value-initialised TrackletAssociationConfig, so
// changing that type's initial values changes what this method does for callers who pass no
// configuration.
constexpr const char* kTrackletCorrelationDoc = R"doc(Correlates tracklets with the members from their cached ephemerides.

Per tracklet: the members whose position passed through the volume the sensor watched over the arc (covered), and the members whose whole-arc residuals pass every gate of the configuration, ranked by their largest offset relative to its low cutoff. The tracklets then take their best member in global rank order (then member id, then tracklet id), except that one sensor cannot claim one member for two tracklets whose spans overlap (touching counts): such a member is excluded for the later claimant, which falls through to its next candidate. Every member must hold a cached TEME ephemeris spanning the tracklets' measurements; an empty list, or one without any measurement, needs no cache. Nothing passed in is changed; the interpreter lock is released for the computation.

Args:
    tracklets (Sequence[Tracklet]): the tracklets (copied).
    config (TrackletAssociationConfig | None): the gates; None for the defaults.

Returns:
    TrackletCorrelationReport: one correlation per tracklet, in input order.

Raises:
    ValueError: if the cache is not in TEME or does not cover the tracklets, if a measurement cannot be brought into TEME, or if a tracklet's first and last epochs are in time systems that cannot be related.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same constellation at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc";

}  // namespace bodies_constellation_constellation_association_local
}  // namespace

// The signature shows device=... because the default is chosen in the entry function and not by
// Python. While the computation runs unlocked, other threads may read the same constellation, but
// one that tries to change it gets a RuntimeError.
ClassItem get_association_reports() {
    return B::method<&bodies_constellation_constellation_association_local::association_reports_entry,
                     "get_association_reports($self, collections, device=...)">(
        bodies_constellation_constellation_association_local::kAssociationReportsDoc);
}

// Takes no device, unlike get_association_reports. Passing None for config and leaving it out have
// the same effect, since both reach the entry function as a null pointer.
ClassItem get_tracklet_correlation_report() {
    return B::method<&bodies_constellation_constellation_association_local::tracklet_correlation_entry,
                     "get_tracklet_correlation_report($self, tracklets, config=None)">(
        bodies_constellation_constellation_association_local::kTrackletCorrelationDoc);
}

}  // namespace velunor::bindings::constellation_items
