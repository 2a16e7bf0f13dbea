// TrialBurn and TrialFlight: the burns of a candidate sequence and what a trial flight of the
// sequence produced, in `velunor.propagation`.
#include "bindings/elements/elements_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/propagation_classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_trial_flight_local {

using propagation::targeting::TrialBurn;
using propagation::targeting::TrialFlight;

// The optional is returned by value, so Python receives its own text, or None when the burn names
// no thruster.
std::optional<std::string> thruster(const TrialBurn& burn) { return burn.thruster; }
double magnitude(const TrialBurn& burn) { return burn.magnitude(); }
// Python requires that objects which compare equal also hash equal. This function and burn_hash
// are both installed on the class, so a field added to one comparison must not leave the two
// disagreeing.
bool burn_equal(const TrialBurn& a, const TrialBurn& b) { return a == b; }
std::int64_t burn_hash(const TrialBurn& burn) { return propagation::targeting::hash(burn); }
// The core overloads repr for burns and for flights. A wrapper with a fixed parameter type selects
// one overload and gives the Bind template a single function to point at.
std::string burn_repr(const TrialBurn& burn) { return propagation::targeting::repr(burn); }

double longest_burn_duration(const TrialFlight& flight) { return flight.longest_burn_duration(); }
std::string flight_repr(const TrialFlight& flight) { return propagation::targeting::repr(flight); }

using BB = Bind<TrialBurn>;
// The table offers two factories and no plain constructor, so the choice between impulsive and
// finite is made by name. The signature strings are separate from the C++ parameters and must list
// them in the same order.
const ClassItem kBurnItems[] = {
    BB::static_method<&TrialBurn::impulsive, "impulsive(epoch, delta_v)">(
        R"doc(Creates an impulsive burn: the whole delta-v applied at `epoch`, no propellant tracked.

Args:
    epoch (ModifiedJulianDate): the burn epoch.
    delta_v (CartesianVector): the velocity change [km/s], TEME components.)doc"),
    BB::static_method<&TrialBurn::finite, "finite(epoch, delta_v, thruster)">(
        R"doc(Creates a finite burn centred on `epoch`, flown on the named thruster.

The duration follows from the rocket equation when the burn is flown; a thruster the satellite does not carry is reported then.

Args:
    epoch (ModifiedJulianDate): the centre of the burn.
    delta_v (CartesianVector): the velocity change [km/s], TEME components.
    thruster (str): the identifier of the thruster.)doc"),
    BB::getter<&TrialBurn::epoch>("epoch", "The burn epoch (centre of a finite burn)."),
    BB::getter<&TrialBurn::delta_v>("delta_v", "The velocity change [km/s], TEME components."),
    BB::getter<&magnitude>("magnitude", "The delta-v magnitude [km/s]."),
    BB::getter<&thruster>("thruster", "The thruster of a finite burn, or None for an impulsive burn."),
    BB::method<&TrialBurn::get_maneuver, "get_maneuver($self)">(
        R"doc(Returns the maneuver that flies this burn.

Its direction is the unit delta-v in TEME (zero for a zero delta-v), its magnitude the delta-v magnitude and its epoch the burn epoch.)doc"),
    BB::repr<&burn_repr>(),
    BB::richcompare<&burn_equal>(),
    BB::hash<&burn_hash>(),
};

using BF = Bind<TrialFlight>;
// The results and the durations both run parallel to the supplied burns. For an impulsive burn, a
// zero delta-v burn and a finite burn of 40 s, burn_results holds a result, None and a result, and
// burn_durations holds 0.0, 0.0 and 40.0. Unlike the burn table, this one has no factory, equality
// or hash entry.
const ClassItem kFlightItems[] = {
    BF::getter<&TrialFlight::arrival_state>("arrival_state",
                                            "The state at the arrival epoch in the requested frame [km, km/s]."),
    BF::getter<&TrialFlight::burn_results>(
        "burn_results",
        "One ManeuverResult per supplied burn, in the order supplied; None for a burn with zero delta-v, which is "
        "not flown."),
    BF::getter<&TrialFlight::burn_durations>(
        "burn_durations", "The burn duration of each supplied burn [s]; 0.0 for an impulsive or unflown burn."),
    BF::getter<&TrialFlight::fuel_consumed>("fuel_consumed", "The propellant used by the flown burns [kg]."),
    BF::getter<&longest_burn_duration>("longest_burn_duration",
                                       "The longest burn duration [s], or 0.0 when there are no burns."),
    BF::repr<&flight_repr>(),
};

}  // namespace propagation_trial_flight_local
}  // namespace

// This definition stands outside the unnamed namespace because it belongs to ClassInfo, which
// other source files use; the items and wrappers it refers to stay local to this file.
const ClassTypeSpec& ClassInfo<propagation_trial_flight_local::TrialBurn>::spec() {
    // Built on the first call and kept for the rest of the process, so later calls return the same
    // object and callers may hold the reference. The item table has static storage as well and
    // does not go away under it.
    static const ClassTypeSpec spec = Bind<propagation_trial_flight_local::TrialBurn>::spec(
        R"doc(One burn of a candidate sequence for `Satellite.trial_flight`.

Made by `TrialBurn.impulsive` or `TrialBurn.finite`. The delta-v is given in inertial TEME components: a plan relative to a chief resolves its RIC components once against the chief's arc, rather than against the flying satellite's own axes.)doc",
        propagation_trial_flight_local::kBurnItems);
    return spec;
}

// Follows the same build-once pattern as the burn's spec. With no factory in its item table, an
// instance can reach Python only as a value handed over by C++.
const ClassTypeSpec& ClassInfo<propagation_trial_flight_local::TrialFlight>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_trial_flight_local::TrialFlight>::spec(
        R"doc(What a trial flight of a burn sequence produced: the arrival state, each burn's result and duration, and the propellant used.

Returned by `Satellite.trial_flight`; it cannot be built from Python. The satellite the flight was asked of is left untouched.)doc",
        propagation_trial_flight_local::kFlightItems);
    return spec;
}

}  // namespace velunor::bindings
