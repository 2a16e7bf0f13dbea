// The state methods that SGP4 and PPT3 share. They only read the receiver (a shared borrow, so
// any number of threads may ask one object at once) and release the interpreter lock around the
// propagation; the batched method checks its epoch list with the lock held, then sweeps without
// it into one Ephemeris. PPT3 is an immutable value and answers directly; SGP4 answers through
// the read_state/read_states overloads of sgp4.cpp, which keep its caches out of reach of other
// readers.
#pragma once

#include <span>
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

namespace velunor::propagation {
class SGP4;
}  // namespace velunor::propagation

namespace velunor::bindings::analytic_methods {

// An immutable propagator's state at an epoch, and its states at many epochs.
template <class Propagator>
Result<elements::CartesianState, core::CoreError> read_state(const Propagator& propagator,
                                                              const time::ModifiedJulianDate& epoch) {
    return propagator.get_state_at_epoch(epoch);
}

template <class Propagator>
Result<elements::Ephemeris, core::CoreError> read_states(const Propagator& propagator,
                                                          std::span<const time::ModifiedJulianDate> epochs) {
    return propagation::states_at_epochs(propagator, epochs);
}

// SGP4's reads: bit for bit the answers of the same calls made one after the other on the object.
Result<elements::CartesianState, core::CoreError> read_state(const propagation::SGP4& sgp4,
                                                              const time::ModifiedJulianDate& epoch);
Result<elements::Ephemeris, core::CoreError> read_states(const propagation::SGP4& sgp4,
                                                          std::span<const time::ModifiedJulianDate> epochs);

// The element set the propagator was built from, as a new copy.
template <class Propagator>
elements::TLE tle_copy(const Propagator& propagator) {
    return propagator.tle();
}

template <class Propagator>
Result<elements::CartesianState, PropagationFailure> state_at_epoch(const Propagator& propagator,
                                                                     const time::ModifiedJulianDate& target_epoch) {
    auto state = [&] {
        AllowThreads released;
        return read_state(propagator, target_epoch);
    }();
    if (!state) return Err{PropagationFailure{std::move(state).error()}};
    return std::move(*state);
}

template <class Propagator>
Result<elements::Ephemeris, ListOrPropagationFailure> states_at_epochs(const Propagator& propagator,
                                                                        std::vector<time::ModifiedJulianDate> epochs) {
    if (auto checked = propagation::validate_states_at_epochs_input(epochs); !checked) {
        return Err{ListOrPropagationFailure{checked.error()}};
    }
    auto ephemeris = [&] {
        AllowThreads released;
        return read_states(propagator, epochs);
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
