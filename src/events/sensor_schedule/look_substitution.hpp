// Which look stands in for which demand, and the merge of same-target effect demand that one look
// already covers: the covered request (donor) keeps its demand only as `absorbed_task_type`, the
// covering request (host) carries the summed value and the tighter priority.
#pragma once

#include <vector>

#include "events/sensor_schedule/scheduling_records.hpp"

namespace velunor::events::sensor_schedule {

// Whether a committed look of type `look` covers demand of type `demand`: a Dwell covers a Dwell
// no longer than itself, a Sample and a Resolve; a Sample covers a Sample and a Resolve; a Resolve
// only a Resolve; a TimeSearch only the same window; a GridSearch any GridSearch. Revisit
// intervals and separations play no part.
[[nodiscard]] bool look_covers(const SensorTaskType& look, const SensorTaskType& demand) noexcept;

// Whether a request carries a goal and exactly one look, the shape the merge works on.
[[nodiscard]] bool merge_eligible(const SensorTaskRequest& request) noexcept;

// Merges, per target id, each eligible request whose one look another eligible request of a
// different originating request covers (cadence revisits excluded; of two requests covering each
// other the earlier hosts). Edits the list in place.
void merge_same_target(std::vector<SensorTaskRequest>& requests);

}  // namespace velunor::events::sensor_schedule
