// The Python classes `LaunchSite`, `LaunchStage` and `LaunchVehicle` of velunor.bodies, for the
// bindings that take or return them.
#pragma once

#include "bindings/class_info.hpp"
#include "objects/launch/launch_site.hpp"
#include "objects/launch/launch_vehicle.hpp"

VELUNOR_CLASS_INFO(velunor::bodies::LaunchSite, "LaunchSite");
VELUNOR_CLASS_INFO(velunor::bodies::LaunchStage, "LaunchStage");
VELUNOR_CLASS_INFO(velunor::bodies::LaunchVehicle, "LaunchVehicle");
