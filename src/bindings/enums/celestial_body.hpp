// The Python class `CelestialBody` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "environment/celestial_body.hpp"

VELUNOR_ENUM_CLASS(velunor::bodies::CelestialBody, "CelestialBody");
