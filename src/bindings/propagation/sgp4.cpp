// SGP4: the Python face of the analytic propagator of two-line element sets. The state methods
// hold the object exclusively and release the interpreter lock around the propagation itself;
// the batched method crosses the Python boundary once and returns an Ephemeris.
#include <variant>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/analytic_methods.hpp"
#include "bindings/propagation/propagation_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_sgp4_local {

using elements::TLE;
using propagation::SGP4;

// The constructor copies the caller's element set; a refused set raises ValueError with the
// error's display text.
Result<SGP4, core::CoreError> make(const TLE& tle) { return SGP4::create(tle); }

// SGP4-XP objects integrate their cache to cover the offset; errors are dropped (a state request
// shows them). Element sets of ephemeris type 0 and 2 run SGP4, which has no such cache.
void extend_xp_cache(SGP4& sgp4, const time::TimeSpan& offset) {
    if (!std::holds_alternative<propagation::xp::XpState>(sgp4.theory())) return;
    static_cast<void>(sgp4.xp_state_at_minutes(time::in_minutes(offset)));
}

using B = Bind<SGP4>;
const ClassItem kItems[] = {
    B::constructor<&make, "(tle)">(),
    B::attribute<&analytic_methods::tle_copy<SGP4>>("tle", analytic_methods::kTleDoc),
    B::method<&analytic_methods::state_at_epoch<SGP4>, "get_state_at_epoch($self, target_epoch)">(
        R"doc(Propagates to the requested epoch and returns the TEME state.

Dispatches to the GP or the XP path fixed at construction.

Args:
    target_epoch (ModifiedJulianDate): the epoch, in any time system; the state carries it unchanged.

Returns:
    CartesianState: TEME position [km] and velocity [km/s].

Raises:
    RuntimeError: when propagation fails (for example a decayed orbit).)doc"),
    B::method<&analytic_methods::states_at_epochs<SGP4>, "get_states_at_epochs($self, epochs)">(
        analytic_methods::kStatesAtEpochsDoc),
    B::method<&extend_xp_cache, "extend_xp_cache($self, offset)">(
        R"doc(Makes the SGP4-XP integration cache cover a signed offset from the element-set epoch.

Negative spans extend the backward cache. It does nothing for GP element sets (ephemeris type 0 or 2), and integration errors are discarded (calling `get_state_at_epoch` shows them).

Args:
    offset (TimeSpan): the offset from the element-set epoch.)doc"),
};

}  // namespace propagation_sgp4_local
}  // namespace

const ClassTypeSpec& ClassInfo<propagation_sgp4_local::SGP4>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_sgp4_local::SGP4>::spec(
        R"doc(A stateful SGP4/SDP4 and SGP4-XP analytical propagator.

It is built from a parsed `TLE` and then asked for states repeatedly. All output states are in TEME, the native frame of the SGP4 family; the `frames` submodule converts them. GP calls reuse the cached initialisation, and XP calls extend the integration cache when the target epoch lies past its horizon. Ephemeris type 3 is not handled (use `PPT3`) and type 6 (osculating) is rejected (use the numerical `Integrator`). SGP4 runs in the AFSPC-compatible operation mode ('a'); python-sgp4 defaults to the improved mode ('i'), and deep-space sets then differ by up to about 2.17 km after one day (catalogue object 20170 of the 2013-10-23 Space-Track catalogue).)doc",
        propagation_sgp4_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
