#include "elements/horizon_state/local_horizon.hpp"

#include <cmath>

#include "elements/geodetic.hpp"

namespace velunor::elements {

// The axes follow the site's geodetic latitude and longitude on WGS-84.
LocalHorizon local_horizon_at(const CartesianVector& itrf_position) noexcept {
    const geodetic::GeodeticCoordinates site = geodetic::earth_fixed_to_geodetic(itrf_position);
    return LocalHorizon{std::sin(site.latitude), std::cos(site.latitude), std::sin(site.longitude),
                        std::cos(site.longitude)};
}

}  // namespace velunor::elements
