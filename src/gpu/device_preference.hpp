// Where batch propagation and association run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::gpu {

// CPU (the default) uses the worker pool; GPU requires an adapter; Auto takes the GPU only above
// the configured work-item thresholds.
enum class DevicePreference : std::uint8_t { CPU, GPU, Auto };
VELUNOR_VARIANT_TEXTS(DevicePreference, "CPU", "GPU", "Auto")

}  // namespace velunor::gpu
