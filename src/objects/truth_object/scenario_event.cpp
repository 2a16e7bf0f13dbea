/*
 * Converts scenario events between the payload variant and their tagged JSON form. A reader first
 * peeks at the value to choose the object or the array form, then reads the tag, and the tag
 * selects the payload reader. Data that comes before its tag is held as parsed content and goes
 * through a second set of payload readers once the tag is known. Tag names, tag numbers and
 * variant alternatives share one order, on which reading, writing and the choice of epoch all
 * depend. The first failure is returned as an error value and ends the reading.
 */
#include "objects/truth_object/scenario_event.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "core/json_record.hpp"
#include "core/json_writer.hpp"
#include "elements/cartesian_json.hpp"
#include "time/epoch_json.hpp"

namespace velunor::elements {
namespace {

using core::JsonContent;
using core::JsonReader;
using core::JsonResult;
using core::JsonStatus;
using core::JsonValueKind;

constexpr std::string_view kEnumExpectation = "adjacently tagged enum ScenarioEvent";
// The order must match Tag and the alternatives of ScenarioEvent::payload: tag() indexes this
// array with payload.index(), and read_tag turns a position found here back into a Tag. An event
// holding a launch report has index 2 and so is written as "launch".
constexpr std::array<std::string_view, 3> kTags = {"maneuver", "separation", "launch"};
enum Tag : std::size_t { kManeuver, kSeparation, kLaunch };
// Used by position in both directions: 0 is the key of the tag, 1 the key of the payload.
constexpr std::array<std::string_view, 2> kEnvelope = {"type", "data"};

constexpr core::JsonRecordNames kSeparationNames{"struct SeparationRecord", "struct SeparationRecord with 7 elements"};
enum SeparationField : std::size_t { kParentId, kChildId, kEpoch, kDeltaV, kFrame, kParentState, kChildState };
// Indexed by SeparationField. The position of a name here is the field number the reading
// callbacks receive, so a name and its enumerator have to move together.
constexpr std::array<std::string_view, 7> kSeparationFields = {
    "parent_id", "child_id", "epoch", "delta_v", "delta_v_frame", "parent_state_at_separation",
    "child_state_at_separation"};
// Checked in this order, so the first absent field is the one reported: a record lacking both
// epoch and delta_v fails on epoch.
constexpr std::array<std::size_t, 7> kSeparationRequired = {kParentId, kChildId,    kEpoch,     kDeltaV,
                                                            kFrame,    kParentState, kChildState};

// The tag: a string naming one of the three variants.
JsonResult<Tag> read_tag(JsonReader& reader) {
    // Peeking first lets a value of another kind, such as a number, be reported as a wrong type
    // instead of failing inside the string reader.
    auto kind = reader.peek_value();
    if (!kind) return Err(std::move(kind).error());
    if (*kind != JsonValueKind::String) return Err(reader.invalid_type("variant identifier"));
    auto text = reader.read_string();
    if (!text) return Err(std::move(text).error());
    // The match is exact and case-sensitive: "launch" gives index 2, while "Launch" ends in the
    // unknown-variant error, which is given the accepted names.
    for (std::size_t i = 0; i < kTags.size(); ++i) {
        if (kTags[i] == *text) return static_cast<Tag>(i);
    }
    return Err(reader.unknown_variant(*text, kTags));
}

// Lifts the result of a payload reader to a result of an event. The payload's type selects the
// variant alternative, and an error passes through unchanged.
template <class T>
JsonResult<ScenarioEvent> as_event(JsonResult<T> payload) {
    if (!payload) return Err(std::move(payload).error());
    return ScenarioEvent{std::move(*payload)};
}

// The payload read straight from the text once the tag is known.
JsonResult<ScenarioEvent> read_data(JsonReader& reader, Tag tag) {
    switch (tag) {
        case kManeuver: return as_event(events::read_json_maneuver_event(reader));
        case kSeparation: return as_event(read_json_separation_record(reader));
        case kLaunch: return as_event(events::launch::read_json_launch_report(reader));
    }
    return as_event(events::read_json_maneuver_event(reader));
}

// The payload from a value held since before the tag was read.
JsonResult<ScenarioEvent> read_buffered_data(Tag tag, const JsonContent& content) {
    // Mirrors read_data case by case; a new event kind needs an entry in both, or it would be read
    // in only one of the two key orders.
    switch (tag) {
        case kManeuver: return as_event(events::read_buffered_maneuver_event(content));
        case kSeparation: return as_event(read_buffered_separation_record(content));
        case kLaunch: return as_event(events::launch::read_buffered_launch_report(content));
    }
    return as_event(events::read_buffered_maneuver_event(content));
}

JsonResult<ScenarioEvent> read_event_array(JsonReader& reader) {
    if (auto entered = reader.enter_array(kEnumExpectation); !entered) return Err(std::move(entered).error());
    auto more = reader.next_element();
    if (!more) return Err(std::move(more).error());
    // The length reported is the number of elements found: [] gives 0 here, and ["launch"] gives 1
    // at the check after the tag.
    if (!*more) return Err(reader.invalid_length(0, kEnumExpectation));
    auto tag = read_tag(reader);
    if (!tag) return Err(std::move(tag).error());
    more = reader.next_element();
    if (!more) return Err(std::move(more).error());
    if (!*more) return Err(reader.invalid_length(1, kEnumExpectation));
    auto event = read_data(reader, *tag);
    if (!event) return event;
    if (auto end = reader.end_array(); !end) return Err(std::move(end).error());
    return event;
}

// Accepts the keys in either order and skips unknown ones. Progress lives in three optionals: tag,
// held for data met before the tag, and event for the finished payload. Held and event are never
// both set when a key is read, because held is emptied as soon as the tag has turned it into an
// event.
JsonResult<ScenarioEvent> read_event_object(JsonReader& reader) {
    if (auto entered = reader.enter_object(kEnumExpectation); !entered) return Err(std::move(entered).error());
    std::optional<Tag> tag;
    std::optional<JsonContent> held;  // data met before the tag
    std::optional<ScenarioEvent> event;
    for (;;) {
        auto key = reader.next_key();
        if (!key) return Err(std::move(key).error());
        if (!*key) break;
        if (**key == kEnvelope[0]) {
            // Tested before the value is read, so a second type key is refused even if it repeats
            // the same tag.
            if (tag) return Err(reader.duplicate_field(kEnvelope[0]));
            auto read = read_tag(reader);
            if (!read) return Err(std::move(read).error());
            tag = *read;
            if (held) {
                auto payload = read_buffered_data(*tag, *held);
                // This error arose from the held value and not from the reader, so it is passed
                // through place_content_error together with the reader before it is returned.
                if (!payload) return Err(core::place_content_error(reader, std::move(payload).error()));
                event = std::move(*payload);
                held.reset();
            }
        } else if (**key == kEnvelope[1]) {
            // Both are tested because earlier data may sit in either. For keys in the order data,
            // type, data, held is already empty at the second data, and only event reveals the
            // duplicate.
            if (event || held) return Err(reader.duplicate_field(kEnvelope[1]));
            if (tag) {
                auto payload = read_data(reader, *tag);
                if (!payload) return payload;
                event = std::move(*payload);
            } else {
                // Without a tag the payload's type is unknown, so the whole value is kept in
                // parsed form until the tag arrives.
                auto content = core::read_json_content(reader);
                if (!content) return Err(std::move(content).error());
                held = std::move(*content);
            }
        } else if (auto skipped = reader.skip_value(); !skipped) {
            return Err(std::move(skipped).error());
        }
    }
    // The tag is checked first: an empty object and one with only data both report type as
    // missing, and only an object with a tag but no data reports data.
    if (!tag) return Err(reader.missing_field(kEnvelope[0]));
    if (!event) return Err(reader.missing_field(kEnvelope[1]));
    return std::move(*event);
}

// Stores a read value in its field and reduces the result to a status, which lets each case of the
// field callbacks be a single return. On failure the target is left untouched.
template <class T>
JsonStatus assign(JsonResult<T> value, T& out) {
    if (!value) return Err(std::move(value).error());
    out = std::move(*value);
    return Unit{};
}

// Both separation readers look a frame up here and use the index found in core::kReferenceFrames,
// so the names and the frames must be listed in the same order.
const std::span<const std::string_view> kFrameNames{core::kReferenceFrameNames};

}  // namespace

std::string_view ScenarioEvent::tag() const noexcept { return kTags[payload.index()]; }

// The reference points into the payload, so it is valid only while the event lives and its payload
// is not replaced. A launch report calls its epoch launch_epoch, which is why the alternatives
// can't share one visitor that reads a common member.
const time::ModifiedJulianDate& ScenarioEvent::epoch() const noexcept {
    switch (payload.index()) {
        case kManeuver: return std::get<kManeuver>(payload).epoch;
        case kSeparation: return std::get<kSeparation>(payload).epoch;
        default: return std::get<kLaunch>(payload).launch_epoch;
    }
}

void write_json(std::string& out, const SeparationRecord& record) { core::append_json_value(out, record); }

void write_json(std::string& out, const ScenarioEvent& event) {
    core::JsonCompound object = core::JsonCompound::object(out);
    core::write_json_string_field(object, kEnvelope[0], event.tag());
    core::write_json_key(object, kEnvelope[1]);
    // The payload is appended straight to out as the value of the key just written, so nothing may
    // be written between the two. Overload resolution picks the writer for the alternative held.
    std::visit([&](const auto& payload) { write_json(out, payload); }, event.payload);
    object.end();
}

// Peeking does not consume the value, so the chosen function still enters the object or array
// itself. Any other kind of value is refused as a wrong type.
JsonResult<ScenarioEvent> read_json_scenario_event(JsonReader& reader) {
    auto kind = reader.peek_value();
    if (!kind) return Err(std::move(kind).error());
    if (*kind == JsonValueKind::Object) return read_event_object(reader);
    if (*kind == JsonValueKind::Array) return read_event_array(reader);
    return Err(reader.invalid_type(kEnumExpectation));
}

// Events are kept in text order and are not sorted by epoch. An empty array gives an empty vector,
// and one unreadable event fails the whole list, dropping those already read.
JsonResult<std::vector<ScenarioEvent>> read_json_scenario_events(JsonReader& reader) {
    if (auto entered = reader.enter_array("a sequence"); !entered) return Err(std::move(entered).error());
    std::vector<ScenarioEvent> events;
    for (;;) {
        auto more = reader.next_element();
        if (!more) return Err(std::move(more).error());
        if (!*more) return events;
        auto event = read_json_scenario_event(reader);
        if (!event) return Err(std::move(event).error());
        events.push_back(std::move(*event));
    }
}

// Reads the fields straight from the text in a callback that gets the field's number. The seen
// flags are examined only after the record has been read, since members may come in any order.
JsonResult<SeparationRecord> read_json_separation_record(JsonReader& reader) {
    SeparationRecord r;
    std::array<bool, kSeparationFields.size()> seen{};
    auto read = core::read_json_record(
        reader, kSeparationNames, kSeparationFields, seen, kSeparationFields.size(),
        [&](std::size_t field) -> JsonStatus {
            switch (static_cast<SeparationField>(field)) {
                case kParentId: return assign(core::read_json_owned_string(reader), r.parent_id);
                case kChildId: return assign(core::read_json_owned_string(reader), r.child_id);
                case kEpoch: return assign(time::read_json_epoch(reader), r.epoch);
                case kDeltaV: return assign(read_json_vector(reader), r.delta_v);
                case kFrame: {
                    // The variant reader returns a position in kFrameNames, which is then turned
                    // into the enumerator at the same position.
                    auto index = core::read_json_unit_variant(reader, kFrameNames);
                    if (!index) return Err(std::move(index).error());
                    r.delta_v_frame = core::kReferenceFrames[*index];
                    return Unit{};
                }
                case kParentState: return assign(read_json_state(reader), r.parent_state_at_separation);
                case kChildState: return assign(read_json_state(reader), r.child_state_at_separation);
            }
            return Unit{};
        });
    if (!read) return Err(std::move(read).error());
    for (const std::size_t field : kSeparationRequired) {
        if (!seen[field]) return Err(reader.missing_field(kSeparationFields[field]));
    }
    return r;
}

// The counterpart of read_json_separation_record for a value already parsed. Both need a case for
// each field, or a separation would read differently depending on whether its data came before or
// after the type. No reader is at hand here, so a missing field is reported through
// content_missing_field, and read_event_object places that error.
JsonResult<SeparationRecord> read_buffered_separation_record(const JsonContent& content) {
    SeparationRecord r;
    std::array<bool, kSeparationFields.size()> seen{};
    auto read = core::read_content_record(
        content, kSeparationNames.struct_name, kSeparationNames.array_expectation, kSeparationFields, seen,
        [&](std::size_t field, const JsonContent& value) -> JsonStatus {
            switch (static_cast<SeparationField>(field)) {
                case kParentId: return assign(core::content_string(value), r.parent_id);
                case kChildId: return assign(core::content_string(value), r.child_id);
                case kEpoch: return assign(time::read_buffered_epoch(value), r.epoch);
                case kDeltaV: return assign(read_buffered_vector(value), r.delta_v);
                case kFrame: {
                    auto index = core::content_unit_variant(value, kFrameNames);
                    if (!index) return Err(std::move(index).error());
                    r.delta_v_frame = core::kReferenceFrames[*index];
                    return Unit{};
                }
                case kParentState: return assign(read_buffered_state(value), r.parent_state_at_separation);
                case kChildState: return assign(read_buffered_state(value), r.child_state_at_separation);
            }
            return Unit{};
        });
    if (!read) return Err(std::move(read).error());
    for (const std::size_t field : kSeparationRequired) {
        if (!seen[field]) return Err(core::content_missing_field(kSeparationFields[field]));
    }
    return r;
}

std::vector<std::string> event_json_strings(std::span<const ScenarioEvent> events) {
    std::vector<std::string> texts;
    texts.reserve(events.size());
    for (const ScenarioEvent& event : events) {
        std::string text;
        // Only a starting capacity; a longer event makes the string grow.
        text.reserve(128);
        write_json(text, event);
        texts.push_back(std::move(text));
    }
    return texts;
}

}  // namespace velunor::elements
