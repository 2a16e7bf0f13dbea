// The Python class `SensorSchedule` of velunor.events and the conversion of a scheduling result
// into it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/class_info.hpp"
#include "bindings/glue/python.hpp"
#include "core/result.hpp"
#include "events/sensor_schedule/scheduling_results.hpp"

namespace velunor::bindings {

// A schedule as Python holds it: each committed and unplaced task is a Python object created
// once and shared by every read; the effect reports are values, copied out on every read.
struct SensorScheduleRecord {
    std::vector<PyRef> scheduled_tasks;    // ScheduledSensorTask objects
    std::vector<PyRef> unscheduled_tasks;  // UnscheduledSensorTask objects
    std::vector<events::sensor_schedule::AchievedEffect> achieved_effects;
    std::vector<std::string> sensor_ids;
    std::optional<std::pair<time::ModifiedJulianDate, time::ModifiedJulianDate>> horizon;
    bool search_truncated = false;
};

// Converts a finished core schedule. Called without the interpreter lock: the ids and horizon
// are moved over first, then the lock is taken (if this thread does not hold it) while the task
// objects are created and released again before returning. A task object that cannot be
// allocated fails the conversion with the internal-error text to raise (the objects made so far
// are dropped under the lock).
[[nodiscard]] Result<SensorScheduleRecord, std::string> schedule_into_python(
    events::sensor_schedule::SensorSchedule schedule);

}  // namespace velunor::bindings

VELUNOR_CLASS_INFO(velunor::bindings::SensorScheduleRecord, "SensorSchedule");
