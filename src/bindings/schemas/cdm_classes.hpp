// The Python classes of conjunction data messages in `velunor.schemas`.
#pragma once

#include "bindings/class_info.hpp"
#include "schemas/ccsds/cdm.hpp"

// Gives each of six conjunction data message structs its Python class name through
// VELUNOR_CLASS_INFO; module.cpp includes this header before it names the same structs in its
// module_class entries.
VELUNOR_CLASS_INFO(velunor::schemas::ccsds::CDM, "CDM");
VELUNOR_CLASS_INFO(velunor::schemas::ccsds::CDMHeader, "CDMHeader");
VELUNOR_CLASS_INFO(velunor::schemas::ccsds::CDMRelativeMetadata, "CDMRelativeMetadata");
VELUNOR_CLASS_INFO(velunor::schemas::ccsds::CDMObjectData, "CDMObjectData");
VELUNOR_CLASS_INFO(velunor::schemas::ccsds::CDMODParameters, "CDMODParameters");
VELUNOR_CLASS_INFO(velunor::schemas::ccsds::CDMAdditionalParameters, "CDMAdditionalParameters");
