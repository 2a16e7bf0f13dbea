// The Python classes `GravityTurnSteering` and `AscentProfile` of velunor.elements.
#pragma once

#include "bindings/class_info.hpp"
#include "objects/ascent_profile/ascent_profile.hpp"

VELUNOR_CLASS_INFO(velunor::elements::GravityTurnSteering, "GravityTurnSteering");
VELUNOR_CLASS_INFO(velunor::elements::AscentProfile, "AscentProfile");
