// ChiefArc: the chief of a targeting session propagated once over its epochs, in
// `velunor.propagation`.
#include <vector>

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/targeting_errors.hpp"
#include "bindings/propagation/targeting_session_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "objects/satellite/satellite.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_chief_arc_local {

using propagation::targeting::ChiefArc;
using propagation::targeting::TargetingError;

// Builds a chief's states over a set of epochs in one walk and exposes exact lookups on the
// result. build takes a private copy of the satellite, gives up the interpreter lock and hands the
// copy and the epochs to the core; the accessors then only read the finished arc. Lookups report a
// missing epoch as an empty optional, so callers must ask for the epochs they built with.
Result<ChiefArc, TargetingError> build(const bodies::Satellite& chief, std::vector<time::ModifiedJulianDate> epochs) {
    // An empty list gives an empty arc at once: the chief is neither copied nor propagated, and
    // the lock is not released.
    if (epochs.empty()) return ChiefArc{};
    // The copy is taken while the interpreter lock is held; the walk runs without it.
    bodies::Satellite walker = chief.clone();
    // The lock stays released until this function returns, so nothing after this line may touch a
    // Python object. The epochs are already a C++ vector and the walker is local, so both can be
    // used here.
    AllowThreads allow;
    // The walker is given away because propagation changes it. For epochs passed as [t2, t1, t2],
    // the arc holds t1 and t2, and the propagation count is 2.
    return ChiefArc::build_with(std::move(walker), epochs);
}

// A copy in the arc's own order, which may differ in order and length from the list given to
// build.
std::vector<time::ModifiedJulianDate> epochs(const ChiefArc& arc) { return arc.epochs(); }
std::uint64_t propagation_count(const ChiefArc& arc) { return arc.propagation_count(); }
// The match is on stored fields, so the same instant written in another time system finds nothing
// and becomes None in Python.
std::optional<elements::CartesianState> state_at(const ChiefArc& arc, const time::ModifiedJulianDate& epoch) {
    return arc.get_state_at_epoch(epoch);
}
// Only a rotation: the vector (1, 0, 0) gives the chief's radial unit vector. The chief's position
// is not added, so a RIC position comes out as an offset from the chief, not as a TEME position.
std::optional<elements::CartesianVector> to_inertial(const ChiefArc& arc, const time::ModifiedJulianDate& epoch,
                                                     const elements::CartesianVector& ric) {
    return arc.to_inertial(epoch, ric);
}
std::string arc_repr(const ChiefArc& arc) { return propagation::targeting::repr(arc); }

using B = Bind<ChiefArc>;
// No constructor is listed, so build is the way to obtain an arc from Python.
const ClassItem kItems[] = {
    B::static_method<&build, "build(chief, epochs)">(
        R"doc(Propagates the chief once over a session's epochs.

The epochs are sorted and de-duplicated on their stored fields (days, nanoseconds, time system; the same instant in two time systems is two epochs) and the chief is propagated to each in ascending order, on a private copy: the satellite passed in is left unchanged.

Args:
    chief (Satellite): the chief satellite.
    epochs (list[ModifiedJulianDate]): the burn and arrival epochs of the session, in any order.

Returns:
    ChiefArc: the chief's TEME states and RIC axes at those epochs.

Raises:
    RuntimeError: the chief could not be propagated to one of the epochs.
    ValueError: a propagated state carries no velocity, or no RIC axes can be formed from it.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc"),
    B::getter<&epochs>("epochs", "The epochs held, ascending and without duplicates."),
    B::getter<&propagation_count>("propagation_count", "How many chief states were computed: one per epoch held."),
    B::method<&state_at, "get_state_at_epoch($self, epoch)">(
        R"doc(Returns the chief's TEME state at a held epoch [km, km/s], or None.

Only an exact match of days, nanoseconds and time system is held; nothing is interpolated.

Args:
    epoch (ModifiedJulianDate): the held epoch.)doc"),
    B::method<&to_inertial, "to_inertial($self, epoch, ric)">(
        R"doc(Rotates a vector from the chief's RIC axes at a held epoch into TEME components, or returns None.

The result is ric.x R + ric.y I + ric.z C with the chief's radial, in-track and cross-track unit vectors; units pass through unchanged.

Args:
    epoch (ModifiedJulianDate): the held epoch.
    ric (CartesianVector): the vector in RIC components.)doc"),
    B::repr<&arc_repr>(),
};

}  // namespace propagation_chief_arc_local
}  // namespace

// The spec is made once, on first use, and shared by later calls.
const ClassTypeSpec& ClassInfo<propagation_chief_arc_local::ChiefArc>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_chief_arc_local::ChiefArc>::spec(
        R"doc(The chief of a targeting session, propagated once over the session's burn and arrival epochs.

Made by `ChiefArc.build`. Lookups are exact: an epoch the arc was not built over is not held.)doc",
        propagation_chief_arc_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
