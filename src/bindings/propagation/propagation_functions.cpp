#include "bindings/propagation/propagation_functions.hpp"

#include "core/value_checks.hpp"
#include "propagation/two_body.hpp"

namespace velunor::bindings::propagation_functions {

Result<elements::CartesianState, std::string> propagate_two_body(const elements::CartesianState& state, double dt,
                                                                 double mu, std::uint64_t max_iterations) {
    if (!state.velocity) return Err{std::string("state must have velocity for two-body propagation")};
    // Refused before the iteration, which would otherwise report a failure to converge (NaN) or,
    // for dt = 0, hand back the state unchanged whatever mu is.
    if (auto ok = core::check_finite("dt", dt); !ok) return Err{std::move(ok).error()};
    if (auto ok = core::check_positive("mu", mu); !ok) return Err{std::move(ok).error()};
    auto moved = propagation::two_body::propagate(state.position.inner, state.velocity->inner, dt, mu, max_iterations);
    if (!moved.ok()) return Err{std::move(moved).error()};
    elements::CartesianState out;
    out.epoch = time::add_span(state.epoch, time::TimeSpan::from_seconds(dt));
    out.reference_frame = state.reference_frame;
    out.position = elements::CartesianVector{moved->position};
    out.velocity = elements::CartesianVector{moved->velocity};
    return out;
}

}  // namespace velunor::bindings::propagation_functions
