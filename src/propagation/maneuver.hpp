// The maneuver records: a delta-v specification that a satellite's maneuver execution applies
// impulsively or as a finite burn, and what such an execution returns.
#pragma once

#include <string>
#include <vector>

#include "core/record_fields.hpp"
#include "core/reference_frame.hpp"
#include "elements/cartesian.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation {

// Stored exactly as given: the direction is neither checked nor normalised and the magnitude is
// not checked here; the execution normalises the direction and refuses a magnitude of zero or less.
struct Maneuver {
    time::ModifiedJulianDate epoch{};  // centre of the maneuver; a finite burn starts at epoch − duration / 2
    elements::CartesianVector direction{};
    core::ReferenceFrame reference_frame = core::ReferenceFrame::TEME;  // TEME inertial, RIC local
    double magnitude = 0.0;                                             // km/s

    bool operator==(const Maneuver&) const = default;
};

// What a maneuver execution hands back; fuel and duration are 0.0 for an impulsive maneuver.
struct ManeuverResult {
    elements::CartesianState state{};                  // immediately after the maneuver
    std::vector<elements::CartesianState> burn_states;  // chronological, spanning the maneuver
    double fuel_consumed = 0.0;                         // kg
    double duration = 0.0;                              // s

    bool operator==(const ManeuverResult&) const = default;
};

// "Maneuver(magnitude=0.01, direction=[1, 0, 0])" and "ManeuverResult(fuel_consumed=0, duration=0)":
// the numbers in the display form (shortest round-trip decimal, positional, "NaN", "inf").
[[nodiscard]] std::string repr(const Maneuver& maneuver);
[[nodiscard]] std::string repr(const ManeuverResult& result);

}  // namespace velunor::propagation

template <>
struct velunor::core::RecordFields<velunor::propagation::Maneuver> {
    using R = velunor::propagation::Maneuver;
    static constexpr std::string_view name = "Maneuver";
    static constexpr std::tuple fields{
        field("epoch", &R::epoch,
              "Center epoch of the maneuver [MJD].\n\n"
              "A finite burn is centred on it: it starts at epoch − duration / 2."),
        field("direction", &R::direction, "Unit direction of the delta-v in `reference_frame` (normalized internally)."),
        field("reference_frame", &R::reference_frame,
              "Frame in which `direction` is expressed: TEME for an inertial direction, RIC for radial, in-track "
              "and cross-track components."),
        field("magnitude", &R::magnitude, "Target delta-v magnitude [km/s]."),
    };
};
