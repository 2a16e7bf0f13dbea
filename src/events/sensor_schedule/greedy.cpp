/*
 * Turns the requests of a scheduling state into a sensor schedule, placing priorities up to the
 * cutoff as a hard band first and the rest as a soft band by weight. Hard tasks go through a
 * depth-first search that commits looks to shared timelines and takes them back out when a branch
 * fails; if the search gives up, they are placed one by one by urgency. Soft tasks then take the
 * best sensor left by the looks already committed. Both bands ask the slot rule where a look fits,
 * so each commit must precede the next query. Refinement, an optimizer, optional backfill and the
 * effect accounting then work on the finished schedule.
 */
#include "events/sensor_schedule/greedy.hpp"

#include "events/sensor_schedule/achieved_effect.hpp"
#include "events/sensor_schedule/backfill.hpp"
#include "events/sensor_schedule/constraint_programming.hpp"
#include "events/sensor_schedule/custody_revisit.hpp"
#include "events/sensor_schedule/local_search.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <tuple>
#include <variant>

#include "core/interrupt.hpp"

namespace velunor::events::sensor_schedule {

using time::ModifiedJulianDate;
using time::TimeSpan;

// Ranks failure texts so that the most specific one survives when several sensors refuse the same
// task. Texts are matched by content, so rewording one where it is produced drops it to 0 here. A
// text that is not listed ranks 0 and gives way to a listed one whichever of the two comes first
// in the roster.
int failure_precedence(std::string_view text) noexcept {
    if (text == "Resolve pair separation subtends less than the sensor's angular resolution at this range") return 6;
    if (text == "Resolve requires an angular_resolution on the sensor to test the resolution gate") return 5;
    if (text == "GridSearch requires a covariance on the target to size the angular raster") return 4;
    if (text == kNoSlot) return 3;
    if (text == kNoAccessWindow) return 2;
    if (text == kNotInAllowlist) return 1;
    return 0;
}

// A task without an allowlist admits every sensor, while one with an empty allowlist admits none.
bool sensor_admitted(const SensorTask& task, const bodies::Sensor& sensor) noexcept {
    if (!task.allowed_sensors) return true;
    return std::find(task.allowed_sensors->begin(), task.allowed_sensors->end(), sensor.id) !=
           task.allowed_sensors->end();
}

namespace {

// A pair for which the state holds no slant range is checked as if at range 0.0.
double pair_range(const SchedulingState& state, const bodies::Sensor& sensor, const SensorTask& task) {
    return state.slant_range(sensor.id, task.target->id).value_or(0.0);
}

// The span borrows the state's window list, so the state must outlive it. A pair the state has no
// windows for gives an empty span, so a search on it can still run and report its own failure
// text.
std::span<const SensorAccess> pair_windows(const SchedulingState& state, const bodies::Sensor& sensor,
                                           const SensorTask& task) {
    const auto* windows = state.access_windows(sensor.id, task.target->id);
    return windows == nullptr ? std::span<const SensorAccess>{} : std::span<const SensorAccess>(*windows);
}

}  // namespace

// Tries every admitted sensor in roster order and keeps one best slot, or else one best reason why
// none was found. It only reads the timelines: the caller commits the placement, and has to do so
// before asking for the next task, or both could be given the same time.
PlacementOutcome place_look_on_best_sensor(const SchedulingState& state, std::span<const RosterEntry> roster,
                                           const SensorTask& task, const Timelines& timelines,
                                           SensorSlotSelectionHeuristic heuristic) {
    // The recorded reason, a literal or a text owned here (a covariance failure).
    LookDuration recorded = std::string_view{};
    bool has_recorded = false;
    // The allowlist text stands until an admitted sensor says why it cannot take the look; that
    // sensor's own text is more telling whatever its rank.
    bool allowlist_text_stands = false;
    if (task.allowed_sensors) {
        recorded = kNotInAllowlist;
        has_recorded = true;
        allowlist_text_stands = true;
    }
    std::optional<Placement> chosen;
    for (std::size_t r = 0; r < roster.size(); ++r) {
        const bodies::Sensor& sensor = *roster[r].sensor;
        if (!sensor_admitted(task, sensor)) continue;
        const Sightline sight{&state, sensor.id, task.target->id};
        CandidateRow row{state.line_of_sight(sensor.id, task.target->id),
                         check_look_strategy(task.task_type, *task.target, sensor, pair_range(state, sensor, task)),
                         task.earliest_start, pair_windows(state, sensor, task), sight, task.interval_end};
        auto timeline = timeline_of(timelines, sensor.id);
        // The angle is passed as 0.0 because the sight carries a state and so follows the target:
        // the slot rule works out the repointing to both neighbours itself, and a fixed gap built
        // from an angle would serve only a sight that follows nothing.
        SlotOutcome outcome = find_feasible_slot(row, timeline, 0.0, sensor.steering_constraints, LookupMode::Ordered);
        if (const auto* slot = std::get_if<Slot>(&outcome)) {
            // The slew this look costs is from the look before it, to the target where it is then.
            const double angle = slew_in_angle(timeline, sight, slot->start);
            // EarliestFeasible compares starts only; any other heuristic compares slew angles
            // first and starts on equal angles. With 0.2 rad at 10:05 on one sensor and 0.1 rad at
            // 10:20 on the next, the first rule keeps 10:05 and the second moves to 10:20. A first
            // look on a sensor has angle 0, so an idle sensor beats one that has to slew. Full
            // ties keep the sensor earlier in the roster, since both comparisons are strict.
            bool take = !chosen;
            if (chosen) {
                if (heuristic == SensorSlotSelectionHeuristic::EarliestFeasible) {
                    take = slot->start < chosen->start;
                } else if (angle < chosen->angle) {
                    take = true;
                } else if (angle == chosen->angle) {
                    take = slot->start < chosen->start;
                }
            }
            if (take) chosen = Placement{slot->start, slot->end, r, angle, row.pointing};
            continue;
        }
        std::string_view text = std::get<std::string_view>(outcome);
        // The comparison is strict, so among texts of equal rank the first sensor's stands. After
        // kNoSlot (3), a later kNoAccessWindow (2) changes nothing, while the missing-covariance
        // text (4) replaces it.
        if (!has_recorded || allowlist_text_stands ||
            failure_precedence(text) > failure_precedence(failure_text(recorded))) {
            // A text borrowed from the row's own duration must outlive the row.
            if (std::holds_alternative<std::string>(row.duration)) {
                // The move empties the string that text may be viewing, so text must not be read
                // from here on; its rank was taken in the condition above.
                recorded = std::get<std::string>(std::move(row.duration));
            } else {
                recorded = text;
            }
            has_recorded = true;
            allowlist_text_stands = false;
        }
    }
    if (chosen) return *chosen;
    // The allowlist text is still recorded here only when no sensor of the roster was admitted,
    // which includes an empty roster.
    if (has_recorded && failure_text(recorded) == kNotInAllowlist) return std::string(kNotInAllowlist);
    // This check does not depend on what a sensor recorded, so a grid search on a target without
    // covariance gets this text even with an empty roster, or when another text ranked higher.
    if (std::holds_alternative<SensorTaskType::GridSearch>(task.task_type.task) && !task.target->covariance) {
        return std::string("GridSearch requires a covariance on the target to size the angular raster");
    }
    if (has_recorded) return std::string(failure_text(recorded));
    // Reached only with an empty roster and no allowlist, because each admitted sensor either
    // gives a slot or records a text. The caller relies on this text to recognise a task that met
    // no sensor at all.
    return std::string(kNoAccessWindow);
}

// Lists the slots the hard-band search may try for one task on the timelines as they are now. Each
// anchor yields at most one slot, the first that fits from there, so the list is a finite sample
// of the possible starts and not all of them. It goes stale as soon as a look is committed or
// removed on one of the sensors.
std::vector<CandidatePlacement> candidate_placements(const SchedulingState& state, std::span<const RosterEntry> roster,
                                                     const SensorTask& task, const Timelines& timelines) {
    std::vector<CandidatePlacement> out;
    std::vector<ModifiedJulianDate> anchors;
    std::vector<Slot> slots;
    for (std::size_t r = 0; r < roster.size(); ++r) {
        const bodies::Sensor& sensor = *roster[r].sensor;
        if (!sensor_admitted(task, sensor)) continue;
        LookDuration duration =
            check_look_strategy(task.task_type, *task.target, sensor, pair_range(state, sensor, task));
        if (is_failure(duration)) continue;
        const auto* windows = state.access_windows(sensor.id, task.target->id);
        if (windows == nullptr) continue;
        // Anchors right after each committed look; the slot rule then moves each on by the
        // repointing it needs there.
        TimeSpan gap = slew_gap(0.0, sensor.steering_constraints);
        const Repointing repointing{Sightline{&state, sensor.id, task.target->id}, &sensor.steering_constraints};
        auto timeline = timeline_of(timelines, sensor.id);
        anchors.clear();
        for (const SensorAccess& window : *windows) anchors.push_back(window.start_epoch);
        // A look ending at 10:05:00 with a 20 s gap at angle zero gives the anchor 10:05:20.
        // Anchors are only where the slot rule begins to look, so one that lies outside the
        // windows or inside another look does no harm.
        for (const TimelineEntry& entry : timeline) anchors.push_back(time::add_span(entry.end, gap));
        std::sort(anchors.begin(), anchors.end());
        anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());
        slots.clear();
        for (const ModifiedJulianDate& anchor : anchors) {
            if (auto slot = earliest_slot_from(*windows, timeline, std::get<TimeSpan>(duration), gap, anchor,
                                               LookupMode::Ordered, repointing)) {
                slots.push_back(*slot);
            }
        }
        // Several anchors can run into the same slot, for example a window start covered by a
        // committed look and the anchor just after that look. Without the removal the search would
        // explore the same branch twice. Sorting first is needed because unique only drops
        // neighbours.
        std::stable_sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.start < b.start; });
        slots.erase(std::unique(slots.begin(), slots.end(),
                                [](const Slot& a, const Slot& b) { return a.start == b.start; }),
                    slots.end());
        for (const Slot& slot : slots) {
            // A cadence revisit in the hard band keeps to its own interval too.
            if (task.earliest_start && slot.start < *task.earliest_start) continue;
            if (!ends_in_interval(slot.start, slot.end, task.interval_end)) continue;
            out.push_back({slot.start, r, slot.end});
        }
    }
    // Earliest start first, then roster order. The search tries candidates in this order, and the
    // fallback takes the front one, so the order decides which schedule comes out.
    std::stable_sort(out.begin(), out.end(), [](const CandidatePlacement& a, const CandidatePlacement& b) {
        return std::tie(a.start, a.roster_position) < std::tie(b.start, b.roster_position);
    });
    return out;
}

// Answers only whether some slot exists on this sensor with the looks now on the timelines;
// nothing is committed. Passing empty timelines asks the same question of an idle network, which
// is how the hard list and the capacity test for revisits use it.
bool feasible_on_sensor(const SchedulingState& state, std::span<const RosterEntry> roster, const SensorTask& task,
                        std::size_t roster_position, const Timelines& timelines) {
    const bodies::Sensor& sensor = *roster[roster_position].sensor;
    if (!sensor_admitted(task, sensor)) return false;
    LookDuration duration = check_look_strategy(task.task_type, *task.target, sensor, pair_range(state, sensor, task));
    if (is_failure(duration)) return false;
    const auto* windows = state.access_windows(sensor.id, task.target->id);
    if (windows == nullptr) return false;
    const Repointing repointing{Sightline{&state, sensor.id, task.target->id}, &sensor.steering_constraints};
    // A task bounded by an earliest start or an interval end needs the row form, as the plain
    // window search takes neither bound. The duration is moved into the row, which is fine because
    // this branch returns and the later read of it is not reached.
    if (task.earliest_start || task.interval_end) {
        CandidateRow row{std::nullopt, std::move(duration), task.earliest_start, *windows,
                         Sightline{&state, sensor.id, task.target->id}, task.interval_end};
        return std::holds_alternative<Slot>(find_feasible_slot(row, timeline_of(timelines, sensor.id), 0.0,
                                                               std::nullopt, LookupMode::Ordered));
    }
    // The fixed gap is zero because the sight in the repointing follows the target, so the gaps
    // are checked from the lines of sight at the looks' own times.
    SlotOutcome outcome = earliest_slot_in_windows(*windows, timeline_of(timelines, sensor.id),
                                                   std::get<TimeSpan>(duration), TimeSpan{}, LookupMode::Ordered,
                                                   repointing);
    return std::holds_alternative<Slot>(outcome);
}

// Must run before the look is committed: the slew angle is measured from the look before the
// candidate's start, so the timelines have to hold the neighbours but not the look itself. The gap
// derived from it is what commit_look uses for a sight that follows nothing.
CommittedLook build_committed_look(const SchedulingState& state, std::span<const RosterEntry> roster,
                                   std::span<const WorkItem> items, const Timelines& timelines,
                                   const CandidatePlacement& candidate, std::size_t work_item) {
    const bodies::Sensor& sensor = *roster[candidate.roster_position].sensor;
    const SensorTask& task = items[work_item].task;
    const Sightline sight{&state, sensor.id, task.target->id};
    const double angle = slew_in_angle(timeline_of(timelines, sensor.id), sight, candidate.start);
    return CommittedLook{state.line_of_sight(sensor.id, task.target->id),
                         candidate.start,
                         candidate.end,
                         candidate.roster_position,
                         work_item,
                         slew_gap(angle, sensor.steering_constraints),
                         sight};
}

// Returns the busy-from of the new entry, which together with the look's end is the key for taking
// it out again. A caller that may undo the look has to keep it, since for a following sight it
// depends on the neighbour present at commit time. In the fixed-gap case, a look at 10:00:00 with
// a 30 s gap returns 09:59:30.
ModifiedJulianDate commit_look(Timelines& timelines, std::span<const RosterEntry> roster, const CommittedLook& look) {
    const bodies::Sensor& sensor = *roster[look.roster_position].sensor;
    if (look.sight.follows()) {
        return commit_sighted_entry(timelines, look.sight, sensor.steering_constraints, look.start, look.end);
    }
    commit_timeline_entry(timelines, sensor.id, look.start, look.end, look.gap, look.pointing);
    return time::sub_span(look.start, look.gap);
}

namespace {

// Urgency: latest feasible start (absent first), priority, request position, position in request.
bool more_urgent(const HardBandSearch& search, std::size_t a, std::size_t b) {
    // Both arguments are positions in the hard list, not item indices. A latest start of 10:07
    // goes before one of 10:30 whatever the priorities, which only decide between equal latest
    // starts. Request position and position in the request differ for any two items, so the order
    // has no ties and the choice does not depend on how the caller has shuffled its list.
    const auto& la = search.latest_start[a];
    const auto& lb = search.latest_start[b];
    if (la.has_value() != lb.has_value()) return !la.has_value();
    if (la && *la != *lb) return *la < *lb;
    const WorkItem& x = search.items[search.hard_list[a]];
    const WorkItem& y = search.items[search.hard_list[b]];
    return std::tie(x.priority, x.request_position, x.position_in_request) <
           std::tie(y.priority, y.request_position, y.position_in_request);
}

bool placeable(const HardBandSearch& search, std::size_t position, const Timelines& timelines) {
    const std::size_t sensors = search.roster.size();
    // The matrix has one row per hard-list position and one column per roster sensor: with 10
    // sensors, position 2 and sensor 3 share byte 2 x 10 + 3 = 23. This path never looks at the
    // timelines, so its answer is right only if the columns were refreshed after the last commit
    // and restored after the last removal.
    if (search.matrix != nullptr) {
        const std::uint8_t* row = search.matrix->data() + position * sensors;
        return std::any_of(row, row + sensors, [](std::uint8_t b) { return b != 0; });
    }
    const SensorTask& task = search.items[search.hard_list[position]].task;
    for (std::size_t r = 0; r < sensors; ++r) {
        if (feasible_on_sensor(*search.state, search.roster, task, r, timelines)) return true;
    }
    return false;
}

// Recomputes the matrix columns of every roster sensor sharing the committed sensor's timeline,
// saving the old bytes first.
void refresh_columns(HardBandSearch& search, std::size_t roster_position, const Timelines& timelines,
                     std::vector<std::uint8_t>& saved) {
    const std::size_t sensors = search.roster.size();
    // Timelines are keyed by sensor id, so a look on one roster entry also occupies every other
    // entry with that id. Columns of other sensors stay valid because their timelines did not
    // change.
    const std::string& id = search.roster[roster_position].sensor->id;
    std::vector<std::uint8_t>& matrix = *search.matrix;
    for (std::size_t r = 0; r < sensors; ++r) {
        if (search.roster[r].sensor->id != id) continue;
        for (std::size_t row = 0; row < search.hard_list.size(); ++row) {
            saved.push_back(matrix[row * sensors + r]);
            matrix[row * sensors + r] = feasible_on_sensor(*search.state, search.roster,
                                                           search.items[search.hard_list[row]].task, r, timelines)
                                            ? 1
                                            : 0;
        }
    }
}

void restore_columns(HardBandSearch& search, std::size_t roster_position, const std::vector<std::uint8_t>& saved) {
    const std::size_t sensors = search.roster.size();
    const std::string& id = search.roster[roster_position].sensor->id;
    // The saved bytes carry no position, so this walk must visit columns and rows in exactly the
    // order refresh_columns saved them.
    std::size_t k = 0;
    for (std::size_t r = 0; r < sensors; ++r) {
        if (search.roster[r].sensor->id != id) continue;
        for (std::size_t row = 0; row < search.hard_list.size(); ++row) (*search.matrix)[row * sensors + r] = saved[k++];
    }
}

// Places the most urgent task among the first count entries of remaining and recurses on the
// others. On success the looks stay in timelines and committed; on failure timelines, committed,
// the matrix and the order of remaining are back as the caller left them.
bool search_node(HardBandSearch& search, std::vector<std::size_t>& remaining, std::size_t count, Timelines& timelines,
                 std::vector<CommittedLook>& committed) {
    if (count == 0) return true;
    // The node counter is shared by the whole search and never goes down, so once the budget is
    // spent every further node fails at once and the recursion unwinds. A false result therefore
    // means either that no arrangement was found or that the budget ran out.
    if (++search.nodes > kHardBandNodeBudget) return false;
    std::size_t best = count;
    for (std::size_t i = 0; i < count; ++i) {
        // A remaining task that fits nowhere on the current timelines ends the branch before any
        // candidate is tried. This is what keeps the search from filling in other tasks under a
        // choice that has already shut one out.
        if (!placeable(search, remaining[i], timelines)) return false;
        if (best == count || more_urgent(search, remaining[i], remaining[best])) best = i;
    }
    const std::size_t chosen = remaining[best];
    const std::size_t work_item = search.hard_list[chosen];
    std::vector<CandidatePlacement> candidates =
        candidate_placements(*search.state, search.roster, search.items[work_item].task, timelines);
    // The chosen task goes to the end of the live prefix; the recursion sees the prefix without it.
    std::swap(remaining[best], remaining[count - 1]);
    bool success = false;
    std::vector<std::uint8_t> saved;
    for (const CandidatePlacement& candidate : candidates) {
        CommittedLook look = build_committed_look(*search.state, search.roster, search.items, timelines, candidate,
                                                  work_item);
        const ModifiedJulianDate busy_from = commit_look(timelines, search.roster, look);
        saved.clear();
        if (search.matrix != nullptr) refresh_columns(search, look.roster_position, timelines, saved);
        committed.push_back(look);
        if (search_node(search, remaining, count - 1, timelines, committed)) {
            success = true;
            break;
        }
        committed.pop_back();
        if (search.matrix != nullptr) restore_columns(search, look.roster_position, saved);
        // Looked up after the recursion, which may have added timelines for other sensors. The
        // commit above created this sensor's timeline, so the lookup finds it.
        auto& timeline = timelines.find(search.roster[look.roster_position].sensor->id)->second;
        remove_timeline_entry(timeline, busy_from, look.end);
    }
    // Deeper calls undo their own swaps before returning, so the chosen task is again at count - 1
    // and this swap puts both entries back. Without it the caller's next candidate would recurse
    // on a different set of tasks.
    std::swap(remaining[best], remaining[count - 1]);
    return success;
}

}  // namespace

bool search_hard_band(HardBandSearch& search, std::vector<std::size_t>& remaining, Timelines& timelines,
                      std::vector<CommittedLook>& committed) {
    return search_node(search, remaining, remaining.size(), timelines, committed);
}

namespace {

// The total order of doubles: the bit pattern as a signed integer, magnitude bits inverted when
// the sign is set (-0.0 before +0.0).
std::int64_t total_order_key(double value) noexcept {
    // Integer keys give a consistent sort even for a NaN weight, which plain double comparison
    // would not. Inverting the magnitude bits makes larger negative magnitudes smaller: -0.0
    // becomes -1 and +0.0 stays 0, and -2.0 gets a lower key than -1.0.
    auto bits = std::bit_cast<std::int64_t>(value);
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

// A network without sensors has no capacity at all: a task nothing could place is over it when it
// is a cadence revisit, and is told that no sensor exists when it is a one-shot task, in either
// band. Any other text (an allowlist's, a covariance's) stands.
std::string without_sensors(std::string reason, const SensorTask& task) {
    if (reason != kNoAccessWindow) return reason;
    return std::string(task.occurrence_index.value_or(0) != 0 ? kRevisitOverCapacity : kNetworkWithoutSensors);
}

ScheduledSensorTask scheduled_entry(std::span<const RosterEntry> roster, const WorkItem& item,
                                    std::size_t roster_position, const ModifiedJulianDate& start,
                                    const ModifiedJulianDate& end) {
    const RosterEntry& entry = roster[roster_position];
    return ScheduledSensorTask{item.task,
                               *entry.sensor,
                               roster_platform(entry),
                               start,
                               end,
                               SensorTaskProvenance::Goal};
}

}  // namespace

// Runs the bands and the later passes in a fixed order, each building on the result of the one
// before. Tasks that cannot be placed are no error and end up in unscheduled_tasks with a reason;
// the call fails only when capture detection or effect accounting does.
Result<GreedySolve, EpochSpanFailure> schedule_greedy(const SchedulingState& state) {
    const std::uint32_t cutoff = state.options.hard_band_cutoff;

    // Steps 1-3: expansion, roster, work items in work-item order.
    std::vector<WorkItem> items;
    for (std::size_t r = 0; r < state.requests.size(); ++r) {
        core::poll_interrupt();
        std::vector<SensorTask> tasks = state.requests[r].expand();
        for (std::size_t k = 0; k < tasks.size(); ++k) {
            WorkItem item{std::move(tasks[k]), 0.0, r, k, 0};
            // Weight and priority are read from item.task because tasks[k] has already been moved
            // from.
            item.effect_weight = item.task.effect_weight;
            item.priority = item.task.priority;
            items.push_back(std::move(item));
        }
    }
    const std::vector<RosterEntry> roster = network_sensor_roster(*state.network);
    // With a cutoff of 1, priorities 0 and 1 are hard and come first by ascending priority. Soft
    // items go by descending weight, and priority only splits equal weights, so weight 0.9 with
    // priority 5 precedes weight 0.4 with priority 3.
    std::stable_sort(items.begin(), items.end(), [cutoff](const WorkItem& a, const WorkItem& b) {
        bool hard_a = a.priority <= cutoff;
        bool hard_b = b.priority <= cutoff;
        if (hard_a != hard_b) return hard_a;
        if (hard_a) {
            if (a.priority != b.priority) return a.priority < b.priority;
        } else {
            auto ka = total_order_key(a.effect_weight);
            auto kb = total_order_key(b.effect_weight);
            if (ka != kb) return ka > kb;
            if (a.priority != b.priority) return a.priority < b.priority;
        }
        return std::tie(a.request_position, a.position_in_request) <
               std::tie(b.request_position, b.position_in_request);
    });
    std::size_t hard_count = 0;
    while (hard_count < items.size() && items[hard_count].priority <= cutoff) ++hard_count;

    // Step 4: the hard items some sensor can take on an idle network.
    Timelines search_timelines;
    std::vector<std::size_t> hard_list;
    // search_timelines is still empty here, so this asks about an idle network. Items that fail
    // are kept out of the hard list because a single task that fits nowhere would make the search
    // fail at its first node for all the others.
    for (std::size_t i = 0; i < hard_count; ++i) {
        for (std::size_t r = 0; r < roster.size(); ++r) {
            if (feasible_on_sensor(state, roster, items[i].task, r, search_timelines)) {
                hard_list.push_back(i);
                break;
            }
        }
    }

    // Step 5: latest feasible start of each hard-list item.
    std::vector<std::optional<ModifiedJulianDate>> latest(hard_list.size());
    for (std::size_t h = 0; h < hard_list.size(); ++h) {
        const SensorTask& task = items[hard_list[h]].task;
        for (const RosterEntry& entry : roster) {
            const bodies::Sensor& sensor = *entry.sensor;
            if (!sensor_admitted(task, sensor)) continue;
            LookDuration duration = check_look_strategy(task.task_type, *task.target, sensor,
                                                        state.slant_range(sensor.id, task.target->id).value_or(0.0));
            if (is_failure(duration)) continue;
            const auto* windows = state.access_windows(sensor.id, task.target->id);
            if (windows == nullptr) continue;
            const TimeSpan& d = std::get<TimeSpan>(duration);
            for (const SensorAccess& window : *windows) {
                // A window shorter than the look gives no start. Otherwise the latest start is the
                // window's end less the duration, so a 3 min look in a window from 10:00 to 10:10
                // gives 10:07, and the largest value over all sensors and windows is kept. It is
                // used for ordering only; committed looks play no part in it.
                if (time::add_span(window.start_epoch, d) > window.end_epoch) continue;
                ModifiedJulianDate candidate = time::sub_span(window.end_epoch, d);
                if (!latest[h] || !(candidate < *latest[h])) latest[h] = candidate;
            }
        }
    }

    // Step 6: the hard-band search, then the greedy fallback by urgency.
    std::vector<std::uint8_t> matrix;
    HardBandSearch search{&state, roster, items, hard_list, latest, 0, nullptr};
    // With fewer than 8 sensors the pointer stays null and placeable asks the slot rule afresh at
    // each node. With the matrix, a commit recomputes only the columns of its own sensor id. It
    // must be filled while search_timelines is empty, as the search starts from that state.
    if (roster.size() >= 8) {
        matrix.assign(hard_list.size() * roster.size(), 0);
        for (std::size_t h = 0; h < hard_list.size(); ++h) {
            for (std::size_t r = 0; r < roster.size(); ++r) {
                matrix[h * roster.size() + r] =
                    feasible_on_sensor(state, roster, items[hard_list[h]].task, r, search_timelines) ? 1 : 0;
            }
        }
        search.matrix = &matrix;
    }
    std::vector<std::size_t> remaining(hard_list.size());
    for (std::size_t h = 0; h < remaining.size(); ++h) remaining[h] = h;
    std::vector<CommittedLook> committed;
    std::vector<bool> placed(hard_list.size(), false);
    // Takes the earliest candidate without looking back and returns false, with nothing changed,
    // when there is none. The argument is a position in the hard list, as is the index into
    // placed, while the committed look records the item index.
    auto place_first_candidate = [&](std::size_t h) {
        core::poll_interrupt();
        auto candidates = candidate_placements(state, roster, items[hard_list[h]].task, search_timelines);
        if (candidates.empty()) return false;
        CommittedLook look =
            build_committed_look(state, roster, items, search_timelines, candidates.front(), hard_list[h]);
        commit_look(search_timelines, roster, look);
        committed.push_back(look);
        placed[h] = true;
        return true;
    };
    // True means every hard-list task has a look in committed, which also holds for an empty hard
    // list. On false the fallback starts again from idle timelines, so one task that cannot be
    // fitted no longer keeps the others from being placed.
    if (search_hard_band(search, remaining, search_timelines, committed)) {
        std::fill(placed.begin(), placed.end(), true);
    } else {
        search_timelines.clear();
        committed.clear();
        std::vector<std::size_t> order(hard_list.size());
        for (std::size_t h = 0; h < order.size(); ++h) order[h] = h;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return more_urgent(search, a, b); });
        for (std::size_t h : order) place_first_candidate(h);
    }
    // Step 7: one more try for left-over items, stopping at the first that still finds nothing.
    for (;;) {
        auto left = std::find(placed.begin(), placed.end(), false);
        if (left == placed.end()) break;
        if (!place_first_candidate(static_cast<std::size_t>(left - placed.begin()))) break;
    }

    // Step 8: hard looks into the schedule timelines.
    Timelines timelines;
    std::vector<std::pair<std::size_t, ScheduledSensorTask>> entries;
    std::vector<bool> item_placed(items.size(), false);
    // Looks are replayed in the order they were committed, so each meets the same neighbours as
    // before and gets the same busy-from.
    for (const CommittedLook& look : committed) {
        commit_look(timelines, roster, look);
        entries.emplace_back(look.roster_position,
                             scheduled_entry(roster, items[look.work_item], look.roster_position, look.start, look.end));
        item_placed[look.work_item] = true;
    }

    // Step 9: hard items without a look, with the reason the settled timelines give.
    SensorSchedule schedule;
    for (std::size_t i = 0; i < hard_count; ++i) {
        core::poll_interrupt();
        if (item_placed[i]) continue;
        PlacementOutcome outcome =
            place_look_on_best_sensor(state, roster, items[i].task, timelines, state.options.slot_selection_heuristic);
        // A placement found at this point is not committed; the item is reported with kNoSlot, and
        // the timelines stay as the hard band left them.
        std::string reason = std::holds_alternative<Placement>(outcome) ? std::string(kNoSlot)
                                                                        : std::get<std::string>(std::move(outcome));
        if (roster.empty()) reason = without_sensors(std::move(reason), items[i].task);
        schedule.unscheduled_tasks.push_back({items[i].task, std::move(reason)});
    }

    // Step 10: the soft band, one look at a time.
    for (std::size_t i = hard_count; i < items.size(); ++i) {
        core::poll_interrupt();
        const WorkItem& item = items[i];
        PlacementOutcome outcome =
            place_look_on_best_sensor(state, roster, item.task, timelines, state.options.slot_selection_heuristic);
        if (auto* placement = std::get_if<Placement>(&outcome)) {
            const RosterEntry& entry = roster[placement->roster_position];
            (void)commit_sighted_entry(timelines, Sightline{&state, entry.sensor->id, item.task.target->id},
                                       entry.sensor->steering_constraints, placement->start, placement->end);
            entries.emplace_back(placement->roster_position,
                                 scheduled_entry(roster, item, placement->roster_position, placement->start,
                                                 placement->end));
            continue;
        }
        std::string reason = std::get<std::string>(std::move(outcome));
        // A revisit keeps the text of what stopped it. Only one that finds no room in its interval
        // although an idle sensor would take it there is over the sensors' capacity; one whose
        // interval holds no window of the target, or none long enough, says so.
        if (roster.empty()) {
            reason = without_sensors(std::move(reason), item.task);
        } else if (item.task.occurrence_index.value_or(0) != 0 && reason == kNoSlot) {
            // The same question is asked again with no looks committed. If a sensor could then
            // take the revisit inside its interval, only the other looks stand in its way, and the
            // capacity text replaces kNoSlot; one such sensor settles it.
            const Timelines idle;
            for (std::size_t r = 0; r < roster.size(); ++r) {
                if (feasible_on_sensor(state, roster, item.task, r, idle)) {
                    reason = std::string(kRevisitOverCapacity);
                    break;
                }
            }
        }
        schedule.unscheduled_tasks.push_back({item.task, std::move(reason)});
    }

    // Step 11: grouped per sensor in roster order, time-ordered within each.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first, a.second.start) < std::tie(b.first, b.second.start);
    });
    schedule.scheduled_tasks.reserve(entries.size());
    for (auto& entry : entries) schedule.scheduled_tasks.push_back(std::move(entry.second));

    // Step 12: local search may place soft tasks the greedy order left out.
    const bool refine_truncated = refine(state, roster, items, schedule.scheduled_tasks, schedule.unscheduled_tasks);
    // Step 13: the soft-band optimizer chosen by the options.
    schedule = constraint_programming::solve_schedule(std::move(schedule), state, items);
    schedule.search_truncated = schedule.search_truncated || refine_truncated;
    // Step 14: idle sensor time, when a downtime strategy is set.
    if (state.options.downtime_strategy) {
        // Untasked Custody targets are offered neediest first: by their custody revisit interval,
        // from the lowered probes when the run has them. A target whose interval cannot be
        // computed is offered without a need key.
        const backfill::CustodyNeed custody_need =
            [&state](const SensorTaskRequest& request) -> std::optional<time::TimeSpan> {
            if (!state.horizon_start || !state.horizon_end || !request.mission_effect) return std::nullopt;
            const auto* custody = std::get_if<SDAMissionEffect::Custody>(&request.mission_effect->effect);
            if (custody == nullptr) return std::nullopt;
            CustodyProbes probes;
            if (auto found = state.custody_probes.find(request.satellite->id); found != state.custody_probes.end()) {
                probes = found->second;
            } else {
                auto computed = compute_custody_probes(*request.satellite, *state.horizon_start, *state.horizon_end);
                if (!computed.ok()) return std::nullopt;
                probes = *computed;
            }
            auto interval = custody_revisit_interval(*request.satellite, *state.horizon_start, *state.horizon_end,
                                                     custody->max_position_error, custody->maneuver_delta_v_bound,
                                                     probes);
            if (!interval.ok()) return std::nullopt;
            return *interval;
        };
        schedule = backfill::backfill_idle_time(state, std::move(schedule), *state.options.downtime_strategy,
                                                custody_need);
    }

    // Step 15: looks that held another target of interest in view; step 16: the accounting.
    auto collateral = detect_collateral_captures(state, schedule.scheduled_tasks);
    if (!collateral) return Err(collateral.error());
    auto effects = account_achieved_effects(state, schedule.scheduled_tasks, *collateral);
    if (!effects) return Err(effects.error());
    schedule.achieved_effects = std::move(*effects);
    // Every roster sensor is listed in roster order, including those without a look. The horizon
    // is set only when both of its ends are known.
    for (const RosterEntry& entry : roster) schedule.sensor_ids.push_back(entry.sensor->id);
    if (state.horizon_start && state.horizon_end) schedule.horizon = std::pair(*state.horizon_start, *state.horizon_end);
    return GreedySolve{std::move(schedule), std::move(*collateral)};
}

}  // namespace velunor::events::sensor_schedule
