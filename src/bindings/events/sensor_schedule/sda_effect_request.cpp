// SDAEffectRequest: effect-based demand on one target. The constructor copies the satellite under
// a new shared handle and validates the goal; the setter refuses the mission values the
// constructor refuses, and the scheduling methods check the whole request again.
#include <memory>
#include <optional>
#include <string>

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/enums/sda_mission_effect.hpp"
#include "bindings/events/sensor_schedule/scheduling_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace events_sensor_schedule_sda_effect_request_local {

using events::sensor_schedule::EpochSpanFailure;
using events::sensor_schedule::InvalidMissionValue;
using events::sensor_schedule::SDAEffectRequest;
using events::sensor_schedule::SDAMissionEffect;
using events::sensor_schedule::SensorTaskRequest;

// Binds effect-based demand on one target, from its construction to its lowering into a tasking
// request. make fills a request and validates it as a whole, while set_mission_value is the single
// way to change one afterwards and checks just the new value. deconstruct passes the request and a
// time range to the scheduling library and hands back the resulting request or the failure. The
// satellite sits behind a shared handle, so it is cloned on the way in and again when read.
Result<SDAEffectRequest, std::string> make(const bodies::Satellite& satellite, std::uint32_t priority,
                                           SDAMissionEffect effect, std::optional<double> mission_value) {
    SDAEffectRequest request;
    request.effect = std::move(effect);
    // Cloning separates the request from the caller's satellite, so later changes to that object
    // don't reach it. Copies of the request share this handle, which is why the satellite property
    // clones once more instead of exposing the shared object.
    request.satellite = std::make_shared<bodies::Satellite>(satellite.clone());
    // Only an absent value or None becomes 1.0; an explicit 0.0 is kept as 0.0.
    request.mission_value = mission_value.value_or(1.0);
    request.priority = priority;
    // Validation takes the whole request, so it has to follow the last field assignment. On
    // failure the request and its cloned satellite are dropped, and only the message is returned.
    if (auto valid = events::sensor_schedule::validate_effect_request(request); !valid) {
        return Err{std::move(valid).error()};
    }
    return request;
}

// Assigns only after the check has passed. If the value is 2.0 and NaN is assigned, the error is
// returned and 2.0 remains.
Status<InvalidMissionValue> set_mission_value(SDAEffectRequest& request, double value) {
    auto checked = events::sensor_schedule::checked_mission_value(value);
    if (!checked.ok()) return Err(checked.error());
    request.mission_value = *checked;
    return Unit{};
}

Result<SensorTaskRequest, EpochSpanFailure> deconstruct(const SDAEffectRequest& request,
                                                        const time::ModifiedJulianDate& start,
                                                        const time::ModifiedJulianDate& end) {
    // The full qualification matters: this wrapper has the same name and parameters as the library
    // function, so the bare name would find the wrapper too.
    return events::sensor_schedule::deconstruct(request, start, end);
}

using B = Bind<SDAEffectRequest>;
// mission_value is the one entry with a setter. The satellite, priority and effect can't be
// replaced through this table, so changing them means building a new request, which runs the full
// validation.
const ClassItem kItems[] = {
    B::constructor<&make, "(satellite, priority, effect, mission_value=1.0)">(),
    B::attribute<[](const SDAEffectRequest& r) { return r.satellite->clone(); }>(
        "satellite", "A copy of the target satellite."),
    B::attribute<[](const SDAEffectRequest& r) { return r.priority; }>(
        "priority", "Numbered priority: 1 is the highest, a lower number is more important."),
    B::attribute<[](const SDAEffectRequest& r) { return r.effect; }>("effect",
                                                                     "The mission effect with its goal."),
    B::attribute<[](const SDAEffectRequest& r) { return r.mission_value; }>(
        "mission_value", "The per-look value of the effect (dimensionless, default 1.0)."),
    B::setter<&set_mission_value>(
        "mission_value",
        "Sets the per-look value; a NaN, infinite or negative value is refused (ValueError) and the old one kept."),
    B::method<&deconstruct, "deconstruct($self, start, end)">(
        R"doc(The tasking request this effect lowers to over [start, end], without validation.

Custody derives its Sample cadence from the target's covariance over the horizon (a one-shot Sample when no limit applies); Characterization chunks its arc into dwells of 300 s; the other effects map to fixed looks.

Args:
    start (ModifiedJulianDate): start of the horizon.
    end (ModifiedJulianDate): end of the horizon.

Returns:
    SensorTaskRequest: the lowered request, carrying the effect, the priority and the mission value as its effect_weight.)doc"),
};

}  // namespace events_sensor_schedule_sda_effect_request_local
}  // namespace

const ClassTypeSpec& ClassInfo<events_sensor_schedule_sda_effect_request_local::SDAEffectRequest>::spec() {
    // One spec object is made on the first call and reused afterwards.
    static const ClassTypeSpec spec = Bind<events_sensor_schedule_sda_effect_request_local::SDAEffectRequest>::spec(
        R"doc(Effect-based demand on one target: a space-domain-awareness mission effect with its goal, lowered by the scheduler into the looks that serve it.

Args:
    satellite (velunor.bodies.Satellite): the target (copied).
    priority (int): 1 is the highest priority; a lower number is more important.
    effect (velunor.enums.SDAMissionEffect): the effect and its goal.
    mission_value (float): the per-look value of the effect (finite, at least 0; default 1.0).

Raises:
    ValueError: the mission value, the priority or the goal is outside its domain: among others a
        ChangeDetection or ThreatAssessment revisit shorter than the 10 s Sample look it repeats,
        or a Characterization arc that needs more than 100000 dwells of 300 s.)doc",
        events_sensor_schedule_sda_effect_request_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
