// Knobs and labels of the sensor scheduler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::events::sensor_schedule {

// The optimizer of the soft band; every variant keeps the hard-band guarantee, and the two
// searches never score below Greedy.
enum class SensorOptimizer : std::uint8_t { Greedy, EffectWeighted, ConstraintProgramming };
VELUNOR_VARIANT_TEXTS(SensorOptimizer, "Greedy", "EffectWeighted", "ConstraintProgramming")

// Which feasible access slot a task is committed to.
enum class SensorSlotSelectionHeuristic : std::uint8_t { EarliestFeasible, MinimumSlew };
VELUNOR_VARIANT_TEXTS(SensorSlotSelectionHeuristic, "EarliestFeasible", "MinimumSlew")

// The backfill policy for idle sensor time; where it is optional, its absence disables backfill.
enum class SensorDowntimeStrategy : std::uint8_t { RedundantCollection, UntaskedObjectCoverage, Hybrid };
VELUNOR_VARIANT_TEXTS(SensorDowntimeStrategy, "RedundantCollection", "UntaskedObjectCoverage", "Hybrid")

// Why a task sits on the timeline: placed for demand, or by the backfill post-pass.
enum class SensorTaskProvenance : std::uint8_t { Goal, Backfill };
VELUNOR_VARIANT_TEXTS(SensorTaskProvenance, "Goal", "Backfill")

// Why a committed look credits an effect, from the most to the least direct.
enum class CreditKind : std::uint8_t { Dedicated, Contributing, Collateral, Opportunistic };
VELUNOR_VARIANT_TEXTS(CreditKind, "Dedicated", "Contributing", "Collateral", "Opportunistic")

}  // namespace velunor::events::sensor_schedule
