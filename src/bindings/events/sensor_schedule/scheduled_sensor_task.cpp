// ScheduledSensorTask: one committed observation, carrying the whole task, sensor and platform.
// No setters; every object-valued property returns a new object holding a copy.
#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/bodies/sensor_class.hpp"
#include "bindings/enums/sensor_platform.hpp"
#include "bindings/enums/sensor_task_provenance.hpp"
#include "bindings/enums/sensor_task_type.hpp"
#include "bindings/events/sensor_schedule/scheduling_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace events_sensor_schedule_scheduled_sensor_task_local {

using events::sensor_schedule::ScheduledSensorTask;
using events::sensor_schedule::SensorTask;
using time::ModifiedJulianDate;

// Nothing is checked: the epochs keep their time systems and may be in any order, and the sensor
// need not belong to the platform.
ScheduledSensorTask make_scheduled(const SensorTask& task, const bodies::Sensor& sensor,
                                   const bodies::SensorPlatform& platform, ModifiedJulianDate start,
                                   ModifiedJulianDate end) {
    // Brace initialisation follows the member order of ScheduledSensorTask. start and end have the
    // same type, so exchanging them would compile and silently reverse the interval. provenance
    // isn't passed and keeps the record's own default, which the class text gives as Goal.
    return ScheduledSensorTask{task, sensor, platform, start, end};
}

using S = ScheduledSensorTask;
using B = Bind<S>;
// target, task_type, priority, effect_weight and occurrence_index all read through the stored
// task, so they can't disagree with the task property, and reading one of them avoids copying the
// whole task. target differs from the rest: the task holds its satellite behind a handle, so the
// entry clones the satellite to give the caller one of its own. The handle is dereferenced without
// a test and must therefore be set in every task that reaches this class.
const ClassItem kItems[] = {
    B::constructor<&make_scheduled, "(task, sensor, platform, start, end)">(),
    B::attribute<[](const S& s) { return s.task; }>("task", "A copy of the task served."),
    B::attribute<[](const S& s) { return s.sensor; }>("sensor", "A copy of the sensor that collects."),
    B::attribute<[](const S& s) { return s.platform; }>("platform", "A copy of the platform hosting the sensor."),
    B::attribute<[](const S& s) { return s.task.target->clone(); }>("target", "A copy of the target satellite."),
    B::attribute<[](const S& s) { return s.task.task_type; }>("task_type", "The task's kind of look."),
    B::attribute<[](const S& s) { return s.task.priority; }>("priority",
                                                              "The task's priority (1 is the highest)."),
    B::attribute<[](const S& s) { return s.task.effect_weight; }>("effect_weight", "The task's effect weight."),
    B::attribute<[](const S& s) { return s.task.occurrence_index; }>(
        "occurrence_index", "The task's zero-based cadence occurrence, or None for a one-shot task."),
    B::attribute<[](const S& s) { return s.start; }>("start", "Epoch at which the observation begins."),
    B::attribute<[](const S& s) { return s.end; }>("end", "Epoch at which the observation ends."),
    B::attribute<[](const S& s) { return s.provenance; }>(
        "provenance", "Goal for a look placed for demand, Backfill for one placed in idle time."),
};

}  // namespace events_sensor_schedule_scheduled_sensor_task_local
}  // namespace

// Defining this member without template<> is legal only because ClassInfo for this type is already
// declared as an explicit specialisation, so the include of scheduling_classes.hpp has to come
// first.
const ClassTypeSpec& ClassInfo<events_sensor_schedule_scheduled_sensor_task_local::ScheduledSensorTask>::spec() {
    // Built on the first call and shared by later ones; callers get a reference to it, not a copy.
    static const ClassTypeSpec spec =
        Bind<events_sensor_schedule_scheduled_sensor_task_local::ScheduledSensorTask>::spec(
            R"doc(One observation committed to a sensor over [start, end].

Args:
    task (SensorTask): the task served (copied).
    sensor (velunor.bodies.Sensor): the sensor that collects (copied whole).
    platform (velunor.enums.SensorPlatform): the sensor's host (copied whole).
    start (velunor.time.ModifiedJulianDate): start of the observation.
    end (velunor.time.ModifiedJulianDate): end of the observation.

An observation built here has provenance Goal; nothing is checked against the task or the
platform.)doc",
            events_sensor_schedule_scheduled_sensor_task_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
