// The contents of `velunor.propagation`, in order.
#include "bindings/elements/elements_classes.hpp"
#include "bindings/glue/module_items.hpp"
#include "bindings/glue/once_cell.hpp"
#include "bindings/propagation/burn_schedule_search_error.hpp"
#include "bindings/propagation/integrator_classes.hpp"
#include "bindings/propagation/propagation_classes.hpp"
#include "bindings/propagation/propagation_functions.hpp"
#include "bindings/propagation/targeting_classes.hpp"
#include "bindings/propagation/targeting_functions.hpp"
#include "bindings/propagation/targeting_session_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/submodules.hpp"
#include "propagation/b_star.hpp"

namespace velunor::bindings {
namespace {

using namespace propagation_functions;

// The int defaults of the targeting classes, published as module constants (made once).
PyObject* default_maximum_corrector_iterations() {
    static InterpreterOnceCell cell;
    return cell.get([] { return PyLong_FromUnsignedLongLong(propagation::targeting::kDefaultMaximumCorrectorIterations); });
}
PyObject* default_maximum_burn_count() {
    static InterpreterOnceCell cell;
    return cell.get([] { return PyLong_FromUnsignedLongLong(propagation::targeting::kDefaultMaximumBurnCount); });
}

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
};

}  // namespace

std::span<const ModuleItem> propagation_module_items() { return kItems; }

}  // namespace velunor::bindings
