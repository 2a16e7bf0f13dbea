// The relative waypoint classes of `velunor.elements`, for the bindings that take or return them.
#pragma once

#include "bindings/class_info.hpp"
#include "elements/relative_waypoint_target.hpp"

VELUNOR_CLASS_INFO(velunor::elements::RelativeVelocityConstraint, "RelativeVelocityConstraint");
VELUNOR_CLASS_INFO(velunor::elements::RelativeWaypointTarget, "RelativeWaypointTarget");
