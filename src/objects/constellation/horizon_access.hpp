// Horizon access over the whole catalog: for every member and every ground observer, the windows
// during which the member stays at or above an elevation threshold for at least a minimum duration.
#pragma once

#include <span>
#include <string>

#include "core/result.hpp"
#include "elements/geodetic.hpp"
#include "elements/horizon_access_records.hpp"
#include "objects/constellation/constellation.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies::constellation {

// The observers' TEME ephemerides are built once on one 60-second grid; the members are split into
// one chunk per pool thread, and each member's TEME states at the grid epochs are computed once
// (SGP4/SGP4-XP members always, others only when their cached arc spans the window) and shared by
// all its observer sweeps. A member whose sweep fails for any observer is named at DEBUG and left
// out; a summary line follows. The accesses are sorted by target id, observer id (byte-wise) and
// ingress epoch, so the report does not depend on thread count or map order. Errors:
// geodetic::check_sites's and horizon_access::check_thresholds's, then the observers' ("start
// epoch must be <= end epoch" among them).
[[nodiscard]] Result<events::HorizonAccessReport, std::string> horizon_access_report(
    const Constellation& constellation, std::span<const elements::GeodeticPosition> observers,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, double min_elevation,
    const time::TimeSpan& min_duration);

}  // namespace velunor::bodies::constellation
