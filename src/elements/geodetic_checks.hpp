// The coordinates a ground site can stand at, checked where a site comes from a user (the Python
// constructor, the access computations): the latitude finite and within [-pi/2, pi/2] rad, the
// longitude finite and within [-2pi, 2pi] rad (either wrapping convention, stored as given), the
// altitude finite. A NaN site would otherwise see nothing and report no pass at all; a longitude
// in degrees (-155.47 for Mauna Kea) would put the site 92 degrees east of where it is.
#pragma once

#include <string>

#include "core/result.hpp"
#include "elements/geodetic.hpp"

namespace velunor::elements::geodetic {

// Checked in the order latitude, longitude, altitude; the first refusal names its field:
// "latitude must be finite and within [-pi/2, pi/2] rad; got 10", "longitude must be finite and
// within [-2pi, 2pi] rad; got -155.4681", "altitude must be finite; got NaN".
[[nodiscard]] Status<std::string> check_coordinates(double latitude, double longitude, double altitude);
[[nodiscard]] Status<std::string> check_site(const GeodeticPosition& site);

// GeodeticPosition::make for coordinates that pass check_coordinates.
[[nodiscard]] Result<GeodeticPosition, std::string> make_checked(double latitude, double longitude, double altitude);

}  // namespace velunor::elements::geodetic
