// TruthObject and ScenarioArtifact: the Python faces of the persisted truth of a scenario. Both are
// read-only after creation; every getter hands out a copy.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/elements/ephemeris_object.hpp"
#include "bindings/elements/truth_object_classes.hpp"
#include "bindings/events/events_classes.hpp"
#include "bindings/events/launch/scenario_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace elements_truth_object_local {

using elements::ScenarioArtifact;
using elements::TruthObject;

// Moves the persisted truth of a scenario between Python, JSON text and satellites. Thin wrappers
// forward to the elements library and return its errors as Result values, which the binding raises
// as exceptions. Python cannot construct a TruthObject directly: one comes from a satellite, from
// JSON or out of an artifact. A ScenarioArtifact comes from JSON or from construct, which gathers
// three kinds of events into one vector before make_scenario_artifact takes it over. Each class
// has its own item table and its own spec function, which joins the table with the documentation.
Result<TruthObject, core::JsonError> truth_from_json(std::string_view payload) {
    return elements::truth_object_from_json_text(payload);
}

// The library's to_json also accepts an artifact; the parameter type of this wrapper selects the
// version for a truth object.
std::string truth_to_json(const TruthObject& truth) { return elements::to_json(truth); }

// The two optionals describe where the object came from and are passed on as given, without a test
// here of how they combine. A failure comes back as a TruthObjectError in the Result.
Result<TruthObject, elements::TruthObjectError> from_satellite(
    const bodies::Satellite& satellite, std::optional<std::string> parent_id,
    std::optional<time::ModifiedJulianDate> separation_epoch) {
    return TruthObject::from_satellite(satellite, std::move(parent_id), separation_epoch);
}

// The truth object is only read, so it can be played back repeatedly, and each successful call
// returns a satellite of its own.
Result<bodies::Satellite, elements::TruthObjectError> to_satellite(const TruthObject& truth) {
    return truth.to_satellite();
}

std::optional<std::string> parent_id(const TruthObject& truth) {
    // Provenance is itself optional and has to be tested before the next line dereferences it.
    if (!truth.provenance) return std::nullopt;
    return truth.provenance->parent_id;
}

using T = Bind<TruthObject>;
// The ephemeris is read through a lambda whose deduced return type is a plain value, so the copy
// is made by the lambda itself and on each read.
const ClassItem kTruthItems[] = {
    T::static_method<&from_satellite, "from_satellite(satellite, parent_id=None, separation_epoch=None)">(""),
    T::static_method<&truth_from_json, "from_json(payload)">(""),
    T::method<&truth_to_json, "to_json($self)">(""),
    T::method<&to_satellite, "to_satellite($self)">(""),
    T::attribute<&TruthObject::schema_version>("schema_version", "Version of the record's format."),
    T::attribute<&TruthObject::id>("id", "Identifier of the object; the satellite identifier on playback."),
    T::attribute<[](const TruthObject& truth) { return truth.ephemeris; }>(
        "ephemeris", "A copy of the truth ephemeris: the object's time-ordered states."),
    T::attribute<&parent_id>("parent_id",
                             "Identifier of the parent that released the object, or None without provenance."),
};

// What a scenario keeps of a separation: everything but the child satellite.
elements::SeparationRecord separation_record(events::SeparationEvent&& event) {
    // The values are matched to the members of SeparationRecord by position, so this order has to
    // follow its declaration; a swap of the two identifiers or of the two states could pass
    // unnoticed. Identifiers and states are moved out, so the event must not be used afterwards.
    return elements::SeparationRecord{std::move(event.parent_id),
                                      std::move(event.child_id),
                                      event.epoch,
                                      event.delta_v,
                                      event.delta_v_frame,
                                      std::move(event.parent_state_at_separation),
                                      std::move(event.child_state_at_separation)};
}

// Every list may be omitted (an empty list) but not given as None.
ScenarioArtifact construct(Omittable<std::vector<TruthObject>> truth_objects,
                           Omittable<std::vector<events::ManeuverEvent>> maneuver_events,
                           Omittable<std::vector<events::SeparationEvent>> separation_events,
                           Omittable<std::vector<events::launch::LaunchScenarioReport>> launch_reports) {
    // An omitted list holds no value and counts as 0. The lambda is generic because the three
    // event lists have different element types.
    auto size = [](const auto& list) { return list.value ? list.value->size() : 0; };
    std::vector<elements::ScenarioEvent> events;
    // One allocation serves all three lists: two maneuvers, one separation and an omitted launch
    // list reserve three places.
    events.reserve(size(maneuver_events) + size(separation_events) + size(launch_reports));
    // Maneuvers, then separations, then launches: the stable sort by epoch keeps that order among
    // equal epochs.
    if (maneuver_events.value) {
        // The reference is not const so that each event can be moved out. The lists are this
        // call's own parameters and are not read again.
        for (events::ManeuverEvent& event : *maneuver_events.value) {
            events.push_back(elements::ScenarioEvent{std::move(event)});
        }
    }
    if (separation_events.value) {
        for (events::SeparationEvent& event : *separation_events.value) {
            // The event is reduced first, because a scenario event stores the separation record
            // and not the SeparationEvent itself.
            events.push_back(elements::ScenarioEvent{separation_record(std::move(event))});
        }
    }
    if (launch_reports.value) {
        for (events::launch::LaunchScenarioReport& report : *launch_reports.value) {
            // Launches must come last. With a separation at epoch 5 and a maneuver and a launch
            // both at epoch 10, the vector reads maneuver, separation, launch before sorting and
            // separation, maneuver, launch after it; adding launches first would put the launch
            // ahead of the maneuver.
            events.push_back(elements::ScenarioEvent{std::move(report)});
        }
    }
    // A given list of truth objects is moved in, and an omitted one is replaced by an empty
    // vector. The events arrive here grouped by kind and not yet in order of time.
    return elements::make_scenario_artifact(std::move(truth_objects.value).value_or(std::vector<TruthObject>{}),
                                            std::move(events));
}

// Reading takes another path than construct and does not sort, so an artifact loaded from text can
// hold events that are out of epoch order.
Result<ScenarioArtifact, core::JsonError> artifact_from_json(std::string_view payload) {
    return elements::scenario_artifact_from_json_text(payload);
}

std::string artifact_to_json(const ScenarioArtifact& artifact) { return elements::to_json(artifact); }

// The Result holds either the satellites or an error, so a failure never hands Python a partial
// list.
Result<std::vector<bodies::Satellite>, elements::TruthObjectError> playback_satellites(
    const ScenarioArtifact& artifact) {
    return elements::playback_satellites(artifact);
}

using A = Bind<ScenarioArtifact>;
// The =... defaults mark arguments that may be left out, matching the Omittable parameters of
// construct. The two counts read the vector sizes in place, whereas truth_objects copies the whole
// list and event_json writes every event as text on each read; store those results when they are
// needed repeatedly.
const ClassItem kArtifactItems[] = {
    A::constructor<&construct,
                    "(truth_objects=..., maneuver_events=..., separation_events=..., launch_reports=...)">(),
    A::static_method<&artifact_from_json, "from_json(payload)">(R"doc(Reads an artifact from its JSON text.

The version and the event order are kept exactly as written.

Args:
    payload (str): the JSON text.

Raises:
    ValueError: if the text is not a valid artifact, with the line and column where reading stopped.)doc"),
    A::method<&artifact_to_json, "to_json($self)">(R"doc(Returns the artifact as compact JSON text.)doc"),
    A::method<&playback_satellites, "playback_satellites($self)">(
        "Rebuilds all persisted objects as playback satellites."),
    A::attribute<&ScenarioArtifact::schema_version>("schema_version", "Version of the artifact's format."),
    A::attribute<[](const ScenarioArtifact& a) { return a.truth_objects.size(); }>("truth_object_count",
                                                                                  "Number of truth objects."),
    A::attribute<[](const ScenarioArtifact& a) { return a.events.size(); }>("event_count", "Number of events."),
    A::attribute<[](const ScenarioArtifact& a) { return a.truth_objects; }>("truth_objects",
                                                                           "Returns the persisted truth objects."),
    A::attribute<[](const ScenarioArtifact& a) { return elements::event_json_strings(a.events); }>(
        "event_json", "Returns each tagged scenario event as stable JSON."),
};

}  // namespace elements_truth_object_local
}  // namespace

// Created on the first call and returned by reference from then on, so callers share one
// specification.
const ClassTypeSpec& ClassInfo<elements_truth_object_local::TruthObject>::spec() {
    static const ClassTypeSpec spec = Bind<elements_truth_object_local::TruthObject>::spec(
        R"doc(Versioned replay object containing an ephemeris and physical properties.

A truth object is the persisted truth of one space object of a scenario: its identifier, where it came from when it was released by a separation, its truth ephemeris, and the physical properties (drag and radiation-pressure areas and coefficients, mass) used to fly it again. Instances come from from_satellite, which captures a satellite's cached ephemeris, and from from_json; to_satellite flies one again as a satellite.)doc",
        elements_truth_object_local::kTruthItems);
    return spec;
}

// The event order promised in this text is the joint work of construct, which groups the kinds,
// and the stable sort, which orders the epochs. A change to either has to be reflected here.
const ClassTypeSpec& ClassInfo<elements_truth_object_local::ScenarioArtifact>::spec() {
    static const ClassTypeSpec spec = Bind<elements_truth_object_local::ScenarioArtifact>::spec(
        R"doc(Serializable container of truth objects and time-ordered scenario events.

Args:
    truth_objects (list[TruthObject]): the scenario's objects, copied in the given order; an empty list when omitted.
    maneuver_events (list[ManeuverEvent]): "maneuver" events, in the given order.
    separation_events (list[SeparationEvent]): "separation" events, in the given order; each keeps the event's identifiers, epoch, delta-v and its frame and the two states, not the child satellite.
    launch_reports (list[LaunchScenarioReport]): "launch" events, in the given order.

None is refused for every list. The events are stored maneuvers first, then separations, then launches, and sorted by epoch keeping that order among equal epochs.)doc",
        elements_truth_object_local::kArtifactItems);
    return spec;
}

}  // namespace velunor::bindings
