// Propagation errors on behalf of a satellite: the message gains the satellite's identifier and
// the epoch it was propagated to.
#pragma once

#include <string_view>

#include "core/core_error.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::propagation_error {

// InvalidSGP4State and SatelliteDecayed become "Satellite {id} SGP4 propagation {message} when
// propagated to {epoch}", InvalidXPState the same with "XP", InvalidPPT3State with "PPT3"; the
// kind is kept and the epoch is its ISO text (the time-system name follows when not UTC). Every
// other error is returned unchanged.
[[nodiscard]] CoreError fmt_with_satellite(CoreError error, std::string_view satellite_id,
                                           const time::ModifiedJulianDate& epoch);

}  // namespace velunor::propagation::propagation_error
