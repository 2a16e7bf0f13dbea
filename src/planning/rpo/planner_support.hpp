// The planner's support services: the arc of a satellite over the planning horizon, the parameter
// grid read straight from the planner's records, and the ordering of two plans under an objective.
#pragma once

#include <compare>
#include <memory>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "core/result.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "planning/rpo/parameter_grid.hpp"
#include "planning/rpo/planner_error.hpp"
#include "planning/rpo/planning_records.hpp"
#include "planning/rpo/rpo_plan.hpp"
#include "planning/targeting/targeting_kinds.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo::planner {

// The satellite's TEME ephemeris from `start` to `end` plus one step, at `step`, built on a copy
// (the caller's satellite is never modified). A failure becomes PropagationFailed with its text.
[[nodiscard]] Result<std::shared_ptr<const elements::Ephemeris>, RPOPlanError> build_arc(
    const bodies::Satellite& satellite, const time::TimeSpan& step, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end);

// The grid of family_parameter_grid read from the planner's settings and near-field context.
[[nodiscard]] std::vector<FamilyParameters> family_parameter_grid(const PlanningSettings& settings,
                                                                  RelativeOrbitFamily family,
                                                                  const NearFieldContext& context);

// The order of two plans under the objective (less: `a` first). Doubles in the IEEE 754 total
// order; under minimum time a plan without an effect completion follows every plan with one.
[[nodiscard]] std::weak_ordering compare_plans(targeting::ManeuverObjective objective, const RPOPlan& a,
                                               const RPOPlan& b) noexcept;

}  // namespace velunor::propagation::rpo::planner
