// The classes of `velunor.elements`, for the bindings that take or return them.
#pragma once

#include "bindings/class_info.hpp"
#include "elements/cartesian.hpp"
#include "elements/keplerian.hpp"

VELUNOR_CLASS_INFO(velunor::elements::CartesianState, "CartesianState");
VELUNOR_CLASS_INFO(velunor::elements::CartesianVector, "CartesianVector");
VELUNOR_CLASS_INFO(velunor::elements::KeplerianElements, "KeplerianElements");
VELUNOR_CLASS_INFO(velunor::elements::KeplerianState, "KeplerianState");
