// The Python class `RelativeOrbitFamily` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "planning/rpo/relative_orbit_family.hpp"

VELUNOR_ENUM_CLASS(velunor::propagation::rpo::RelativeOrbitFamily, "RelativeOrbitFamily");
