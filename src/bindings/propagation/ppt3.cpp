// PPT3: the Python face of the analytic PPT3 propagator of type-3 element sets. Like SGP4, the
// state methods hold the object exclusively and release the interpreter lock around the
// propagation; the batched method returns an Ephemeris.
#include <utility>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/ephemeris_object.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/propagation_classes.hpp"
#include "bindings/propagation/propagation_errors.hpp"
#include "bindings/time/time_classes.hpp"
#include "propagation/epoch_list.hpp"
#include "propagation/state_sweep.hpp"

namespace velunor::bindings {
namespace {

using elements::CartesianState;
using elements::Ephemeris;
using elements::TLE;
using propagation::PPT3;
using time::ModifiedJulianDate;

// The constructor reads the elements whatever the ephemeris-type code says.
Result<PPT3, core::CoreError> make(const TLE& tle) { return PPT3::create(tle); }

TLE tle_copy(const PPT3& ppt3) { return ppt3.tle(); }

Result<CartesianState, PropagationFailure> state_at_epoch(PPT3& ppt3, const ModifiedJulianDate& target_epoch) {
    auto state = [&] {
        AllowThreads released;
        return ppt3.get_state_at_epoch(target_epoch);
    }();
    if (!state) return Err{PropagationFailure{std::move(state).error()}};
    return std::move(*state);
}

Result<Ephemeris, ListOrPropagationFailure> states_at_epochs(PPT3& ppt3, std::vector<ModifiedJulianDate> epochs) {
    if (auto checked = propagation::validate_states_at_epochs_input(epochs); !checked) {
        return Err{ListOrPropagationFailure{checked.error()}};
    }
    auto ephemeris = [&] {
        AllowThreads released;
        return propagation::states_at_epochs(ppt3, epochs);
    }();
    if (!ephemeris) return Err{ListOrPropagationFailure{PropagationFailure{std::move(ephemeris).error()}}};
    return std::move(*ephemeris);
}

using B = Bind<PPT3>;
const ClassItem kItems[] = {
    B::constructor<&make, "(tle)">(),
    B::attribute<&tle_copy>("tle",
                            "The element set the propagator was built from: a copy that keeps the line-1 and line-2 "
                            "text it was read from."),
    B::method<&state_at_epoch, "get_state_at_epoch($self, target_epoch)">(
        R"doc(Propagates to the requested epoch and returns the TEME state.

Args:
    target_epoch (ModifiedJulianDate): the epoch, in any time system; the state carries it unchanged.

Returns:
    CartesianState: TEME position [km] and velocity [km/s].

Raises:
    RuntimeError: when the target epoch cannot be converted to UTC or the propagation fails.)doc"),
    B::method<&states_at_epochs, "get_states_at_epochs($self, epochs)">(
        R"doc(Propagates to many epochs in one call and returns an Ephemeris.

The ephemeris is keyed by the element set's identifier and NORAD number; its states equal those of one `get_state_at_epoch` call per epoch, in order.

Args:
    epochs (list[ModifiedJulianDate]): a non-empty, strictly increasing list; each epoch may carry its own time system.

Returns:
    Ephemeris: the TEME states.

Raises:
    ValueError: when the list is empty or not strictly increasing.
    RuntimeError: for the first epoch whose propagation fails, as a per-epoch loop would raise it; nothing is returned.)doc"),
};

}  // namespace

const ClassTypeSpec& ClassInfo<PPT3>::spec() {
    static const ClassTypeSpec spec = Bind<PPT3>::spec(
        R"doc(An analytic PPT3 propagator for element sets of ephemeris type 3.

It is built from a parsed `TLE` of that type and then asked for states repeatedly. It combines a Brouwer zonal secular model (J2, J2², J4) with an analytic lunisolar third-body model and optional tesseral resonance, and produces TEME states. Like `SGP4` it consumes Kozai mean elements with WGS-72 constants; it covers the deep-space, resonant and highly eccentric orbits that type-3 element sets carry. Types 0, 2 and the XP types belong to `SGP4`.)doc",
        kItems);
    return spec;
}

}  // namespace velunor::bindings
