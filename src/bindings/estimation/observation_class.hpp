// The Python classes Observation and SignalMeasurement of `velunor.estimation`, for the bindings
// that take or return them.
#pragma once

#include "bindings/class_info.hpp"
#include "bindings/glue/bind.hpp"
#include "elements/observation.hpp"

VELUNOR_CLASS_INFO(velunor::estimation::Observation, "Observation");
VELUNOR_CLASS_INFO(velunor::estimation::SignalMeasurement, "SignalMeasurement");

// Python shows an observation's epoch first and its sensor after the flags, not the record's
// declaration order; its getters are listed by hand.
template <>
inline constexpr bool velunor::bindings::kFieldGetters<velunor::estimation::Observation> = false;
