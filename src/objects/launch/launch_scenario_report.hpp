// The key-epoch and metric summary of one generated launch scenario, and its JSON form. One record
// serves the three scenario families; fields that do not apply to a family are absent (or the list
// empty). The JSON object is the payload of the "launch" scenario event:
//
//   {"kind":"NewLaunch","launch_epoch":<epoch>,"injection_epoch":<epoch>|null,
//    "tail_end_epoch":<epoch>,"intercept_epoch":<epoch>|null,"departure_delta_v":1.5|null,
//    "closing_speed":null,"transfer_burn_epochs":[<epoch>,...],"settle_epoch":<epoch>|null,
//    "staged":true|null,"departure_burn_duration":120.0,"propellant_consumed":850.0,
//    "endgame":"KineticHit"}
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_content.hpp"
#include "core/json_reader.hpp"
#include "objects/launch/launch_kinds.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events::launch {

struct LaunchScenarioReport {
    LaunchScenarioKind kind = LaunchScenarioKind::CoOrbital;
    time::ModifiedJulianDate launch_epoch{};                     // liftoff or departure
    std::optional<time::ModifiedJulianDate> injection_epoch;     // absent for a direct ascent
    time::ModifiedJulianDate tail_end_epoch{};                   // end of the emitted truth arcs
    std::optional<time::ModifiedJulianDate> intercept_epoch;     // intercept families
    std::optional<double> departure_delta_v;                     // km/s, intercept families
    std::optional<double> closing_speed;                         // km/s, intercept families
    std::vector<time::ModifiedJulianDate> transfer_burn_epochs;  // new launch; empty otherwise
    std::optional<time::ModifiedJulianDate> settle_epoch;        // new launch
    std::optional<bool> staged;                                  // new launch
    double departure_burn_duration = 0.0;                        // s
    double propellant_consumed = 0.0;                            // kg
    InterceptEndgame endgame = InterceptEndgame::KineticHit;
    // New launch: the angle between the injection plane and the suspected plane [rad], and the
    // impulse that would turn the injection velocity through it [km/s].
    std::optional<double> plane_wedge;
    std::optional<double> plane_change_delta_v;

    bool operator==(const LaunchScenarioReport&) const = default;
};

// Appends the compact object: every member present, in field order; absent values and non-finite
// numbers as null.
void write_json(std::string& out, const LaunchScenarioReport& report);

// One report at the reader's position: an object (kind, launch_epoch, tail_end_epoch,
// transfer_burn_epochs, departure_burn_duration, propellant_consumed and endgame required, tested
// in that order; the others absent or null for none) or an array of exactly 13 values. A null burn
// duration or propellant mass (how a non-finite one is written) reads as NaN.
[[nodiscard]] core::JsonResult<LaunchScenarioReport> read_json_launch_report(core::JsonReader& reader);
// The same from buffered content, with the same names and required members.
[[nodiscard]] core::JsonResult<LaunchScenarioReport> read_buffered_launch_report(const core::JsonContent& content);
// A whole document holding one report.
[[nodiscard]] core::JsonResult<LaunchScenarioReport> launch_report_from_json_text(std::string_view text);

}  // namespace velunor::events::launch
