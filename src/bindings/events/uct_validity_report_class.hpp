// The Python class `UCTValidityReport` of velunor.events, for the bindings that take or return it.
#pragma once

#include "bindings/class_info.hpp"
#include "estimation/uct_validity_report.hpp"

VELUNOR_CLASS_INFO(velunor::events::UCTValidityReport, "UCTValidityReport");
