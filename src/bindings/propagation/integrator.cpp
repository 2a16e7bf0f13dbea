// Integrator: the Python face of the numerical propagator of one satellite. It keeps its workspace
// and Gauss-Jackson history between calls, so successive calls on one arc are cheap; the state
// methods hold it exclusively and release the interpreter lock while they integrate.
#include <utility>
#include <vector>

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/ephemeris_object.hpp"
#include "bindings/enums/corrector_form.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/integrator_classes.hpp"
#include "bindings/propagation/propagation_errors.hpp"
#include "bindings/time/time_classes.hpp"
#include "propagation/epoch_list.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_integrator_local {

using bodies::Satellite;
using elements::CartesianState;
using elements::Ephemeris;
using propagation::CorrectorForm;
using propagation::IntegratorSettings;
using propagation::integrator::Integrator;
using time::ModifiedJulianDate;

// Runs the numerical propagator for Python, either to one epoch or over an ordered list collected
// into an ephemeris. Both paths first copy what they need from the satellite under the interpreter
// lock, then integrate with the lock released, then wrap the outcome once it is held again. The
// list path also checks its epochs beforehand and assembles the ephemeris inside the unlocked
// part. Calls share the integrator's stored history, which invalidate_gj8_cache empties when the
// next arc should start afresh.
Integrator make(const IntegratorSettings& settings) { return Integrator(settings); }

// Python receives a copy, so editing it leaves the running integrator as it was. New settings call
// for a new Integrator.
IntegratorSettings settings_copy(const Integrator& integrator) { return integrator.settings; }
CorrectorForm corrector_form(const Integrator& integrator) { return integrator.corrector_form; }
void set_corrector_form(Integrator& integrator, CorrectorForm form) { integrator.corrector_form = form; }
void invalidate_gj8_cache(Integrator& integrator) { integrator.invalidate_gj8_cache(); }

// The integrator is taken by non-const reference because the call updates its workspace and
// history, while the state, epoch and satellite are only read.
Result<CartesianState, PropagationFailure> state_at_epoch(Integrator& integrator,
                                                          const ModifiedJulianDate& target_epoch,
                                                          const CartesianState& initial_state,
                                                          const Satellite& satellite) {
    // Taken before the lock is released: once other Python threads can run, the satellite may
    // change, but this local copy cannot.
    const propagation::PhysicalProperties properties = satellite.physical_properties();
    // The lambda sets how long the lock is released. Its guard is destroyed when the lambda
    // returns, so the error and result handling below runs with the lock held.
    auto state = [&] {
        AllowThreads released;
        return propagation::integrator::propagate_to_epoch(integrator, target_epoch, initial_state, properties);
    }();
    // The core error is wrapped in the binding's failure type, which is what the Result of this
    // function carries.
    if (!state) return Err{PropagationFailure{std::move(state).error()}};
    // Moves the state out of the local result, which is not used again.
    return std::move(*state);
}

// One core call serves the whole list: a backward march for the epochs before the initial state,
// a forward one for those after it.
Result<Ephemeris, ListOrPropagationFailure> states_at_epochs(Integrator& integrator,
                                                            std::vector<ModifiedJulianDate> epochs,
                                                            const CartesianState& initial_state,
                                                            const Satellite& satellite) {
    // Runs before any other work, so a bad list costs no integration. A repeated epoch such as
    // [t1, t1] is refused because the order must be strict, and an empty list is refused too,
    // which the front() call below depends on.
    if (auto checked = propagation::validate_states_at_epochs_input(epochs); !checked) {
        return Err{ListOrPropagationFailure{checked.error()}};
    }
    const propagation::PhysicalProperties properties = satellite.physical_properties();
    // A separate copy of the identifier, so the unlocked part can use it without reading the
    // satellite and can then move it into the ephemeris.
    std::string id = satellite.id;
    const std::int32_t norad_id = satellite.ephemeris_norad_id();
    // The return type is written out because the body returns both an error and an ephemeris, from
    // which one type could not be deduced.
    auto ephemeris = [&]() -> Result<Ephemeris, core::CoreError> {
        AllowThreads released;
        // For a start at 12:00 and epochs at 11:00, 13:00 and 14:00, one march goes back an hour
        // and one goes forward two: 3 hours of integration instead of the 4 that separate calls
        // would take.
        auto states = propagation::integrator::propagate_to_epochs(integrator, epochs, initial_state, properties);
        // A failure at one epoch drops the whole list; no partial ephemeris is returned.
        if (!states) return Err{std::move(states).error()};
        // The first state seeds the ephemeris. Moving it out leaves the vector's size unchanged,
        // so the count passed beside it is right whichever argument is evaluated first.
        Ephemeris out = Ephemeris::create(std::move(id), norad_id, std::move(states->front()), states->size());
        // Starts at 1 because state 0 is already in. With three epochs the loop adds states 1 and
        // 2, keeping the ascending order of the checked list.
        for (std::size_t i = 1; i < states->size(); ++i) out.add_state(std::move((*states)[i]));
        // Comes after the last add_state, since whether the epochs form a uniform grid depends on
        // all of them.
        out.finalize_uniform_grid();
        return out;
    }();
    // Wrapped twice: first as a propagation failure, then as one of the two kinds this function
    // reports. That keeps a failed integration distinct from a rejected list.
    if (!ephemeris) return Err{ListOrPropagationFailure{PropagationFailure{std::move(ephemeris).error()}}};
    return std::move(*ephemeris);
}

using B = Bind<Integrator>;
// The settings entry has no matching setter and is therefore read-only, whereas corrector_form is
// an attribute plus a setter. Those two entries must keep the same name to act as one property.
const ClassItem kItems[] = {
    B::constructor<&make, "(settings)">(),
    B::attribute<&settings_copy>("settings", "The integrator settings (an independent copy)."),
    B::attribute<&corrector_form>(
        "corrector_form",
        "Corrector form of the Gauss-Jackson stepper: Pec (one force evaluation per step) or Pece (two)."),
    B::setter<&set_corrector_form>("corrector_form"),
    B::method<&state_at_epoch, "get_state_at_epoch($self, target_epoch, initial_state, satellite)">(
        R"doc(Propagates a Cartesian state to an epoch.

The state is integrated in TEME under the settings' force model with the satellite's physical properties (drag and radiation-pressure areas and coefficients, mass); nothing else of the satellite is read.

Args:
    target_epoch (ModifiedJulianDate): the epoch, in any time system.
    initial_state (CartesianState): the start state; it must carry a velocity.
    satellite (Satellite): the spacecraft whose physical properties the force model reads.

Returns:
    CartesianState: the state at `target_epoch` in the frame of `initial_state`.

Raises:
    ValueError: when the initial state has no velocity.
    RuntimeError: when the propagation fails (an invalid step size, missing Earth-orientation data, ...).
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc"),
    B::method<&states_at_epochs, "get_states_at_epochs($self, epochs, initial_state, satellite)">(
        R"doc(Propagates a Cartesian state to many epochs and returns an Ephemeris.

One pass serves the whole list: the epochs after the epoch of `initial_state` are reached by one forward march from it and those before it by one backward march, each epoch's state being the one `get_state_at_epoch` from `initial_state` gives, so the cost grows with the span of the list rather than with the sum of its horizons. The ephemeris carries the satellite's identifier and catalog number (99999 without one).

Args:
    epochs (list[ModifiedJulianDate]): a non-empty, strictly increasing list.
    initial_state (CartesianState): the start state; it must carry a velocity.
    satellite (Satellite): the spacecraft whose physical properties the force model reads.

Returns:
    Ephemeris: the states in the frame of `initial_state`.

Raises:
    ValueError: when the list is empty or not strictly increasing, or the state has no velocity.
    RuntimeError: for the first epoch whose propagation fails; nothing is returned.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc"),
    B::method<&invalidate_gj8_cache, "invalidate_gj8_cache($self)">(
        "Empties the Gauss-Jackson history, so that the next propagation starts afresh (for example after a "
        "maneuver or a change of drag model)."),
};

}  // namespace propagation_integrator_local
}  // namespace

// The spec is created once and lives until the program ends, as does the item table it is given.
const ClassTypeSpec& ClassInfo<propagation_integrator_local::Integrator>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_integrator_local::Integrator>::spec(
        R"doc(A numerical propagator of Cartesian states under a full force model.

It integrates with Gauss-Jackson 8, Dormand-Prince 5(4) or Runge-Kutta 4 as its `IntegratorSettings` say, and keeps its force-evaluation workspace and the Gauss-Jackson history between calls, so that successive calls on one arc are cheap. The history is reused only by a call that starts from the same state and physical properties.)doc",
        propagation_integrator_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
