// Constellation members of the catalog check of an uncorrelated-track candidate: its validity
// from observation collections or from tracklets. The candidate stays under a shared borrow for
// the call; the collections and tracklets are copied out of their objects before the interpreter
// lock is released, so the computation works on copies; a failure text becomes ValueError.
#include <span>
#include <string>

#include "bindings/bodies/constellation/constellation_items.hpp"
#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/elements/tracklet_classes.hpp"
#include "bindings/estimation/observation_collection_class.hpp"
#include "bindings/events/uct_validity_report_class.hpp"
#include "bindings/glue/errors.hpp"
#include "estimation/constellation/uct_validity.hpp"

namespace velunor::bindings::constellation_items {
namespace {
namespace bodies_constellation_constellation_uct_validity_local {

using bodies::Constellation;
using bodies::Satellite;
using estimation::ObservationCollection;
using estimation::Tracklet;
namespace validity = bodies::constellation;

// The spans own nothing: the storage behind them has to live until the call returns, and it
// belongs to the caller. The two spans have the same type, so swapping them would compile without
// complaint; their order must match the signature string in get_uct_validity.
Result<events::UCTValidityReport, std::string> uct_validity_entry(
    const Constellation& self, const Satellite& uct, std::span<const ObservationCollection> all_collections,
    std::span<const ObservationCollection> orphan_collections) {
    // Holds for the rest of the function, including the making of the result, and ends on return.
    // The report or failure text is thus built as plain C++ data and becomes a Python object or
    // exception only after the lock is back.
    AllowThreads released;
    return validity::get_uct_validity(self, uct, all_collections, orphan_collections);
}

// The tracklet twin of uct_validity_entry. Tracklets are not turned into collections first; they
// go as they are to a computation of their own, so a change to one road does not reach the other
// by itself. Here too the two spans share a type, and only their position tells the full batch
// from the orphans.
Result<events::UCTValidityReport, std::string> uct_validity_from_tracklets_entry(
    const Constellation& self, const Satellite& uct, std::span<const Tracklet> all_tracklets,
    std::span<const Tracklet> orphan_tracklets) {
    // Released only now, when the arguments have already arrived as C++ values; nothing below may
    // call into Python.
    AllowThreads released;
    return validity::get_uct_validity_from_tracklets(self, uct, all_tracklets, orphan_tracklets);
}

// Help text only: no code here reads the distances, counts and limits it quotes. Whoever changes
// such a limit in the computation has to change the number here by hand, or the Python help will
// disagree with the results.
constexpr const char* kUctValidityDoc = R"doc(Judges an uncorrelated-track candidate against the members, from observation collections.

The analysis window is the last orbital period of the cached span (the period before the candidate's epoch when the constellation has no cache). Each orphan collection yields at most one association of its observations with the candidate; a collection that cannot be associated is skipped and logged. The candidate is Confirmed observable when anything associates, else Possible when it is in view in some collection of all_collections, else Unavailable. Members that stay within the screening distance (5, 25 or 50 km by the candidate's perigee and apogee) become possible cross-tags, members with a close approach possible origins. The verdict is LikelyReal for at least 5 associations whose cross-line-of-sight residuals have an RMS of at most 5 km over at least 15 minutes, else PossibleCrossTag, PossibleManeuver or Inconclusive by the screens. Nothing passed in is changed; the interpreter lock is released for the computation.

Args:
    uct (Satellite): the candidate.
    all_collections (Sequence[ObservationCollection]): every collection of the batch (observability only).
    orphan_collections (Sequence[ObservationCollection]): the collections the catalog left unexplained.

Returns:
    UCTValidityReport: the evidence and the verdicts.

Raises:
    ValueError: with the failure's text, if the candidate has no usable orbit or a screen fails.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same constellation or a Satellite passed here at that moment (this call reads it); give each thread its own Constellation and Satellite, or guard a shared one with a lock.)doc";

// Describes only the differences from get_uct_validity and relies on that text for the window, the
// screens and the verdicts. A rewording of kUctValidityDoc can therefore change what this one says
// as well.
constexpr const char* kUctValidityFromTrackletsDoc = R"doc(Judges an uncorrelated-track candidate against the members, from tracklets.

As get_uct_validity, with two differences: every observation of an orphan tracklet whose residual against the candidate passes the association gate yields an association (no field-of-view screen), and observability is Possible when the candidate passed through the volume some tracklet of all_tracklets swept (tracklets without pointing are passed over). An orphan tracklet whose observations cannot be brought into TEME fails the whole call.

Args:
    uct (Satellite): the candidate.
    all_tracklets (Sequence[Tracklet]): every tracklet of the batch (observability only).
    orphan_tracklets (Sequence[Tracklet]): the tracklets the catalog left unexplained.

Returns:
    UCTValidityReport: the evidence and the verdicts.

Raises:
    ValueError: with the failure's text, if the candidate has no usable orbit, an orphan tracklet fails, or a screen fails.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same constellation or a Satellite passed here at that moment (this call reads it); give each thread its own Constellation and Satellite, or guard a shared one with a lock.)doc";

}  // namespace bodies_constellation_constellation_uct_validity_local
}  // namespace

// The entry is a template argument, so its C++ parameter types decide what Python may pass; the
// string supplies the names and their order. None of the parameters has a default, so all three
// must be given.
ClassItem get_uct_validity() {
    return B::method<&bodies_constellation_constellation_uct_validity_local::uct_validity_entry,
                     "get_uct_validity($self, uct, all_collections, orphan_collections)">(
        bodies_constellation_constellation_uct_validity_local::kUctValidityDoc);
}

// Registered as a method of its own rather than as an overload, so the caller chooses between
// collections and tracklets by name, not by the type of the elements.
ClassItem get_uct_validity_from_tracklets() {
    return B::method<&bodies_constellation_constellation_uct_validity_local::uct_validity_from_tracklets_entry,
                     "get_uct_validity_from_tracklets($self, uct, all_tracklets, orphan_tracklets)">(
        bodies_constellation_constellation_uct_validity_local::kUctValidityFromTrackletsDoc);
}

}  // namespace velunor::bindings::constellation_items
