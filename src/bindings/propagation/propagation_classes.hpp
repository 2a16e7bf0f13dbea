// The classes of `velunor.propagation`, for the bindings that take or return them. A native
// `propagation::ManeuverResult` returned by any binding (a satellite's maneuver execution, the
// burn results of the targeting classes) becomes a new `ManeuverResult` object through
// `IntoPython<ManeuverResult>` (that is, `into_python<ManeuverResult>(std::move(result))`), the
// only way one is made: Python code cannot construct it.
#pragma once

#include "bindings/class_info.hpp"
#include "propagation/maneuver.hpp"
#include "propagation/ppt3/ppt3.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "events/targeting/trial_flight.hpp"

VELUNOR_CLASS_INFO(velunor::propagation::Maneuver, "Maneuver");
VELUNOR_CLASS_INFO(velunor::propagation::ManeuverResult, "ManeuverResult");
VELUNOR_CLASS_INFO(velunor::propagation::SGP4, "SGP4");
VELUNOR_CLASS_INFO(velunor::propagation::PPT3, "PPT3");
VELUNOR_CLASS_INFO(velunor::propagation::targeting::TrialBurn, "TrialBurn");
VELUNOR_CLASS_INFO(velunor::propagation::targeting::TrialFlight, "TrialFlight");
