/*
 * Fills idle sensor time with extra looks around an existing schedule. backfill_idle_time loads
 * the committed looks into per-sensor timelines and a revisit index, draws up candidate tasks
 * according to the strategy, and places them one at a time. For each candidate,
 * earliest_backfill_slot searches the roster for the earliest start and commit_backfill_look books
 * it. Both work on the same timelines and revisit index, so a placement must be booked before the
 * next search or two looks could claim the same time. Placed looks are merged into the schedule at
 * the end.
 */
#include "events/sensor_schedule/backfill.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_set>

#include "core/interrupt.hpp"

namespace velunor::events::sensor_schedule::backfill {

using time::ModifiedJulianDate;
using time::TimeSpan;

namespace {

void insert_entry(Timelines& timelines, const std::string& sensor_id, TimelineEntry entry) {
    auto found = timelines.find(sensor_id);
    if (found == timelines.end()) found = timelines.emplace(sensor_id, Timeline{}).first;
    insert_by_start(found->second, std::move(entry));
}

// Intervals are appended in the order they are booked, not by start; earliest_backfill_slot sorts
// them together with the timeline before use.
void record_revisit(RevisitIndex& revisits, const std::string& sensor_id, const std::string& target_id,
                    const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    auto sensor = revisits.find(sensor_id);
    if (sensor == revisits.end()) sensor = revisits.emplace(sensor_id, RevisitIndex::mapped_type{}).first;
    auto target = sensor->second.find(target_id);
    if (target == sensor->second.end()) target = sensor->second.emplace(target_id, RevisitIndex::mapped_type::mapped_type{}).first;
    target->second.emplace_back(start, end);
}

bool same_task_type(const SensorTaskType& a, const SensorTaskType& b) { return a == b; }

// The total order of doubles as a signed integer.
std::int64_t total_order_key(double value) noexcept {
    auto bits = std::bit_cast<std::int64_t>(value);
    // Negative doubles store sign and magnitude, so as integers they would run backwards. Flipping
    // all bits but the sign reverses them: -2.0 sorts before -1.0, and -0.0 becomes -1, just below
    // +0.0 at 0. NaN gets a fixed place too, which keeps the comparison usable for sorting.
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

// Carries over just the fields given here. The others, such as the request index and earliest
// start, keep their defaults instead of being inherited from the look or request the task was
// drawn from.
SensorTask fresh_task(SatelliteHandle target, SensorTaskType task_type,
                      const std::optional<std::vector<std::string>>& allowed, double weight, std::uint32_t priority) {
    SensorTask task;
    task.target = std::move(target);
    task.task_type = std::move(task_type);
    task.allowed_sensors = allowed;
    task.effect_weight = weight;
    task.priority = priority;
    return task;
}

// First fit of a look of `duration` inside the windows against the sorted busy list and the
// repointing to and from the committed looks around it.
std::optional<Slot> first_fit(std::span<const SensorAccess> windows,
                              std::span<const std::pair<ModifiedJulianDate, ModifiedJulianDate>> busy,
                              const TimeSpan& duration, const TimeSpan& gap,
                              const std::optional<ModifiedJulianDate>& earliest,
                              std::span<const TimelineEntry> timeline, const Sightline& sight,
                              const std::optional<bodies::SensorSteeringConstraints>& steering) {
    // Windows are tried in the order given, so the first fit is the earliest one only if they are
    // sorted by time.
    for (const SensorAccess& window : windows) {
        ModifiedJulianDate x = window.start_epoch;
        if (earliest) {
            // A window that closes at or before the earliest start has no room for the look.
            if (!(window.end_epoch > *earliest)) continue;
            x = std::max(x, *earliest);
        }
        for (;;) {
            core::poll_interrupt();
            const ModifiedJulianDate y = time::add_span(x, duration);
            if (y > window.end_epoch) break;
            // The gap is kept here after a busy interval, while the scan lets a look end right
            // where the next interval begins. With a 60 s look, a 10 s gap, x at 50 and a busy
            // interval from 100 to 200, y is 110 and overlaps, so x moves to 210.
            const ModifiedJulianDate from = time::sub_span(x, gap);
            std::optional<ModifiedJulianDate> latest;
            for (const auto& [first, second] : busy) {
                // Stopping at the first interval that starts at or after y is valid only because
                // the list is sorted by start.
                if (!(first < y)) break;
                // Busy intervals can overlap one another, since revisit intervals are padded, so
                // the latest end counts and not that of the last interval met.
                if (second > from && (!latest || second > *latest)) latest = second;
            }
            // The repointing and gate checks run once the busy list is clear, the gate check only
            // if repointing raises no conflict. Either returns a later start to try, and the loop
            // then tests that start against everything again.
            if (!latest) {
                auto later = repointing_conflict(timeline, sight, steering, x, y);
                if (!later) later = gate_conflict(window, sight, x, duration);
                if (!later) return Slot{x, y};
                // The conflict test already moved past every committed look it met, so a later
                // start here comes from a repointing that needs more time than `gap` gives.
                latest = time::sub_span(*later, gap);
            }
            const ModifiedJulianDate next = time::add_span(*latest, gap);
            // A saturated shift cannot move the look any later: the window has no room.
            if (!(next > x)) break;
            x = next;
        }
    }
    return std::nullopt;
}

}  // namespace

TimelineEntry timeline_entry_for(const SchedulingState& state, const bodies::Sensor& sensor,
                                 std::span<const TimelineEntry> timeline, std::string_view target_id,
                                 const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    // The entry is worked out against the timeline as passed in, so callers build it before
    // inserting the look itself.
    return sighted_entry(timeline, Sightline{&state, sensor.id, target_id}, sensor.steering_constraints, start, end);
}

// Returns one task per distinct pair of target and task type, in schedule order. Two samples and
// one dwell of the same target give two candidates. The allowlist, weight and priority come from
// the first look of the pair, and backfill looks do not produce candidates.
std::vector<SensorTask> redundant_candidates(std::span<const ScheduledSensorTask> scheduled) {
    std::vector<SensorTask> candidates;
    std::vector<const ScheduledSensorTask*> seen;
    for (const ScheduledSensorTask& look : scheduled) {
        if (look.provenance == SensorTaskProvenance::Backfill) continue;
        const bool known = std::any_of(seen.begin(), seen.end(), [&](const ScheduledSensorTask* other) {
            return other->task.target->id == look.task.target->id &&
                   same_task_type(other->task.task_type, look.task.task_type);
        });
        if (known) continue;
        seen.push_back(&look);
        candidates.push_back(fresh_task(look.task.target, look.task.task_type, look.task.allowed_sensors,
                                        look.task.effect_weight, look.task.priority));
    }
    return candidates;
}

// Offers one Sample task for each requested target that has no Goal look, whatever task types its
// request asked for. Targets with a custody interval come first, shortest interval first, and the
// rest follow in request order: keys of 600, none and 300 come out as third, first, second.
std::vector<SensorTask> untasked_candidates(const SchedulingState& state,
                                            std::span<const ScheduledSensorTask> scheduled,
                                            const CustodyNeed& custody_need) {
    std::unordered_set<std::string_view> tasked;
    for (const ScheduledSensorTask& look : scheduled) {
        if (look.provenance == SensorTaskProvenance::Goal) tasked.insert(look.task.target->id);
    }
    struct Record {
        std::optional<double> key;
        std::size_t sequence = 0;
        SensorTask task;
    };
    std::vector<Record> records;
    std::unordered_set<std::string_view> seen;
    for (const SensorTaskRequest& request : state.requests) {
        const std::string& id = request.satellite->id;
        // The first request for a target decides its record; a later one for the same target is
        // ignored, even if it carries a custody goal.
        if (tasked.contains(id) || !seen.insert(id).second) continue;
        std::optional<double> key;
        // An empty custody_need is accepted and leaves all keys unset, so the candidates stay in
        // request order.
        if (state.horizon_start && state.horizon_end && request.mission_effect &&
            std::holds_alternative<SDAMissionEffect::Custody>(request.mission_effect->effect) && custody_need) {
            if (auto interval = custody_need(request)) key = seconds_of(*interval);
        }
        records.push_back(Record{key, records.size(),
                                 fresh_task(request.satellite, SensorTaskType{SensorTaskType::Sample{}},
                                            request.allowed_sensors, request.effect_weight, request.priority)});
    }
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        // Records with a key go ahead of those without, so the comparison below reads two values
        // or none.
        if (a.key.has_value() != b.key.has_value()) return a.key.has_value();
        if (a.key && total_order_key(*a.key) != total_order_key(*b.key)) {
            return total_order_key(*a.key) < total_order_key(*b.key);
        }
        return a.sequence < b.sequence;
    });
    std::vector<SensorTask> candidates;
    candidates.reserve(records.size());
    for (Record& record : records) candidates.push_back(std::move(record.task));
    return candidates;
}

// Finds the first fit on each allowed sensor and keeps the earliest start. Sensors without a
// usable look strategy, access windows or a fit are passed over, and an empty result means that
// none of them can take the look.
std::optional<BackfillPlacement> earliest_backfill_slot(const SchedulingState& state,
                                                        std::span<const RosterEntry> roster, const SensorTask& task,
                                                        const Timelines& timelines, const RevisitIndex& revisits,
                                                        const TimeSpan& minimum_revisit_gap) {
    const std::string& target_id = task.target->id;
    std::optional<BackfillPlacement> best;
    std::vector<std::pair<ModifiedJulianDate, ModifiedJulianDate>> busy;
    for (std::size_t i = 0; i < roster.size(); ++i) {
        const bodies::Sensor& sensor = *roster[i].sensor;
        if (task.allowed_sensors && std::find(task.allowed_sensors->begin(), task.allowed_sensors->end(),
                                              sensor.id) == task.allowed_sensors->end()) {
            continue;
        }
        const double range = state.slant_range(sensor.id, target_id).value_or(0.0);
        auto timeline = timeline_of(timelines, sensor.id);
        busy.clear();
        for (const TimelineEntry& entry : timeline) busy.emplace_back(entry.start, entry.end);
        if (auto per_sensor = revisits.find(sensor.id); per_sensor != revisits.end()) {
            if (auto looks = per_sensor->second.find(target_id); looks != per_sensor->second.end()) {
                // Padding past looks at this target on both sides enforces the minimum revisit
                // gap, for this sensor alone; another sensor may look at the target in between.
                // First fit adds its own gap after the padding: a look ending at 1000 s with a 600
                // s revisit gap and a 10 s settle and setup gap allows the next one from 1610 s.
                for (const auto& [a, b] : looks->second) {
                    busy.emplace_back(time::sub_span(a, minimum_revisit_gap), time::add_span(b, minimum_revisit_gap));
                }
            }
        }
        // Timeline entries and padded intervals were appended one after the other, and first_fit
        // needs them in a single order by start.
        std::stable_sort(busy.begin(), busy.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        LookDuration duration = check_look_strategy(task.task_type, *task.target, sensor, range);
        if (is_failure(duration)) continue;
        const auto* windows = state.access_windows(sensor.id, target_id);
        if (windows == nullptr) continue;
        // The busy list moves a look past each committed look by settle and setup; the repointing
        // check adds the slew, from the look before and to the look after, where it lands.
        const TimeSpan gap = slew_gap(0.0, sensor.steering_constraints);
        auto slot = first_fit(*windows, busy, std::get<TimeSpan>(duration), gap, task.earliest_start, timeline,
                              Sightline{&state, sensor.id, target_id}, sensor.steering_constraints);
        // A slot that does not end after it starts is dropped, so no empty look is booked.
        if (!slot || !(slot->end > slot->start)) continue;
        // The strict comparison gives a tie to the sensor that comes first in the roster.
        if (!best || slot->start < best->start) best = BackfillPlacement{slot->start, i, slot->end};
    }
    return best;
}

// Books a look in the timeline, the revisit index and the placed list together. The first two
// constrain later searches, and the roster position stored with the look is needed for the final
// sort. A position outside the roster throws before anything is changed.
void commit_backfill_look(const SchedulingState& state, std::span<const RosterEntry> roster,
                          std::size_t roster_position, const SensorTask& task, const ModifiedJulianDate& start,
                          const ModifiedJulianDate& end, Timelines& timelines, RevisitIndex& revisits,
                          PlacedLooks& placed) {
    if (roster_position >= roster.size()) {
        throw std::logic_error("internal error: entered unreachable code: backfill invariant: a placement runs on a "
                               "roster sensor");
    }
    const RosterEntry& entry = roster[roster_position];
    const bodies::Sensor& sensor = *entry.sensor;
    const std::string& target_id = task.target->id;
    TimelineEntry look = timeline_entry_for(state, sensor, timeline_of(timelines, sensor.id),
                                            target_id, start, end);
    insert_entry(timelines, sensor.id, std::move(look));
    record_revisit(revisits, sensor.id, target_id, start, end);
    placed.emplace_back(roster_position, ScheduledSensorTask{task, sensor, roster_platform(entry), start, end,
                                                             SensorTaskProvenance::Backfill});
}

SensorSchedule backfill_idle_time(const SchedulingState& state, SensorSchedule schedule,
                                  SensorDowntimeStrategy strategy, const CustodyNeed& custody_need) {
    const std::vector<RosterEntry> roster = network_sensor_roster(*state.network);
    // Without sensors there is nothing to fill, and the schedule goes back untouched.
    if (roster.empty()) return schedule;

    Timelines timelines;
    RevisitIndex revisits;
    {
        std::vector<const ScheduledSensorTask*> by_start;
        by_start.reserve(schedule.scheduled_tasks.size());
        for (const ScheduledSensorTask& look : schedule.scheduled_tasks) by_start.push_back(&look);
        // Loading in start order means each entry is worked out against the looks that begin
        // before it on the same sensor. Sorting pointers leaves the schedule itself in its order.
        std::stable_sort(by_start.begin(), by_start.end(),
                         [](const ScheduledSensorTask* a, const ScheduledSensorTask* b) { return a->start < b->start; });
        for (const ScheduledSensorTask* look : by_start) {
            const std::string& target_id = look->task.target->id;
            TimelineEntry entry =
                timeline_entry_for(state, look->sensor, timeline_of(timelines, look->sensor.id),
                                   target_id, look->start, look->end);
            insert_entry(timelines, look->sensor.id, std::move(entry));
            record_revisit(revisits, look->sensor.id, target_id, look->start, look->end);
        }
    }

    PlacedLooks placed;
    std::uint64_t count = 0;
    const TimeSpan gap = state.options.minimum_revisit_gap;
    // One try; false once the cap is reached and nothing more may be tried.
    auto try_candidate = [&](const SensorTask& task, bool& placed_one) {
        if (count >= kMaximumBackfillLooks) return false;
        if (auto slot = earliest_backfill_slot(state, roster, task, timelines, revisits, gap)) {
            commit_backfill_look(state, roster, slot->roster_position, task, slot->start, slot->end, timelines,
                                 revisits, placed);
            ++count;
            placed_one = true;
        }
        return true;
    };
    auto round = [&](const std::vector<SensorTask>& candidates, bool& placed_one) {
        for (const SensorTask& task : candidates) {
            core::poll_interrupt();
            if (!try_candidate(task, placed_one)) return false;
        }
        return true;
    };
    bool go_on = true;
    // Rounds repeat until one places nothing or the cap is reached, and each gives a candidate at
    // most one more look, so idle time is shared out in turn. If A has room for three looks and B
    // for one, the rounds place A and B, then A, then A, and the fourth ends the loop.
    if (strategy == SensorDowntimeStrategy::RedundantCollection) {
        const auto candidates = redundant_candidates(schedule.scheduled_tasks);
        for (bool placed_one = true; go_on && placed_one;) {
            placed_one = false;
            go_on = round(candidates, placed_one);
        }
    } else {
        // Hybrid makes a single redundant round before the untasked targets, which leaves them
        // some of the idle time. If that round hits the cap, the untasked round is skipped.
        if (strategy == SensorDowntimeStrategy::Hybrid) {
            bool placed_one = false;
            go_on = round(redundant_candidates(schedule.scheduled_tasks), placed_one);
        }
        if (go_on) {
            bool placed_one = false;
            (void)round(untasked_candidates(state, schedule.scheduled_tasks, custody_need), placed_one);
        }
    }
    // Returning before the merge keeps the sensor ids and horizon of a schedule that gained no
    // looks.
    if (placed.empty()) return schedule;

    TextMap<std::size_t> positions;
    // Sensor ids must be distinct, because a repeated id would keep its last roster position
    // alone.
    for (std::size_t r = 0; r < roster.size(); ++r) positions[roster[r].sensor->id] = r;
    PlacedLooks entries;
    entries.reserve(schedule.scheduled_tasks.size() + placed.size());
    for (ScheduledSensorTask& look : schedule.scheduled_tasks) {
        auto found = positions.find(look.sensor.id);
        if (found == positions.end()) {
            throw std::logic_error("internal error: entered unreachable code: backfill invariant: a committed "
                                   "observation runs on a network sensor");
        }
        entries.emplace_back(found->second, std::move(look));
    }
    for (auto& look : placed) entries.push_back(std::move(look));
    // The result is grouped by roster position and ordered by start within a sensor. The sort is
    // stable and committed looks were added first, so they stay ahead of a placed look with the
    // same start.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first, a.second.start) < std::tie(b.first, b.second.start);
    });
    schedule.scheduled_tasks.clear();
    for (auto& entry : entries) schedule.scheduled_tasks.push_back(std::move(entry.second));
    // A schedule that gained looks is returned with its sensor ids and horizon empty, so callers
    // cannot rely on the values they passed in.
    schedule.sensor_ids.clear();
    schedule.horizon.reset();
    return schedule;
}

}  // namespace velunor::events::sensor_schedule::backfill
