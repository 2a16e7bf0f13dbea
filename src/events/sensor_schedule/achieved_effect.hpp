// Achieved-effect accounting: which committed looks served each lowered request and why (its own
// look, a same-target look tasked for other demand, a look that held the target in its field of
// view, a backfill look), how well the goal was met, and whether the demand was covered.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "core/result.hpp"
#include "events/sensor_schedule/collateral_capture.hpp"
#include "events/sensor_schedule/scheduling_state.hpp"

namespace velunor::events::sensor_schedule {

struct Credit {
    std::size_t position = 0;
    CreditKind kind = CreditKind::Dedicated;
};

// The look that substitutes for one demanded look of an effect request: the first eligible
// same-target look (Contributing for demand looks of another caller request, Opportunistic for
// backfill), else, for Sample demand, the first eligible collateral capture. Positions in
// `credited` (this request's own, a short list) or `shared` (given to other lowered requests of the
// same caller request; may be null) are taken already, and so are those in `excluded` (may be
// null). Nothing for a request without a mission effect.
using PositionSet = std::unordered_set<std::size_t>;
[[nodiscard]] std::optional<Credit> pick_credit(const SensorTaskRequest& request, const SensorTaskType& demanded,
                                                std::span<const std::size_t> same_target,
                                                std::span<const std::size_t> collateral,
                                                std::span<const ScheduledSensorTask> committed,
                                                std::span<const std::size_t> credited, const PositionSet* shared,
                                                const PositionSet* excluded = nullptr);

// One report per lowered request, in lowered order. Fails only where a custody margin needs an
// epoch difference across time systems without conversion tables.
[[nodiscard]] Result<std::vector<AchievedEffect>, EpochSpanFailure> account_achieved_effects(
    const SchedulingState& state, std::span<const ScheduledSensorTask> committed, const CollateralMap& collateral);

}  // namespace velunor::events::sensor_schedule
