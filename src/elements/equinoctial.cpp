/*
 * Converts orbits between classical and equinoctial elements, and vectors between spherical and
 * Cartesian form. Equinoctial elements reach a Cartesian state by way of the classical ones, so
 * the angles to_keplerian chooses decide what that path sees. The conversions between element sets
 * check nothing, while mean_motion and the path to a Cartesian state report failure through a
 * Result.
 */
#include "elements/equinoctial.hpp"

#include <cmath>

namespace velunor::elements {

EquinoctialElements to_equinoctial(const KeplerianElements& k) noexcept {
    const double longitude_of_periapsis = k.ascending_node + k.argument_of_periapsis;
    const double half_tan = std::tan(k.inclination / 2.0);
    return EquinoctialElements{
        k.semi_major_axis,
        k.eccentricity * std::cos(longitude_of_periapsis),
        k.eccentricity * std::sin(longitude_of_periapsis),
        half_tan * std::sin(k.ascending_node),
        half_tan * std::cos(k.ascending_node),
        wrap_two_pi(longitude_of_periapsis + k.mean_anomaly),
    };
}

KeplerianElements to_keplerian(const EquinoctialElements& q) noexcept {
    // With chi and psi both zero (equatorial orbit) the direction of the node is undefined; atan2
    // still returns a finite angle where a quotient would give NaN.
    const double node = std::atan2(q.chi, q.psi);
    const double half = std::atan(std::sqrt(q.chi * q.chi + q.psi * q.psi));
    const double longitude_of_periapsis = std::atan2(q.ag, q.af);
    const double eccentricity = std::sqrt(q.af * q.af + q.ag * q.ag);
    // fmod keeps the sign of its argument; one 2π brings a negative remainder into [0, 2π).
    const auto positive = [](double remainder) { return remainder < 0.0 ? remainder + kTwoPi : remainder; };
    // For Ω = 300°, ω = 100°, e > 0 and i > 0, the longitude of periapsis comes back as 40° and
    // the node as −60°. The node is lifted to 300°, and 40° − (−60°) restores ω = 100°.
    return KeplerianElements{
        q.semi_major_axis,
        eccentricity,
        half + half,
        positive(std::fmod(node, kTwoPi)),
        positive(std::fmod(longitude_of_periapsis - node, kTwoPi)),
        positive(std::fmod(q.mean_longitude - longitude_of_periapsis, kTwoPi)),
    };
}

Result<CartesianState, std::string> to_cartesian(const EquinoctialElements& elements,
                                                 const time::ModifiedJulianDate& epoch, core::ReferenceFrame frame,
                                                 double mu) {
    return to_cartesian(to_keplerian(elements), epoch, frame, mu);
}

Result<double, std::string> mean_motion(const EquinoctialState& state) {
    const double a = state.elements.semi_major_axis;
    // Must precede the root below: a = 0 would divide by zero and a negative a would make the
    // radicand negative for positive mu.
    if (a <= 0.0) return Err{std::string("Semi-major axis must be positive")};
    // The root is in rad/s; 86400 s per day over 2π turns it into revolutions per day.
    return std::sqrt(state.mu / (a * (a * a))) * 86400.0 / kTwoPi;
}

CartesianVector to_cartesian(const SphericalVector& v) noexcept {
    return CartesianVector{{(v.range * std::cos(v.right_ascension)) * std::cos(v.declination),
                            (v.range * std::sin(v.right_ascension)) * std::cos(v.declination),
                            v.range * std::sin(v.declination)}};
}

SphericalVector SphericalVector::from_cartesian(const CartesianVector& vector) noexcept {
    const double x = vector.x(), y = vector.y(), z = vector.z();
    const double s = x * x + y * y;
    // Taking declination from atan2 rather than asin(z / range) avoids a division by zero for a
    // null vector and a ratio rounded past 1.
    return SphericalVector{std::sqrt(s + z * z), std::atan2(y, x), std::atan2(z, std::sqrt(s))};
}

void write_debug_text(std::string& out, const EquinoctialElements& elements, const core::DebugOptions& options) {
    core::write_record_debug_text(out, elements, options);
}

void write_debug_text(std::string& out, const EquinoctialState& state, const core::DebugOptions& options) {
    core::write_record_debug_text(out, state, options);
}

void write_debug_text(std::string& out, const SphericalVector& vector, const core::DebugOptions& options) {
    core::write_record_debug_text(out, vector, options);
}

}  // namespace velunor::elements
