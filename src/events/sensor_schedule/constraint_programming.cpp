#include "events/sensor_schedule/constraint_programming.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "core/interrupt.hpp"
#include "events/sensor_schedule/effect_weighted.hpp"

namespace velunor::events::sensor_schedule::constraint_programming {

using time::ModifiedJulianDate;
using time::TimeSpan;

namespace {

// How often the search reads the Ctrl-C flag, in spends (one per task tested on every sensor, per
// slot test of a column fill, per rescan of the outcome table), each some tens of nanoseconds or
// more: a check every few tens of microseconds at least.
constexpr std::uint32_t kInterruptPeriod = 256;

// Outcome-table cells read (a rescan of the choices, the bound of a cached node) per unit of the
// work budget: a unit (a slot test or one step of its walk) took 35-60 ns on average on the
// 3,904-look schedules of the tests, a cell read a few.
constexpr std::uint64_t kCellsPerSlotTest = 16;

constexpr std::uint64_t cell_reads(std::uint64_t cells) noexcept {
    return (cells + kCellsPerSlotTest - 1) / kCellsPerSlotTest;
}

constexpr std::string_view kReconstructionInvariant =
    "internal error: entered unreachable code: reconstruction invariant: a scheduled observation runs on a network "
    "sensor";

// The total order of doubles as a signed integer: -0.0 below +0.0, positive NaN above infinity.
std::int64_t total_order_key(double value) noexcept {
    auto bits = std::bit_cast<std::int64_t>(value);
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

bool allows(const SensorTask& task, const bodies::Sensor& sensor) {
    if (!task.allowed_sensors) return true;
    return std::find(task.allowed_sensors->begin(), task.allowed_sensors->end(), sensor.id) !=
           task.allowed_sensors->end();
}

// The earliest Placed outcome of a task over every sensor, the lower sensor index on equal starts;
// the walks' steps are added to `steps` when given.
std::optional<SlotChoice> choice_over_sensors(const SoftBandProblem& problem, const Timelines& timelines,
                                              std::size_t task, bool* live, std::uint64_t* steps = nullptr) {
    std::optional<SlotChoice> best;
    for (std::size_t j = 0; j < problem.sensors.size(); ++j) {
        CandidateOutcome outcome = candidate_placement(problem, timelines, task, j, steps);
        if (outcome.kind == OutcomeKind::Infeasible) continue;
        if (live != nullptr) *live = true;
        if (outcome.kind == OutcomeKind::Placed && (!best || outcome.start < best->start)) {
            best = SlotChoice{outcome.start, j, outcome.end};
        }
    }
    return best;
}

// What every node of the search shares.
struct SearchState {
    const SoftBandProblem& problem;
    Timelines timelines;
    std::uint64_t node_count = 0;
    double best_value = 0.0;
    std::vector<std::size_t> best_order;
    std::vector<std::size_t> current_order;
    std::vector<std::uint8_t> placed;
    // Set when a node found the budget spent: from then on every node returns at once, so nothing
    // can change the incumbent any more and the search stops.
    bool exhausted = false;
    // The work done, in the units of kWorkBudget; the nodes alone do not bound it, since a node
    // tests every unplaced task on every sensor and a test walks past the looks in its way.
    std::uint64_t work = 0;
    core::InterruptPoll poll{kInterruptPeriod};

    // Counts `units` of work; false (and the search exhausted) when they do not fit in the
    // budget. Also where a Ctrl-C request stops the search.
    bool spend(std::uint64_t units) {
        poll();
        if (exhausted) return false;
        if (units > kWorkBudget - work) {
            work = kWorkBudget;
            exhausted = true;
            return false;
        }
        work += units;
        return true;
    }

    // The earliest slot of a task over every sensor as choice_over_sensors gives it, its tests
    // and their steps counted once done; none and the search exhausted when they did not fit.
    std::optional<SlotChoice> choice(std::size_t task, bool* live) {
        if (exhausted) return std::nullopt;
        std::uint64_t steps = 0;
        auto best = choice_over_sensors(problem, timelines, task, live, &steps);
        if (!spend(problem.sensors.size() + steps)) return std::nullopt;
        return best;
    }

    PlacementToken commit(std::size_t task, const SlotChoice& choice) {
        return commit_placement(*problem.state, timelines, *problem.sensors[choice.sensor].sensor,
                                problem.soft_tasks[task].target->id, choice.start, choice.end);
    }

    // Steps every node shares before it looks at the tasks: the node budget, the incumbent and
    // the bound by the weight not yet placed. False when the node ends there.
    bool open(double x, double r) {
        if (node_count > kNodeBudget - 1) {
            exhausted = true;
            return false;
        }
        ++node_count;
        if (x > best_value) {
            best_value = x;
            best_order = current_order;
        }
        return !(best_value >= x + r);
    }
};

// One frame of the explicit depth-first stack: the node's branch value and remaining weight, the
// next task to branch on and the commit of the branch being explored.
struct Frame {
    double x = 0.0;
    double r = 0.0;
    std::size_t next = 0;
    bool has_child = false;
    std::size_t child_task = 0;
    std::size_t child_sensor = 0;
    PlacementToken token;
    bool refreshed = false;  // the child brought the outcome table up to date
    bool saved_columns = false;
};

Frame frame_at(double x, double r) {
    Frame frame;
    frame.x = x;
    frame.r = r;
    return frame;
}

// The plain evaluation: the outcomes of every unplaced task are recomputed at each node. A task's
// choice is recomputed when the node branches on it, against the same timelines the node saw at
// entry, so no per-node block of choices is kept.
bool search_node(SearchState& s, double x, double r) {
    if (!s.open(x, r)) return false;
    const auto& tasks = s.problem.soft_tasks;
    double bound = 0.0;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (s.placed[i] != 0) continue;
        bool live = false;
        (void)s.choice(i, &live);
        if (s.exhausted) return false;
        if (live) bound += tasks[i].effect_weight;
    }
    return !(s.best_value >= x + bound);
}

void search_plain(SearchState& s, double total) {
    const auto& tasks = s.problem.soft_tasks;
    std::vector<Frame> stack;
    if (search_node(s, 0.0, total)) stack.push_back(frame_at(0.0, total));
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.has_child) {
            s.current_order.pop_back();
            s.placed[f.child_task] = 0;
            uncommit_placement(s.problem.sensors, f.child_sensor, s.timelines, f.token);
            f.has_child = false;
        }
        std::optional<SlotChoice> choice;
        std::size_t i = f.next;
        for (; i < tasks.size(); ++i) {
            if (s.placed[i] != 0) continue;
            choice = s.choice(i, nullptr);
            if (choice || s.exhausted) break;
        }
        if (s.exhausted) break;
        if (!choice) {
            stack.pop_back();
            continue;
        }
        f.next = i + 1;
        f.token = s.commit(i, *choice);
        f.has_child = true;
        f.child_task = i;
        f.child_sensor = choice->sensor;
        s.placed[i] = 1;
        s.current_order.push_back(i);
        const double w = tasks[i].effect_weight;
        const double cx = f.x + w;
        const double cr = f.r - w;
        if (search_node(s, cx, cr)) {
            stack.push_back(frame_at(cx, cr));
        } else if (s.exhausted) {
            break;
        }
    }
}

// The cached evaluation: one outcome per (task, sensor) and one choice per task, refreshed only
// on the sensors whose timeline a commit changed.
struct OutcomeCache {
    std::size_t sensors = 0;
    std::vector<CandidateOutcome> table;  // row-major by task
    std::vector<std::optional<SlotChoice>> choices;
    std::vector<CandidateOutcome> column_undo;
    // Saved columns beyond this many outcomes are recomputed on undo instead, which gives the same
    // outcomes against the restored timelines and keeps memory bounded on deep branches.
    static constexpr std::size_t kUndoLimit = std::size_t{1} << 19;

    // Each fill and rescan counts its work; false (the search exhausted) when it does not fit.
    bool fill_column(SearchState& s, std::size_t j) {
        const std::size_t n = s.problem.soft_tasks.size();
        for (std::size_t i = 0; i < n; ++i) {
            std::uint64_t steps = 0;
            table[i * sensors + j] = candidate_placement(s.problem, s.timelines, i, j, &steps);
            if (!s.spend(1 + steps)) return false;
        }
        return true;
    }
    bool refresh_choices(SearchState& s) {
        const std::size_t n = s.problem.soft_tasks.size();
        if (!s.spend(cell_reads(n * sensors))) return false;
        for (std::size_t i = 0; i < n; ++i) {
            std::optional<SlotChoice> best;
            for (std::size_t j = 0; j < sensors; ++j) {
                const CandidateOutcome& o = table[i * sensors + j];
                if (o.kind == OutcomeKind::Placed && (!best || o.start < best->start)) best = SlotChoice{o.start, j, o.end};
            }
            choices[i] = best;
        }
        return true;
    }
    bool counts(std::size_t i) const {
        if (choices[i]) return true;
        for (std::size_t j = 0; j < sensors; ++j) {
            if (table[i * sensors + j].kind != OutcomeKind::Infeasible) return true;
        }
        return false;
    }
};

// The bound of a node that passed the shared steps, read from the outcome table.
bool search_node_cached(SearchState& s, const OutcomeCache& cache, double x) {
    const auto& tasks = s.problem.soft_tasks;
    if (!s.spend(cell_reads(tasks.size() * cache.sensors))) return false;
    double bound = 0.0;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (s.placed[i] == 0 && cache.counts(i)) bound += tasks[i].effect_weight;
    }
    return !(s.best_value >= x + bound);
}

void search_cached(SearchState& s, double total) {
    const SoftBandProblem& problem = s.problem;
    const auto& tasks = problem.soft_tasks;
    const std::size_t n = tasks.size();
    OutcomeCache cache;
    cache.sensors = problem.sensors.size();
    cache.table.resize(n * cache.sensors);
    cache.choices.resize(n);
    for (std::size_t j = 0; j < cache.sensors; ++j) {
        if (!cache.fill_column(s, j)) return;
    }
    if (!cache.refresh_choices(s)) return;
    // A commit on a sensor changes the timeline every roster entry with that id reads.
    auto sharing = [&](std::size_t j, auto&& body) {
        const std::string& id = problem.sensors[j].sensor->id;
        for (std::size_t k = 0; k < cache.sensors; ++k) {
            if (problem.sensors[k].sensor->id == id) body(k);
        }
    };

    std::vector<Frame> stack;
    if (s.open(0.0, total) && search_node_cached(s, cache, 0.0)) stack.push_back(frame_at(0.0, total));
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.has_child) {
            s.current_order.pop_back();
            s.placed[f.child_task] = 0;
            uncommit_placement(problem.sensors, f.child_sensor, s.timelines, f.token);
            // A child that ended before reading the table left this node's outcomes in it.
            if (f.refreshed && f.saved_columns) {
                // Columns were pushed in ascending sensor order; pop them in reverse.
                std::vector<std::size_t> columns;
                sharing(f.child_sensor, [&](std::size_t k) { columns.push_back(k); });
                for (auto k = columns.rbegin(); k != columns.rend(); ++k) {
                    for (std::size_t i = n; i-- > 0;) {
                        cache.table[i * cache.sensors + *k] = cache.column_undo.back();
                        cache.column_undo.pop_back();
                    }
                }
            } else if (f.refreshed) {
                bool filled = true;
                sharing(f.child_sensor, [&](std::size_t k) { filled = filled && cache.fill_column(s, k); });
                if (!filled) break;
            }
            if (f.refreshed && !cache.refresh_choices(s)) break;
            f.has_child = false;
        }
        std::size_t i = f.next;
        while (i < n && (s.placed[i] != 0 || !cache.choices[i])) ++i;
        if (i == n) {
            stack.pop_back();
            continue;
        }
        const SlotChoice choice = *cache.choices[i];
        f.next = i + 1;
        f.token = s.commit(i, choice);
        f.has_child = true;
        f.child_task = i;
        f.child_sensor = choice.sensor;
        f.refreshed = false;
        s.placed[i] = 1;
        s.current_order.push_back(i);
        const double w = tasks[i].effect_weight;
        const double cx = f.x + w;
        const double cr = f.r - w;
        if (!s.open(cx, cr)) {
            if (s.exhausted) break;
            continue;
        }
        // The child reads the table: bring the columns of the committed sensor's timeline up to
        // date, saving the old outcomes while the undo stack has room.
        std::size_t columns = 0;
        sharing(choice.sensor, [&](std::size_t) { ++columns; });
        f.saved_columns = cache.column_undo.size() + columns * n <= OutcomeCache::kUndoLimit;
        bool filled = true;
        sharing(choice.sensor, [&](std::size_t k) {
            if (!filled) return;
            if (f.saved_columns) {
                for (std::size_t t = 0; t < n; ++t) cache.column_undo.push_back(cache.table[t * cache.sensors + k]);
            }
            filled = cache.fill_column(s, k);
        });
        // A search that spent its budget stops here: the incumbent stands and nothing else of the
        // search is read.
        if (!filled || !cache.refresh_choices(s)) break;
        f.refreshed = true;
        if (search_node_cached(s, cache, cx)) {
            stack.push_back(frame_at(cx, cr));
        } else if (s.exhausted) {
            break;
        }
    }
}

std::string match_key(const SensorTask& task) {
    std::string key = task.target ? task.target->id : std::string();
    key.push_back('\0');
    key += std::to_string(task.priority);
    key.push_back(':');
    key += task.occurrence_index ? std::to_string(*task.occurrence_index) : std::string("-");
    return key;
}

}  // namespace

std::optional<UnitVector> previous_pointing(const Timelines& timelines, std::string_view sensor_id) {
    return latest_pointing(timeline_of(timelines, sensor_id));
}

CandidateOutcome candidate_placement(const SoftBandProblem& problem, const Timelines& timelines, std::size_t task,
                                     std::size_t sensor, std::uint64_t* steps) {
    const bodies::Sensor& s = *problem.sensors[sensor].sensor;
    if (!allows(problem.soft_tasks[task].task, s)) return {};
    const CandidateRow& row = problem.row(task, sensor);
    if (is_failure(row.duration)) return {};
    auto timeline = timeline_of(timelines, s.id);
    // The angle only sizes the repointing gap, which a sensor without steering constraints never
    // pays; skipping it there spares the scan for the latest look.
    const double angle =
        row.pointing && s.steering_constraints ? angle_between(latest_pointing(timeline), row.pointing) : 0.0;
    std::uint64_t walked = 0;
    SlotOutcome outcome =
        find_feasible_slot_counted(row, timeline, angle, s.steering_constraints, LookupMode::Ordered, walked);
    if (steps != nullptr) *steps += walked;
    if (const auto* slot = std::get_if<Slot>(&outcome)) return {OutcomeKind::Placed, slot->start, slot->end};
    if (std::get<std::string_view>(outcome) == kNoAccessWindow) return {};
    if (angle != 0.0 && s.steering_constraints) return {OutcomeKind::Blocked, {}, {}};
    return {};
}

PlacementToken commit_placement(const SchedulingState& state, Timelines& timelines, const bodies::Sensor& sensor,
                                std::string_view target_id, const ModifiedJulianDate& start,
                                const ModifiedJulianDate& end) {
    const bool created = timelines.find(sensor.id) == timelines.end();
    const ModifiedJulianDate busy_from = commit_sighted_entry(timelines, Sightline{&state, sensor.id, target_id},
                                                              sensor.steering_constraints, start, end);
    return PlacementToken{busy_from, end, created};
}

void uncommit_placement(std::span<const RosterEntry> roster, std::size_t sensor, Timelines& timelines,
                        const PlacementToken& token) {
    auto found = timelines.find(roster[sensor].sensor->id);
    if (found == timelines.end()) return;
    remove_timeline_entry(found->second, token.busy_from, token.end);
    if (token.created_timeline && found->second.empty()) timelines.erase(found);
}

SoftBandProblem build_problem(const SensorSchedule& received, const SchedulingState& state,
                              std::span<const WorkItem> items, CommitRule commit) {
    const std::uint32_t cutoff = state.options.hard_band_cutoff;
    SoftBandProblem problem;
    problem.state = &state;
    problem.sensors = network_sensor_roster(*state.network);

    std::vector<const WorkItem*> soft;
    for (const WorkItem& item : items) {
        if (item.task.priority > cutoff) soft.push_back(&item);
    }
    std::sort(soft.begin(), soft.end(), [](const WorkItem* a, const WorkItem* b) {
        const auto ka = total_order_key(a->task.effect_weight);
        const auto kb = total_order_key(b->task.effect_weight);
        if (ka != kb) return ka > kb;
        if (a->task.priority != b->task.priority) return a->task.priority < b->task.priority;
        if (int c = a->task.target->id.compare(b->task.target->id); c != 0) return c < 0;
        if (a->task.task_type.index() != b->task.task_type.index()) {
            return a->task.task_type.index() < b->task.task_type.index();
        }
        return std::tie(a->request_position, a->position_in_request) <
               std::tie(b->request_position, b->position_in_request);
    });
    problem.soft_tasks.reserve(soft.size());
    for (const WorkItem* item : soft) {
        problem.soft_tasks.push_back(SoftTask{item->task, item->task.target, item->task.effect_weight});
    }

    problem.rows.reserve(problem.soft_tasks.size() * problem.sensors.size());
    for (const SoftTask& st : problem.soft_tasks) {
        const std::string& target_id = st.target->id;
        for (const RosterEntry& entry : problem.sensors) {
            const bodies::Sensor& sensor = *entry.sensor;
            const auto* windows = state.access_windows(sensor.id, target_id);
            problem.rows.push_back(CandidateRow{
                state.line_of_sight(sensor.id, target_id),
                check_look_strategy(st.task.task_type, *st.target, sensor,
                                    state.slant_range(sensor.id, target_id).value_or(0.0)),
                st.task.earliest_start,
                windows == nullptr ? std::span<const SensorAccess>{} : std::span<const SensorAccess>(*windows),
                Sightline{&state, sensor.id, target_id}, st.task.interval_end});
        }
    }

    std::vector<const ScheduledSensorTask*> hard;
    for (const ScheduledSensorTask& look : received.scheduled_tasks) {
        if (look.task.priority <= cutoff) hard.push_back(&look);
    }
    std::stable_sort(hard.begin(), hard.end(),
                     [](const ScheduledSensorTask* a, const ScheduledSensorTask* b) { return a->start < b->start; });
    for (const ScheduledSensorTask* look : hard) {
        commit(state, problem.base_timelines, look->sensor, look->task.target->id, look->start, look->end);
    }
    return problem;
}

std::pair<double, std::vector<Placement>> place_in_order(const SoftBandProblem& problem,
                                                         std::span<const std::size_t> order) {
    Timelines timelines = problem.base_timelines;
    double total = 0.0;
    std::vector<Placement> placements;
    for (std::size_t i : order) {
        core::poll_interrupt();
        auto choice = choice_over_sensors(problem, timelines, i, nullptr);
        if (!choice) continue;
        (void)commit_placement(*problem.state, timelines, *problem.sensors[choice->sensor].sensor,
                               problem.soft_tasks[i].target->id, choice->start, choice->end);
        placements.push_back(Placement{i, choice->sensor, choice->start, choice->end});
        total += problem.soft_tasks[i].effect_weight;
    }
    return {total, std::move(placements)};
}

SensorSchedule rebuild_schedule(const SoftBandProblem& problem, const SensorSchedule& received,
                                std::uint32_t hard_band_cutoff, std::span<const Placement> placements) {
    TextMap<std::size_t> first_position;
    for (std::size_t r = 0; r < problem.sensors.size(); ++r) first_position.emplace(problem.sensors[r].sensor->id, r);

    std::vector<std::pair<std::size_t, ScheduledSensorTask>> entries;
    for (const ScheduledSensorTask& look : received.scheduled_tasks) {
        if (look.task.priority > hard_band_cutoff) continue;
        auto found = first_position.find(look.sensor.id);
        if (found == first_position.end()) throw std::logic_error(std::string(kReconstructionInvariant));
        entries.emplace_back(found->second, look);
    }
    std::vector<std::uint8_t> covered(problem.soft_tasks.size(), 0);
    for (const Placement& p : placements) {
        const RosterEntry& entry = problem.sensors[p.sensor];
        entries.emplace_back(p.sensor, ScheduledSensorTask{problem.soft_tasks[p.task].task, *entry.sensor,
                                                           roster_platform(entry), p.start, p.end,
                                                           SensorTaskProvenance::Goal});
        covered[p.task] = 1;
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first, a.second.start) < std::tie(b.first, b.second.start);
    });
    SensorSchedule schedule;
    schedule.scheduled_tasks.reserve(entries.size());
    for (auto& entry : entries) schedule.scheduled_tasks.push_back(std::move(entry.second));

    for (const UnscheduledSensorTask& left : received.unscheduled_tasks) {
        if (left.task.priority <= hard_band_cutoff) schedule.unscheduled_tasks.push_back(left);
    }
    // Received entries by (target, priority, occurrence), in list order; the task type is compared
    // when one is taken.
    std::unordered_map<std::string, std::vector<std::size_t>> by_key;
    for (std::size_t u = 0; u < received.unscheduled_tasks.size(); ++u) {
        by_key[match_key(received.unscheduled_tasks[u].task)].push_back(u);
    }
    std::vector<std::uint8_t> used(received.unscheduled_tasks.size(), 0);
    for (std::size_t i = 0; i < problem.soft_tasks.size(); ++i) {
        if (covered[i] != 0) continue;
        const SensorTask& task = problem.soft_tasks[i].task;
        std::optional<std::string> reason;
        auto bucket = by_key.find(match_key(task));
        if (bucket != by_key.end()) {
            for (std::size_t u : bucket->second) {
                if (used[u] != 0 || !(received.unscheduled_tasks[u].task.task_type == task.task_type)) continue;
                used[u] = 1;
                reason = received.unscheduled_tasks[u].reason;
                break;
            }
        }
        if (!reason) {
            reason = task.occurrence_index.value_or(0) != 0 ? std::string(kRevisitOverCapacity) : std::string(kNoSlot);
        }
        schedule.unscheduled_tasks.push_back({task, std::move(*reason)});
    }
    return schedule;
}

double total_effect_weight(const SensorSchedule& schedule) noexcept {
    double total = -0.0;
    for (const ScheduledSensorTask& look : schedule.scheduled_tasks) total += look.task.effect_weight;
    return total;
}

SensorSchedule accept_if_better(SensorSchedule received, SensorSchedule candidate) {
    if (total_effect_weight(candidate) > total_effect_weight(received)) return candidate;
    return received;
}

SensorSchedule solve_soft_band(SensorSchedule received, const SchedulingState& state,
                               std::span<const WorkItem> items) {
    SoftBandProblem problem = build_problem(
        received, state, items,
        [](const SchedulingState& st, Timelines& timelines, const bodies::Sensor& sensor, std::string_view target,
           const ModifiedJulianDate& start,
           const ModifiedJulianDate& end) { (void)commit_placement(st, timelines, sensor, target, start, end); });
    const std::size_t n = problem.soft_tasks.size();
    if (n == 0) return received;

    std::vector<std::size_t> identity(n);
    for (std::size_t i = 0; i < n; ++i) identity[i] = i;
    auto seed = place_in_order(problem, identity);

    SearchState search{problem, problem.base_timelines, 0, 0.0, {}, {}, {}, false};
    search.best_value = seed.first;
    search.best_order.reserve(seed.second.size());
    for (const Placement& p : seed.second) search.best_order.push_back(p.task);
    search.placed.assign(n, 0);
    double total = 0.0;
    for (const SoftTask& task : problem.soft_tasks) total += task.effect_weight;
    if (problem.sensors.size() >= kCachedEvaluationSensors) {
        search_cached(search, total);
    } else {
        search_plain(search, total);
    }

    auto replay = place_in_order(problem, search.best_order);
    SensorSchedule rebuilt = rebuild_schedule(problem, received, state.options.hard_band_cutoff, replay.second);
    SensorSchedule out = accept_if_better(std::move(received), std::move(rebuilt));
    out.search_truncated = search.exhausted;
    return out;
}

SensorSchedule solve_schedule(SensorSchedule received, const SchedulingState& state,
                              std::span<const WorkItem> items) {
    switch (state.options.optimizer) {
        case SensorOptimizer::Greedy:
            return received;
        case SensorOptimizer::EffectWeighted:
            return effect_weighted::run_ensemble(std::move(received), state, items);
        case SensorOptimizer::ConstraintProgramming:
            return solve_soft_band(std::move(received), state, items);
    }
    return received;
}

}  // namespace velunor::events::sensor_schedule::constraint_programming
