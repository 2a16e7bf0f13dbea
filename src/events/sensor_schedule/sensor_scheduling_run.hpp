// The one entry of the scheduling core: requests lowered into cadence occurrences, the read-only
// scheduling state built over a prepared context, one greedy solve.
#pragma once

#include <set>
#include <span>
#include <string>
#include <vector>

#include "events/sensor_network/scheduling_context.hpp"
#include "core/result.hpp"
#include "events/sensor_schedule/custody_revisit.hpp"
#include "events/sensor_schedule/scheduling_bounds.hpp"
#include "events/sensor_schedule/scheduling_results.hpp"
#include "events/sensor_schedule/scheduling_state.hpp"

namespace velunor::events::sensor_schedule {

inline constexpr std::string_view kTargetPropagationFailed = "target ephemeris propagation failed";

// Each request as one lowered request, or, when a task type repeats on a cadence, one lowered
// request per task type and per occurrence. Fails only where the horizon's two epochs cannot be
// related (different time systems without the tables).
[[nodiscard]] Result<std::vector<SensorTaskRequest>, std::string> lower_cadences(
    std::span<const SensorTaskRequest> requests, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, std::uint32_t hard_band_cutoff);

inline constexpr std::string_view kDemandAlreadyCovered = "demand already covered by credited looks";

// The run over a prepared context, refused when `check_scheduling_work` finds it over a bound.
// The plain path solves once; the effect path (requests lowered from effect requests, with their
// custody probes) goes through the credit-and-residual pass.
[[nodiscard]] Result<SensorSchedule, std::string> schedule_requests(const bodies::SensorNetwork& network,
                                                                    const bodies::SensorSchedulingContext& context,
                                                                    std::span<const SensorTaskRequest> requests,
                                                                    const SensorSchedulingOptions& options,
                                                                    CustodyProbeTable custody_probes = {},
                                                                    bool effect_path = false);

// Solves once, prunes the soft effect demand that other committed looks already cover (and undoes
// merges whose host look was not committed), and solves again on the edited requests; the second
// schedule is kept only when its effect objective is strictly higher and every pruned request is
// still credited. `state.requests` is pointed at `edited` for the second solve.
[[nodiscard]] Result<SensorSchedule, EpochSpanFailure> credit_and_residual(SchedulingState& state,
                                                                          std::vector<SensorTaskRequest>& edited);

// Every unscheduled task on a target whose propagation failed gets that reason.
void mark_ephemeris_failures(SensorSchedule& schedule, const std::set<std::string>& failed_targets);

}  // namespace velunor::events::sensor_schedule
