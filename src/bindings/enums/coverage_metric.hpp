// The Python class `CoverageMetric` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "events/event_options.hpp"

VELUNOR_ENUM_CLASS(velunor::events::CoverageMetric, "CoverageMetric");
