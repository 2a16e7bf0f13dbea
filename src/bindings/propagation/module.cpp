// The contents of `velunor.propagation`, in order.
#include "bindings/elements/elements_classes.hpp"
#include "bindings/glue/module_items.hpp"
#include "bindings/glue/once_cell.hpp"
#include "bindings/propagation/burn_schedule_search_error.hpp"
#include "bindings/propagation/integrator_classes.hpp"
#include "bindings/propagation/propagation_classes.hpp"
#include "bindings/propagation/propagation_functions.hpp"
#include "bindings/propagation/rpo/family_functions.hpp"
#include "bindings/propagation/rpo/far_field_functions.hpp"
#include "bindings/propagation/rpo/inspection_functions.hpp"
#include "bindings/propagation/rpo/planner_classes.hpp"
#include "bindings/propagation/rpo/rpo_module.hpp"
#include "bindings/propagation/targeting_classes.hpp"
#include "bindings/propagation/targeting_functions.hpp"
#include "bindings/propagation/targeting_session_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/submodules.hpp"
#include "propagation/b_star.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_module_local {

using namespace propagation_functions;

// The int defaults of the targeting classes, published as module constants (made once).
PyObject* default_maximum_corrector_iterations() {
    // The cell is static, so the constant outlives the call and later calls find it again. It
    // belongs to this function alone: a cell shared with another constant would hand back
    // whichever value was made first.
    static InterpreterOnceCell cell;
    // PyLong_FromUnsignedLongLong returns a new reference, which the lambda passes on to the cell,
    // or null with a Python error set when the allocation fails. Like other calls that create
    // Python objects it needs the interpreter lock, so this function must be called with the lock
    // held. The lambda captures nothing; the value comes from a C++ constant, which keeps the
    // published number and the one used in C++ the same.
    return cell.get([] { return PyLong_FromUnsignedLongLong(propagation::targeting::kDefaultMaximumCorrectorIterations); });
}
// The module table holds the address of this function rather than the int itself. A Python object
// cannot exist before the interpreter runs, whereas the table is constexpr and is filled at
// compile time. The value is made as an int and not through float_constant because Python treats
// the two differently: range(DEFAULT_MAXIMUM_BURN_COUNT) works with an int and raises TypeError
// with a float.
PyObject* default_maximum_burn_count() {
    // This is a second cell, separate from the one of the corrector's limit, so that each constant
    // keeps its own object.
    static InterpreterOnceCell cell;
    return cell.get([] { return PyLong_FromUnsignedLongLong(propagation::targeting::kDefaultMaximumBurnCount); });
}

// A class or function is published in velunor.propagation by its entry here; defining its spec
// elsewhere is not enough. Being constexpr, the table takes only compile-time values: function
// addresses, strings and doubles. That is why float constants are given by value, while ints,
// strings and the error type are given as functions to call later. The signature string carries
// the Python name and the parameter names, and must match the C++ parameter order. The template
// index selects the axis: 0 is V-bar and 1 is R-bar, both in find_crossings and in
// requires_permission, so the pairs must stay in step.
constexpr ModuleItem kItems[] = {
    module_function<&propagation::b_star_to_drag_coefficient, "b_star_to_drag_coefficient(b_star)">(
        kBStarToDragCoefficientDoc),
    module_function<&propagation::drag_coefficient_to_b_star, "drag_coefficient_to_b_star(drag_coefficient)">(
        kDragCoefficientToBStarDoc),
    module_function<&propagate_two_body, "propagate_two_body(state, dt, mu, max_iterations)">(kPropagateTwoBodyDoc),
    module_class<propagation::ForceModelSettings>(),
    module_class<propagation::IntegratorSettings>(),
    module_class<propagation::integrator::Integrator>(),
    module_class<propagation::Maneuver>(),
    module_class<propagation::ManeuverResult>(),
    module_class<propagation::BatchIntegrator>(),
    module_class<propagation::SGP4>(),
    module_class<propagation::PPT3>(),
    module_class<propagation::targeting::ClohessyWiltshireModel>(),
    module_class<propagation::targeting::BurnSchedule>(),
    module_class<propagation::targeting::BurnScheduleTemplate>(),
    module_class<propagation::targeting::ManeuverLimitViolation>(),
    module_class<propagation::targeting::ManeuverPlanFeasibility>(),
    module_class<propagation::targeting::AchievableErrorFloor>(),
    module_class<propagation::targeting::ManeuverPlanCorrection>(),
    module_class<propagation::targeting::ManeuverPlan>(),
    module_class<propagation::targeting::ManeuverPlanAssembler>(),
    module_class<propagation::targeting::BurnScheduleRejectionReason>(),
    module_class<propagation::targeting::BurnScheduleRejection>(),
    module_class<propagation::targeting::BurnScheduleSearchResult>(),
    module_class<propagation::targeting::BurnScheduleSearch>(),
    module_class<propagation::targeting::ChiefArc>(),
    module_class<propagation::targeting::TrialBurn>(),
    module_class<propagation::targeting::TrialFlight>(),
    module_class<propagation::targeting::ManeuverPlanCorrector>(),
    module_function<&targeting_functions::next_relative_tangent_epoch, "next_relative_tangent_epoch(model, state)">(
        targeting_functions::kNextRelativeTangentEpochDoc),
    module_function<&targeting_functions::next_relative_node_epoch, "next_relative_node_epoch(model, state)">(
        targeting_functions::kNextRelativeNodeEpochDoc),
    module_function<&propagation::targeting::hill_velocity_from_ric,
                    "hill_velocity_from_ric(ric_position, ric_velocity, frame_angular_velocity)">(
        targeting_functions::kHillVelocityFromRicDoc),
    module_function<&propagation::targeting::ric_velocity_from_hill,
                    "ric_velocity_from_hill(ric_position, hill_velocity, frame_angular_velocity)">(
        targeting_functions::kRicVelocityFromHillDoc),
    float_constant("DEFAULT_EXECUTION_ERROR_FRACTION", propagation::targeting::kDefaultExecutionErrorFraction),
    module_object("DEFAULT_MAXIMUM_CORRECTOR_ITERATIONS", &default_maximum_corrector_iterations),
    float_constant("DEFAULT_STALL_CONTRACTION", propagation::targeting::kDefaultStallContraction),
    module_object("DEFAULT_MAXIMUM_BURN_COUNT", &default_maximum_burn_count),
    float_constant("DEFAULT_ARRIVAL_TOLERANCE", propagation::targeting::kDefaultArrivalTolerance),
    module_object("BurnScheduleSearchError", &burn_schedule_search_error_type),
    // Proximity operations: classes, functions, then constants, each in table order.
    module_class<propagation::rpo::RPOConstraints>(),
    module_class<propagation::rpo::RPOIllumination>(),
    module_class<propagation::rpo::RPOWindow>(),
    module_class<propagation::rpo::ClosedFormTrajectory>(),
    module_class<PropagatedTrajectoryRecord>(),
    module_class<propagation::rpo::RPOStay>(),
    module_class<propagation::rpo::RPOPhaseClassifier>(),
    module_class<propagation::rpo::FamilyRejection>(),
    module_class<propagation::rpo::FamilyInsertion>(),
    module_class<propagation::rpo::NMCParameters>(),
    module_class<propagation::rpo::PerchParameters>(),
    module_class<propagation::rpo::DriftParameters>(),
    module_class<propagation::rpo::FMCParameters>(),
    module_class<propagation::rpo::InspectionWaypoint>(),
    module_class<propagation::rpo::WaypointVisit>(),
    module_class<propagation::rpo::VisitPlan>(),
    module_class<propagation::rpo::DriftOrbit>(),
    module_class<propagation::rpo::LambertLeg>(),
    module_class<propagation::rpo::Handoff>(),
    module_class<propagation::rpo::ReAimedLeg>(),
    module_class<propagation::rpo::RPONavigationSigmas>(),
    module_class<RPOProfileRecord>(),
    module_class<propagation::rpo::RPODispersion>(),
    module_class<propagation::rpo::RPOGateMargin>(),
    module_class<propagation::rpo::RPORequirement>(),
    module_class<propagation::rpo::RPOSuccess>(),
    module_class<propagation::rpo::RPOSuccessModel>(),
    module_class<propagation::rpo::RPOEffectVerdict>(),
    module_class<propagation::rpo::RPOReport>(),
    module_class<propagation::rpo::RPOFamilyRejection>(),
    module_class<propagation::rpo::RPOPlan>(),
    module_class<propagation::rpo::RPOPlanSet>(),
    module_class<RPOPlannerRecord>(),
    module_function<&rpo_module::evaluate_rpo_margin, "evaluate_rpo_margin(relative_state, illumination, constraints)">(
        rpo_module::kEvaluateRpoMarginDoc),
    module_function<&rpo_module::find_condition_windows, "find_condition_windows(trajectory, chief, constraints, step)">(
        rpo_module::kFindConditionWindowsDoc),
    module_function<&rpo_module::find_crossings<0>, "find_v_bar_crossings(trajectory, step)">(
        rpo_module::kFindVBarCrossingsDoc),
    module_function<&rpo_module::find_crossings<1>, "find_r_bar_crossings(trajectory, step)">(
        rpo_module::kFindRBarCrossingsDoc),
    module_function<&rpo_module::requires_permission<0>, "requires_v_bar_crossing_permission(trajectory, step)">(
        rpo_module::kRequiresVBarDoc),
    module_function<&rpo_module::requires_permission<1>, "requires_r_bar_crossing_permission(trajectory, step)">(
        rpo_module::kRequiresRBarDoc),
    module_function<&rpo_module::reachable_families, "reachable_families(constraints)">(
        rpo_module::kReachableFamiliesDoc),
    module_function<&rpo_module::judge_insertion, "judge_insertion(insertion, constraints, step)">(
        rpo_module::kJudgeInsertionDoc),
    module_function<&rpo_module::find_visits, "find_visits(waypoint, trajectory, chief, constraints, step)">(
        rpo_module::kFindVisitsDoc),
    module_function<&rpo_module::covers_naturally,
                    "covers_naturally(waypoints, trajectory, chief, constraints, step)">(rpo_module::kCoversNaturallyDoc),
    module_function<&rpo_module::tour_delta_v,
                    "tour_delta_v(waypoints, order, model, start_position, leg_duration)">(rpo_module::kTourDeltaVDoc),
    module_function<&rpo_module::plan_hop_order, "plan_hop_order(waypoints, model, start_position, leg_duration)">(
        rpo_module::kPlanHopOrderDoc),
    module_function<&rpo_module::default_hop_duration, "default_hop_duration(model)">(
        rpo_module::kDefaultHopDurationDoc),
    module_function<&rpo_module::dwell_coast, "dwell_coast(model, viewpoint, epoch, span)">(rpo_module::kDwellCoastDoc),
    module_function<&rpo_module::sweep_lambert_legs,
                    "sweep_lambert_legs(chaser, target, drift, earliest_departure, deadline, departure_step, "
                    "time_of_flight_step, mean_motion, mu)">(rpo_module::kSweepLambertLegsDoc),
    module_function<&rpo_module::reaim_leg,
                    "reaim_leg(chaser, leg, desired_arrival, mu, maximum_iterations, tolerance)">(
        rpo_module::kReaimLegDoc),
    float_constant("DEFAULT_DWELL_RATIO", rpo_module::kDefaultDwellRatio),
    float_constant("DEFAULT_MINIMUM_SUCCESS_PROBABILITY", rpo_module::kDefaultMinimumSuccessProbability),
    float_constant("DEFAULT_VISIT_DWELL_SECONDS", rpo_module::kDefaultVisitDwellSeconds),
    float_constant("DEFAULT_TOLERANCE_FRACTION", rpo_module::kDefaultToleranceFraction),
    float_constant("DEFAULT_HOP_PERIOD_FRACTION", rpo_module::kDefaultHopPeriodFraction),
    module_object("MAXIMUM_ORDERED_WAYPOINTS", &rpo_module::int_constant<propagation::rpo::MAXIMUM_ORDERED_WAYPOINTS>),
    float_constant("DEFAULT_HANDOFF_SEPARATION_RATIO", propagation::rpo::kDefaultHandoffSeparationRatio),
    module_object("DEFAULT_REAIM_ITERATIONS", &rpo_module::int_constant<propagation::rpo::kDefaultReaimIterations>),
    float_constant("DEFAULT_REAIM_TOLERANCE", propagation::rpo::kDefaultReaimTolerance),
    float_constant("DEFAULT_SCAN_STEP_SECONDS", rpo_module::kDefaultScanStepSeconds),
    float_constant("DEFAULT_ARC_STEP_SECONDS", rpo_module::kDefaultArcStepSeconds),
    module_object("DEFAULT_TIME_BISECTION_STEPS", &rpo_module::int_constant<rpo_module::kDefaultTimeBisectionSteps>),
    module_object("GATE_MINIMUM_RANGE", &rpo_module::str_constant<&propagation::rpo::GATE_MINIMUM_RANGE>),
    module_object("GATE_MAXIMUM_RANGE", &rpo_module::str_constant<&propagation::rpo::GATE_MAXIMUM_RANGE>),
    module_object("GATE_MAXIMUM_RANGE_RATE", &rpo_module::str_constant<&propagation::rpo::GATE_MAXIMUM_RANGE_RATE>),
    module_object("GATE_MINIMUM_SUN_ANGLE", &rpo_module::str_constant<&propagation::rpo::GATE_MINIMUM_SUN_ANGLE>),
    module_object("GATE_TARGET_ECLIPSE", &rpo_module::str_constant<&propagation::rpo::GATE_TARGET_ECLIPSE>),
    module_object("GATE_SENSOR_ECLIPSE", &rpo_module::str_constant<&propagation::rpo::GATE_SENSOR_ECLIPSE>),
    module_object("GATE_VISIT_TOLERANCE", &rpo_module::str_constant<&propagation::rpo::GATE_VISIT_TOLERANCE>),
};

}  // namespace propagation_module_local
}  // namespace

// The span points straight at the table and copies nothing; it stays valid after the return
// because the table has static storage. Its length comes from the array type, so a new entry needs
// no count to be updated. The table itself lies in an unnamed namespace, which makes this function
// the way for other source files to reach it.
std::span<const ModuleItem> propagation_module_items() { return propagation_module_local::kItems; }

}  // namespace velunor::bindings
