// Kinds of maneuver targeting. Their texts are the words the targeting messages and reports use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::propagation::targeting {

// What a burn-schedule search makes small.
enum class ManeuverObjective : std::uint8_t { MinimumBurnCount, MinimumDeltaV, MinimumTime, MaximumSuccess };
VELUNOR_VARIANT_TEXTS(ManeuverObjective, "minimum burn count", "minimum \u0394v", "minimum time", "maximum success")

// Which correction stage produced a plan: impulses corrected against truth, then (with a named
// thruster) finite burns corrected again.
enum class CorrectionStage : std::uint8_t { Impulsive, Finite };
VELUNOR_VARIANT_TEXTS(CorrectionStage, "impulsive", "finite-burn")

// A constrained axis in the chief's RIC frame, in the order the targeting equations are stacked.
enum class TargetDirection : std::uint8_t { Radial, InTrack, CrossTrack, RadialRate, InTrackRate, CrossTrackRate };
VELUNOR_VARIANT_TEXTS(TargetDirection, "radial position", "in-track position", "cross-track position",
                      "radial velocity", "in-track velocity", "cross-track velocity")

// A closed-form event of chief-relative motion: an extremum of the relative ellipse (a zero of
// the radial rate) or a crossing of the chief's orbit plane (a zero of the cross-track position).
enum class RelativeEvent : std::uint8_t { Tangent, Node };
VELUNOR_VARIANT_TEXTS(RelativeEvent, "relative tangent", "relative node")

}  // namespace velunor::propagation::targeting
