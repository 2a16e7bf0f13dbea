// Residuals of a run of observations against one ephemeris, produced one at a time so that a
// caller scoring a track can stop at the first observation that disqualifies it. The expected
// state of each observation is a precomputed one where the caller has it, else the ephemeris
// interpolated at the observation epoch.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "elements/cartesian.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/observation.hpp"
#include "estimation/observation_residual.hpp"

namespace velunor::estimation {

class EphemerisResiduals {
public:
    // `state_index[n]`, when present and inside `states`, names the precomputed expected state of
    // observation n. `failed` is shared with the consumer: the first failure (no ephemeris state,
    // or a residual that cannot be formed) sets it and ends the sequence; its text is dropped.
    EphemerisResiduals(std::span<const Observation> observations, const elements::Ephemeris& ephemeris,
                       std::span<const std::optional<std::size_t>> state_index,
                       std::span<const elements::CartesianState> states, bool& failed) noexcept
        : observations_(observations), ephemeris_(ephemeris), state_index_(state_index), states_(states),
          failed_(failed) {}

    // The next residual; none at the end or after a failure.
    [[nodiscard]] std::optional<ObservationResidual> next();

private:
    std::span<const Observation> observations_;
    const elements::Ephemeris& ephemeris_;
    std::span<const std::optional<std::size_t>> state_index_;
    std::span<const elements::CartesianState> states_;
    bool& failed_;
    std::size_t position_ = 0;
};

}  // namespace velunor::estimation
