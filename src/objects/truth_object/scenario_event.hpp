// Scenario events: one thing that happened to the objects of a scenario (an impulsive maneuver, the
// release of a child object, a launch), stored in a scenario artefact beside the truth objects it
// shaped. An event's JSON form is the tagged object {"type":"maneuver","data":<payload>}, always
// written type first; readers also take the data before the type (at the cost of holding the data
// as a parsed value until the tag is known) and the array form [tag, payload].
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "core/json_content.hpp"
#include "core/json_reader.hpp"
#include "core/record_fields.hpp"
#include "core/reference_frame.hpp"
#include "elements/cartesian.hpp"
#include "objects/launch/launch_scenario_report.hpp"
#include "objects/maneuver_event.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {

// A separation as a scenario records it: the separation event without its child satellite and
// without a child mass.
struct SeparationRecord {
    std::string parent_id;
    std::string child_id;
    time::ModifiedJulianDate epoch{};
    CartesianVector delta_v{};  // in the components of delta_v_frame
    core::ReferenceFrame delta_v_frame = core::ReferenceFrame::TEME;
    CartesianState parent_state_at_separation{};
    CartesianState child_state_at_separation{};

    bool operator==(const SeparationRecord&) const = default;
};

struct ScenarioEvent {
    std::variant<events::ManeuverEvent, SeparationRecord, events::launch::LaunchScenarioReport> payload;

    // "maneuver", "separation" or "launch".
    [[nodiscard]] std::string_view tag() const noexcept;
    // The epoch by which a scenario orders its events: the maneuver's or separation's epoch, the
    // launch report's launch epoch.
    [[nodiscard]] const time::ModifiedJulianDate& epoch() const noexcept;

    bool operator==(const ScenarioEvent&) const = default;
};

// {"type":"<tag>","data":<payload>}
void write_json(std::string& out, const ScenarioEvent& event);
// The payload object of a separation, members in field order.
void write_json(std::string& out, const SeparationRecord& record);

// One event at the reader's position (object or [tag, payload]).
[[nodiscard]] core::JsonResult<ScenarioEvent> read_json_scenario_event(core::JsonReader& reader);
// The events array of an artefact, in text order.
[[nodiscard]] core::JsonResult<std::vector<ScenarioEvent>> read_json_scenario_events(core::JsonReader& reader);

// A separation payload: object (all seven members required; delta_v_frame a frame name or
// {"NAME":null}) or array of its seven values.
[[nodiscard]] core::JsonResult<SeparationRecord> read_json_separation_record(core::JsonReader& reader);
[[nodiscard]] core::JsonResult<SeparationRecord> read_buffered_separation_record(const core::JsonContent& content);

// Each event written alone, one compact text per event, in the given order.
[[nodiscard]] std::vector<std::string> event_json_strings(std::span<const ScenarioEvent> events);

}  // namespace velunor::elements

template <>
struct velunor::core::RecordFields<velunor::elements::SeparationRecord> {
    using R = velunor::elements::SeparationRecord;
    static constexpr std::string_view name = "SeparationRecord";
    static constexpr std::tuple fields{
        field("parent_id", &R::parent_id, "Identifier of the object that released the child."),
        field("child_id", &R::child_id, "Identifier of the released object."),
        field("epoch", &R::epoch, "Epoch of separation."),
        field("delta_v", &R::delta_v, "Velocity change given to the child, in the components of delta_v_frame."),
        field("delta_v_frame", &R::delta_v_frame, "Frame in which delta_v is expressed."),
        field("parent_state_at_separation", &R::parent_state_at_separation, "Parent's state at separation."),
        field("child_state_at_separation", &R::child_state_at_separation, "Child's state at separation."),
    };
};
