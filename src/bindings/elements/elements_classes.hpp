// The classes of `velunor.elements`, for the bindings that take or return them.
#pragma once

#include "bindings/class_info.hpp"
#include "bindings/glue/bind.hpp"
#include "elements/cartesian.hpp"
#include "elements/equinoctial.hpp"
#include "elements/keplerian.hpp"
#include "elements/tle/tle.hpp"

VELUNOR_CLASS_INFO(velunor::elements::CartesianState, "CartesianState");
VELUNOR_CLASS_INFO(velunor::elements::CartesianVector, "CartesianVector");
VELUNOR_CLASS_INFO(velunor::elements::EquinoctialElements, "EquinoctialElements");
VELUNOR_CLASS_INFO(velunor::elements::EquinoctialState, "EquinoctialState");
VELUNOR_CLASS_INFO(velunor::elements::KeplerianElements, "KeplerianElements");
VELUNOR_CLASS_INFO(velunor::elements::KeplerianState, "KeplerianState");
VELUNOR_CLASS_INFO(velunor::elements::SphericalVector, "SphericalVector");
VELUNOR_CLASS_INFO(velunor::elements::TLEForceTerms, "TLEForceTerms");
VELUNOR_CLASS_INFO(velunor::elements::TLE, "TLE");

// The vector's record holds one field, `inner`; Python shows its components as x, y and z.
template <>
inline constexpr bool velunor::bindings::kFieldGetters<velunor::elements::CartesianVector> = false;
