// The coordinates a ground site can stand at, checked where a site comes from a user (the Python
// constructor, the access computations): the latitude finite and within [-pi/2, pi/2] rad, the
// longitude finite (stored as given, any number of turns), the altitude finite. A NaN site would
// otherwise see nothing and report no pass at all.
#pragma once

#include <string>

#include "core/result.hpp"
#include "elements/geodetic.hpp"

namespace velunor::elements::geodetic {

// Checked in the order latitude, longitude, altitude; the first refusal names its field:
// "latitude must be finite and within [-pi/2, pi/2] rad; got 10", "longitude must be finite; got
// inf", "altitude must be finite; got NaN".
[[nodiscard]] Status<std::string> check_coordinates(double latitude, double longitude, double altitude);
[[nodiscard]] Status<std::string> check_site(const GeodeticPosition& site);

// GeodeticPosition::make for coordinates that pass check_coordinates.
[[nodiscard]] Result<GeodeticPosition, std::string> make_checked(double latitude, double longitude, double altitude);

}  // namespace velunor::elements::geodetic
