// Backfill of idle sensor time: after the demand stages, extra looks tagged Backfill are placed
// in the time the sensors have left, repeating committed looks (RedundantCollection), covering
// demand targets that got no look (UntaskedObjectCoverage), or one round of the first then the
// second (Hybrid). The backfill only adds: every received look keeps its sensor and times, and a
// backfill look with its repointing gap never overlaps another look, while looks of one target on
// one sensor stay at least the minimum revisit gap apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "events/sensor_schedule/feasibility.hpp"

namespace velunor::events::sensor_schedule::backfill {

// At most this many backfill looks per call.
inline constexpr std::uint64_t kMaximumBackfillLooks = 100'000;

// Per sensor id, per target id: the (start, end) of every look recorded there, in record order.
using RevisitIndex = TextMap<TextMap<std::vector<std::pair<time::ModifiedJulianDate, time::ModifiedJulianDate>>>>;

struct BackfillPlacement {
    time::ModifiedJulianDate start;
    std::size_t roster_position = 0;
    time::ModifiedJulianDate end;
};

using PlacedLooks = std::vector<std::pair<std::size_t, ScheduledSensorTask>>;

// The custody revisit interval of a request's target, which orders untasked targets neediest
// first; absent (or an empty function) leaves the request without a need key.
using CustodyNeed = std::function<std::optional<time::TimeSpan>(const SensorTaskRequest& request)>;

// The schedule with the backfill looks added, grouped per sensor in roster order and ordered by
// start; returned exactly as received when nothing is placed.
[[nodiscard]] SensorSchedule backfill_idle_time(const SchedulingState& state, SensorSchedule schedule,
                                                SensorDowntimeStrategy strategy, const CustodyNeed& custody_need = {});

// One candidate per distinct (target, task type) of the committed Goal looks, in first appearance.
[[nodiscard]] std::vector<SensorTask> redundant_candidates(std::span<const ScheduledSensorTask> scheduled);

// One Sample per demand target without a committed Goal look, from its first lowered request;
// targets with a need key first (shortest interval first), then the others in request order.
[[nodiscard]] std::vector<SensorTask> untasked_candidates(const SchedulingState& state,
                                                          std::span<const ScheduledSensorTask> scheduled,
                                                          const CustodyNeed& custody_need = {});

// The earliest first-fit slot of the task over every roster sensor, the lower position on equal
// starts; busy time and the revisit spacing on the same (sensor, target) both block.
[[nodiscard]] std::optional<BackfillPlacement> earliest_backfill_slot(const SchedulingState& state,
                                                                      std::span<const RosterEntry> roster,
                                                                      const SensorTask& task,
                                                                      const Timelines& timelines,
                                                                      const RevisitIndex& revisits,
                                                                      const time::TimeSpan& minimum_revisit_gap);

void commit_backfill_look(const SchedulingState& state, std::span<const RosterEntry> roster,
                          std::size_t roster_position, const SensorTask& task, const time::ModifiedJulianDate& start,
                          const time::ModifiedJulianDate& end, Timelines& timelines, RevisitIndex& revisits,
                          PlacedLooks& placed);

// The entry of a look going onto the sensor's timeline, repointed from the look before it there.
[[nodiscard]] TimelineEntry timeline_entry_for(const SchedulingState& state, const bodies::Sensor& sensor,
                                               std::span<const TimelineEntry> timeline, std::string_view target_id,
                                               const time::ModifiedJulianDate& start,
                                               const time::ModifiedJulianDate& end);

}  // namespace velunor::events::sensor_schedule::backfill
