// The OMM classes of `velunor.schemas`, for the bindings that take or return them.
#pragma once

#include "bindings/class_info.hpp"
#include "bindings/glue/bind.hpp"
#include "schemas/ccsds/omm.hpp"

VELUNOR_CLASS_INFO(velunor::schemas::ccsds::OMM, "OMM");
VELUNOR_CLASS_INFO(velunor::schemas::ccsds::OMMMetadata, "OMMMetadata");
VELUNOR_CLASS_INFO(velunor::schemas::ccsds::OMMMeanElements, "OMMMeanElements");
VELUNOR_CLASS_INFO(velunor::schemas::ccsds::OMMTLEParameters, "OMMTLEParameters");
