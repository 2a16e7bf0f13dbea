/*
 * Turns a separation event into JSON text and back. Writing appends to the caller's string;
 * reading sends each member by its index to a typed reader and passes on its error. The child is
 * not stored whole: only its mass is taken from it, and reading rebuilds it from the identifier,
 * the state and that mass once the required members are known to be there. Both directions take
 * their keys from one table, so the spelling cannot drift between them.
 */
#include "events/separation_event.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <utility>

#include "core/json_record.hpp"
#include "core/json_writer.hpp"
#include "core/value_checks.hpp"
#include "elements/cartesian_json.hpp"
#include "time/epoch_json.hpp"

namespace velunor::events {
namespace {

using core::JsonResult;
using core::JsonStatus;

constexpr core::JsonRecordNames kNames{"struct PersistedSeparationEvent",
                                       "struct PersistedSeparationEvent with 8 elements"};
// The enumerators are indices into kFields, and the reader's switch gets the same numbers back, so
// the two lists must keep one order; swapping two names alone would send a value to the wrong
// member.
enum Field : std::size_t { kParentId, kChildId, kEpoch, kDeltaV, kFrame, kParentState, kChildState, kChildMass };
constexpr std::array<std::string_view, 8> kFields = {
    "parent_id",  "child_id", "epoch", "delta_v", "delta_v_frame", "parent_state_at_separation",
    "child_state_at_separation", "child_mass"};

// Moves a good result into the field; on failure hands the error on and leaves the field as it
// was.
template <class T>
JsonStatus assign(JsonResult<T> value, T& field) {
    if (!value) return Err(std::move(value).error());
    field = std::move(*value);
    return Unit{};
}

// The child a persisted event stands for: only its identifier, orbit and mass were kept.
bodies::Satellite restored_child(std::string id, const elements::CartesianState& state, double mass) {
    bodies::Satellite child;
    child.id = std::move(id);
    // The returned satellite replaces the whole child, so the areas, coefficients and mass are set
    // after this step and hold whatever it carries.
    child = child.with_cartesian_state(state);
    child.drag_area = 0.0;
    child.drag_coefficient = 0.0;
    child.srp_area = 0.0;
    child.srp_coefficient = 0.0;
    child.mass = mass;
    return child;
}

}  // namespace

void write_json(std::string& out, const SeparationEvent& event) {
    core::JsonCompound object = core::JsonCompound::object(out);
    core::write_json_string_field(object, kFields[kParentId], event.parent_id);
    core::write_json_string_field(object, kFields[kChildId], event.child_id);
    // The key goes through the object but the value straight into `out`, the string the object was
    // opened on, so each key must be followed at once by its value.
    core::write_json_key(object, kFields[kEpoch]);
    time::append_epoch_json(out, event.epoch);
    core::write_json_key(object, kFields[kDeltaV]);
    elements::write_json(out, event.delta_v);
    core::write_json_frame_field(object, kFields[kFrame], event.delta_v_frame);
    core::write_json_key(object, kFields[kParentState]);
    elements::write_json(out, event.parent_state_at_separation);
    core::write_json_key(object, kFields[kChildState]);
    elements::write_json(out, event.child_state_at_separation);
    // The one value taken from the child itself. Its other properties, such as a drag area, are
    // not written and do not survive a round trip.
    core::write_json_f64_field(object, kFields[kChildMass], event.child.mass);
    object.end();
}

std::string to_json(const SeparationEvent& event) {
    std::string out;
    write_json(out, event);
    return out;
}

JsonResult<SeparationEvent> read_json_separation_event(core::JsonReader& reader) {
    SeparationEvent event;
    // Held aside because the child is built only after the whole record is read, when its
    // identifier and state are known too.
    double child_mass = 0.0;
    std::array<bool, kFields.size()> seen{};
    const auto read_field = [&](std::size_t field) -> JsonStatus {
        switch (static_cast<Field>(field)) {
            case kParentId: return assign(core::read_json_owned_string(reader), event.parent_id);
            case kChildId: return assign(core::read_json_owned_string(reader), event.child_id);
            case kEpoch: return assign(time::read_json_epoch(reader), event.epoch);
            case kDeltaV: {
                if (auto read = assign(elements::read_json_vector(reader), event.delta_v); !read) return read;
                // Checked on the vector's length, not on each component, and only after the whole
                // vector is read, so the reader adds its position to the message at that point.
                if (auto ok = core::check_speed("delta_v norm", elements::magnitude(event.delta_v)); !ok) {
                    return Err(reader.error(ok.error()));
                }
                return Unit{};
            }
            case kFrame: {
                auto index = core::read_json_unit_variant(reader, std::span<const std::string_view>(
                                                                      core::kReferenceFrameNames));
                if (!index) return Err(std::move(index).error());
                // The index found among the names selects the frame, so kReferenceFrameNames and
                // kReferenceFrames must run in the same order.
                event.delta_v_frame = core::kReferenceFrames[*index];
                return Unit{};
            }
            case kParentState: return assign(elements::read_json_state(reader), event.parent_state_at_separation);
            case kChildState: return assign(elements::read_json_state(reader), event.child_state_at_separation);
            case kChildMass: return assign(reader.read_f64(), child_mass);
        }
        return Unit{};
    };
    auto read = core::read_json_record(reader, kNames, kFields, seen, kFields.size(), read_field);
    if (!read) return Err(std::move(read).error());
    // Must come before the child is rebuilt: an absent mass would otherwise pass as the initial
    // 0.0.
    if (auto required = core::require_json_fields(
            reader, kFields, seen,
            {kParentId, kChildId, kEpoch, kDeltaV, kFrame, kParentState, kChildState, kChildMass});
        !required) {
        return Err(std::move(required).error());
    }
    event.child = restored_child(event.child_id, event.child_state_at_separation, child_mass);
    return event;
}

JsonResult<SeparationEvent> separation_event_from_json_text(std::string_view text) {
    return core::read_json_document(text, [](core::JsonReader& reader) { return read_json_separation_event(reader); });
}

}  // namespace velunor::events
