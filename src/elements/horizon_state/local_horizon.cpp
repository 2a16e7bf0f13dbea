#include "elements/horizon_state/local_horizon.hpp"

#include <cmath>
#include <numbers>

#include "bodies/earth_gravity_model.hpp"

namespace velunor::elements {
namespace {

// Geodetic latitude and longitude of an ITRF position on WGS-84: the pole case below 1e-12 km off
// the axis, otherwise longitude atan2(y, x) and at most 8 fixed-point steps of
// φ' = atan2(z, p (1 − e² N / (N + h))) from φ0 = atan2(z, p (1 − e²)), ending below 1e-13 rad.
// This is the site inversion of the geodetic positions, needed here only for its two angles.
struct LatLon {
    double latitude;
    double longitude;
};

LatLon latitude_longitude(const CartesianVector& r) noexcept {
    const bodies::EarthModel& wgs84 = bodies::earth_model(bodies::EarthGravityModel::WGS84);
    const double a = wgs84.equatorial_radius;
    const double f = wgs84.flattening;
    const double e2 = f * (2.0 - f);
    const double x = r.x();
    const double y = r.y();
    const double z = r.z();
    const double p = std::sqrt(x * x + y * y);
    if (p <= 1e-12) return {z >= 0.0 ? std::numbers::pi / 2.0 : -std::numbers::pi / 2.0, 0.0};
    const double longitude = std::atan2(y, x);
    double phi = std::atan2(z, p * (1.0 - e2));
    for (int step = 0; step < 8; ++step) {
        const double s = std::sin(phi);
        const double n = a / std::sqrt(1.0 - e2 * s * s);
        const double h = p / std::cos(phi) - n;
        const double next = std::atan2(z, p * (1.0 - e2 * n / (n + h)));
        const bool done = std::abs(next - phi) < 1e-13;
        phi = next;
        if (done) break;
    }
    return {phi, longitude};
}

}  // namespace

LocalHorizon local_horizon_at(const CartesianVector& itrf_position) noexcept {
    const LatLon site = latitude_longitude(itrf_position);
    return LocalHorizon{std::sin(site.latitude), std::cos(site.latitude), std::sin(site.longitude),
                        std::cos(site.longitude)};
}

}  // namespace velunor::elements
