#include "events/sensor_schedule/sensor_scheduling_run.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "events/sensor_schedule/feasibility.hpp"
#include "events/sensor_schedule/greedy.hpp"

namespace velunor::events::sensor_schedule {

namespace {

// The revisit interval in seconds when the task type repeats on a positive cadence.
std::optional<double> cadence_seconds(const SensorTaskType& task_type) {
    if (!std::holds_alternative<SensorTaskType::Sample>(task_type.task) &&
        !std::holds_alternative<SensorTaskType::Dwell>(task_type.task)) {
        return std::nullopt;
    }
    auto interval = task_type.revisit_interval();
    if (!interval) return std::nullopt;
    double seconds = seconds_of(*interval);
    if (!(seconds > 0.0)) return std::nullopt;
    return seconds;
}

}  // namespace

Result<std::vector<SensorTaskRequest>, std::string> lower_cadences(std::span<const SensorTaskRequest> requests,
                                                                   const time::ModifiedJulianDate& start,
                                                                   const time::ModifiedJulianDate& end,
                                                                   std::uint32_t hard_band_cutoff) {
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
            const double d = *horizon;
            const double r = *cadence;
            std::uint32_t count = 1;
            bool truncated = false;
            if (d > 0.0) {
                double q = std::floor(d / r);
                double uncut = d <= r * q ? q : q + 1.0;
                uncut = std::max(uncut, 1.0);
                truncated = uncut > static_cast<double>(kMaximumCadenceOccurrences);
                count = truncated ? kMaximumCadenceOccurrences : static_cast<std::uint32_t>(uncut);
            }
            for (std::uint32_t i = 0; i < count; ++i) {
                SensorTaskRequest occurrence = one;
                occurrence.occurrence_index = i;
                occurrence.cadence_truncated = truncated;
                if (i > 0) {
                    occurrence.priority = std::max(request.priority, revisit_priority);
                    occurrence.earliest_start =
                        time::add_span(start, time::TimeSpan::from_seconds(r * static_cast<double>(i)));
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
                                                      const SensorSchedulingOptions& options) {
    auto lowered = lower_cadences(requests, context.start, context.end, options.hard_band_cutoff);
    if (!lowered) return Err{std::move(lowered).error()};

    SchedulingState state;
    state.requests = *lowered;
    state.options = options;
    state.horizon_start = context.start;
    state.horizon_end = context.end;
    state.network = &network;
    for (const bodies::AccessFillEntry& fill : context.access_fill) {
        std::uint32_t sensor = state.intern_id(fill.sensor_id);
        std::uint32_t target = state.intern_id(fill.target_id);
        std::uint64_t key = pack_pair(sensor, target);
        state.access[key] = fill.report.accesses;
        if (fill.has_first_look) {
            state.slant_ranges[key] = fill.first_look_range;
            state.lines_of_sight[key] = fill.first_look_direction;
        }
    }
    for (const auto& [id, ephemeris] : context.ephemerides_by_id) state.target_ephemerides.emplace(id, ephemeris);
    return schedule_greedy(state);
}

void mark_ephemeris_failures(SensorSchedule& schedule, const std::set<std::string>& failed_targets) {
    if (failed_targets.empty()) return;
    for (UnscheduledSensorTask& task : schedule.unscheduled_tasks) {
        if (task.task.target && failed_targets.contains(task.task.target->id)) {
            task.reason = std::string(kTargetPropagationFailed);
        }
    }
}

}  // namespace velunor::events::sensor_schedule
