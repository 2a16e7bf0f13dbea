// The states of one analytic propagator (SGP4, PPT3) at a list of epochs, gathered into an
// ephemeris. The sweep asks the propagator for one epoch after the other, exactly as a loop over
// `get_state_at_epoch` would (or through the propagator's `get_states_at_epochs`, which promises
// the same), so its states and the propagator's internal state (the resonance integrator of
// deep-space sets) end up bit-identical to that loop.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/core_error.hpp"
#include "core/result.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation {

// The ephemeris of `propagator` over `epochs` (at least one, checked by the caller), keyed by the
// element set's identifier and catalog number; its grid and radius bounds are finalized. The
// first failing epoch ends the sweep with its error and nothing is returned.
template <class Propagator>
[[nodiscard]] Result<elements::Ephemeris, core::CoreError> states_at_epochs(
    Propagator& propagator, std::span<const time::ModifiedJulianDate> epochs) {
    std::vector<elements::CartesianState> states;
    if constexpr (requires { propagator.get_states_at_epochs(epochs); }) {
        // The propagator's own batch, which keeps the loop's results and first error.
        auto swept = propagator.get_states_at_epochs(epochs);
        if (!swept) return Err{std::move(swept).error()};
        states = std::move(*swept);
    } else {
        states.reserve(epochs.size());
        for (const time::ModifiedJulianDate& epoch : epochs) {
            auto state = propagator.get_state_at_epoch(epoch);
            if (!state) return Err{std::move(state).error()};
            states.push_back(std::move(*state));
        }
    }
    const auto& tle = propagator.tle();
    auto ephemeris = elements::Ephemeris::from_states(tle.id, std::move(states));
    if (!ephemeris) return Err{core::CoreError::generic("an ephemeris needs at least one epoch")};
    ephemeris->norad_id = static_cast<std::int32_t>(tle.satellite_number);
    return std::move(*ephemeris);
}

}  // namespace velunor::propagation
