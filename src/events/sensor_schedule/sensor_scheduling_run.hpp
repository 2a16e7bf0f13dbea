// The one entry of the scheduling core: requests lowered into cadence occurrences, the read-only
// scheduling state built over a prepared context, one greedy solve.
#pragma once

#include <set>
#include <span>
#include <string>
#include <vector>

#include "bodies/sensor_network/scheduling_context.hpp"
#include "core/result.hpp"
#include "events/sensor_schedule/scheduling_results.hpp"

namespace velunor::events::sensor_schedule {

inline constexpr std::uint32_t kMaximumCadenceOccurrences = 100'000;
inline constexpr std::string_view kTargetPropagationFailed = "target ephemeris propagation failed";

// Each request as one lowered request, or, when a task type repeats on a cadence, one lowered
// request per task type and per occurrence. Fails only where the horizon's two epochs cannot be
// related (different time systems without the tables).
[[nodiscard]] Result<std::vector<SensorTaskRequest>, std::string> lower_cadences(
    std::span<const SensorTaskRequest> requests, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, std::uint32_t hard_band_cutoff);

[[nodiscard]] Result<SensorSchedule, std::string> schedule_requests(const bodies::SensorNetwork& network,
                                                                    const bodies::SensorSchedulingContext& context,
                                                                    std::span<const SensorTaskRequest> requests,
                                                                    const SensorSchedulingOptions& options);

// Every unscheduled task on a target whose propagation failed gets that reason.
void mark_ephemeris_failures(SensorSchedule& schedule, const std::set<std::string>& failed_targets);

}  // namespace velunor::events::sensor_schedule
