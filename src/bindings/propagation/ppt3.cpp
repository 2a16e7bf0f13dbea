// PPT3: the Python face of the analytic PPT3 propagator of type-3 element sets. Like SGP4, the
// state methods only read the object (shared borrows) and release the interpreter lock around
// the propagation; the batched method returns an Ephemeris.
#include "bindings/elements/elements_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/analytic_methods.hpp"
#include "bindings/propagation/propagation_classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_ppt3_local {

using elements::TLE;
using propagation::PPT3;

// The constructor reads the elements whatever the ephemeris-type code says.
Result<PPT3, core::CoreError> make(const TLE& tle) { return PPT3::create(tle); }

using B = Bind<PPT3>;
const ClassItem kItems[] = {
    B::constructor<&make, "(tle)">(),
    B::attribute<&analytic_methods::tle_copy<PPT3>>("tle", analytic_methods::kTleDoc),
    B::method<&analytic_methods::state_at_epoch<PPT3>, "get_state_at_epoch($self, target_epoch)">(
        R"doc(Propagates to the requested epoch and returns the TEME state.

Args:
    target_epoch (ModifiedJulianDate): the epoch, in any time system; the state carries it unchanged.

Returns:
    CartesianState: TEME position [km] and velocity [km/s].

Raises:
    RuntimeError: when the target epoch cannot be converted to UTC or the propagation fails.)doc"),
    B::method<&analytic_methods::states_at_epochs<PPT3>, "get_states_at_epochs($self, epochs)">(
        analytic_methods::kStatesAtEpochsDoc),
};

}  // namespace propagation_ppt3_local
}  // namespace

const ClassTypeSpec& ClassInfo<propagation_ppt3_local::PPT3>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_ppt3_local::PPT3>::spec(
        R"doc(An analytic PPT3 propagator for element sets of ephemeris type 3.

It is built from a parsed `TLE` of that type and then asked for states repeatedly. It combines a Brouwer zonal secular model (J2, J2², J4) with an analytic lunisolar third-body model and optional tesseral resonance, and produces TEME states. Like `SGP4` it consumes Kozai mean elements with WGS-72 constants; it covers the deep-space, resonant and highly eccentric orbits that type-3 element sets carry. Types 0, 2 and the XP types belong to `SGP4`.

It is an immutable value: every call integrates any resonance from the element-set epoch, so one object may serve any number of threads at once, each answer bit for bit what the same call made alone would give.)doc",
        propagation_ppt3_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
