// The classification level of observation and orbit products; the index grows with sensitivity.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::core {

enum class Classification : std::uint8_t { Unclassified, Confidential, Secret };
VELUNOR_VARIANT_TEXTS(Classification, "Unclassified", "Confidential", "Secret")

}  // namespace velunor::core
