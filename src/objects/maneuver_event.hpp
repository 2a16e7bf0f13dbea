// A maneuver inferred from a velocity discontinuity: which satellite, when, and the velocity change;
// and the report of one maneuver search.
// Its JSON form, {"satellite_id":"..","epoch":<epoch>,"delta_v":<vector>}, is the payload of the
// "maneuver" scenario event and the form the Python class ManeuverEvent reads and writes.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json_content.hpp"
#include "core/json_reader.hpp"
#include "core/record_fields.hpp"
#include "elements/cartesian.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events {

struct ManeuverEvent {
    std::string satellite_id;
    time::ModifiedJulianDate epoch{};
    elements::CartesianVector delta_v{};  // post- minus pre-maneuver velocity, m/s, inertial frame

    bool operator==(const ManeuverEvent&) const = default;
};

// The events of one maneuver search with its range and the two detection thresholds.
struct ManeuverReport {
    std::vector<ManeuverEvent> maneuvers;
    time::ModifiedJulianDate start{};
    time::ModifiedJulianDate end{};
    double distance_threshold = 0.0;  // km, proximity gate that seeds candidates
    double velocity_threshold = 0.0;  // m/s, smallest delta-v magnitude admitted

    bool operator==(const ManeuverReport&) const = default;
};

// Appends the compact object, members in field order.
void write_json(std::string& out, const ManeuverEvent& event);

// One event at the reader's position: the object (all three members required, others skipped) or
// the array [satellite_id, epoch, delta_v].
[[nodiscard]] core::JsonResult<ManeuverEvent> read_json_maneuver_event(core::JsonReader& reader);
// The same from buffered content.
[[nodiscard]] core::JsonResult<ManeuverEvent> read_buffered_maneuver_event(const core::JsonContent& content);
// A whole document holding one event.
[[nodiscard]] core::JsonResult<ManeuverEvent> maneuver_event_from_json_text(std::string_view text);

}  // namespace velunor::events

template <>
struct velunor::core::RecordFields<velunor::events::ManeuverEvent> {
    using R = velunor::events::ManeuverEvent;
    static constexpr std::string_view name = "ManeuverEvent";
    static constexpr std::tuple fields{
        field("satellite_id", &R::satellite_id, "Identifier of the maneuvering satellite."),
        field("epoch", &R::epoch, "Epoch of the inferred maneuver."),
        field("delta_v", &R::delta_v, "Velocity change, post- minus pre-maneuver, inertial frame [m/s]."),
    };
};
