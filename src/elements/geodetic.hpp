// Sites fixed to the Earth: geodetic latitude, east longitude and height above the WGS-84
// ellipsoid, and their Earth-fixed (ITRF) Cartesian position.
#pragma once

#include <optional>
#include <string>

#include "elements/cartesian.hpp"

namespace velunor::elements {

struct GeodeticPosition {
    double latitude = 0.0;   // rad, geodetic, positive north
    double longitude = 0.0;  // rad, east
    double altitude = 0.0;   // km above the WGS-84 ellipsoid
    std::string id;
    std::optional<std::string> name;

    bool operator==(const GeodeticPosition&) const = default;
};

namespace geodetic {

// (x, y, z) in ITRF [km] of a site on the ellipsoid of Earth.wgs_84 (a = 6378.137 km,
// f = 1/298.257223563): N = a / sqrt(1 - e2 sin^2 lat), x = (N + h) cos lat cos lon,
// y = (N + h) cos lat sin lon, z = ((1 - e2) N + h) sin lat.
[[nodiscard]] CartesianVector geodetic_to_earth_fixed(const GeodeticPosition& site) noexcept;

}  // namespace geodetic
}  // namespace velunor::elements
