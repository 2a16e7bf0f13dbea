// SensorSchedulingContext: the propagated targets and pair access windows of one network over one
// horizon, made only by SensorNetwork.prepare_scheduling_context and read-only afterwards.
#include <string>

#include "bindings/bodies/sensor_scheduling_context_class.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace bodies_sensor_scheduling_context_local {

using bodies::SensorSchedulingContext;

using B = Bind<SensorSchedulingContext>;
// No entry here is a constructor, so the table gives Python no way to build a context. The lambdas
// for start and end return by value, so a caller gets its own copy of each epoch and cannot move
// the horizon that the cached windows were computed for.
const ClassItem kItems[] = {
    B::attribute<[](const SensorSchedulingContext& c) { return c.start; }>(
        "start", "Start of the captured scheduling horizon."),
    B::attribute<[](const SensorSchedulingContext& c) { return c.end; }>("end",
                                                                         "End of the captured scheduling horizon."),
    B::attribute<[](const SensorSchedulingContext& c) { return c.access_pair_count(); }>(
        "access_pair_count", "Number of cached ``(sensor, target)`` access-fill pairs."),
    B::repr<[](const SensorSchedulingContext& c) {
        // With 12 sensors and 100 targets all paired, the text reads
        // SensorSchedulingContext(access_pair_count=1200). The horizon is left out, so two
        // contexts with different horizons can print alike.
        return "SensorSchedulingContext(access_pair_count=" + std::to_string(c.access_pair_count()) + ")";
    }>(),
};

}  // namespace bodies_sensor_scheduling_context_local
}  // namespace

const ClassTypeSpec& ClassInfo<bodies_sensor_scheduling_context_local::SensorSchedulingContext>::spec() {
    // The function-local static is built on the first call and then shared; C++ makes that
    // initialisation happen once even when threads race. Later calls return a reference to the
    // same object, which lives until the process ends.
    static const ClassTypeSpec spec = Bind<bodies_sensor_scheduling_context_local::SensorSchedulingContext>::spec(
        R"doc(A reusable, horizon-scoped scheduling precompute for one sensor network.

Holds every distinct target propagated over the horizon and the access windows of every (sensor, target) pair, so that demand can be placed against them repeatedly with `SensorNetwork.schedule_with_context`. Made only by `SensorNetwork.prepare_scheduling_context`; it never changes. It is tied to the network it was prepared from by contract only: rebuild it when the network or the horizon changes.)doc",
        bodies_sensor_scheduling_context_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
