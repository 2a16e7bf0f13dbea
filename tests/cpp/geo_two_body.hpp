#pragma once

// Craft on the geostationary circle flown under two-body truth (no third bodies, harmonics, tides,
// drag or radiation pressure), for the proximity-operations tests that hold a plan against an
// independent Kepler flight of its burns.

#include <cmath>
#include <optional>

#include "elements/cartesian.hpp"
#include "objects/satellite/satellite.hpp"
#include "planning/rpo/far_field.hpp"

namespace velunor::testing {

inline constexpr double kGeoRadius = 42164.17;  // km

// The state at `epoch` on the circular equatorial orbit of kGeoRadius, `phase` rad from +x, with
// `speed_factor` times the circular speed.
inline elements::CartesianState geo_circle_state(const time::ModifiedJulianDate& epoch, double phase,
                                                 double speed_factor = 1.0) {
    const double speed = speed_factor * std::sqrt(propagation::rpo::kPlannerMu / kGeoRadius);
    return {epoch, elements::CartesianVector{{kGeoRadius * std::cos(phase), kGeoRadius * std::sin(phase), 0.0}},
            elements::CartesianVector{{-speed * std::sin(phase), speed * std::cos(phase), 0.0}}, std::nullopt,
            core::ReferenceFrame::TEME};
}

inline bodies::Satellite two_body_craft(const elements::CartesianState& state) {
    bodies::Satellite s;
    s.set_cartesian_state(state);
    auto& force = s.integrator.settings.force_model;
    force.third_bodies.clear();
    force.gravity_order = 0;
    force.use_adaptive_gravity = false;
    force.include_tides = false;
    force.include_drag = false;
    force.use_srp = false;
    return s;
}

}  // namespace velunor::testing
