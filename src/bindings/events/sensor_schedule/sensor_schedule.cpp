// SensorSchedule: the committed and unplaced tasks of a scheduling run, the effect reports, and
// the busy-time utilisation of the sensors over the run's horizon. No setters; the builders
// return new schedules.
#include "bindings/events/sensor_schedule/sensor_schedule.hpp"

#include <string_view>

#include "bindings/enums/sensor_task_provenance.hpp"
#include "bindings/events/sensor_schedule/class_values.hpp"
#include "bindings/events/sensor_schedule/scheduling_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/interpreter_lock.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {

using events::sensor_schedule::AchievedEffect;
using events::sensor_schedule::EpochSpanFailure;
using events::sensor_schedule::ScheduledSensorTask;
using events::sensor_schedule::SensorTaskProvenance;
using events::sensor_schedule::UnscheduledSensorTask;
using events::sensor_schedule::Utilization;

namespace {
namespace events_sensor_schedule_sensor_schedule_local {

// The interpreter's pending error as text (cleared), for an internal-error message.
std::string take_error_text() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    // PyErr_Fetch clears the pending error and passes its three references to the caller, which is
    // why they are released below. Each of them may be null.
    PyErr_Fetch(&type, &value, &traceback);
    std::string text;
    // Without an error value the text stays empty. Turning the value into text can itself fail,
    // for example when its __str__ raises; that second error is cleared so it doesn't stay
    // pending, and a placeholder is used.
    if (value != nullptr && !object_str(value, text)) {
        PyErr_Clear();
        text = "<unprintable error>";
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return text;
}

// Wraps each record, in order, into a new object of its class.
template <class T>
bool wrap_all(std::vector<T>& records, std::vector<PyRef>& out) {
    out.reserve(records.size());
    for (T& record : records) {
        // Each record is moved into its Python object, so the input vector holds moved-from
        // records afterwards and must not be read again.
        PyRef object = PyRef::steal(into_python<T>(std::move(record)));
        // A failure stops at once, with the Python error still pending and the objects made so far
        // left in out. The caller has to deal with both: schedule_into_python reads the error and
        // clears the vectors, and the builders let their local vector go.
        if (!object) return false;
        out.push_back(std::move(object));
    }
    return true;
}

// Makes a second set of references to the same Python objects, so two schedules can hold identical
// tasks without copying them. Reference counts change here, so the interpreter lock must be held.
std::vector<PyRef> share(const std::vector<PyRef>& objects) {
    std::vector<PyRef> shared;
    shared.reserve(objects.size());
    for (const PyRef& object : objects) shared.push_back(PyRef::borrow(object.get()));
    return shared;
}

// Builds a new list around the stored objects. Appending to the returned list leaves the schedule
// alone, yet the elements are the very objects the schedule holds.
PyObject* list_of(const std::vector<PyRef>& objects) {
    // PyList_New with a size leaves its slots null, so the loop has to fill every one before the
    // list reaches Python code.
    PyRef list = PyRef::steal(checked_new(PyList_New(static_cast<Py_ssize_t>(objects.size()))));
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // PyList_SetItem takes over one reference. Without this increment the list would consume
        // the schedule's own reference, and destroying the list could free an object the schedule
        // still points to.
        Py_IncRef(objects[i].get());
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), objects[i].get());  // steals the new reference
    }
    // Gives the reference to the caller; otherwise the list would be released when this function
    // returns.
    return list.release();
}

}  // namespace events_sensor_schedule_sensor_schedule_local
}  // namespace

// Turns the scheduler's result into the record Python holds: each task becomes a Python object,
// while the effect reports stay plain records. The schedule is taken by value so that its contents
// can be moved. The function acquires the interpreter lock itself, so its caller need not hold it.
Result<SensorScheduleRecord, std::string> schedule_into_python(events::sensor_schedule::SensorSchedule schedule) {
    SensorScheduleRecord record;
    // These fields involve no Python objects, so they are moved across before the lock is taken.
    record.horizon = schedule.horizon;
    record.search_truncated = schedule.search_truncated;
    record.sensor_ids = std::move(schedule.sensor_ids);
    const PyGILState_STATE state = ensure_interpreter_lock();
    // A failure is collected as text instead of being returned on the spot, because the objects
    // must be dropped and the lock released before leaving.
    std::string failure;
    // The unplaced tasks are wrapped only if the committed ones succeeded, so at most one failure
    // is reported. take_error_text runs while the lock is still held, as it calls into the
    // interpreter.
    if (!events_sensor_schedule_sensor_schedule_local::wrap_all(schedule.scheduled_tasks, record.scheduled_tasks)) {
        failure = "allocating a ScheduledSensorTask handle: " +
                  events_sensor_schedule_sensor_schedule_local::take_error_text();
    } else if (!events_sensor_schedule_sensor_schedule_local::wrap_all(schedule.unscheduled_tasks,
                                                                       record.unscheduled_tasks)) {
        failure = "allocating an UnscheduledSensorTask handle: " +
                  events_sensor_schedule_sensor_schedule_local::take_error_text();
    }
    if (!failure.empty()) {
        // The objects made so far go while the lock is held.
        record.scheduled_tasks.clear();
        record.unscheduled_tasks.clear();
    }
    // After the release no reference may be dropped here. On the failure path both vectors are
    // already empty, so destroying the record on return touches no Python object.
    PyGILState_Release(state);
    if (!failure.empty()) return Err(std::move(failure));
    record.achieved_effects = std::move(schedule.achieved_effects);
    return record;
}

namespace {
namespace events_sensor_schedule_sensor_schedule_local {

using Record = SensorScheduleRecord;

// The committed task of a stored object. The object is never changed after its creation (the
// class has no setters), so reading it under the interpreter lock needs no borrow.
const ScheduledSensorTask& task_of(const PyRef& object) { return record_of<ScheduledSensorTask>(object.get()); }

// A span the tables cannot convert is caller input (epochs of mixed time systems): ValueError.
template <class T>
Result<T, PythonError> raised(Result<T, EpochSpanFailure> value) {
    // A good value passes straight through, and only the failure branch touches the interpreter's
    // error state.
    if (value.ok()) return std::move(value).value();
    // The exception is set here, and the PythonError returned next carries no text of its own; it
    // stands for the error already pending.
    raise(PyExc_ValueError, value.error().display());
    return Err(PythonError{});
}

// Passes the stored objects together with task_of, which lets the library read the task inside
// each Python object without copying the list into plain records first. Only committed tasks are
// passed, so unplaced ones have no influence.
Result<double, PythonError> sensor_utilization_by_provenance(const Record& schedule, std::string_view sensor_id,
                                                             SensorTaskProvenance provenance) {
    return raised(Utilization{schedule.horizon}.of_sensor(schedule.scheduled_tasks, task_of, sensor_id, provenance));
}

Result<double, PythonError> aggregate_utilization_by_provenance(const Record& schedule,
                                                                SensorTaskProvenance provenance) {
    // The fleet size is the number of sensor_ids, not the number of sensors found in the tasks, so
    // idle sensors lower the result. One sensor busy for 6 hours of a 24 hour horizon, in a
    // network of two, gives 6 / 48 = 0.125.
    return raised(Utilization{schedule.horizon}.of_fleet(schedule.scheduled_tasks, task_of,
                                                         schedule.sensor_ids.size(), provenance));
}

// Leaves the provenance out, so Goal and Backfill looks both count. A sensor with 4 hours of Goal
// and 2 of Backfill in 24 hours gives 0.25.
Result<double, PythonError> sensor_utilization(const Record& schedule, std::string_view sensor_id) {
    return raised(Utilization{schedule.horizon}.of_sensor(schedule.scheduled_tasks, task_of, sensor_id));
}

// Worked out from the current tasks at each call, so a schedule from with_scheduled_tasks reports
// figures for its new tasks.
Result<double, PythonError> aggregate_utilization(const Record& schedule) {
    return raised(Utilization{schedule.horizon}.of_fleet(schedule.scheduled_tasks, task_of, schedule.sensor_ids.size()));
}

// Sums over the committed tasks, whereas the effect objective below reads only the reports.
// Replacing the tasks therefore changes this total and leaves that objective as it was.
double total_effect_weight(const Record& schedule) {
    return events::sensor_schedule::total_effect_weight(schedule.scheduled_tasks, task_of);
}

double achieved_effect_objective(const Record& schedule) {
    return events::sensor_schedule::achieved_effect_objective(schedule.achieved_effects);
}

// Trusts the flag stored in each report and doesn't compare the achieved quality with anything.
std::size_t satisfied_effect_count(const Record& schedule) {
    std::size_t count = 0;
    for (const AchievedEffect& effect : schedule.achieved_effects) count += effect.satisfied ? 1 : 0;
    return count;
}

// A new schedule holding the receiver's fields, with the handles shared and the reports copied.
Record carried_over(const Record& schedule) {
    // The values go in by position and must follow the member order of SensorScheduleRecord. The
    // first two are vectors of the same type, so swapping committed and unplaced tasks would
    // compile unnoticed.
    return Record{share(schedule.scheduled_tasks), share(schedule.unscheduled_tasks), schedule.achieved_effects,
                  schedule.sensor_ids, schedule.horizon, schedule.search_truncated};
}

// Replaces only the committed tasks. Effect reports, unplaced tasks, sensor ids and the horizon
// are carried over as they are, so keeping the reports in line with the new tasks is left to the
// caller.
Result<Record, PythonError> with_scheduled_tasks(const Record& schedule,
                                                 ClassValues<ScheduledSensorTask> scheduled_tasks) {
    std::vector<PyRef> objects;
    // The argument already holds copies of the caller's records, so moving out of it doesn't
    // disturb the caller's objects. A failure returns before the schedule is copied, with the
    // Python error pending.
    if (!wrap_all(scheduled_tasks.values, objects)) return Err(PythonError{});
    Record copy = carried_over(schedule);
    // Drops the references that carried_over has just taken to the old tasks; the original
    // schedule keeps its own.
    copy.scheduled_tasks = std::move(objects);
    return copy;
}

// Follows the same steps for the unplaced tasks. Utilisation and total weight are computed from
// the committed ones and stay the same.
Result<Record, PythonError> with_unscheduled_tasks(const Record& schedule,
                                                   ClassValues<UnscheduledSensorTask> unscheduled_tasks) {
    std::vector<PyRef> objects;
    if (!wrap_all(unscheduled_tasks.values, objects)) return Err(PythonError{});
    Record copy = carried_over(schedule);
    copy.unscheduled_tasks = std::move(objects);
    return copy;
}

// The reports are stored as plain records and no Python object is created for them, so unlike the
// two builders above this one has no failure to return.
Record with_achieved_effects(const Record& schedule, ClassValues<AchievedEffect> achieved_effects) {
    Record copy = carried_over(schedule);
    copy.achieved_effects = std::move(achieved_effects.values);
    return copy;
}

Record make_schedule() { return Record{}; }

using B = Bind<Record>;
// The two task lists use getter because list_of returns a finished Python list of existing
// objects, which is what keeps an element's identity the same between reads. The attribute entries
// return C++ values instead, so achieved_effects gives new objects each time, and the counts and
// sums are computed when read.
const ClassItem kItems[] = {
    B::constructor<&make_schedule, "()">(),
    B::getter<[](const Record& s) { return list_of(s.scheduled_tasks); }>(
        "scheduled_tasks",
        "The committed observations (list[ScheduledSensorTask]): per sensor in roster order, by start within a "
        "sensor. Every read gives the same objects."),
    B::getter<[](const Record& s) { return list_of(s.unscheduled_tasks); }>(
        "unscheduled_tasks", "The tasks not placed (list[UnscheduledSensorTask]), each with its reason."),
    B::attribute<[](const Record& s) { return s.achieved_effects; }>(
        "achieved_effects", "One report per lowered request, in request order (new copies on every read)."),
    B::attribute<&total_effect_weight>("total_effect_weight",
                                       "Sum of the effect weights of the committed observations."),
    B::attribute<[](const Record& s) { return s.achieved_effects.size(); }>("requested_effect_count",
                                                                             "Number of effect reports."),
    B::attribute<&satisfied_effect_count>("satisfied_effect_count", "Number of satisfied effect reports."),
    B::attribute<&achieved_effect_objective>("achieved_effect_objective",
                                             "Sum of achieved_effect_weight over the effect reports."),
    B::attribute<[](const Record& s) { return s.horizon; }>("horizon",
                                                            "(start, end) of the scheduling horizon, or None."),
    B::attribute<[](const Record& s) { return s.search_truncated; }>(
        "search_truncated",
        "True when a search stopped at its work budget before finishing: the local search at its budget of "
        "moves (a number of steps that grows with the number of looks asked for, the same on every machine and "
        "thread count; the moves found until then stand, and some soft-band tasks it might still have placed stay "
        "unplaced), the ConstraintProgramming optimizer at its node or work budget (the schedule is the best it "
        "found, not a proven optimum), or an EffectWeighted chain at its work budget (the best insertion order it "
        "found by then stands). False otherwise."),
    B::attribute<[](const Record& s) { return s.sensor_ids; }>("sensor_ids",
                                                               "Ids of the network's sensors, in roster order."),
    B::method<&with_scheduled_tasks, "with_scheduled_tasks($self, scheduled_tasks)">(
        R"doc(Returns a new schedule whose committed observations are copies of scheduled_tasks.

Args:
    scheduled_tasks (list[ScheduledSensorTask]): the committed observations.)doc"),
    B::method<&with_unscheduled_tasks, "with_unscheduled_tasks($self, unscheduled_tasks)">(
        R"doc(Returns a new schedule whose unplaced tasks are copies of unscheduled_tasks.

Args:
    unscheduled_tasks (list[UnscheduledSensorTask]): the unplaced tasks.)doc"),
    B::method<&with_achieved_effects, "with_achieved_effects($self, achieved_effects)">(
        R"doc(Returns a new schedule whose effect reports are copies of achieved_effects.

Args:
    achieved_effects (list[AchievedEffect]): the effect reports.)doc"),
    B::method<&sensor_utilization, "get_sensor_utilization($self, sensor_id)">(
        R"doc(Returns the busy fraction of the horizon of the sensor sensor_id (Goal plus Backfill); 0.0 without a horizon.

Args:
    sensor_id (str): the sensor.)doc"),
    B::method<&sensor_utilization_by_provenance,
              "get_sensor_utilization_by_provenance($self, sensor_id, provenance)">(
        R"doc(Returns the busy fraction of the horizon of the sensor sensor_id for one provenance.

Args:
    sensor_id (str): the sensor.
    provenance (SensorTaskProvenance): the provenance counted.)doc"),
    B::method<&aggregate_utilization, "get_aggregate_utilization($self)">(
        "Returns the busy time of all committed observations over horizon x number of sensor_ids."),
    B::method<&aggregate_utilization_by_provenance, "get_aggregate_utilization_by_provenance($self, provenance)">(
        R"doc(Returns the aggregate utilisation of one provenance.

Args:
    provenance (SensorTaskProvenance): the provenance counted.)doc"),
};

}  // namespace events_sensor_schedule_sensor_schedule_local
}  // namespace

const ClassTypeSpec& ClassInfo<SensorScheduleRecord>::spec() {
    // Built on the first call; every later call returns a reference to the same spec.
    static const ClassTypeSpec spec = Bind<SensorScheduleRecord>::spec(
        R"doc(The result of a sensor scheduling run.

A schedule built here is empty and has no horizon, so every utilisation query on it (and on the
schedules its builders return) reports 0.0. Utilisation never clips tasks to the horizon nor
clamps the result to [0, 1].)doc",
        events_sensor_schedule_sensor_schedule_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
