#include "elements/geodetic.hpp"

#include <cmath>

#include "bodies/earth_gravity_model.hpp"

namespace velunor::elements::geodetic {

CartesianVector geodetic_to_earth_fixed(const GeodeticPosition& site) noexcept {
    const bodies::EarthModel& wgs84 = bodies::earth_model(bodies::EarthGravityModel::WGS84);
    const double a = wgs84.equatorial_radius;
    const double f = wgs84.flattening;
    const double e2 = f * (2.0 - f);
    const double sin_lat = std::sin(site.latitude);
    const double cos_lat = std::cos(site.latitude);
    const double n = a / std::sqrt(1.0 - e2 * sin_lat * sin_lat);
    return CartesianVector{{(n + site.altitude) * cos_lat * std::cos(site.longitude),
                            (n + site.altitude) * cos_lat * std::sin(site.longitude),
                            (site.altitude + (1.0 - e2) * n) * sin_lat}};
}

}  // namespace velunor::elements::geodetic
