// The classes of `velunor.signatures`, for the bindings that take or return them.
#pragma once

#include "bindings/class_info.hpp"
#include "elements/attitude_characterization.hpp"

VELUNOR_CLASS_INFO(velunor::signatures::AttitudeCharacterization, "AttitudeCharacterization");
