// The Python class `AdmissibleRegionSampling` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "estimation/uct/admissible_region_sampling.hpp"

VELUNOR_ENUM_CLASS(velunor::estimation::uct::AdmissibleRegionSampling, "AdmissibleRegionSampling");
