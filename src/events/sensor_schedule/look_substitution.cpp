/*
 * Decides which look can stand in for which demand, and folds a request into another on the same
 * target whose look already covers it. Eligible requests are grouped by target id, then paired
 * inside each group and tested for coverage and for allowed sensors. Groups and flags refer to
 * requests by position, so the list must keep its size and order while the merge runs. A merged
 * donor has no task types left and expands to no task; its weight and priority act through the
 * host.
 */
#include "events/sensor_schedule/look_substitution.hpp"

#include <algorithm>

#include "core/interrupt.hpp"
#include "events/sensor_schedule/feasibility.hpp"
#include "events/sensor_schedule/scheduling_state.hpp"

namespace velunor::events::sensor_schedule {

bool look_covers(const SensorTaskType& look, const SensorTaskType& demand) noexcept {
    using T = SensorTaskType;
    const bool demand_sample = std::holds_alternative<T::Sample>(demand.task);
    const bool demand_resolve = std::holds_alternative<T::Resolve>(demand.task);
    if (const auto* dwell = std::get_if<T::Dwell>(&look.task)) {
        if (const auto* wanted = std::get_if<T::Dwell>(&demand.task)) {
            // Equal durations pass, so two 30 s Dwells cover each other, while a 60 s Dwell covers
            // a 30 s one but not the reverse.
            return seconds_of(dwell->duration) >= seconds_of(wanted->duration);
        }
        return demand_sample || demand_resolve;
    }
    if (std::holds_alternative<T::Sample>(look.task)) return demand_sample || demand_resolve;
    if (std::holds_alternative<T::Resolve>(look.task)) return demand_resolve;
    if (const auto* search = std::get_if<T::TimeSearch>(&look.task)) {
        const auto* wanted = std::get_if<T::TimeSearch>(&demand.task);
        return wanted != nullptr && wanted->window.days == search->window.days &&
               wanted->window.nanoseconds == search->window.nanoseconds;
    }
    return std::holds_alternative<T::GridSearch>(demand.task);
}

bool merge_eligible(const SensorTaskRequest& request) noexcept {
    return request.mission_effect.has_value() && request.task_types.size() == 1;
}

namespace {

// A donor with an allowlist accepts only a host whose own allowlist lies inside it.
bool allowlist_accepts(const SensorTaskRequest& donor, const SensorTaskRequest& host) {
    if (!donor.allowed_sensors) return true;
    if (!host.allowed_sensors) return false;
    // An empty host list passes, because all_of is true over no elements.
    return std::all_of(host.allowed_sensors->begin(), host.allowed_sensors->end(), [&](const std::string& id) {
        return std::find(donor.allowed_sensors->begin(), donor.allowed_sensors->end(), id) !=
               donor.allowed_sensors->end();
    });
}

}  // namespace

void merge_same_target(std::vector<SensorTaskRequest>& requests) {
    // Target groups in first-seen order; each holds ascending positions.
    TextMap<std::size_t> group_of;
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t p = 0; p < requests.size(); ++p) {
        core::poll_interrupt();
        if (!merge_eligible(requests[p])) continue;
        // The group count is read before the new group is added, so it is the index of that group:
        // ids A, B, A go to groups 0, 1, 0.
        auto [it, inserted] = group_of.try_emplace(requests[p].satellite->id, groups.size());
        if (inserted) groups.emplace_back();
        groups[it->second].push_back(p);
    }
    std::vector<bool> absorbed(requests.size(), false);
    std::vector<bool> host(requests.size(), false);
    for (const std::vector<std::size_t>& group : groups) {
        for (std::size_t d : group) {
            SensorTaskRequest& donor = requests[d];
            // A host cannot turn donor later: only its own effect_weight would be handed on, and
            // the weight it had absorbed would be lost.
            if (absorbed[d] || host[d] || donor.earliest_start) continue;
            // A group of one target's requests is walked once per donor: polled per pair.
            for (std::size_t h : group) {
                core::poll_interrupt();
                // An absorbed request has an empty task_types, so calling front() on it below
                // would be undefined.
                if (h == d || absorbed[h]) continue;
                SensorTaskRequest& candidate = requests[h];
                // Two absent request indices also compare equal, so requests without an index do
                // not merge with each other.
                if (candidate.earliest_start || candidate.request_index == donor.request_index) continue;
                const SensorTaskType& host_look = candidate.task_types.front();
                const SensorTaskType& demand = donor.task_types.front();
                if (!look_covers(host_look, demand) || !allowlist_accepts(donor, candidate)) continue;
                // On mutual coverage the donor passes over a later host. With equal looks at
                // positions 0 and 1, request 0 skips 1, then request 1 is absorbed by 0.
                if (h > d && look_covers(demand, host_look)) continue;
                // `demand` refers into donor.task_types, so it must be copied before the clear.
                donor.absorbed_task_type = demand;
                donor.task_types.clear();
                donor.absorbed_by = static_cast<std::uint32_t>(h);
                absorbed[d] = true;
                host[h] = true;
                candidate.absorbed_effect_weight += donor.effect_weight;
                // A lower number is more important, so the minimum keeps the tighter priority.
                candidate.priority = std::min(candidate.priority, donor.priority);
                break;
            }
        }
    }
}

}  // namespace velunor::events::sensor_schedule
