#include "events/sensor_schedule/local_search.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <stdexcept>
#include <unordered_map>

#include "core/interrupt.hpp"

namespace velunor::events::sensor_schedule {

using time::ModifiedJulianDate;

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct PlacedLook {
    std::size_t item = 0;
    std::size_t sensor = 0;  // roster position
    ModifiedJulianDate start;
    ModifiedJulianDate end;
};

struct SlotChoice {
    ModifiedJulianDate start;
    std::size_t sensor = 0;
    ModifiedJulianDate end;
};

// One candidate row per roster sensor; none where the allowlist refuses the sensor.
using Rows = std::vector<std::optional<CandidateRow>>;

struct Search {
    const SchedulingState& state;
    std::span<const RosterEntry> roster;
    std::span<const WorkItem> items;
    std::vector<PlacedLook> placements;
    std::vector<std::size_t> unplaced;
    std::vector<std::string> reasons;
    std::vector<bool> has_access;
    std::vector<std::optional<Rows>> rows;  // by item, built on first use

    const Rows& rows_of(std::size_t t) {
        if (rows[t]) return *rows[t];
        Rows built;
        built.reserve(roster.size());
        const SensorTask& task = items[t].task;
        for (const RosterEntry& entry : roster) {
            const bodies::Sensor& sensor = *entry.sensor;
            if (!sensor_admitted(task, sensor)) {
                built.emplace_back(std::nullopt);
                continue;
            }
            const auto* windows = state.access_windows(sensor.id, task.target->id);
            built.emplace_back(CandidateRow{
                state.line_of_sight(sensor.id, task.target->id),
                check_look_strategy(task.task_type, *task.target, sensor,
                                    state.slant_range(sensor.id, task.target->id).value_or(0.0)),
                task.earliest_start,
                windows == nullptr ? std::span<const SensorAccess>{} : std::span<const SensorAccess>(*windows),
                Sightline{&state, sensor.id, task.target->id}});
        }
        rows[t] = std::move(built);
        return *rows[t];
    }
};

TimelineEntry entry_for(Search& search, std::span<const TimelineEntry> timeline, std::size_t item, std::size_t sensor,
                        const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    const bodies::Sensor& s = *search.roster[sensor].sensor;
    return sighted_entry(timeline, Sightline{&search.state, s.id, search.items[item].task.target->id},
                         s.steering_constraints, start, end);
}

class Overlay {
public:
    explicit Overlay(const Timelines& base) : base_(base) {}

    [[nodiscard]] std::span<const TimelineEntry> timeline(const std::string& id) const {
        if (std::find(changed_.begin(), changed_.end(), id) != changed_.end()) {
            auto found = local_.find(id);
            return found == local_.end() ? std::span<const TimelineEntry>{} : found->second;
        }
        return timeline_of(base_, id);
    }

    void rebuild_sensor(Search& search, const std::vector<std::vector<std::size_t>>& per_sensor, std::size_t sensor,
                        std::size_t first, std::size_t second) {
        const std::string& id = search.roster[sensor].sensor->id;
        mark_changed(id);
        local_[id].clear();
        for (std::size_t p : per_sensor[sensor]) {
            if (p == first || p == second) continue;
            const PlacedLook& look = search.placements[p];
            commit(search, look.item, sensor, look.start, look.end);
        }
    }

    void commit(Search& search, std::size_t item, std::size_t sensor, const ModifiedJulianDate& start,
                const ModifiedJulianDate& end) {
        const std::string& id = search.roster[sensor].sensor->id;
        TimelineEntry entry = entry_for(search, timeline(id), item, sensor, start, end);
        if (std::find(changed_.begin(), changed_.end(), id) == changed_.end()) {
            changed_.push_back(id);
            auto base = timeline_of(base_, id);
            local_[id].assign(base.begin(), base.end());
        }
        insert_by_start(local_[id], std::move(entry));
    }

    void reset() {
        for (const std::string& id : changed_) local_[id].clear();
        changed_.clear();
    }

private:
    void mark_changed(const std::string& id) {
        if (std::find(changed_.begin(), changed_.end(), id) == changed_.end()) changed_.push_back(id);
    }

    const Timelines& base_;
    TextMap<Timeline> local_;
    std::vector<std::string> changed_;
};

std::optional<SlotChoice> earliest_slot(Search& search, std::size_t t, const Overlay& overlay) {
    const Rows& rows = search.rows_of(t);
    std::optional<SlotChoice> best;
    for (std::size_t s = 0; s < search.roster.size(); ++s) {
        if (!rows[s]) continue;
        const bodies::Sensor& sensor = *search.roster[s].sensor;
        auto timeline = overlay.timeline(sensor.id);
        SlotOutcome outcome =
            find_feasible_slot(*rows[s], timeline, 0.0, sensor.steering_constraints, LookupMode::FullScan);
        if (const auto* slot = std::get_if<Slot>(&outcome)) {
            if (!best || slot->start < best->start) best = SlotChoice{slot->start, s, slot->end};
        }
    }
    return best;
}

// Whether item t could take a slot on the sensor at all (an admitted sensor with a duration and
// windows); a pass over sensors t cannot use changes nothing for it.
bool usable(Search& search, std::size_t t, std::size_t sensor) {
    const auto& row = search.rows_of(t)[sensor];
    return row && !is_failure(row->duration) && !row->windows.empty();
}

// The same for every roster sensor sharing the sensor's timeline (its id).
bool usable_on_timeline(Search& search, std::size_t t, std::size_t sensor) {
    const std::string& id = search.roster[sensor].sensor->id;
    for (std::size_t r = 0; r < search.roster.size(); ++r) {
        if (search.roster[r].sensor->id == id && usable(search, t, r)) return true;
    }
    return false;
}

void remove_unplaced(Search& search, std::size_t c) {
    auto it = std::find(search.unplaced.begin(), search.unplaced.end(), c);
    if (it != search.unplaced.end()) search.unplaced.erase(it);
}

bool improve_schedule(Search& search, std::uint32_t cutoff) {
    std::vector<std::size_t> candidates;
    for (std::size_t t : search.unplaced) {
        if (search.items[t].task.priority > cutoff && search.has_access[t]) candidates.push_back(t);
    }
    bool improved = false;
    for (std::size_t c : candidates) {
        Timelines timelines;
        std::vector<std::size_t> order(search.placements.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return search.placements[a].start < search.placements[b].start;
        });
        std::vector<std::vector<std::size_t>> per_sensor(search.roster.size());
        for (std::size_t p : order) {
            core::poll_interrupt();
            const PlacedLook& look = search.placements[p];
            const std::string& id = search.roster[look.sensor].sensor->id;
            Timeline& timeline = timelines[id];
            insert_by_start(timeline, entry_for(search, timeline, look.item, look.sensor, look.start, look.end));
            per_sensor[look.sensor].push_back(p);
        }
        Overlay overlay(timelines);

        if (auto slot = earliest_slot(search, c, overlay)) {
            search.placements.push_back({c, slot->sensor, slot->start, slot->end});
            remove_unplaced(search, c);
            improved = true;
            continue;
        }
        bool placed = false;
        const std::size_t count = search.placements.size();
        for (std::size_t b = 0; b < count && !placed; ++b) {
            // Only the freed sensor can newly offer c a slot.
            if (!usable_on_timeline(search, c, search.placements[b].sensor)) continue;
            overlay.rebuild_sensor(search, per_sensor, search.placements[b].sensor, b, kNone);
            auto slot_c = earliest_slot(search, c, overlay);
            if (slot_c) {
                overlay.commit(search, c, slot_c->sensor, slot_c->start, slot_c->end);
                auto slot_b = earliest_slot(search, search.placements[b].item, overlay);
                if (slot_b) {
                    search.placements[b] = {search.placements[b].item, slot_b->sensor, slot_b->start, slot_b->end};
                    search.placements.push_back({c, slot_c->sensor, slot_c->start, slot_c->end});
                    placed = true;
                }
            }
            overlay.reset();
        }
        for (std::size_t i = 0; i < count && !placed; ++i) {
            for (std::size_t j = i + 1; j < count && !placed; ++j) {
                const std::size_t si = search.placements[i].sensor;
                const std::size_t sj = search.placements[j].sensor;
                if (!usable_on_timeline(search, c, si) && !usable_on_timeline(search, c, sj)) continue;
                overlay.rebuild_sensor(search, per_sensor, si, i, j);
                if (sj != si) overlay.rebuild_sensor(search, per_sensor, sj, i, j);
                auto slot_c = earliest_slot(search, c, overlay);
                if (slot_c) {
                    overlay.commit(search, c, slot_c->sensor, slot_c->start, slot_c->end);
                    auto slot_i = earliest_slot(search, search.placements[i].item, overlay);
                    if (slot_i) {
                        overlay.commit(search, search.placements[i].item, slot_i->sensor, slot_i->start,
                                       slot_i->end);
                        auto slot_j = earliest_slot(search, search.placements[j].item, overlay);
                        if (slot_j) {
                            search.placements[i] = {search.placements[i].item, slot_i->sensor, slot_i->start,
                                                    slot_i->end};
                            search.placements[j] = {search.placements[j].item, slot_j->sensor, slot_j->start,
                                                    slot_j->end};
                            search.placements.push_back({c, slot_c->sensor, slot_c->start, slot_c->end});
                            placed = true;
                        }
                    }
                }
                overlay.reset();
            }
        }
        if (placed) {
            remove_unplaced(search, c);
            improved = true;
        }
    }
    return improved;
}

}  // namespace

void refine(const SchedulingState& state, std::span<const RosterEntry> roster, std::span<const WorkItem> items,
            std::vector<ScheduledSensorTask>& scheduled, std::vector<UnscheduledSensorTask>& unscheduled) {
    const std::uint32_t cap = state.options.local_search_pass_cap;
    if (cap == 0) return;
    Search search{state, roster, items, {}, {}, std::vector<std::string>(items.size()),
                  std::vector<bool>(items.size(), false), std::vector<std::optional<Rows>>(items.size())};

    TextMap<std::size_t> sensor_positions;
    for (std::size_t r = 0; r < roster.size(); ++r) sensor_positions.emplace(roster[r].sensor->id, r);
    // Observations are paired with the work items whose whole demand they carry (cadence
    // occurrences and request positions included), so a look keeps the occurrence it was placed for.
    std::unordered_map<DemandKey, std::deque<std::size_t>, DemandKeyHash> by_demand;
    for (std::size_t t = 0; t < items.size(); ++t) by_demand[DemandKey::of_task(items[t].task)].push_back(t);
    std::vector<bool> placed(items.size(), false);
    for (const ScheduledSensorTask& look : scheduled) {
        auto sensor = sensor_positions.find(look.sensor.id);
        if (sensor == sensor_positions.end()) {
            throw std::logic_error(
                "internal error: entered unreachable code: reconstruction invariant: a scheduled observation runs on "
                "a network sensor");
        }
        auto queue = by_demand.find(DemandKey::of_task(look.task));
        if (queue == by_demand.end() || queue->second.empty()) {
            throw std::logic_error(
                "internal error: entered unreachable code: reconstruction invariant: a scheduled observation matches "
                "an expanded demand task");
        }
        std::size_t item = queue->second.front();
        queue->second.pop_front();
        placed[item] = true;
        search.placements.push_back({item, sensor->second, look.start, look.end});
    }
    std::unordered_map<DemandKey, std::deque<std::size_t>, DemandKeyHash> unscheduled_by_demand;
    for (std::size_t u = 0; u < unscheduled.size(); ++u) {
        unscheduled_by_demand[DemandKey::of_task(unscheduled[u].task)].push_back(u);
    }
    for (std::size_t t = 0; t < items.size(); ++t) {
        if (placed[t]) continue;
        search.unplaced.push_back(t);
        auto queue = unscheduled_by_demand.find(DemandKey::of_task(items[t].task));
        if (queue != unscheduled_by_demand.end() && !queue->second.empty()) {
            search.reasons[t] = unscheduled[queue->second.front()].reason;
            queue->second.pop_front();
        } else {
            search.reasons[t] = std::string(kNoAccessWindow);
        }
    }
    for (std::size_t t = 0; t < items.size(); ++t) {
        for (std::size_t r = 0; r < roster.size(); ++r) {
            if (usable(search, t, r)) {
                search.has_access[t] = true;
                break;
            }
        }
    }

    bool improved = false;
    for (std::uint32_t pass = 0; pass < cap; ++pass) {
        if (!improve_schedule(search, state.options.hard_band_cutoff)) break;
        improved = true;
    }
    if (!improved) return;

    std::vector<std::pair<std::size_t, ScheduledSensorTask>> entries;
    entries.reserve(search.placements.size());
    for (const PlacedLook& look : search.placements) {
        const RosterEntry& entry = roster[look.sensor];
        entries.emplace_back(look.sensor, ScheduledSensorTask{items[look.item].task, *entry.sensor,
                                                              roster_platform(entry), look.start, look.end,
                                                              SensorTaskProvenance::Goal});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first, a.second.start) < std::tie(b.first, b.second.start);
    });
    scheduled.clear();
    for (auto& entry : entries) scheduled.push_back(std::move(entry.second));
    unscheduled.clear();
    for (std::size_t t : search.unplaced) unscheduled.push_back({items[t].task, search.reasons[t]});
}

}  // namespace velunor::events::sensor_schedule
