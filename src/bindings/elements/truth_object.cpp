// TruthObject and ScenarioArtifact: the Python faces of the persisted truth of a scenario. Both are
// read-only after creation; every getter hands out a copy.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/elements/ephemeris_object.hpp"
#include "bindings/elements/truth_object_classes.hpp"
#include "bindings/events/events_classes.hpp"
#include "bindings/events/launch/scenario_classes.hpp"
#include "bindings/glue/bind.hpp"

namespace velunor::bindings {
namespace {
namespace elements_truth_object_local {

using elements::ScenarioArtifact;
using elements::TruthObject;

Result<TruthObject, core::JsonError> truth_from_json(std::string_view payload) {
    return elements::truth_object_from_json_text(payload);
}

std::string truth_to_json(const TruthObject& truth) { return elements::to_json(truth); }

std::optional<std::string> parent_id(const TruthObject& truth) {
    if (!truth.provenance) return std::nullopt;
    return truth.provenance->parent_id;
}

using T = Bind<TruthObject>;
const ClassItem kTruthItems[] = {
    T::static_method<&truth_from_json, "from_json(payload)">(""),
    T::method<&truth_to_json, "to_json($self)">(""),
    T::attribute<&TruthObject::schema_version>("schema_version", "Version of the record's format."),
    T::attribute<&TruthObject::id>("id", "Identifier of the object; the satellite identifier on playback."),
    T::attribute<[](const TruthObject& truth) { return truth.ephemeris; }>(
        "ephemeris", "A copy of the truth ephemeris: the object's time-ordered states."),
    T::attribute<&parent_id>("parent_id",
                             "Identifier of the parent that released the object, or None without provenance."),
};

// An event list whose item class (SeparationEvent) the library does not hand out yet: no Python object of that class can exist, so the list holds no
// event. An empty sequence is accepted; the first item of any other is refused exactly as a wrong
// item of the class is refused.
template <FixedString ItemClass>
struct EventListWithoutItems {};

}  // namespace elements_truth_object_local
}  // namespace

template <FixedString ItemClass>
struct FromPython<elements_truth_object_local::EventListWithoutItems<ItemClass>> {
    static bool extract(PyObject* object, elements_truth_object_local::EventListWithoutItems<ItemClass>&) {
        if (!check_sequence(object)) return false;
        const Py_ssize_t n = PySequence_Size(object);
        if (n < 0) return false;
        if (n == 0) return true;
        PyObject* item = PySequence_GetItem(object, 0);
        if (item == nullptr) return false;
        raise_cast_error(item, ItemClass.view());
        Py_DecRef(item);
        return false;
    }
};

namespace {
namespace elements_truth_object_local {

ScenarioArtifact construct(Omittable<std::vector<TruthObject>> truth_objects,
                           std::optional<std::vector<events::ManeuverEvent>> maneuver_events,
                           std::optional<EventListWithoutItems<"SeparationEvent">> separation_events,
                           std::optional<std::vector<events::launch::LaunchScenarioReport>> launch_reports) {
    static_cast<void>(separation_events);
    std::vector<elements::ScenarioEvent> events;
    events.reserve((maneuver_events ? maneuver_events->size() : 0) + (launch_reports ? launch_reports->size() : 0));
    if (maneuver_events) {
        for (events::ManeuverEvent& event : *maneuver_events) {
            events.push_back(elements::ScenarioEvent{std::move(event)});
        }
    }
    // Launches after the maneuvers (and separations): the stable sort by epoch keeps that order
    // among equal epochs.
    if (launch_reports) {
        for (events::launch::LaunchScenarioReport& report : *launch_reports) {
            events.push_back(elements::ScenarioEvent{std::move(report)});
        }
    }
    return elements::make_scenario_artifact(std::move(truth_objects.value).value_or(std::vector<TruthObject>{}),
                                            std::move(events));
}

Result<ScenarioArtifact, core::JsonError> artifact_from_json(std::string_view payload) {
    return elements::scenario_artifact_from_json_text(payload);
}

std::string artifact_to_json(const ScenarioArtifact& artifact) { return elements::to_json(artifact); }

using A = Bind<ScenarioArtifact>;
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

const ClassTypeSpec& ClassInfo<elements_truth_object_local::TruthObject>::spec() {
    static const ClassTypeSpec spec = Bind<elements_truth_object_local::TruthObject>::spec(
        R"doc(Versioned replay object containing an ephemeris and physical properties.

A truth object is the persisted truth of one space object of a scenario: its identifier, where it came from when it was released by a separation, its truth ephemeris, and the physical properties (drag and radiation-pressure areas and coefficients, mass) used to fly it again. Instances come from from_json.)doc",
        elements_truth_object_local::kTruthItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<elements_truth_object_local::ScenarioArtifact>::spec() {
    static const ClassTypeSpec spec = Bind<elements_truth_object_local::ScenarioArtifact>::spec(
        R"doc(Serializable container of truth objects and time-ordered scenario events.

Args:
    truth_objects (list[TruthObject]): the scenario's objects, copied in the given order; an empty list when omitted.
    maneuver_events (list[ManeuverEvent]): "maneuver" events, in the given order.
    separation_events (list[SeparationEvent]): "separation" events, in the given order.
    launch_reports (list[LaunchScenarioReport]): "launch" events, in the given order.

The events are stored maneuvers first, then separations, then launches, and sorted by epoch keeping that order among equal epochs.)doc",
        elements_truth_object_local::kArtifactItems);
    return spec;
}

}  // namespace velunor::bindings
