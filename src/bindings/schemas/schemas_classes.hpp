// The classes of `velunor.schemas`, for the bindings that take or return them.
#pragma once

#include "bindings/class_info.hpp"
#include "schemas/ccsds/ndm_header.hpp"

VELUNOR_CLASS_INFO(velunor::schemas::ccsds::NDMHeader, "NDMHeader");
