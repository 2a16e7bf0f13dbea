/*
 * Turns an element set into a Cartesian state at its own epoch by branching once on the Keplerian
 * kind: mean elements go through a propagator local to the call, osculating ones through direct
 * conversion, and the first failure ends the call.
 */
#include "propagation/tle_state.hpp"

#include <utility>

#include "elements/keplerian.hpp"
#include "propagation/ppt3/ppt3.hpp"
#include "propagation/sgp4/sgp4.hpp"

namespace velunor::propagation {

using core::CoreError;
using elements::KeplerianType;

Result<elements::CartesianState, CoreError> tle_cartesian_state(const elements::TLE& tle) {
    const elements::KeplerianState& kep = tle.keplerian_state;
    switch (kep.keplerian_type) {
        case KeplerianType::MeanKozaiPPT3: {
            auto ppt3 = PPT3::create(tle);
            if (!ppt3) return Err{std::move(ppt3).error()};
            return ppt3->get_state_at_epoch(kep.epoch);
        }
        case KeplerianType::Osculating: {
            auto state = elements::to_cartesian(kep.keplerian_elements, kep.epoch, core::ReferenceFrame::TEME,
                                                elements::theory_gravity_parameter(KeplerianType::Osculating));
            // The conversion fails with plain text, so it is wrapped here; the other branches
            // forward their error unchanged.
            if (!state) return Err{CoreError::invalid_sgp4_state(std::move(state).error())};
            return std::move(*state);
        }
        // Mean elements need the theory even at zero elapsed time: in SGP4 the secular terms in t
        // vanish, but the periodic terms still shift the state.
        default: {
            auto sgp4 = SGP4::create(tle);
            if (!sgp4) return Err{std::move(sgp4).error()};
            return sgp4->get_state_at_epoch(kep.epoch);
        }
    }
}

}  // namespace velunor::propagation
