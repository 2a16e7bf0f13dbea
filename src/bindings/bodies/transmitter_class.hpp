// The Python classes Transmitter and BistaticLinkBudget of `velunor.bodies`, shared by every
// binding that takes the records (the coverage and placement methods).
#pragma once

#include "bindings/class_info.hpp"
#include "objects/transmitter.hpp"

VELUNOR_CLASS_INFO(velunor::bodies::Transmitter, "Transmitter");
VELUNOR_CLASS_INFO(velunor::bodies::BistaticLinkBudget, "BistaticLinkBudget");
