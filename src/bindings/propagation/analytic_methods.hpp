// The state methods that SGP4 and PPT3 share: the receiver is held exclusively for the call and
// the interpreter lock is released around the propagation; the batched method checks its epoch
// list with the lock held, then sweeps without it into one Ephemeris.
#pragma once

#include <utility>
#include <vector>

#include "bindings/elements/ephemeris_object.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/propagation/propagation_errors.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/tle/tle.hpp"
#include "propagation/epoch_list.hpp"
#include "propagation/state_sweep.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bindings::analytic_methods {

// The element set the propagator was built from, as a new copy.
template <class Propagator>
elements::TLE tle_copy(const Propagator& propagator) {
    return propagator.tle();
}

template <class Propagator>
Result<elements::CartesianState, PropagationFailure> state_at_epoch(Propagator& propagator,
                                                                     const time::ModifiedJulianDate& target_epoch) {
    auto state = [&] {
        AllowThreads released;
        return propagator.get_state_at_epoch(target_epoch);
    }();
    if (!state) return Err{PropagationFailure{std::move(state).error()}};
    return std::move(*state);
}

template <class Propagator>
Result<elements::Ephemeris, ListOrPropagationFailure> states_at_epochs(Propagator& propagator,
                                                                        std::vector<time::ModifiedJulianDate> epochs) {
    if (auto checked = propagation::validate_states_at_epochs_input(epochs); !checked) {
        return Err{ListOrPropagationFailure{checked.error()}};
    }
    auto ephemeris = [&] {
        AllowThreads released;
        return propagation::states_at_epochs(propagator, epochs);
    }();
    if (!ephemeris) return Err{ListOrPropagationFailure{PropagationFailure{std::move(ephemeris).error()}}};
    return std::move(*ephemeris);
}

inline constexpr const char* kTleDoc =
    "The element set the propagator was built from: a copy that keeps the line-1 and line-2 text it was read from.";

inline constexpr const char* kStatesAtEpochsDoc = R"doc(Propagates to many epochs in one call and returns an Ephemeris.

The ephemeris is keyed by the element set's identifier and NORAD number; its states equal those of one `get_state_at_epoch` call per epoch, in order.

Args:
    epochs (list[ModifiedJulianDate]): a non-empty, strictly increasing list; each epoch may carry its own time system.

Returns:
    Ephemeris: the TEME states.

Raises:
    ValueError: when the list is empty or not strictly increasing.
    RuntimeError: for the first epoch whose propagation fails, as a per-epoch loop would raise it; nothing is returned.)doc";

}  // namespace velunor::bindings::analytic_methods
