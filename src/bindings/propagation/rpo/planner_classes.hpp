// The planner's side of `velunor.propagation`: the operator's profile, the planning request and
// what `solve` hands back (plan set, plans, reports, family rejections).
#pragma once

#include <optional>
#include <vector>

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/propagation/rpo/rpo_classes.hpp"
#include "bindings/propagation/rpo/rpo_module.hpp"
#include "planning/rpo/inspection.hpp"
#include "planning/rpo/planner_search.hpp"
#include "planning/rpo/rpo_plan.hpp"
#include "planning/targeting/corrector.hpp"
#include "planning/targeting/targeting_kinds.hpp"

namespace velunor::bindings {

// The effect an operator wants and the gates a plan must hold under: one range boundary, the
// deadline, and the settings the planner and the success model read.
struct RPOProfileRecord {
    double range_boundary = 0.0;  // km
    time::ModifiedJulianDate deadline{};
    std::optional<time::ModifiedJulianDate> declared_earliest_start;
    double dwell_ratio = rpo_module::kDefaultDwellRatio;  // target periods
    std::vector<propagation::rpo::InspectionWaypoint> waypoints;
    propagation::rpo::RPOConstraints phasing_constraints;
    propagation::rpo::RPOConstraints rendezvous_constraints;
    propagation::rpo::RPOConstraints proximity_operations_constraints;
    std::optional<propagation::rpo::RPONavigationSigmas> navigation_sigmas;
    double execution_error_fraction = propagation::targeting::kDefaultExecutionErrorFraction;
    double minimum_success_probability = rpo_module::kDefaultMinimumSuccessProbability;
};

// One planning request: copies of both satellites and the profile, the objective and the steps.
struct RPOPlannerRecord {
    bodies::Satellite chaser;
    bodies::Satellite target;
    RPOProfileRecord profile;
    propagation::targeting::ManeuverObjective objective = propagation::targeting::ManeuverObjective::MinimumDeltaV;
    time::TimeSpan scan_step = time::TimeSpan::from_seconds(rpo_module::kDefaultScanStepSeconds);
    time::TimeSpan arc_step = time::TimeSpan::from_seconds(rpo_module::kDefaultArcStepSeconds);
    bool verify_with_truth = true;
};

}  // namespace velunor::bindings

VELUNOR_CLASS_INFO(velunor::bindings::RPOProfileRecord, "RPOProfile");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::RPOReport, "RPOReport");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::RPOFamilyRejection, "RPOFamilyRejection");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::RPOPlan, "RPOPlan");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::RPOPlanSet, "RPOPlanSet");
VELUNOR_CLASS_INFO(velunor::bindings::RPOPlannerRecord, "RPOPlanner");
