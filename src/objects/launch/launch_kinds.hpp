// Choices and labels of launch analysis.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::events::launch {

// The family of a launch-intercept truth scenario; CoOrbital is the default.
enum class LaunchScenarioKind : std::uint8_t { CoOrbital, HighVelocity, NewLaunch };
VELUNOR_VARIANT_TEXTS(LaunchScenarioKind, "CoOrbital", "HighVelocity", "NewLaunch")

// The intercept geometry a launch at-risk screen evaluates; DirectAscent is the default.
enum class LaunchInterceptMode : std::uint8_t { DirectAscent, CoOrbital };
VELUNOR_VARIANT_TEXTS(LaunchInterceptMode, "DirectAscent", "CoOrbital")

// Terminal behaviour of a generated intercept.
enum class InterceptEndgame : std::uint8_t { KineticHit, Rendezvous };
VELUNOR_VARIANT_TEXTS(InterceptEndgame, "KineticHit", "Rendezvous")

// The physical model that executes a scenario maneuver.
enum class BurnExecutionMode : std::uint8_t { Finite, Impulsive };
VELUNOR_VARIANT_TEXTS(BurnExecutionMode, "Finite", "Impulsive")

}  // namespace velunor::events::launch
