// The Python class CompressedEphemeris of velunor.elements, for the bindings that take or return it.
#pragma once

#include "bindings/class_info.hpp"
#include "bindings/glue/bind.hpp"
#include "elements/compressed_ephemeris/compressed_ephemeris.hpp"

VELUNOR_CLASS_INFO(velunor::elements::CompressedEphemeris, "CompressedEphemeris");
