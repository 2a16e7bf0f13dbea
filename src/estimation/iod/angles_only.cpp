/*
 * Reduces full observations to TEME angle records and supplies the vector geometry built from
 * them. from_observation makes a record, line_of_sight turns its angles into a direction, and
 * angles_only_geometry gathers three such directions with their observer positions and time
 * offsets. teme_state packs a solved position and velocity back into the common state type.
 */
#include "estimation/iod/angles_only.hpp"

#include <cmath>

#include "elements/iod_common.hpp"

namespace velunor::estimation {

Result<AnglesOnlyObservation, std::string> AnglesOnlyObservation::from_observation(const Observation& observation) {
    // The conversion comes first because the angles and the observer position must share one frame
    // before they are combined into positions.
    auto teme = elements::topocentric_state::to_frame(observation.topocentric_state, core::ReferenceFrame::TEME);
    if (!teme) return Err{std::move(teme).error()};
    const auto& elements = teme->elements;
    if (!elements.right_ascension) {
        return Err{std::string("angles-only IOD requires right_ascension on every observation")};
    }
    if (!elements.declination) return Err{std::string("angles-only IOD requires declination on every observation")};
    const auto& noise = observation.sensor.angular_noise;
    // A zero, negative, NaN or infinite noise is treated as absent, not reported as an error.
    const bool stated = noise && std::isfinite(*noise) && *noise > 0.0;
    return AnglesOnlyObservation{*elements.right_ascension, *elements.declination,
                                 teme->origin_state.position.inner, teme->epoch,
                                 stated ? noise : std::nullopt};
}

namespace iod {

Vector3 line_of_sight(const AnglesOnlyObservation& observation) noexcept {
    const double cd = std::cos(observation.declination);
    return {cd * std::cos(observation.right_ascension), cd * std::sin(observation.right_ascension),
            std::sin(observation.declination)};
}

Result<AnglesOnlyGeometry, std::string> angles_only_geometry(const AnglesOnlyObservation& obs1,
                                                             const AnglesOnlyObservation& obs2,
                                                             const AnglesOnlyObservation& obs3) {
    AnglesOnlyGeometry g;
    const AnglesOnlyObservation* obs[3] = {&obs1, &obs2, &obs3};
    for (int i = 0; i < 3; ++i) {
        g.l[i] = line_of_sight(*obs[i]);
        g.r[i] = obs[i]->observer_position;
    }
    // The offsets are signed about the middle epoch: epochs at 0, 60 and 150 s give tau1 = −60 and
    // tau3 = 90. Neither order nor distinctness is checked here, so a caller that divides by them
    // must test them first.
    auto tau1 = seconds_between(obs1.epoch, obs2.epoch);
    if (!tau1) return Err{std::move(tau1).error()};
    auto tau3 = seconds_between(obs3.epoch, obs2.epoch);
    if (!tau3) return Err{std::move(tau3).error()};
    g.tau1 = *tau1;
    g.tau3 = *tau3;
    return g;
}

elements::CartesianState teme_state(const time::ModifiedJulianDate& epoch, const Vector3& position,
                                    const Vector3& velocity) {
    return elements::CartesianState{epoch, to_cartesian(position), to_cartesian(velocity), std::nullopt,
                                    core::ReferenceFrame::TEME};
}

}  // namespace iod
}  // namespace velunor::estimation
