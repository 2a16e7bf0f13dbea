// What the planner's search builds once per solve and every later stage only reads: the settings
// (the operator's profile and the planner's steps) and the near-field context (the target's arc,
// the deadline, where and how the near field starts).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "elements/cartesian.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "planning/rpo/condition_windows.hpp"
#include "planning/rpo/drift_orbit.hpp"
#include "planning/rpo/inspection.hpp"
#include "planning/rpo/lambert_sweep.hpp"
#include "planning/rpo/success_records.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo {

struct PlanningSettings {
    double range_boundary = 0.0;  // km: rendezvous outside, proximity operations may start inside
    double dwell_ratio = 0.0;     // target periods a stay must last to count as proximity operations
    std::vector<InspectionWaypoint> waypoints;
    RPOConstraints phasing_constraints;
    RPOConstraints rendezvous_constraints;
    RPOConstraints proximity_operations_constraints;
    std::optional<RPONavigationSigmas> navigation_sigmas;
    double execution_error_fraction = 0.0;
    double minimum_success_probability = 0.0;
    time::TimeSpan scan_step{};
    time::TimeSpan arc_step{};
};

struct NearFieldContext {
    std::shared_ptr<const elements::Ephemeris> target_arc;
    time::ModifiedJulianDate deadline{};
    time::ModifiedJulianDate near_field_start{};  // the hand-off after a far field, else the earliest start
    elements::CartesianState chaser_relative_state{};  // at the near-field start: RIC, static convention
    std::optional<elements::CartesianVector> far_field_arrival_point;  // km, inertial
    std::optional<LambertLeg> far_field_leg;
    std::optional<Handoff> handoff;
    double mean_motion = 0.0;  // the target's, rad/s
};

}  // namespace velunor::propagation::rpo
