// The launch scenario classes of `velunor.events`.
#pragma once

#include "bindings/class_info.hpp"
#include "events/launch/launch_scenario_report.hpp"

VELUNOR_CLASS_INFO(velunor::events::launch::LaunchScenarioReport, "LaunchScenarioReport");
