// When a stale managed data file is refreshed relative to the caller's return.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::data {

// Background: a detached thread downloads and the call returns at once. Blocking: the download
// finishes first; a failed refresh keeps the stale copy and is logged. Missing files and forced
// updates always download before returning, whatever the mode.
enum class DataRefreshMode : std::uint8_t { Background, Blocking };
VELUNOR_VARIANT_TEXTS(DataRefreshMode, "Background", "Blocking")

}  // namespace velunor::data
