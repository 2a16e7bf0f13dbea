// The Python class `DevicePreference` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "gpu/device_preference.hpp"

VELUNOR_ENUM_CLASS(velunor::gpu::DevicePreference, "DevicePreference");
