// The frame a relative (proximity or close-approach) state is expressed in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::frames {

// Rotating: the RIC frame co-rotating with the reference orbit; Inertial: plain position and
// velocity differences in the inertial frame.
enum class RelativeFrame : std::uint8_t { Rotating, Inertial };
VELUNOR_VARIANT_TEXTS(RelativeFrame, "Rotating", "Inertial")

}  // namespace velunor::frames
