#include "elements/keplerian.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frames/matrix3.hpp"

namespace velunor::elements {

namespace {

using frames::cross;
using frames::Vector3;

// The EGM96 gravitational parameter [km³/s²] of the Earth period routine.
constexpr double kEgm96Mu = 398600.4415;
// Below these the node line and the periapsis direction are taken as undefined.
constexpr double kNodeTolerance = 1e-14;
constexpr double kEccentricityTolerance = 1e-12;

[[nodiscard]] double dot3(const Vector3& a, const Vector3& b) noexcept {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace

double wrap_two_pi(double x) noexcept {
    double remainder = std::fmod(x, kTwoPi);
    if (remainder < 0.0) remainder += kTwoPi;
    return remainder >= kTwoPi ? 0.0 : remainder;
}

Result<KeplerianElements, std::string> to_keplerian(const CartesianState& state, double mu) {
    if (!state.velocity) return Err{std::string("state is missing velocity")};
    const Vector3& r = state.position.inner;
    const Vector3& v = state.velocity->inner;
    const double r_squared = dot3(r, r);
    if (r_squared == 0.0) return Err{std::string("position magnitude must be positive")};
    const Vector3 h = cross(r, v);
    const double h_squared = dot3(h, h);
    if (h_squared == 0.0) return Err{std::string("angular momentum magnitude must be positive")};
    const double r_norm = std::sqrt(r_squared);
    const double h_norm = std::sqrt(h_squared);
    const double energy = dot3(v, v) * 0.5 - mu / r_norm;
    if (energy >= 0.0) return Err{std::string("non-elliptic state is unsupported")};

    const Vector3 node{-h[1], h[0], 0.0};
    const Vector3 v_cross_h = cross(v, h);
    const Vector3 e_vec{v_cross_h[0] / mu - r[0] / r_norm, v_cross_h[1] / mu - r[1] / r_norm,
                        v_cross_h[2] / mu - r[2] / r_norm};
    const double e = std::sqrt(dot3(e_vec, e_vec));
    const double a = -mu / (2.0 * energy);
    const double i = std::acos(std::clamp(h[2] / h_norm, -1.0, 1.0));

    const bool inclined = std::sqrt(dot3(node, node)) > kNodeTolerance;
    const bool eccentric = e > kEccentricityTolerance;
    const double raan = inclined ? wrap_two_pi(std::atan2(node[1], node[0])) : 0.0;

    // Signed angles from a reference direction to a vector in the orbit plane: atan2 of the
    // component of their cross product along h against ‖h‖ times their scalar product, well
    // conditioned at every angle and without quadrant fix-ups.
    const auto plane_angle = [&](const Vector3& from, const Vector3& to) {
        return std::atan2(dot3(cross(from, to), h), h_norm * dot3(from, to));
    };

    // Without a node line the angles are measured from +x in the x–y plane, in the direction of
    // motion: clockwise seen from +z for a retrograde orbit (i = π), so that the elements, rotated
    // back with Ω = 0 and i = π, describe the same orbit and not its mirror image.
    const double sense = h[2] < 0.0 ? -1.0 : 1.0;
    double argument_of_periapsis = 0.0;
    double mean_anomaly = 0.0;
    if (eccentric) {
        argument_of_periapsis = inclined ? wrap_two_pi(plane_angle(node, e_vec))
                                         : wrap_two_pi(sense * std::atan2(e_vec[1], e_vec[0]));
        const double nu = wrap_two_pi(plane_angle(e_vec, r));
        const double eccentric_anomaly =
            2.0 * std::atan2(std::sqrt(1.0 - e) * std::sin(nu / 2.0), std::sqrt(1.0 + e) * std::cos(nu / 2.0));
        mean_anomaly = wrap_two_pi(eccentric_anomaly - e * std::sin(eccentric_anomaly));
    } else {
        const double u = inclined ? plane_angle(node, r) : sense * std::atan2(r[1], r[0]);
        // A tiny negative u wraps to 2π exactly; the second wrap turns that into 0.
        mean_anomaly = wrap_two_pi(wrap_two_pi(u));
    }
    return KeplerianElements{a, e, i, raan, argument_of_periapsis, mean_anomaly};
}

Result<CartesianState, std::string> to_cartesian(const KeplerianElements& elements,
                                                 const time::ModifiedJulianDate& epoch, core::ReferenceFrame frame,
                                                 double mu) {
    const double a = elements.semi_major_axis;
    const double e = elements.eccentricity;
    if (a <= 0.0) return Err{std::string("semi-major axis must be positive")};
    if (!(e >= 0.0 && e < 1.0)) return Err{std::string("eccentricity must be in [0,1)")};

    // Halley's method from E = M; near e → 1 its denominator can vanish, then a Newton step.
    const double m = elements.mean_anomaly;
    double big_e = m;
    for (int step = 0; step < 20; ++step) {
        const double sin_e = std::sin(big_e);
        const double f = big_e - e * sin_e - m;
        const double f_prime = 1.0 - e * std::cos(big_e);
        const double d = 2.0 * f_prime * f_prime - e * sin_e * f;
        const double delta = std::abs(d) > 1e-30 ? 2.0 * f * f_prime / d : f / f_prime;
        big_e -= delta;
        if (std::abs(delta) < 1e-14) break;
    }

    const double cos_e = std::cos(big_e);
    const double sin_e = std::sin(big_e);
    const double root = std::sqrt(1.0 - e * e);
    const double x = a * (cos_e - e);
    const double y = a * root * sin_e;
    const double radius = a * (1.0 - e * cos_e);
    const double speed_scale = std::sqrt(mu * a) / radius;
    const double vx = -speed_scale * sin_e;
    const double vy = speed_scale * root * cos_e;

    const double co = std::cos(elements.ascending_node), so = std::sin(elements.ascending_node);
    const double cw = std::cos(elements.argument_of_periapsis), sw = std::sin(elements.argument_of_periapsis);
    const double ci = std::cos(elements.inclination), si = std::sin(elements.inclination);
    const Vector3 p{co * cw - so * sw * ci, so * cw + co * sw * ci, si * sw};
    const Vector3 q{-co * sw - so * cw * ci, co * cw * ci - so * sw, si * cw};

    const CartesianVector position{{x * p[0] + y * q[0], x * p[1] + y * q[1], x * p[2] + y * q[2]}};
    const CartesianVector velocity{{vx * p[0] + vy * q[0], vx * p[1] + vy * q[1], vx * p[2] + vy * q[2]}};
    return CartesianState{epoch, position, velocity, std::nullopt, frame};
}

Result<CartesianState, std::string> to_cartesian(const KeplerianState& state) {
    return to_cartesian(state.keplerian_elements, state.epoch, core::ReferenceFrame::TEME, state.mu);
}

double period(const KeplerianState& state) noexcept {
    const double a = state.keplerian_elements.semi_major_axis;
    if (a <= 0.0) return std::numeric_limits<double>::quiet_NaN();
    return kTwoPi * std::sqrt(a * a * a / state.mu);
}

double mean_motion(const KeplerianState& state) noexcept {
    const double a = state.keplerian_elements.semi_major_axis;
    if (a <= 0.0) return std::numeric_limits<double>::quiet_NaN();
    return std::sqrt(state.mu / (a * a * a)) * 86400.0 / kTwoPi;
}

double period_from_semi_major_axis(double semi_major_axis) noexcept {
    if (!std::isfinite(semi_major_axis) || !(semi_major_axis > 0.0)) return 5400.0;
    return kTwoPi * std::sqrt(semi_major_axis * semi_major_axis * semi_major_axis / kEgm96Mu);
}

Result<double, std::string> mean_motion_to_semi_major_axis(double mean_motion, double mu) {
    if (mean_motion <= 0.0) return Err{std::string("Mean motion must be positive")};
    return std::cbrt(mu / (mean_motion * mean_motion));
}

void write_debug_text(std::string& out, const KeplerianElements& elements, const core::DebugOptions& options) {
    core::write_record_debug_text(out, elements, options);
}

void write_debug_text(std::string& out, const KeplerianState& state, const core::DebugOptions& options) {
    core::write_record_debug_text(out, state, options);
}

void write_debug_text(std::string& out, KeplerianType type, const core::DebugOptions& options) {
    core::write_debug_text(out, core::debug_verbatim(name(type)), options);
}

}  // namespace velunor::elements
