// The Python class `DataRefreshMode` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "data/data_refresh_mode.hpp"

VELUNOR_ENUM_CLASS(velunor::data::DataRefreshMode, "DataRefreshMode");
