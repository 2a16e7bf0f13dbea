// ObservationCollection: observations of one sensor at one epoch from one observer position, with
// their mean boresight and field of view. No setters; getters return copies.
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/constellation/constellation_class.hpp"
#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/estimation/observation_association_class.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/estimation/observation_collection_class.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/error_conversion.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/time/time_classes.hpp"
#include "objects/constellation/constellation.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_observation_collection_local {

using estimation::ObservationCollection;
namespace collection = estimation::observation_collection;

// Exposes the collection record to Python through one item table, which the spec function at the
// end hands to Bind. The visibility, association and report wrappers release the interpreter lock
// and call the estimation core, so nothing inside their AllowThreads scopes may touch a Python
// object. Failures leave the core as Result values and turn into Python exceptions only after the
// lock is held again. The report wrapper raises its exceptions itself, while the association
// wrapper leaves its error text to the glue.
bool get_visibility(const ObservationCollection& c, const bodies::Satellite& satellite) {
    AllowThreads allow;
    return collection::get_visibility(c, satellite);
}

// The return type carries three outcomes: an error text, an empty optional when nothing matches,
// and an association. The empty optional counts as success, so Python sees None there and an
// exception only for the error text.
Result<std::optional<estimation::ObservationAssociation>, std::string> get_association(
    const ObservationCollection& c, const bodies::Satellite& satellite) {
    // The return value is built before this guard is destroyed, that is, while the lock is still
    // released; it must therefore be plain C++ data that holds no Python references.
    AllowThreads allow;
    return estimation::association::associate_satellite(c, satellite);
}

// The one-to-one report against a constellation; omitted or None is refused before any work.
Result<estimation::CollectionAssociationReport, PythonError> get_association_report(
    const ObservationCollection& c, const bodies::Constellation* satellites) {
    // A pointer parameter can represent a missing constellation, which a reference could not. The
    // test has to come before the lambda below, which dereferences the pointer at once.
    if (satellites == nullptr) {
        raise(PyExc_ValueError, "get_association_report requires a constellation");
        // The exception is already set by raise, so the empty PythonError only signals failure and
        // carries no text of its own.
        return Err{PythonError{}};
    }
    // The lambda limits the lifetime of the guard: the lock is back when it returns, before the
    // raise further down. With the guard at function scope, that raise would run without the lock,
    // which CPython does not allow.
    Result<estimation::CollectionAssociationReport, std::string> report = [&] {
        AllowThreads allow;
        std::vector<std::pair<std::string, const bodies::Satellite*>> entries;
        entries.reserve(satellites->satellites.size());
        // Each entry owns a copy of the key but only points at the satellite inside the
        // constellation, which outlives this call. Binding by reference matters: with a by-value
        // loop variable, &member would point at a copy that dies at the end of each turn.
        for (const auto& [key, member] : satellites->satellites) entries.emplace_back(key, &member);
        return estimation::association::association_report(c, entries);
    }();
    // The lock is held again here, so the core's text can be raised as a ValueError.
    if (!report) {
        raise(PyExc_ValueError, report.error());
        return Err{PythonError{}};
    }
    // The inner Result has another error type than this function returns, so it cannot be returned
    // as it stands. Moving the value out wraps it again without copying the report.
    return std::move(report).value();
}

using B = Bind<ObservationCollection>;
// Each entry pairs a C++ function with a signature text written by hand, so a renamed or reordered
// parameter has to be changed in both. The `satellites=None` text is what lets an omitted argument
// reach the null test in get_association_report.
const ClassItem kItems[] = {
    B::constructor<&collection::make, "(observations)">(),
    B::static_method<&collection::get_list, "get_list(observations)">(
        R"doc(Groups observations into collections by epoch and sensor.

Groups are keyed by epoch (days, nanoseconds, then time system: the same instant in two time systems gives two groups) and sensor identifier, and returned in ascending key order; a group whose observations differ in observer position is split into one collection per position, in order of first appearance. An observation whose observer position is not finite is left out, with a warning naming it.

Args:
    observations (list[Observation]): the observations (copied).)doc"),
    B::method<&get_visibility, "get_visibility($self, satellite)">(
        R"doc(Returns whether a satellite is in the collection's field of view at its epoch.

Its TEME position, seen from the sensor, must lie within half the field of view of the boresight, or within one degree when that is larger. A collection without a line of sight sets no limit: every satellite whose state can be computed is visible. A satellite whose state cannot be computed is not visible. The satellite is not changed; the interpreter lock is released meanwhile.

Args:
    satellite (Satellite): the satellite.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc"),
    B::method<&get_association, "get_association($self, satellite)">(
        R"doc(Returns the best association of the collection's observations with a satellite, or None.

None when the satellite is out of view or no residual grades under the association thresholds; otherwise the association with the smallest score (the earlier observation on a tie). The interpreter lock is released meanwhile.

Args:
    satellite (Satellite): the satellite.

Raises:
    ValueError: if the satellite's state cannot be computed or an observation cannot be carried into TEME.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc"),
    B::method<&get_association_report, "get_association_report($self, satellites=None)">(
        R"doc(Returns the one-to-one association report of the collection against a constellation.

The members in the field of view at the collection epoch are predicted once each (a member that cannot be predicted is left out and logged); each observation is scored against them (the member it was attributed to first, when in view). Observations and members are then paired one to one: High confidence first, then Medium, then Low, the smaller score first within a level. Observations left without a member are orphans; members accepted at Medium or Low are listed as moving. The constellation is not changed; the interpreter lock is released meanwhile.

Args:
    satellites (Constellation): the constellation; required despite its None default.

Raises:
    ValueError: "get_association_report requires a constellation" when it is omitted or None; or if an observation cannot be carried into TEME.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Constellation passed here at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc"),
    B::attribute<&ObservationCollection::observations>("observations", "The observations (copies)."),
    B::attribute<&ObservationCollection::epoch>("epoch", "Common epoch of the observations."),
    B::attribute<&ObservationCollection::sensor_position>("sensor_position", "Common observer position [km]."),
    B::attribute<&ObservationCollection::sensor_direction>(
        "sensor_direction", "Unit mean boresight, or None when no observation has a line of sight."),
    B::attribute<&ObservationCollection::field_of_view>(
        "field_of_view",
        "Twice the largest angle between an observed line of sight and the boresight [rad], or None when no "
        "observation has a line of sight (no field-of-view limit)."),
};

}  // namespace estimation_observation_collection_local
}  // namespace

// The function-local static is built on the first call, once even if threads race to it, and later
// calls return the same object. The reference stays valid until static objects are destroyed at
// program exit.
const ClassTypeSpec& ClassInfo<estimation_observation_collection_local::ObservationCollection>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_observation_collection_local::ObservationCollection>::spec(
        R"doc(Observations taken by one sensor at one epoch from one observer position.

The boresight is the normalised mean of the observed lines of sight (observations without both angles contribute none; (1, 0, 0) when the mean vanishes); the field of view is twice the largest angle between a line of sight and the boresight. A collection in which no observation has both angles (range-only, RF, direction of arrival) has neither: its boresight and field of view are None and it sets no field-of-view limit.

Args:
    observations (list[Observation]): the observations (copied); at least one, all with the same epoch (time system included), sensor identifier and observer position.

Raises:
    ValueError: if the list is empty or the observations differ in epoch, sensor or observer position.)doc",
        estimation_observation_collection_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
