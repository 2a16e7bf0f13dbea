#include "elements/geodetic.hpp"

#include <cmath>
#include <numbers>
#include <utility>

#include "core/uuid.hpp"
#include "elements/geodetic_checks.hpp"
#include "environment/earth_gravity_model.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::elements {
namespace {

// The WGS-84 ellipsoid of the process-wide Earth model, read once.
struct Ellipsoid {
    double a;   // equatorial radius [km]
    double e2;  // first eccentricity squared f(2 - f)
    double b;   // polar radius a(1 - f) [km]
};

const Ellipsoid& wgs84() noexcept {
    static const Ellipsoid ellipsoid = [] {
        const bodies::EarthModel& model = bodies::earth_model(bodies::EarthGravityModel::WGS84);
        const double f = model.flattening;
        return Ellipsoid{model.equatorial_radius, f * (2.0 - f), model.equatorial_radius * (1.0 - f)};
    }();
    return ellipsoid;
}

constexpr double kPoleDistance = 1e-12;  // km from the z axis
constexpr double kLatitudeTolerance = 1e-13;
constexpr int kMaxSteps = 8;

// Remainder with the dividend's sign, then lifted into [0, period). A tiny negative remainder
// plus the period rounds to the period itself, which is the angle 0.
double wrap_positive(double value, double period) noexcept {
    double r = std::fmod(value, period);
    if (r < 0.0) r += period;
    return r >= period ? 0.0 : r;
}

}  // namespace

GeodeticPosition GeodeticPosition::make(double latitude, double longitude, double altitude) {
    return GeodeticPosition{latitude, longitude, altitude, core::random_uuid(), std::nullopt};
}

Result<GeodeticPosition, std::string> GeodeticPosition::from_cartesian_state(const CartesianState& state) {
    CartesianVector position = state.position;
    if (state.reference_frame != core::ReferenceFrame::ITRF) {
        auto itrf = to_reference_frame(state, core::ReferenceFrame::ITRF, frames::PerformancePriority::Balanced);
        if (!itrf) return Err{std::move(itrf).error()};
        position = itrf->position;
    }
    const geodetic::GeodeticCoordinates g = geodetic::earth_fixed_to_geodetic(position);
    // A state that is not finite stands over no site; refused here rather than passed on as a
    // NaN site that sees nothing.
    if (auto checked = geodetic::check_coordinates(g.latitude, g.longitude, g.altitude); !checked) {
        return Err{"state gives no geodetic position: " + std::move(checked).error()};
    }
    return make(g.latitude, g.longitude, g.altitude);
}

namespace geodetic {

double longitude_within_pi(double radians) noexcept {
    if (radians >= -std::numbers::pi && radians <= std::numbers::pi) return radians;
    return std::remainder(radians, 2.0 * std::numbers::pi);
}

CartesianVector geodetic_to_earth_fixed(double latitude, double longitude, double altitude) noexcept {
    const Ellipsoid& e = wgs84();
    const double sin_lat = std::sin(latitude);
    const double cos_lat = std::cos(latitude);
    const double n = e.a / std::sqrt(1.0 - e.e2 * sin_lat * sin_lat);
    const double r = (n + altitude) * cos_lat;
    return {{r * std::cos(longitude), r * std::sin(longitude), (altitude + (1.0 - e.e2) * n) * sin_lat}};
}

CartesianVector geodetic_to_earth_fixed(const GeodeticPosition& site) noexcept {
    return geodetic_to_earth_fixed(site.latitude, site.longitude, site.altitude);
}

GeodeticInversion earth_fixed_to_geodetic_counted(const CartesianVector& position) noexcept {
    const Ellipsoid& e = wgs84();
    const double x = position.x(), y = position.y(), z = position.z();
    const double p = std::sqrt(x * x + y * y);
    if (p <= kPoleDistance) {
        return {{z >= 0.0 ? std::numbers::pi / 2.0 : -std::numbers::pi / 2.0, 0.0, std::abs(z) - e.b}, 0};
    }
    const double longitude = std::atan2(y, x);
    double phi = std::atan2(z, p * (1.0 - e.e2));
    double h = 0.0;
    int steps = 0;
    while (steps < kMaxSteps) {
        ++steps;
        const double s = std::sin(phi);
        const double c = std::cos(phi);
        const double n = e.a / std::sqrt(1.0 - e.e2 * s * s);
        // The height as p cos(phi) + z sin(phi) - a^2/N, which equals p / cos(phi) - N on the
        // ellipsoid's normal but keeps its precision near the poles, where cos(phi) is tiny and
        // p / cos(phi) loses decimetres; it is also stationary in phi, so the height of a
        // latitude one step short of the last is already exact.
        h = p * c + z * s - n * (1.0 - e.e2 * s * s);
        const double next = std::atan2(z, p * (1.0 - e.e2 * n / (n + h)));
        const bool converged = std::abs(next - phi) < kLatitudeTolerance;
        phi = next;
        if (converged) break;
    }
    return {{phi, longitude, h}, steps};
}

GeodeticCoordinates earth_fixed_to_geodetic(const CartesianVector& position) noexcept {
    return earth_fixed_to_geodetic_counted(position).coordinates;
}

Result<CartesianState, std::string> state_at_epoch(const GeodeticPosition& site, const time::ModifiedJulianDate& epoch,
                                                   core::ReferenceFrame frame) {
    CartesianState state{epoch, geodetic_to_earth_fixed(site), CartesianVector{}, std::nullopt,
                         core::ReferenceFrame::ITRF};
    if (frame == core::ReferenceFrame::ITRF) return state;
    return to_reference_frame(state, frame, frames::PerformancePriority::Balanced);
}

Result<double, eop::EopError> local_sidereal_angle(const GeodeticPosition& site,
                                                   const time::ModifiedJulianDate& epoch) {
    auto ut1 = time::to_system(epoch, time::TimeSystem::UT1);
    if (!ut1) return Err{std::move(ut1).error()};
    // Julian centuries of UT1 from J2000, (MJD + 2400000.5 - 2451545) / 36525 with the whole days
    // taken from J2000 first: that difference is exact, whereas a Julian date near 2.4e6 held in
    // a double keeps only 40 microseconds and would cost the angle a nanoradian.
    const double days = static_cast<double>(ut1->days - 51'544) - 0.5 +
                        static_cast<double>(ut1->nanoseconds) / 86'400'000'000'000.0;
    const double t = days / 36'525.0;
    // IAU 1982 mean sidereal time [s of time].
    const double g = (3'164'400'184.812866 * t + 67'310.54841) + 0.093104 * t * t - 6.2e-6 * t * t * t;
    const double theta_g = wrap_positive(wrap_positive(g, 86'400.0) * 7.27220521664304e-5, kTwoPi);
    return wrap_positive(site.longitude + theta_g, kTwoPi);
}

}  // namespace geodetic
}  // namespace velunor::elements
