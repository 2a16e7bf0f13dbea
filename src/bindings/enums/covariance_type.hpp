// The Python class `CovarianceType` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "elements/covariance_type.hpp"

VELUNOR_ENUM_CLASS(velunor::estimation::CovarianceType, "CovarianceType");
