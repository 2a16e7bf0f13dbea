// The maneuver-targeting classes of `velunor.propagation`, for the bindings that take or return
// them.
#pragma once

#include "bindings/class_info.hpp"
#include "bindings/propagation/targeting_errors.hpp"
#include "planning/targeting/burn_schedule.hpp"
#include "planning/targeting/clohessy_wiltshire.hpp"
#include "planning/targeting/maneuver_plan.hpp"
#include "planning/targeting/plan_assembler.hpp"

// The qualified C++ type and the quoted Python name are two separate arguments, and nothing on
// these lines checks one against the other. Renaming a type therefore means editing both, unless
// the name seen from Python is meant to stay.
VELUNOR_CLASS_INFO(velunor::propagation::targeting::ClohessyWiltshireModel, "ClohessyWiltshireModel");
VELUNOR_CLASS_INFO(velunor::propagation::targeting::BurnSchedule, "BurnSchedule");
VELUNOR_CLASS_INFO(velunor::propagation::targeting::BurnScheduleTemplate, "BurnScheduleTemplate");
VELUNOR_CLASS_INFO(velunor::propagation::targeting::ManeuverPlan, "ManeuverPlan");
VELUNOR_CLASS_INFO(velunor::propagation::targeting::ManeuverPlanAssembler, "ManeuverPlanAssembler");
