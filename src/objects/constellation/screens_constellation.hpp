// The catalog screens on Constellation records: the checks of threshold and window first, then the
// cache refresh (never purging: a member whose refresh fails stays a member and is left out of the
// screen), the members in key order, and the screens of screens.hpp.
#pragma once

#include <optional>

#include "objects/constellation/constellation.hpp"
#include "objects/constellation/screens.hpp"
#include "gpu/device_preference.hpp"

namespace velunor::bodies::constellation {

// (key, member) of every member, sorted by key.
[[nodiscard]] std::vector<ScreenMember> members_in_key_order(const Constellation& constellation);

// Whether the recorded cache (or, without a recorded frame, some member's covering arc) covers
// [start, end] outside TEME: the vs-one screens then warn that the array path is bypassed.
[[nodiscard]] bool cache_outside_teme_for_window(const Constellation& constellation,
                                                 const time::ModifiedJulianDate& start,
                                                 const time::ModifiedJulianDate& end);

// The close-approach screens of a catalog: one satellite against the members, the members
// pairwise or against another catalog. Their reports hold the approaches in epoch order
// (events::order_by_epoch) whichever device screened them.
[[nodiscard]] Result<events::CloseApproachReport, CoreError> get_ca_report_vs_one(
    const Constellation& constellation, Satellite& external, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, double distance_threshold, gpu::DevicePreference device);

[[nodiscard]] Result<events::CloseApproachReport, CoreError> get_ca_report_vs_many(
    Constellation& constellation, Constellation* other, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, double distance_threshold, gpu::DevicePreference device);

[[nodiscard]] Result<events::ProximityReport, CoreError> get_proximity_report_vs_one(
    const Constellation& constellation, Satellite& external, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, double distance_threshold);

[[nodiscard]] Result<events::ProximityReport, CoreError> get_proximity_report_vs_many(
    Constellation& constellation, Constellation* other, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, double distance_threshold, gpu::DevicePreference device);

// The maneuver events of the members of `current` against the members of `future` under the same
// key (`future` is the caller's working copy: its cache may be refreshed).
[[nodiscard]] Result<events::ManeuverReport, CoreError> get_maneuver_events(
    Constellation& current, Constellation& future, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, double distance_threshold, double velocity_threshold,
    gpu::DevicePreference device);

}  // namespace velunor::bodies::constellation
