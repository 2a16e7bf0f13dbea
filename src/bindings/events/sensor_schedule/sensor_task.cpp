// SensorTask and SensorTaskRequest: the demand records. Both copy the satellite they are given
// under a new shared handle; every getter returns a new object holding a copy.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/enums/sda_mission_effect.hpp"
#include "bindings/enums/sensor_task_type.hpp"
#include "bindings/events/sensor_schedule/scheduling_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace events_sensor_schedule_sensor_task_local {

using events::sensor_schedule::checked_effect_weight;
using events::sensor_schedule::InvalidEffectWeight;
using events::sensor_schedule::SensorTask;
using events::sensor_schedule::SensorTaskRequest;
using events::sensor_schedule::SensorTaskType;

// Priorities count from 1 (the highest); 0 would rank above every valid request.
Status<std::string> check_priority(std::uint32_t priority) {
    // The parameter is unsigned, so 0 is the one value that has to be refused here. The message is
    // returned as an error value, and both factories below hand it on unchanged.
    if (priority == 0) return Err{std::string("priority must be at least 1 (1 = highest), got 0")};
    return Unit{};
}

// Backs the Python constructor of SensorTask. Fields not assigned here, such as effect_weight,
// occurrence_index and earliest_start, keep the defaults of the record.
Result<SensorTask, std::string> make_task(const bodies::Satellite& target, SensorTaskType task_type,
                                          std::uint32_t priority) {
    // The check runs before the satellite is cloned, so a refused call copies nothing and leaves
    // no half-built task.
    if (auto valid = check_priority(priority); !valid) return Err{std::move(valid).error()};
    SensorTask task;
    // The clone cuts the tie to the caller's Python satellite: changing that object later does not
    // alter the task. Copies of the task share this one satellite through the handle, which is why
    // the target getter clones again instead of exposing it.
    task.target = std::make_shared<bodies::Satellite>(target.clone());
    task.task_type = std::move(task_type);
    task.priority = priority;
    // The task is wrapped in the successful side of the Result.
    return task;
}

// Backs the Python constructor of SensorTaskRequest. Both checks come before any field is filled;
// when the priority and task_types are both wrong, the priority error is the one reported.
Result<SensorTaskRequest, std::string> make_request(const bodies::Satellite& satellite, std::uint32_t priority,
                                                    std::vector<SensorTaskType> task_types,
                                                    std::optional<std::vector<std::string>> allowed_sensors) {
    // Same rule as for a single task, so the request's priority is at least 1 before expand can
    // pass it on to its tasks.
    if (auto valid = check_priority(priority); !valid) return Err{std::move(valid).error()};
    // A request with no look would be neither scheduled nor unscheduled: it asks for nothing.
    if (task_types.empty()) {
        // Only emptiness is tested: repeated task types are accepted and kept in the order given.
        return Err{std::string("task_types must name at least one SensorTaskType; an empty list asks for no look")};
    }
    SensorTaskRequest request;
    // A private copy, as in make_task: the request does not follow later changes to the satellite
    // passed in.
    request.satellite = std::make_shared<bodies::Satellite>(satellite.clone());
    request.priority = priority;
    request.task_types = std::move(task_types);
    // Moved over without merging the two special cases: no value means every sensor may serve,
    // while a list that is present but empty means none may. Turning one into the other would
    // reverse the request's meaning.
    request.allowed_sensors = std::move(allowed_sensors);
    return request;
}

// One setter body for both record types, which share the field name effect_weight. R is deduced
// from the record, and the class tables below instantiate it once for SensorTask and once for
// SensorTaskRequest.
template <class R>
Status<InvalidEffectWeight> set_effect_weight(R& record, double value) {
    // The value is checked into a temporary first, so a refused weight leaves the record with the
    // weight it had before.
    auto weight = checked_effect_weight(value);
    // The error keeps its own type here instead of becoming a string as in the factories, so its
    // translation for Python is left to the binding layer.
    if (!weight.ok()) return Err(weight.error());
    // Zero is not among the values the setter's text refuses; NaN, infinite and negative ones
    // never reach this assignment.
    record.effect_weight = *weight;
    return Unit{};
}

// Replaces the whole allowlist. The ids are stored as given, with no test for duplicates or for
// sensors that exist, and no value removes the restriction.
void set_allowed_sensors(SensorTaskRequest& request, std::optional<std::vector<std::string>> allowed) {
    request.allowed_sensors = std::move(allowed);
}

using T = Bind<SensorTask>;
// effect_weight is the one writable item, so Python cannot assign a priority of 0 past the check
// in make_task. The target getter dereferences the handle without a test, so each SensorTask
// handed to Python must carry a satellite; make_task sets one.
const ClassItem kTaskItems[] = {
    T::constructor<&make_task, "(target, task_type, priority)">(),
    T::attribute<[](const SensorTask& t) { return t.target->clone(); }>(
        "target", "A copy of the target satellite."),
    T::attribute<[](const SensorTask& t) { return t.task_type; }>("task_type", "The kind of look, with its settings."),
    T::attribute<[](const SensorTask& t) { return t.priority; }>(
        "priority", "Numbered priority: 1 is the highest, a lower number is more important."),
    T::attribute<[](const SensorTask& t) { return t.effect_weight; }>(
        "effect_weight", "Mission value of this look (dimensionless, default 1.0)."),
    T::setter<&set_effect_weight<SensorTask>>("effect_weight",
                                              "Sets the mission value; a NaN, infinite or negative value is refused (ValueError)."),
    T::attribute<[](const SensorTask& t) { return t.occurrence_index; }>(
        "occurrence_index", "Zero-based cadence occurrence, or None for a one-shot task."),
    T::attribute<[](const SensorTask& t) { return t.earliest_start; }>(
        "earliest_start", "The epoch before which the task may not be placed, or None."),
};

using R = Bind<SensorTaskRequest>;
// priority and task_types have no setters, which keeps the two constructor checks true for the
// life of the Python object. Reading allowed_sensors gives a new list, so appending to it does not
// change the request; the edited list has to be assigned back. The two counts and weights that are
// method calls are worked out on each read, so they follow a changed effect_weight.
const ClassItem kRequestItems[] = {
    R::constructor<&make_request, "(satellite, priority, task_types, allowed_sensors=None)">(),
    R::attribute<[](const SensorTaskRequest& r) { return r.satellite->clone(); }>(
        "satellite", "A copy of the target satellite."),
    R::attribute<[](const SensorTaskRequest& r) { return r.priority; }>(
        "priority", "Numbered priority: 1 is the highest, a lower number is more important."),
    R::attribute<[](const SensorTaskRequest& r) { return r.task_types; }>("task_types",
                                                                          "The looks wanted, in request order."),
    R::attribute<[](const SensorTaskRequest& r) { return r.allowed_sensors; }>(
        "allowed_sensors", "Ids of the sensors allowed to serve the request; None allows every sensor."),
    R::setter<&set_allowed_sensors>("allowed_sensors", "Sets the allowlist; None removes it."),
    R::attribute<[](const SensorTaskRequest& r) { return r.effect_weight; }>(
        "effect_weight", "The request's own per-look mission value (dimensionless, default 1.0)."),
    R::setter<&set_effect_weight<SensorTaskRequest>>("effect_weight",
                                                     "Sets the mission value; a NaN, infinite or negative value is refused (ValueError)."),
    R::attribute<[](const SensorTaskRequest& r) { return r.task_effect_weight(); }>(
        "task_effect_weight", "effect_weight plus the weight of merged-in demand: the weight of every expanded task."),
    R::attribute<[](const SensorTaskRequest& r) { return r.absorbed_task_type; }>(
        "absorbed_task_type", "Demand asked for that another look covers, or None."),
    R::attribute<[](const SensorTaskRequest& r) { return r.requested_task_type_count(); }>(
        "requested_task_type_count", "Number of task_types, plus one when absorbed_task_type is set."),
    R::attribute<[](const SensorTaskRequest& r) { return r.mission_effect; }>(
        "mission_effect", "The mission effect the request was lowered from, or None."),
    R::method<&SensorTaskRequest::expand, "expand($self)">(
        "Returns one new SensorTask per task type, in order, each with the request's priority and weight."),
};

}  // namespace events_sensor_schedule_sensor_task_local
}  // namespace

// Supplies the class description that the binding layer reads for SensorTask: the Python docstring
// joined with kTaskItems.
const ClassTypeSpec& ClassInfo<events_sensor_schedule_sensor_task_local::SensorTask>::spec() {
    // A function-local static is built on the first call, once even when threads race, and later
    // calls return the same object. The reference therefore stays valid until the program's static
    // objects are destroyed.
    static const ClassTypeSpec spec = Bind<events_sensor_schedule_sensor_task_local::SensorTask>::spec(
        R"doc(One atomic look on one target: the unit the scheduler places or gives up.

Args:
    target (velunor.bodies.Satellite): the satellite to observe (copied).
    task_type (velunor.enums.SensorTaskType): the kind of look.
    priority (int): 1 is the highest priority; a lower number is more important.

Raises:
    ValueError: priority 0 (priorities count from 1).

A task built here has effect_weight 1.0 (dimensionless) and no occurrence index or earliest
start.)doc",
        events_sensor_schedule_sensor_task_local::kTaskItems);
    // Returned by reference, so callers share one spec and do not copy it.
    return spec;
}

// The counterpart for SensorTaskRequest, with the same build-once lifetime.
const ClassTypeSpec& ClassInfo<events_sensor_schedule_sensor_task_local::SensorTaskRequest>::spec() {
    // The docstring's priority rule concerns tasks made for revisits. In this class, the priority
    // getter keeps returning the number the constructor was given.
    static const ClassTypeSpec spec = Bind<events_sensor_schedule_sensor_task_local::SensorTaskRequest>::spec(
        R"doc(An operator's demand on one target: the looks wanted, their priority and the sensors allowed.

Args:
    satellite (velunor.bodies.Satellite): the target (copied).
    priority (int): 1 is the highest priority; a lower number is more important. It holds for the
        first look of a revisit interval only: the repeats are lowered to one past the options'
        hard_band_cutoff, so with the default cutoff the repeats of a priority-1 request are
        priority 2 (a request already below that band keeps its own priority).
    task_types (Sequence[velunor.enums.SensorTaskType]): the looks wanted, in order.
    allowed_sensors (Sequence[str] | None): ids of the sensors allowed to serve the request;
        None (default) allows every sensor, an empty list allows none.

Raises:
    ValueError: priority 0 (priorities count from 1), or an empty task_types.

effect_weight (dimensionless, default 1.0) is the value of each requested look; expand gives one
SensorTask per task type.)doc",
        events_sensor_schedule_sensor_task_local::kRequestItems);
    return spec;
}

}  // namespace velunor::bindings
