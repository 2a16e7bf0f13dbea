// The results of a scheduling run: committed observations, the achieved-effect report of each
// request, and the schedule that holds them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "elements/sensor.hpp"
#include "objects/sensor_network/sensor_platform.hpp"
#include "core/result.hpp"
#include "events/sensor_schedule/scheduling_records.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::events::sensor_schedule {

// Hash maps keyed by id text, looked up by any string view.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

template <class V>
using TextMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;


// One committed observation: the task served, the whole sensor and platform that collect it, and
// the interval [start, end]. Self-describing: nothing refers back to the network.
struct ScheduledSensorTask {
    SensorTask task;
    bodies::Sensor sensor;
    bodies::SensorPlatform platform;
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
    SensorTaskProvenance provenance = SensorTaskProvenance::Goal;
};

// How far one lowered request's effect was achieved. `credit_kinds` runs parallel to
// `contributing_tasks`.
struct AchievedEffect {
    SensorTaskRequest request;
    std::vector<ScheduledSensorTask> contributing_tasks;
    std::vector<CreditKind> credit_kinds;
    double achieved_quality = 0.0;
    bool satisfied = false;

    // The mission value asked for: requested looks x the request's own per-look weight.
    [[nodiscard]] double requested_effect_weight() const noexcept {
        return static_cast<double>(request.requested_task_type_count()) * request.effect_weight;
    }
    [[nodiscard]] double achieved_effect_weight() const noexcept {
        return achieved_quality * requested_effect_weight();
    }
};

using Horizon = std::optional<std::pair<time::ModifiedJulianDate, time::ModifiedJulianDate>>;

// The result of one run.
struct SensorSchedule {
    std::vector<ScheduledSensorTask> scheduled_tasks;
    std::vector<UnscheduledSensorTask> unscheduled_tasks;
    std::vector<AchievedEffect> achieved_effects;
    std::vector<std::string> sensor_ids;
    Horizon horizon;
    // A search ended at its budget: the local search at its work budget (moves found until then
    // stand), or the exact optimizer at its node budget (the best found, not a proven optimum).
    bool search_truncated = false;
};

// A span between epochs of different time systems whose conversion tables are missing or do not
// cover the epochs.
struct EpochSpanFailure {
    [[nodiscard]] std::string display() const;
};

// Seconds from `a` to `b` (negative when b precedes a): b - a with a brought into b's time system,
// whole days x 86400 saturating in 64-bit integers, plus the nanoseconds.
[[nodiscard]] Result<double, EpochSpanFailure> span_seconds(const time::ModifiedJulianDate& a,
                                                            const time::ModifiedJulianDate& b,
                                                            const time::ConversionTables& tables = {});

// The length of a horizon in seconds; a length that is not positive (or NaN) counts as 0.
[[nodiscard]] Result<double, EpochSpanFailure> horizon_seconds(const time::ModifiedJulianDate& start,
                                                               const time::ModifiedJulianDate& end,
                                                               const time::ConversionTables& tables = {});

// Busy-time utilisation over a horizon. `tasks` is any range and `task_of(item)` gives the
// committed task of an item, so that a schedule held as Python objects is measured by the same
// code. Spans are neither clipped to the horizon nor clamped at zero and nothing is clamped to
// [0, 1]; no horizon, a horizon of no length and no capacity all give 0.
struct Utilization {
    const Horizon& horizon;
    time::ConversionTables tables{};

    // Busy seconds of one sensor over the horizon length, for one provenance. The sensor id is
    // compared byte for byte.
    template <class Tasks, class TaskOf>
    Result<double, EpochSpanFailure> of_sensor(const Tasks& tasks, TaskOf&& task_of, std::string_view sensor_id,
                                               SensorTaskProvenance provenance) const {
        if (!horizon) return 0.0;
        auto length = horizon_seconds(horizon->first, horizon->second, tables);
        if (!length.ok() || *length == 0.0) return length;
        auto busy = busy_seconds(tasks, task_of, &sensor_id, provenance);
        if (!busy.ok()) return busy;
        return *busy / *length;
    }

    // Busy seconds of every committed task of one provenance over horizon length x capacity.
    template <class Tasks, class TaskOf>
    Result<double, EpochSpanFailure> of_fleet(const Tasks& tasks, TaskOf&& task_of, std::size_t capacity,
                                              SensorTaskProvenance provenance) const {
        if (!horizon) return 0.0;
        auto length = horizon_seconds(horizon->first, horizon->second, tables);
        if (!length.ok()) return length;
        if (capacity == 0 || *length == 0.0) return 0.0;
        auto busy = busy_seconds(tasks, task_of, nullptr, provenance);
        if (!busy.ok()) return busy;
        return *busy / (*length * static_cast<double>(capacity));
    }

    // Goal plus Backfill, each divided by its own denominator before the sum.
    template <class Tasks, class TaskOf>
    Result<double, EpochSpanFailure> of_sensor(const Tasks& tasks, TaskOf&& task_of, std::string_view sensor_id) const {
        auto goal = of_sensor(tasks, task_of, sensor_id, SensorTaskProvenance::Goal);
        if (!goal.ok()) return goal;
        auto backfill = of_sensor(tasks, task_of, sensor_id, SensorTaskProvenance::Backfill);
        if (!backfill.ok()) return backfill;
        return *goal + *backfill;
    }
    template <class Tasks, class TaskOf>
    Result<double, EpochSpanFailure> of_fleet(const Tasks& tasks, TaskOf&& task_of, std::size_t capacity) const {
        auto goal = of_fleet(tasks, task_of, capacity, SensorTaskProvenance::Goal);
        if (!goal.ok()) return goal;
        auto backfill = of_fleet(tasks, task_of, capacity, SensorTaskProvenance::Backfill);
        if (!backfill.ok()) return backfill;
        return *goal + *backfill;
    }

private:
    template <class Tasks, class TaskOf>
    Result<double, EpochSpanFailure> busy_seconds(const Tasks& tasks, TaskOf& task_of, const std::string_view* sensor_id,
                                                  SensorTaskProvenance provenance) const {
        double sum = 0.0;
        for (const auto& item : tasks) {
            const ScheduledSensorTask& task = task_of(item);
            if (task.provenance != provenance) continue;
            if (sensor_id != nullptr && task.sensor.id != *sensor_id) continue;
            auto span = span_seconds(task.start, task.end, tables);
            if (!span.ok()) return span;
            sum += *span;
        }
        return sum;
    }
};

// Sum of the effect weights of the tasks served, from -0.0.
template <class Tasks, class TaskOf>
[[nodiscard]] double total_effect_weight(const Tasks& tasks, TaskOf&& task_of) {
    double total = -0.0;
    for (const auto& item : tasks) total += task_of(item).task.effect_weight;
    return total;
}

// Sum of the achieved effect weights of the reports, from -0.0.
[[nodiscard]] double achieved_effect_objective(const std::vector<AchievedEffect>& effects) noexcept;

}  // namespace velunor::events::sensor_schedule
