// The contents of `velunor.propagation`, in order.
#include "bindings/elements/elements_classes.hpp"
#include "bindings/glue/module_items.hpp"
#include "bindings/propagation/burn_schedule_search_error.hpp"
#include "bindings/propagation/integrator_classes.hpp"
#include "bindings/propagation/propagation_classes.hpp"
#include "bindings/propagation/propagation_functions.hpp"
#include "bindings/propagation/targeting_classes.hpp"
#include "bindings/propagation/targeting_functions.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/submodules.hpp"
#include "propagation/b_star.hpp"

namespace velunor::bindings {
namespace {

using namespace propagation_functions;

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
    module_class<propagation::targeting::ManeuverPlan>(),
    module_class<propagation::targeting::ManeuverPlanAssembler>(),
    module_class<propagation::targeting::TrialBurn>(),
    module_class<propagation::targeting::TrialFlight>(),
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
    module_object("BurnScheduleSearchError", &burn_schedule_search_error_type),
};

}  // namespace

std::span<const ModuleItem> propagation_module_items() { return kItems; }

}  // namespace velunor::bindings
