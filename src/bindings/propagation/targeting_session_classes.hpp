// The targeting-session classes of `velunor.propagation`: chief arcs, plan verdicts against the
// propulsion budgets, achievable error floors, plan correction against truth and the burn-schedule
// search.
#pragma once

#include "bindings/class_info.hpp"
#include "planning/targeting/chief_arc.hpp"
#include "planning/targeting/correction.hpp"
#include "planning/targeting/corrector.hpp"
#include "planning/targeting/error_floor.hpp"
#include "planning/targeting/feasibility.hpp"
#include "planning/targeting/schedule_search.hpp"

// These entries sit apart from those in targeting_classes.hpp, so a binding that handles just a
// plan or a schedule need not include the corrector, chief arc and search headers. As there, the
// quoted name is independent of the C++ type and has to be kept in step by hand.
VELUNOR_CLASS_INFO(velunor::propagation::targeting::ManeuverLimitViolation, "ManeuverLimitViolation");
VELUNOR_CLASS_INFO(velunor::propagation::targeting::ManeuverPlanFeasibility, "ManeuverPlanFeasibility");
VELUNOR_CLASS_INFO(velunor::propagation::targeting::AchievableErrorFloor, "AchievableErrorFloor");
VELUNOR_CLASS_INFO(velunor::propagation::targeting::ManeuverPlanCorrection, "ManeuverPlanCorrection");
// The reason and the rejection are distinct types whose names differ by a suffix; take care not to
// swap their strings.
VELUNOR_CLASS_INFO(velunor::propagation::targeting::BurnScheduleRejectionReason, "BurnScheduleRejectionReason");
VELUNOR_CLASS_INFO(velunor::propagation::targeting::BurnScheduleRejection, "BurnScheduleRejection");
VELUNOR_CLASS_INFO(velunor::propagation::targeting::BurnScheduleSearchResult, "BurnScheduleSearchResult");
VELUNOR_CLASS_INFO(velunor::propagation::targeting::BurnScheduleSearch, "BurnScheduleSearch");
VELUNOR_CLASS_INFO(velunor::propagation::targeting::ChiefArc, "ChiefArc");
VELUNOR_CLASS_INFO(velunor::propagation::targeting::ManeuverPlanCorrector, "ManeuverPlanCorrector");
