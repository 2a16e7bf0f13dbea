/*
 * Turns tasking requests into a schedule: repeating looks are split into separate occurrences, a
 * shared state is filled from the prepared context, and a greedy solver places the looks. On the
 * effect path the first schedule is then searched for looks that can also serve other requests,
 * and a second solve runs without the demand found to be covered. The state views the lowered
 * requests instead of owning them, so that list is merged first and then left in place. Positions
 * in it tie looks, credits and achieved effects together across both solves.
 */
#include "events/sensor_schedule/sensor_scheduling_run.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "core/interrupt.hpp"
#include "events/sensor_schedule/feasibility.hpp"
#include "events/sensor_schedule/achieved_effect.hpp"
#include "events/sensor_schedule/greedy.hpp"
#include "events/sensor_schedule/look_substitution.hpp"

namespace velunor::events::sensor_schedule {

Result<std::vector<SensorTaskRequest>, std::string> lower_cadences(std::span<const SensorTaskRequest> requests,
                                                                   const time::ModifiedJulianDate& start,
                                                                   const time::ModifiedJulianDate& end,
                                                                   std::uint32_t hard_band_cutoff) {
    // Larger numbers mean less important, so one past the cutoff is the first priority outside the
    // hard band. A cutoff already at the largest value is kept as it is, since adding one would
    // wrap to 0, the most important priority.
    const std::uint32_t revisit_priority =
        hard_band_cutoff == std::numeric_limits<std::uint32_t>::max() ? hard_band_cutoff : hard_band_cutoff + 1;
    std::optional<double> horizon;  // seconds, measured on the first cadence met
    std::vector<SensorTaskRequest> lowered;
    lowered.reserve(requests.size());
    for (std::size_t p = 0; p < requests.size(); ++p) {
        const SensorTaskRequest& request = requests[p];
        const auto index = static_cast<std::uint32_t>(p);
        bool cadenced = std::any_of(request.task_types.begin(), request.task_types.end(),
                                    [](const SensorTaskType& t) { return cadence_seconds(t).has_value(); });
        if (!cadenced) {
            lowered.push_back(request);
            lowered.back().request_index = index;
            continue;
        }
        // One repeating type splits the whole request. A Resolve next to a Sample with three
        // occurrences becomes four requests, one for the Resolve and three for the Sample, all
        // with the same request_index.
        for (const SensorTaskType& task_type : request.task_types) {
            SensorTaskRequest one;
            one.satellite = request.satellite;
            one.priority = request.priority;
            one.task_types = {task_type};
            one.allowed_sensors = request.allowed_sensors;
            one.effect_weight = request.effect_weight;
            one.mission_effect = request.mission_effect;
            one.request_index = index;
            auto cadence = cadence_seconds(task_type);
            if (!cadence) {
                lowered.push_back(std::move(one));
                continue;
            }
            if (!horizon) {
                auto length = span_seconds(start, end);
                if (!length) return Err{length.error().display()};
                horizon = *length;
            }
            const double r = *cadence;
            const auto [count, truncated] = cadence_occurrences(*horizon, r);
            for (std::uint32_t i = 0; i < count; ++i) {
                core::poll_interrupt();
                SensorTaskRequest occurrence = one;
                occurrence.occurrence_index = i;
                occurrence.cadence_truncated = truncated;
                if (i > 0) {
                    // With a cutoff of 5, a request of priority 2 keeps 2 for its first look and
                    // drops to 6 for the revisits, while one of priority 9 stays at 9.
                    occurrence.priority = std::max(request.priority, revisit_priority);
                    // For an interval of 600 s and three occurrences, the second runs from 600 s
                    // to 1200 s after the start, and the third starts at 1200 s with no
                    // interval_end.
                    occurrence.earliest_start =
                        time::add_span(start, time::TimeSpan::from_seconds(r * static_cast<double>(i)));
                    // A revisit keeps to its own interval, up to the next anchor; the last one runs
                    // to the horizon's end, where its windows end. The first occurrence is free to
                    // fall anywhere in the horizon.
                    if (i + 1 < count) {
                        occurrence.interval_end =
                            time::add_span(start, time::TimeSpan::from_seconds(r * static_cast<double>(i + 1)));
                    }
                }
                lowered.push_back(std::move(occurrence));
            }
        }
    }
    return lowered;
}

Result<SensorSchedule, std::string> schedule_requests(const bodies::SensorNetwork& network,
                                                      const bodies::SensorSchedulingContext& context,
                                                      std::span<const SensorTaskRequest> requests,
                                                      const SensorSchedulingOptions& options,
                                                      CustodyProbeTable custody_probes, bool effect_path) {
    if (auto distinct = bodies::check_distinct_sensor_ids(network); !distinct) return Err{std::move(distinct).error()};
    // Checked before lowering, because that step creates one request per occurrence and the bound
    // must stop oversized work before the copies exist.
    if (auto work = check_scheduling_work(network, requests, options, context.start, context.end); !work) {
        return Err{std::move(work).error()};
    }
    auto lowered = lower_cadences(requests, context.start, context.end, options.hard_band_cutoff);
    if (!lowered) return Err{std::move(lowered).error()};
    if (std::count_if(lowered->begin(), lowered->end(), merge_eligible) >= 2) merge_same_target(*lowered);

    SchedulingState state;
    // A view, not a copy: lowered must outlive the state and must not grow or shrink from here on.
    state.requests = *lowered;
    state.options = options;
    state.horizon_start = context.start;
    state.horizon_end = context.end;
    state.network = &network;
    // A later entry for the same pair replaces its accesses. Gate margins and first-look geometry
    // are stored when the entry has them, so a missing key means there is none.
    for (const bodies::AccessFillEntry& fill : context.access_fill) {
        std::uint32_t sensor = state.intern_id(fill.sensor_id);
        std::uint32_t target = state.intern_id(fill.target_id);
        std::uint64_t key = pack_pair(sensor, target);
        state.access[key] = fill.report.accesses;
        if (fill.gates) state.gate_margins[key] = fill.gates;
        if (fill.has_first_look) {
            state.slant_ranges[key] = fill.first_look_range;
            state.lines_of_sight[key] = fill.first_look_direction;
        }
    }
    state.custody_probes = std::move(custody_probes);
    for (const auto& [id, ephemeris] : context.ephemerides_by_id) state.target_ephemerides.emplace(id, ephemeris);
    state.locate_sensor_hosts();
    if (!effect_path) {
        auto solve = schedule_greedy(state);
        if (!solve) return Err{solve.error().display()};
        return std::move(solve->schedule);
    }
    std::vector<SensorTaskRequest> edited;
    auto schedule = credit_and_residual(state, edited);
    if (!schedule) return Err{schedule.error().display()};
    return std::move(*schedule);
}

namespace {

const std::vector<std::size_t> kNoPositions;

const std::vector<std::size_t>& listed(const TextMap<std::vector<std::size_t>>& map, std::string_view id) {
    auto it = map.find(id);
    return it == map.end() ? kNoPositions : it->second;
}

}  // namespace

// Keeps the first schedule unless the second proves better, and fails if either solve fails.
// Absorbed demand is credited before soft demand, so looks that carry a merge are marked as
// covered before pruning starts. Requests must already be lowered and merged, since absorbed_by is
// an index into their list.
Result<SensorSchedule, EpochSpanFailure> credit_and_residual(SchedulingState& state,
                                                            std::vector<SensorTaskRequest>& edited) {
    auto first = schedule_greedy(state);
    if (!first) return Err(first.error());
    SensorSchedule& s1 = first->schedule;
    const CollateralMap& collateral = first->collateral;
    const std::span<const SensorTaskRequest> requests = state.requests;
    const std::uint32_t cutoff = state.options.hard_band_cutoff;

    std::vector<std::size_t> soft;
    bool any_absorbed = false;
    for (std::size_t n = 0; n < requests.size(); ++n) {
        const SensorTaskRequest& request = requests[n];
        any_absorbed = any_absorbed || request.absorbed_task_type.has_value();
        if (merge_eligible(request) && request.priority > cutoff) soft.push_back(n);
    }
    if (!any_absorbed && soft.empty()) return std::move(s1);

    // The lowered request each committed look's demand belongs to.
    const std::vector<ScheduledSensorTask>& looks = s1.scheduled_tasks;
    std::vector<std::optional<std::size_t>> owner(looks.size());
    DemandKeyIndex index = DemandKeyIndex::build(looks);
    for (std::size_t n = 0; n < requests.size(); ++n) {
        for (const SensorTaskType& task_type : requests[n].task_types) {
            if (auto p = index.take(DemandKey::of_request(requests[n], task_type))) owner[*p] = n;
        }
    }
    TextMap<std::vector<std::size_t>> same_target;
    for (std::size_t p = 0; p < looks.size(); ++p) same_target[looks[p].task.target->id].push_back(p);

    // A covered request owns a look that credits another request, so it must stay in the second
    // solve. A pruned one gives up its own look.
    std::vector<bool> covered(requests.size(), false);
    std::vector<bool> pruned(requests.size(), false);
    std::unordered_map<std::uint32_t, PositionSet> shared;
    auto shared_of = [&](const SensorTaskRequest& request) -> const PositionSet* {
        if (!request.request_index) return nullptr;
        auto it = shared.find(*request.request_index);
        return it == shared.end() ? nullptr : &it->second;
    };
    auto record = [&](const SensorTaskRequest& request, const Credit& credit) {
        if (owner[credit.position]) covered[*owner[credit.position]] = true;
        if (request.request_index) shared[*request.request_index].insert(credit.position);
    };

    std::vector<std::size_t> restore;
    for (std::size_t n = 0; n < requests.size(); ++n) {
        const SensorTaskRequest& request = requests[n];
        if (!request.absorbed_task_type) continue;
        const std::string& target = request.satellite->id;
        auto credit = pick_credit(request, *request.absorbed_task_type, listed(same_target, target),
                                  listed(collateral, target), looks, {}, shared_of(request));
        if (credit) {
            record(request, *credit);
        } else if (request.absorbed_by) {
            // No committed look serves the absorbed demand, so the merge has to be undone. Without
            // a host index there is nothing to undo.
            restore.push_back(n);
        }
    }

    // The least important soft demand is offered to other looks first.
    std::stable_sort(soft.begin(), soft.end(),
                     [&](std::size_t a, std::size_t b) { return requests[a].priority > requests[b].priority; });
    // Looks owned by pruned requests can no longer credit anything.
    std::vector<std::vector<std::size_t>> owned(requests.size());
    for (std::size_t p = 0; p < looks.size(); ++p) {
        if (owner[p]) owned[*owner[p]].push_back(p);
    }
    PositionSet of_pruned;
    bool any_pruned = false;
    for (std::size_t n : soft) {
        // Tested on each turn, because record may have covered this request a moment ago. If
        // priorities 9 and 7 look at one target, the 9 is tried first; when the 7's look credits
        // it, the 7 becomes covered and keeps its look. The two are therefore not pruned on the
        // strength of each other.
        if (covered[n]) continue;
        const SensorTaskRequest& request = requests[n];
        const std::string& target = request.satellite->id;
        auto credit = pick_credit(request, request.task_types.front(), listed(same_target, target),
                                  listed(collateral, target), looks, {}, shared_of(request), &of_pruned);
        if (!credit) continue;
        pruned[n] = true;
        any_pruned = true;
        of_pruned.insert(owned[n].begin(), owned[n].end());
        record(request, *credit);
    }
    if (!any_pruned && restore.empty()) return std::move(s1);

    // The second solve over an edited copy: failed merges undone, covered demand set aside.
    edited.assign(requests.begin(), requests.end());
    for (std::size_t r : restore) {
        SensorTaskRequest& donor = edited[r];
        SensorTaskRequest& host = edited[*donor.absorbed_by];
        donor.task_types.push_back(*donor.absorbed_task_type);
        donor.absorbed_task_type.reset();
        donor.absorbed_by.reset();
        // Takes back the weight the host carried for this donor: 3.0 less 1.0 leaves 2.0. The
        // floor stops rounding from leaving a small negative weight.
        host.absorbed_effect_weight = std::max(host.absorbed_effect_weight - donor.effect_weight, 0.0);
    }
    std::vector<SensorTask> set_aside;
    // Pruned requests stay in the list, so index n means the same request in pruned and in the
    // second run's achieved effects.
    for (std::size_t n = 0; n < edited.size(); ++n) {
        if (!pruned[n]) continue;
        std::vector<SensorTask> tasks = edited[n].expand();
        set_aside.insert(set_aside.end(), std::make_move_iterator(tasks.begin()), std::make_move_iterator(tasks.end()));
        if (edited[n].task_types.empty()) {
            edited[n].absorbed_task_type.reset();
        } else {
            // As absorbed demand the type asks for no look of its own but can still be credited by
            // others, as with a merged request.
            edited[n].absorbed_task_type = edited[n].task_types.back();
            edited[n].task_types.pop_back();
        }
    }
    state.requests = edited;
    auto second = schedule_greedy(state);
    // Put back before the error test, so the state refers to the original list on failure too, and
    // not to the edited one.
    state.requests = requests;
    if (!second) return Err(second.error());
    SensorSchedule& s2 = second->schedule;

    for (std::size_t n = 0; n < pruned.size(); ++n) {
        // A pruned request without credit in the second run has lost its service, so the whole
        // second schedule is dropped, whatever its objective.
        if (pruned[n] && n < s2.achieved_effects.size() && s2.achieved_effects[n].credit_kinds.empty()) {
            return std::move(s1);
        }
    }
    // Written as a negated comparison so that a tie or a NaN keeps the first schedule: 4.0 against
    // 4.0 does not switch.
    if (!(achieved_effect_objective(s2.achieved_effects) > achieved_effect_objective(s1.achieved_effects))) {
        return std::move(s1);
    }
    for (SensorTask& task : set_aside) {
        s2.unscheduled_tasks.push_back({std::move(task), std::string(kDemandAlreadyCovered)});
    }
    return std::move(s2);
}

// Replaces whatever reason was set before. Tasks without a target and tasks that were scheduled
// are left as they are.
void mark_ephemeris_failures(SensorSchedule& schedule, const std::set<std::string>& failed_targets) {
    if (failed_targets.empty()) return;
    for (UnscheduledSensorTask& task : schedule.unscheduled_tasks) {
        if (task.task.target && failed_targets.contains(task.task.target->id)) {
            task.reason = std::string(kTargetPropagationFailed);
        }
    }
}

}  // namespace velunor::events::sensor_schedule
