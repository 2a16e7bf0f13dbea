// The OEM classes of `velunor.schemas`, for the bindings that take or return them.
#pragma once

#include "bindings/class_info.hpp"
#include "bindings/glue/bind.hpp"
#include "schemas/ccsds/oem.hpp"

VELUNOR_CLASS_INFO(velunor::schemas::ccsds::OEM, "OEM");
VELUNOR_CLASS_INFO(velunor::schemas::ccsds::OEMSegment, "OEMSegment");
VELUNOR_CLASS_INFO(velunor::schemas::ccsds::OEMMetadata, "OEMMetadata");
VELUNOR_CLASS_INFO(velunor::schemas::ccsds::OEMCovarianceRecord, "OEMCovarianceRecord");
