// The Python class `EarthGravityModel` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "environment/earth_gravity_model.hpp"

VELUNOR_ENUM_CLASS(velunor::bodies::EarthGravityModel, "EarthGravityModel");
