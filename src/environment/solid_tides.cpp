/*
 * Turns the positions of two attracting bodies into small changes of the degree-2 coefficients,
 * then turns those changes into an acceleration on a satellite. Both steps share the angle helper
 * and the same normalised Legendre functions, so a change of normalisation must be made in both.
 * Use the same Earth radius and mu in the two calls, since the coefficients are scaled by them.
 */
#include "environment/solid_tides.hpp"

#include <algorithm>
#include <cmath>

namespace velunor::bodies {
namespace {

// Nominal degree-2 Love numbers over 2n + 1 = 5: the real parts of the anelastic-Earth values of
// IERS Conventions 2010, table 6.3 (k20 = 0.30190, k21 = 0.29830, k22 = 0.30102).
constexpr double kK20 = 0.30190 / 5.0;
constexpr double kK21 = 0.29830 / 5.0;
constexpr double kK22 = 0.30102 / 5.0;

// Factors of the fully normalised functions: P20 = sqrt(5)/2 (3u^2 - 1), P21 = sqrt(15) u
// cos(lat), P22 = sqrt(15)/2 cos^2(lat). The last constant belongs to the latitude derivative of
// P20.
constexpr double kSqrt5Half = 1.118033988749895;        // sqrt(5) / 2
constexpr double kSqrt15 = 3.872983346207417;           // sqrt(15)
constexpr double kSqrt15Half = 1.9364916731037085;      // sqrt(15) / 2
constexpr double kThreeSqrt5 = 6.708203932499369;       // 3 sqrt(5)

// Latitude and longitude functions of a body-fixed point, formed without trigonometric calls.
struct Angles {
    double u;        // sin(latitude)
    double cos_sq;   // cos^2(latitude)
    double cos_lat;  // cos(latitude)
    double rho;      // distance from the polar axis
    double cos_l, sin_l, cos_2l, sin_2l;
};

// Divides by r, so callers return early for a point at the origin.
Angles angles_of(const frames::Vector3& p, double r) noexcept {
    Angles a{};
    a.u = p[2] / r;
    // Rounding can push u * u just above 1 near a pole; the clamp keeps the square root real.
    a.cos_sq = std::max(0.0, 1.0 - a.u * a.u);
    a.cos_lat = std::sqrt(a.cos_sq);
    a.rho = std::sqrt(p[0] * p[0] + p[1] * p[1]);
    if (a.rho > 0.0) {
        a.cos_l = p[0] / a.rho;
        a.sin_l = p[1] / a.rho;
    } else {
        // Longitude is undefined on the axis. Zero is as good as any value for the coefficient
        // sums, since P21 and P22 vanish there with cos(lat).
        a.cos_l = 1.0;
        a.sin_l = 0.0;
    }
    a.cos_2l = a.cos_l * a.cos_l - a.sin_l * a.sin_l;
    a.sin_2l = 2.0 * a.sin_l * a.cos_l;
    return a;
}

void add_body(SolidTideDeltas& deltas, const frames::Vector3& body, const frames::Matrix3& m, double earth_radius,
              double earth_mu, double mu_body) noexcept {
    const frames::Vector3 p = frames::multiply(m, body);
    const double r2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    if (r2 == 0.0) return;
    const double r = std::sqrt(r2);
    const Angles a = angles_of(p, r);
    const double ratio = earth_radius / r;
    // For the Moon over the equator at 384400 km the mass ratio is 0.0123 and the cubed distance
    // ratio about 4.57e-6. The factor is then 5.6e-8 and the c20 change about -3.8e-9.
    const double factor = (mu_body / earth_mu) * ratio * ratio * ratio;
    const double p20 = kSqrt5Half * (3.0 * a.u * a.u - 1.0);
    const double p21 = kSqrt15 * a.u * a.cos_lat;
    const double p22 = kSqrt15Half * a.cos_sq;
    deltas.c20 += kK20 * factor * p20;
    deltas.c21 += kK21 * factor * p21 * a.cos_l;
    deltas.s21 += kK21 * factor * p21 * a.sin_l;
    deltas.c22 += kK22 * factor * p22 * a.cos_2l;
    deltas.s22 += kK22 * factor * p22 * a.sin_2l;
}

}  // namespace

// The perturbing bodies are given in the inertial frame, whereas solid_tide_acceleration takes the
// satellite in the body-fixed frame. Both are plain Vector3, so the compiler cannot catch a
// mix-up.
SolidTideDeltas solid_tide_coefficient_deltas(const frames::Vector3& first_body, const frames::Vector3& second_body,
                                              const frames::Matrix3& inertial_to_body_fixed, double earth_radius,
                                              double earth_mu, double mu_first, double mu_second) noexcept {
    SolidTideDeltas deltas;
    add_body(deltas, first_body, inertial_to_body_fixed, earth_radius, earth_mu, mu_first);
    add_body(deltas, second_body, inertial_to_body_fixed, earth_radius, earth_mu, mu_second);
    return deltas;
}

frames::Vector3 solid_tide_acceleration(const frames::Vector3& body_fixed_position,
                                        const frames::Matrix3& inertial_to_body_fixed, double earth_radius,
                                        double earth_mu, const SolidTideDeltas& d) noexcept {
    const frames::Vector3& p = body_fixed_position;
    const double r2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    if (r2 == 0.0) return {0.0, 0.0, 0.0};
    const double r = std::sqrt(r2);
    const Angles a = angles_of(p, r);

    const double p20 = kSqrt5Half * (3.0 * a.u * a.u - 1.0);
    const double p21 = kSqrt15 * a.u * a.cos_lat;
    const double p22 = kSqrt15Half * a.cos_sq;
    // t1 and t2 are the longitude factors of orders 1 and 2.
    const double t1 = d.s21 * a.sin_l + d.c21 * a.cos_l;
    const double t2 = d.s22 * a.sin_2l + d.c22 * a.cos_2l;
    const double sum = p22 * t2 + p21 * t1 + p20 * d.c20;
    // The potential is k * sum and falls as 1/r^3, which gives the -3/r in the radial derivative.
    const double k = earth_mu * earth_radius * earth_radius / (r2 * r);

    // Radial part, then (off the polar axis) the latitude and longitude parts of the gradient.
    const double radial = -3.0 * k * sum / r;
    frames::Vector3 acc{radial * p[0] / r, radial * p[1] / r, radial * p[2] / r};
    if (a.rho > 0.0) {
        // (1/r) dV/dlat. The derivative of P22 is -P21, hence the last term.
        const double g_lat =
            (k / r) * (d.c20 * a.u * kThreeSqrt5 * a.cos_lat + t1 * (a.cos_sq - a.u * a.u) * kSqrt15 - p21 * t2);
        // dV/dlon over rho^2: one rho belongs to the gradient, the other normalises the east
        // vector (-y, x) used below.
        const double g_lon = (k / (a.rho * a.rho)) * (p21 * (d.s21 * a.cos_l - d.c21 * a.sin_l) +
                                                      2.0 * p22 * (d.s22 * a.cos_2l - d.c22 * a.sin_2l));
        const double zr = p[2] / (a.rho * r);
        // Adds the north vector (-x z, -y z, rho^2)/(rho r) times g_lat, and the east part.
        acc[0] += -(p[0] * zr) * g_lat - p[1] * g_lon;
        acc[1] += -(p[1] * zr) * g_lat + p[0] * g_lon;
        acc[2] += (a.rho / r) * g_lat;
    }
    return frames::multiply_transposed(inertial_to_body_fixed, acc);
}

}  // namespace velunor::bodies
