/*
 * Checks effect weights and turns a request into the separate tasks that the scheduler places.
 */
#include "events/sensor_schedule/scheduling_records.hpp"

#include <cmath>

#include "core/float_text.hpp"

namespace velunor::events::sensor_schedule {

std::string InvalidEffectWeight::display() const {
    return "effect_weight must be a finite value of at least 0, got " + core::float_display(value);
}

Result<double, InvalidEffectWeight> checked_effect_weight(double value) {
    if (!std::isfinite(value) || value < 0.0) return Err(InvalidEffectWeight{value});
    return value;
}

std::vector<SensorTask> SensorTaskRequest::expand() const {
    std::vector<SensorTask> tasks;
    tasks.reserve(task_types.size());
    // Each task carries the full sum, not a share: weight 2.0 plus 0.5 absorbed gives 2.5 on every
    // task.
    const double weight = task_effect_weight();
    for (const SensorTaskType& type : task_types) {
        // The values are matched by position, so their order must follow the member order of
        // SensorTask.
        tasks.push_back(SensorTask{satellite, type, priority, weight, occurrence_index, earliest_start,
                                   allowed_sensors, request_index, interval_end});
    }
    return tasks;
}

}  // namespace velunor::events::sensor_schedule
