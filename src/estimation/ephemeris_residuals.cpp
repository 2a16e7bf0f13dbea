/*
 * Walks the observations in order, pairing each with its expected state and forming one residual
 * per call; the shared failure flag is also read on entry, so setting it from outside ends the
 * walk too.
 */
#include "estimation/ephemeris_residuals.hpp"

namespace velunor::estimation {

std::optional<ObservationResidual> EphemerisResiduals::next() {
    if (failed_ || position_ >= observations_.size()) return std::nullopt;
    const std::size_t n = position_++;
    const Observation& o = observations_[n];
    const elements::CartesianState* expected = nullptr;
    std::optional<elements::CartesianState> interpolated;
    // A short index list, an empty entry or an index past `states_` falls back to interpolation;
    // each test guards the next access.
    if (n < state_index_.size() && state_index_[n] && *state_index_[n] < states_.size()) {
        expected = &states_[*state_index_[n]];
    } else {
        interpolated = ephemeris_.get_state_at_epoch(o.topocentric_state.epoch);
        if (!interpolated) {
            failed_ = true;
            return std::nullopt;
        }
        expected = &*interpolated;
    }
    auto residual = observation_residual::from_observation(o, *expected);
    if (!residual) {
        failed_ = true;
        return std::nullopt;
    }
    return std::move(residual).value();
}

}  // namespace velunor::estimation
