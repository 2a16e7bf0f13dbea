// The classes of `velunor.math`, for the bindings that take or return them.
#pragma once

#include "bindings/class_info.hpp"
#include "math/interpolation.hpp"

VELUNOR_CLASS_INFO(velunor::math::HermiteEndpoint, "HermiteEndpoint");
