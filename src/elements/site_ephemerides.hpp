// The inertial ephemerides of ground sites over a sampled window, shared by the horizon-access
// reports of satellites and constellations: one 60-second sampling of epochs and Earth-orientation
// rotations, every site lifted onto it.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/geodetic.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies {

// One TEME ephemeris per site, in site order, at the 60-second samples of [start, end]. Errors:
// the sampling's ("start epoch must be <= end epoch", "UTC conversion failed: ...", the
// Earth-orientation error), or the first site that cannot be lifted.
[[nodiscard]] Result<std::vector<elements::Ephemeris>, std::string> horizon_access_report(
    std::span<const elements::GeodeticPosition> sites, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end);

}  // namespace velunor::bodies
