#include "elements/ephemeris/access_margin.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace velunor::elements {
namespace {

constexpr double kUnboundedMargin = std::numeric_limits<double>::infinity();

// acos of the clamped normalised product; NaN when the product of the lengths is zero, infinite or
// NaN (an undefined angle must make the instant inaccessible, not pass a gate).
double angle_between(const CartesianVector& a, const CartesianVector& b) noexcept {
    const double norms = std::sqrt(dot(a, a)) * std::sqrt(dot(b, b));
    if (norms == 0.0 || !std::isfinite(norms)) return std::numeric_limits<double>::quiet_NaN();
    return std::acos(std::clamp(dot(a, b) / norms, -1.0, 1.0));
}

// The angle between the line and the local (geodetic) up at the observer: the WGS84 ellipsoid's
// normal there, (x/a², y/a², z/b²), a few products per sample. The plane it is normal to is the
// horizon of a site on the ellipsoid; for a site at height h it leans from the true geodetic up by
// about h·e²·sin(2φ)/(2N), under 0.1″ per km of height; an inertial frame of the date (TEME) has
// the Earth's pole as its z axis to well under an arcsecond.
double zenith_angle(const CartesianVector& line, const CartesianVector& observer) noexcept {
    constexpr double a = 6378.137;
    constexpr double f = 1.0 / 298.257223563;
    constexpr double b = a * (1.0 - f);
    const CartesianVector up{{observer.inner[0] / (a * a), observer.inner[1] / (a * a), observer.inner[2] / (b * b)}};
    return angle_between(line, up);
}

// NaN when either operand is NaN, else the smaller.
double nanmin(double a, double b) noexcept {
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
    return a < b ? a : b;
}

}  // namespace

namespace ephemeris {

double signed_shadow_distance(const CartesianVector& position, const CartesianVector& sun) noexcept {
    const double sun_squared = dot(sun, sun);
    const double sun_length = std::sqrt(sun_squared);
    if (sun_squared == 0.0 || !std::isfinite(sun_length)) return kUnboundedMargin;
    const CartesianVector u{{sun.inner[0] / sun_length, sun.inner[1] / sun_length, sun.inner[2] / sun_length}};
    const double a = dot(position, u);
    const CartesianVector off_axis{{position.inner[0] - a * u.inner[0], position.inner[1] - a * u.inner[1],
                                    position.inner[2] - a * u.inner[2]}};
    const double d = std::sqrt(dot(off_axis, off_axis));
    constexpr double r = kShadowEarthRadius;
    if (a >= 0.0) {
        return d < r ? a : std::sqrt(a * a + (d - r) * (d - r));
    }
    // Night side (or a NaN a): beside the cylinder, or inside it.
    if (d >= r) return d - r;
    const double depth = -a;
    if (std::isnan(depth)) return -(r - d);
    return -std::min(r - d, depth);
}

}  // namespace ephemeris

double sensor_access_margin(const CartesianVector& observer, const CartesianVector& target,
                            const CartesianVector& sun, const CartesianVector& moon, const CartesianVector& bore,
                            const bodies::SensorConstraints& c, const BistaticIllumination* illumination,
                            std::optional<double> observer_shadow, const CartesianVector* gate_sun) noexcept {
    const CartesianVector line = target - observer;
    const double range_squared = dot(line, line);
    const double range = std::sqrt(range_squared);
    if (range_squared == 0.0 || !std::isfinite(range)) return -kUnboundedMargin;
    const double bore_squared = dot(bore, bore);
    if (bore_squared == 0.0 || !std::isfinite(std::sqrt(bore_squared))) return -kUnboundedMargin;

    double m = c.maximum_target_angle - angle_between(line, bore);
    if (illumination == nullptr) m = nanmin(m, c.maximum_range - range);
    m = nanmin(m, angle_between(line, (gate_sun != nullptr ? *gate_sun : sun) - observer) - c.minimum_sun_angle);
    m = nanmin(m, angle_between(line, moon - observer) - c.minimum_moon_angle);
    if (c.ground_hosted) {
        // On the ground the Earth gate is the elevation mask at the site's own horizon: the angle
        // from the local (geodetic) nadir, not from the Earth's centre, which differ by up to 0.19°
        // at mid latitudes. Nothing below the horizon plane is seen, whatever the mask.
        const double zenith = zenith_angle(line, observer);
        m = nanmin(m, (std::numbers::pi - zenith) - c.minimum_earth_angle);
        m = nanmin(m, std::numbers::pi / 2.0 - zenith);
    } else {
        m = nanmin(m, angle_between(line, -observer) - c.minimum_earth_angle);
    }
    if (!c.allow_target_eclipse) m = nanmin(m, ephemeris::signed_shadow_distance(target, sun));
    if (!c.allow_sensor_eclipse) {
        m = nanmin(m, observer_shadow ? *observer_shadow : ephemeris::signed_shadow_distance(observer, sun));
    }
    if (illumination != nullptr) {
        double best = -kUnboundedMargin;
        const std::size_t n = std::min({illumination->minimum_elevations.size(),
                                        illumination->maximum_range_products.size(),
                                        illumination->positions.size()});
        for (std::size_t i = 0; i < n; ++i) {
            const CartesianVector& p = illumination->positions[i];
            const CartesianVector d = target - p;
            const double elevation =
                std::numbers::pi / 2.0 - angle_between(p, d) - illumination->minimum_elevations[i];
            const double products = illumination->maximum_range_products[i] - range * std::sqrt(dot(d, d));
            best = std::fmax(best, std::fmin(elevation, products));
        }
        m = nanmin(m, best);
    }
    return std::isnan(m) ? -kUnboundedMargin : m;
}

}  // namespace velunor::elements
