// A separation event: the provenance of one child object split off a parent satellite (who, when,
// the child's velocity increment), the states of both at that instant and the child itself as a
// ready-to-use satellite. Its stable JSON form carries the child's mass in place of the child:
//
//   {"parent_id":"..","child_id":"..","epoch":<epoch>,"delta_v":<vector>,"delta_v_frame":"TEME",
//    "parent_state_at_separation":<state>,"child_state_at_separation":<state>,"child_mass":500.0}
#pragma once

#include <string>
#include <string_view>

#include "objects/satellite/satellite.hpp"
#include "core/json_reader.hpp"
#include "core/reference_frame.hpp"
#include "elements/cartesian.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events {

// Nothing is enforced between the fields: the producers keep the child's identifier and orbit in
// step with `child_id` and `child_state_at_separation`.
struct SeparationEvent {
    std::string parent_id;
    std::string child_id;
    time::ModifiedJulianDate epoch{};
    elements::CartesianVector delta_v{};  // km/s, in the components of delta_v_frame
    core::ReferenceFrame delta_v_frame = core::ReferenceFrame::TEME;
    elements::CartesianState parent_state_at_separation{};  // after the separation
    elements::CartesianState child_state_at_separation{};
    bodies::Satellite child;
};

// The compact JSON form, members in the order above, "child_mass" the child's `mass` (null when it
// is not finite).
void write_json(std::string& out, const SeparationEvent& event);
[[nodiscard]] std::string to_json(const SeparationEvent& event);

// One event at the reader's position: the object (all eight members required, tested in field
// order; others skipped) or the array of the eight values. The child is a new satellite with the
// defaults, the identifier `child_id`, the orbit `child_state_at_separation`, zero drag and
// radiation-pressure areas and coefficients and the mass `child_mass`.
[[nodiscard]] core::JsonResult<SeparationEvent> read_json_separation_event(core::JsonReader& reader);
// A whole document holding one event.
[[nodiscard]] core::JsonResult<SeparationEvent> separation_event_from_json_text(std::string_view text);

}  // namespace velunor::events
