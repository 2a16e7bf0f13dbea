// Refinement of a greedy schedule: soft-band tasks left unplaced are inserted into a free slot,
// or placed by moving one or two placed observations to other feasible slots. A move is taken
// only when every task involved ends up placed, so nothing is ever unscheduled.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "events/sensor_schedule/greedy.hpp"

namespace velunor::events::sensor_schedule {

// Runs up to `local_search_pass_cap` passes, stopping after the first that places nothing. When
// some pass placed a task both lists are replaced (scheduled by roster position then start,
// unscheduled in work-item order); otherwise they are left as they are. `items` are the work
// items in work-item order. A scheduled observation that matches no sensor of the roster or no
// work item is a broken invariant and throws std::logic_error.
//
// The search is bounded by a work budget, in steps (a move visited, a room tested, a look a trial
// copies), never by time or threads: local_search_budget of the item count, unless the state sets
// one. Returns true when the budget ended the search; the moves accepted until then stand.
bool refine(const SchedulingState& state, std::span<const RosterEntry> roster, std::span<const WorkItem> items,
            std::vector<ScheduledSensorTask>& scheduled, std::vector<UnscheduledSensorTask>& unscheduled);

// The default work budget of a search over `item_count` work items.
[[nodiscard]] std::uint64_t local_search_budget(std::size_t item_count);

}  // namespace velunor::events::sensor_schedule
