// The results of a field-of-view snapshot: one satellite whose line of sight lies inside a
// sensor's cone, with its topocentric direction, and the report of one scan (the sensor's epoch,
// position, pointing, half-angle and frame, and the candidates in the order the search appended
// them). The records check nothing; the cone test is the search's duty.
#pragma once

#include <string>
#include <vector>

#include "core/record_fields.hpp"
#include "core/reference_frame.hpp"
#include "elements/cartesian.hpp"
#include "elements/topocentric_state/topocentric_elements.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events {

struct FieldOfViewCandidate {
    elements::TopocentricElements direction{};
    std::string satellite_id;

    bool operator==(const FieldOfViewCandidate&) const = default;
};

struct FieldOfViewReport {
    time::ModifiedJulianDate epoch{};
    elements::CartesianVector sensor_position{};  // km, in reference_frame
    elements::TopocentricElements sensor_direction{};
    std::vector<FieldOfViewCandidate> candidates;
    double fov_angle = 0.0;  // rad, half-angle
    core::ReferenceFrame reference_frame = core::ReferenceFrame::TEME;

    bool operator==(const FieldOfViewReport&) const = default;
};

}  // namespace velunor::events

template <>
struct velunor::core::RecordFields<velunor::events::FieldOfViewCandidate> {
    using R = velunor::events::FieldOfViewCandidate;
    static constexpr std::string_view name = "FieldOfViewCandidate";
    static constexpr std::tuple fields{
        field("satellite_id", &R::satellite_id, "Identifier of the candidate satellite."),
        field("direction", &R::direction, "Topocentric direction from the sensor to the satellite."),
    };
};
