// Maneuver and ManeuverResult: the maneuver records of `velunor.propagation`.
#include "bindings/elements/elements_classes.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/propagation/propagation_classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_maneuver_local {

using propagation::Maneuver;
using propagation::ManeuverResult;

// The magnitude is a delta-v, finite and > 0; a zero direction is refused only when the maneuver
// is executed (where the direction is normalized).
Result<Maneuver, std::string> make_maneuver(const time::ModifiedJulianDate& epoch,
                                            const elements::CartesianVector& direction,
                                            core::ReferenceFrame reference_frame, double magnitude) {
    // The check runs before a Maneuver exists, so a refused magnitude leaves nothing half built:
    // its message is moved out of the check's result and returned as the error. A magnitude of
    // 0.05 (50 m/s) passes; 0.0, -0.05, NaN and infinity do not.
    if (auto ok = check_value<ValueRule::Positive>("magnitude", magnitude); !ok) return Err{std::move(ok).error()};
    // The direction goes in with the length it was given. Directions (0, 0, 1) and (0, 0, 2)
    // therefore describe the same burn, since the size of the delta-v comes from magnitude alone.
    return Maneuver{epoch, direction, reference_frame, magnitude};
}

std::string maneuver_repr(const Maneuver& maneuver) { return propagation::repr(maneuver); }
std::string result_repr(const ManeuverResult& result) { return propagation::repr(result); }

using BM = Bind<Maneuver>;
// The names in the signature string follow the parameter order of make_maneuver and must be
// changed together with it. The table lists no setter: the magnitude is checked in the
// constructor, so a setter added here would need the same Positive rule.
const ClassItem kManeuverItems[] = {
    BM::constructor<&make_maneuver, "(epoch, direction, reference_frame, magnitude)">(),
    BM::repr<&maneuver_repr>(),
};

using BR = Bind<ManeuverResult>;
// With no constructor in the table, Python gets a ManeuverResult from executing a maneuver. The
// burn_states entry is a getter that builds its list anew, so appending to that list changes the
// caller's list and not the result.
const ClassItem kResultItems[] = {
    BR::attribute<&ManeuverResult::state>("state", "Post-maneuver orbital state in TEME [km, km/s]."),
    BR::attribute<&ManeuverResult::fuel_consumed>("fuel_consumed",
                                                  "Total propellant consumed [kg]; zero for impulsive maneuvers."),
    BR::attribute<&ManeuverResult::duration>("duration", "Total burn duration [s]; zero for impulsive maneuvers."),
    BR::getter<&ManeuverResult::burn_states>(
        "burn_states", "Chronological states spanning the maneuver [km, km/s], as a new list on every read."),
    BR::repr<&result_repr>(),
};

}  // namespace propagation_maneuver_local
}  // namespace

// The Raises section states the rule that make_maneuver enforces, so the two must change together.
// As an example of the centring described here, a finite burn lasting 60 s runs from 30 s before
// the epoch to 30 s after it.
const ClassTypeSpec& ClassInfo<propagation_maneuver_local::Maneuver>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_maneuver_local::Maneuver>::spec(
        R"doc(A delta-v-driven maneuver specification: what delta-v to apply, in which direction and when.

It is passed to a propagator's maneuver execution (such as `Satellite.execute_maneuver`), which applies it impulsively or as a finite burn. An impulsive maneuver applies the full `magnitude` at `epoch`; a finite burn is centred on `epoch`, with a duration that follows from the Tsiolkovsky rocket equation and the thruster flown.

The values are stored as given. The direction is normalized internally when the maneuver is executed, which refuses a zero direction.

Args:
    epoch (ModifiedJulianDate): when the maneuver is applied (the centre of a finite burn).
    direction (CartesianVector): the direction of the delta-v; its length does not matter.
    reference_frame (ReferenceFrame): the frame of the direction.
    magnitude (float): the delta-v [km/s], finite and > 0.

Raises:
    ValueError: magnitude is NaN, infinite, zero or negative.)doc",
        propagation_maneuver_local::kManeuverItems);
    return spec;
}

// The zero duration and fuel of an impulsive maneuver are a convention the caller must know:
// fuel_consumed of 0.0 does not mean that no delta-v was applied.
const ClassTypeSpec& ClassInfo<propagation_maneuver_local::ManeuverResult>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_maneuver_local::ManeuverResult>::spec(
        R"doc(The result of executing a maneuver against a propagated state.

Returned by the maneuver execution interface; it cannot be built from Python. `fuel_consumed` and `duration` are both 0.0 for impulsive maneuvers.)doc",
        propagation_maneuver_local::kResultItems);
    return spec;
}

}  // namespace velunor::bindings
