// UnscheduledSensorTask: a task the scheduler did not place, with the reason. No setters.
#include <string>

#include "bindings/events/sensor_schedule/scheduling_classes.hpp"
#include "bindings/glue/bind.hpp"

namespace velunor::bindings {
namespace {
namespace events_sensor_schedule_unscheduled_sensor_task_local {

using events::sensor_schedule::SensorTask;
using events::sensor_schedule::UnscheduledSensorTask;

// Backs the Python constructor. Both arguments arrive by value, so the record owns its own task
// and text; an empty reason is accepted, as nothing is checked.
UnscheduledSensorTask make_unscheduled(SensorTask task, std::string reason) {
    // Aggregate-style initialization follows position: the task must come first and the reason
    // second, matching the record's field order.
    return UnscheduledSensorTask{std::move(task), std::move(reason)};
}

using U = Bind<UnscheduledSensorTask>;
// The task getter returns a copy, so setting effect_weight on what it returns leaves this record
// unchanged.
const ClassItem kItems[] = {
    U::constructor<&make_unscheduled, "(task, reason)">(),
    U::attribute<[](const UnscheduledSensorTask& u) { return u.task; }>("task", "A copy of the task not placed."),
    U::attribute<[](const UnscheduledSensorTask& u) { return u.reason; }>("reason",
                                                                         "Why the task was not placed."),
};

}  // namespace events_sensor_schedule_unscheduled_sensor_task_local
}  // namespace

// Joins the docstring and kItems into the description of the Python class.
const ClassTypeSpec& ClassInfo<events::sensor_schedule::UnscheduledSensorTask>::spec() {
    // Built on the first call and shared by later ones.
    static const ClassTypeSpec spec = Bind<events::sensor_schedule::UnscheduledSensorTask>::spec(
        R"doc(A task that was not placed, with the reason.

Args:
    task (SensorTask): the task (copied).
    reason (str): the human-readable explanation.)doc",
        events_sensor_schedule_unscheduled_sensor_task_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
