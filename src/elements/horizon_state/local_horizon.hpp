// The local east-north-up axes of an observer on the WGS-84 ellipsoid, at the geodetic latitude φ
// and east longitude λ of its Earth-fixed position.
#pragma once

#include "elements/cartesian.hpp"

namespace velunor::elements {

struct LocalHorizon {
    double sin_lat = 0.0;
    double cos_lat = 1.0;
    double sin_lon = 0.0;
    double cos_lon = 1.0;

    // (E, N, U) of an Earth-fixed vector.
    [[nodiscard]] CartesianVector to_enu(const CartesianVector& v) const noexcept {
        const double x = v.x();
        const double y = v.y();
        const double z = v.z();
        return CartesianVector{{-sin_lon * x + cos_lon * y,
                                -sin_lat * cos_lon * x - sin_lat * sin_lon * y + cos_lat * z,
                                cos_lat * cos_lon * x + cos_lat * sin_lon * y + sin_lat * z}};
    }

    // The Earth-fixed vector of (E, N, U): the transpose of `to_enu`.
    [[nodiscard]] CartesianVector from_enu(const CartesianVector& enu) const noexcept {
        const double e = enu.x();
        const double n = enu.y();
        const double u = enu.z();
        return CartesianVector{{-sin_lon * e - sin_lat * cos_lon * n + cos_lat * cos_lon * u,
                                cos_lon * e - sin_lat * sin_lon * n + cos_lat * sin_lon * u,
                                cos_lat * n + sin_lat * u}};
    }
};

// The axes at the geodetic latitude and longitude of an ITRF position [km].
[[nodiscard]] LocalHorizon local_horizon_at(const CartesianVector& itrf_position) noexcept;

}  // namespace velunor::elements
