// SeparationEvent: the record of one child object separated from a parent satellite, in
// `velunor.events`.
#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/events/events_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace events_separation_event_local {

using events::SeparationEvent;

// Malformed input comes back as a JsonError value in the Result, not as an event with missing
// parts. The payload is a view, so its text has to stay alive for the duration of the call.
Result<SeparationEvent, core::JsonError> from_json(std::string_view payload) {
    return events::separation_event_from_json_text(payload);
}
// The events:: qualifier matters: the wrapper has the same name as the core function, and an
// unqualified call would find the wrapper as well.
std::string to_json(const SeparationEvent& event) { return events::to_json(event); }

using B = Bind<SeparationEvent>;
// The table lists no constructor and no setter: from_json is its one way to make an event, and the
// fields are read-only attributes. to_json is bound on an instance, from_json on the class itself.
const ClassItem kItems[] = {
    B::getter<&SeparationEvent::parent_id>("parent_id"),
    B::getter<&SeparationEvent::child_id>("child_id"),
    B::getter<&SeparationEvent::epoch>("epoch"),
    B::getter<&SeparationEvent::delta_v>("delta_v"),
    B::getter<&SeparationEvent::delta_v_frame>("delta_v_frame"),
    B::getter<&SeparationEvent::parent_state_at_separation>("parent_state_at_separation"),
    B::getter<&SeparationEvent::child_state_at_separation>("child_state_at_separation"),
    B::getter<&SeparationEvent::child>("child"),
    B::method<&to_json, "to_json($self)">("Serializes this separation event to JSON."),
    B::static_method<&from_json, "from_json(payload)">(
        R"doc(Deserializes a separation event from its stable JSON representation.

Args:
    payload (str): the JSON text.)doc"),
};

}  // namespace events_separation_event_local
}  // namespace

// Describes the Python class to the binding layer from a short docstring and kItems.
const ClassTypeSpec& ClassInfo<events_separation_event_local::SeparationEvent>::spec() {
    // Initialized once, on first use; the table it refers to has static storage.
    static const ClassTypeSpec spec = Bind<events_separation_event_local::SeparationEvent>::spec(
        "Provenance and state transition produced by separating one child object.",
        events_separation_event_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
