/*
 * Solves the light-time quadratic in closed form, differentiates its root analytically, and serves
 * the result to two kinds of caller. Gradient code takes a geometry from retarded_line_of_sight
 * and hands it to the chain functions, which turn gradients in ρ and ρ̇ into gradients in the
 * target's position and velocity. correct_angles instead rewrites an existing set of angles. The
 * two paths differ for a target at or above light speed: the first falls back to the
 * reception-time geometry, the second returns an error.
 */
#include "elements/topocentric_state/light_time.hpp"

#include <cmath>

#include "core/float_text.hpp"

namespace velunor::elements::light_time {
namespace {

// Infinity minus infinity and NaN minus anything are NaN, which never equals 0, so only finite
// values pass.
constexpr bool finite(double value) noexcept { return value - value == 0.0; }

constexpr CartesianVector scaled(const CartesianVector& a, double s) noexcept {
    return {{a.inner[0] * s, a.inner[1] * s, a.inner[2] * s}};
}

// Mᵀ·g for M stored column by column: component j is column j of M dotted with g.
constexpr CartesianVector transpose_times(const std::array<double, 9>& m, const CartesianVector& g) noexcept {
    CartesianVector out{};
    for (int j = 0; j < 3; ++j) {
        out.inner[j] = m[3 * j] * g.inner[0] + m[3 * j + 1] * g.inner[1] + m[3 * j + 2] * g.inner[2];
    }
    return out;
}

}  // namespace

LightTimeSolution solve(const CartesianVector& R, const CartesianVector& W, const CartesianVector& V) noexcept {
    // The outcome starts as Failed, so the bare early returns below report non-finite values
    // without setting it.
    LightTimeSolution result{};
    const double speed_squared = dot(V, V);
    const double m = dot(R, R);
    // Testing the squares also fails components too large to square. It has to come before the
    // comparisons below, since a NaN is neither equal to 0 nor at most 0 and would slip past both.
    if (!finite(speed_squared) || !finite(m)) return result;
    if (m == 0.0) {
        // No line of sight to retard: τ would come out as 0/0.
        result.outcome = LightTimeOutcome::Coincident;
        return result;
    }

    const double h = kSpeedOfLightSquared - speed_squared;
    // h > 0 keeps the square root real and the divisor D positive further down. A speed of exactly
    // c is refused too.
    if (h <= 0.0) {
        result.outcome = LightTimeOutcome::NoSolution;
        return result;
    }
    // Of the two algebraically equal forms of the positive root, the one that adds like-signed terms.
    const double l = dot(R, V);
    const double q = std::sqrt(l * l + h * m);
    // With R = (7000, 0, 0) km and V = (0, 7.5, 0) km/s, l is 0 and τ is about 0.02335 s, which
    // puts ρ near (7000, −0.175, 0) km.
    const double tau = l >= 0.0 ? m / (q + l) : (q - l) / h;
    if (!finite(tau)) return result;

    RetardedLineOfSight& g = result.geometry;
    g.line_of_sight = R - scaled(V, tau);
    const double d = magnitude(g.line_of_sight);
    const CartesianVector u = scaled(g.line_of_sight, 1.0 / d);
    // Differentiating |ρ| = c·τ in time gives u·(W − V·τ̇) = c·τ̇, hence τ̇ = u·W / D. Because |V|
    // < c, D stays above zero.
    const double D = SPEED_OF_LIGHT_KM_PER_S + dot(u, V);

    const double tau_rate = dot(u, W) / D;
    g.line_of_sight_rate = W - scaled(V, tau_rate);
    g.light_time = tau;
    g.light_time_rate = tau_rate;

    // M = I − V·uᵀ / D, column by column.
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            g.position_jacobian[3 * j + i] = (i == j ? 1.0 : 0.0) - V.inner[i] * u.inner[j] / D;
        }
    }
    // A = P·M with P = (I − u·uᵀ) / d, the derivative of u with respect to r; a = Aᵀ·W, b = Aᵀ·V.
    // Aᵀ·x = Mᵀ·(P·x) since P is symmetric, and P·x = (x − u·(u·x)) / d.
    const CartesianVector pw = scaled(W - scaled(u, dot(u, W)), 1.0 / d);
    const CartesianVector pv = scaled(V - scaled(u, dot(u, V)), 1.0 / d);
    const CartesianVector a = transpose_times(g.position_jacobian, pw);
    const CartesianVector b = transpose_times(g.position_jacobian, pv);
    // The quotient rule on τ̇ = u·W / D gives ∂τ̇/∂r = (a − τ̇·b) / D: a comes from u in the
    // numerator, b from u inside D.
    const CartesianVector a_minus = a - scaled(b, tau_rate);
    g.light_time_rate_position_gradient = scaled(a_minus, 1.0 / D);
    // The target velocity enters τ̇ three ways: through W, adding u; through V in D, subtracting
    // τ̇·u; and through ρ, whose derivative −τ·M contributes −τ·a_minus.
    g.light_time_rate_velocity_gradient = scaled(scaled(u, 1.0 - tau_rate) - scaled(a_minus, tau), 1.0 / D);
    g.target_velocity = V;
    result.outcome = LightTimeOutcome::Solved;
    return result;
}

RetardedLineOfSight reception_geometry(const CartesianVector& R, const CartesianVector& W,
                                       const CartesianVector& V) noexcept {
    RetardedLineOfSight geometry{};
    geometry.line_of_sight = R;
    geometry.line_of_sight_rate = W;
    geometry.target_velocity = V;
    return geometry;
}

Result<RetardedLineOfSight, std::string> retarded_line_of_sight(bool enabled, const CartesianVector& R,
                                                                const CartesianVector& W, const CartesianVector& V) {
    if (enabled) {
        const LightTimeSolution solution = solve(R, W, V);
        switch (solution.outcome) {
            case LightTimeOutcome::Solved: return solution.geometry;
            case LightTimeOutcome::Failed: return Err{std::string(kNotFiniteMessage)};
            case LightTimeOutcome::Coincident: return Err{std::string(kCoincidentMessage)};
            case LightTimeOutcome::NoSolution: break;  // degrade to the reception-time geometry
        }
    }
    return reception_geometry(R, W, V);
}

std::array<double, 6> chain_position_gradient(const RetardedLineOfSight& geometry, const CartesianVector& g) noexcept {
    const CartesianVector mg = transpose_times(geometry.position_jacobian, g);
    const double tau = geometry.light_time;
    return {mg.inner[0], mg.inner[1], mg.inner[2], -tau * mg.inner[0], -tau * mg.inner[1], -tau * mg.inner[2]};
}

std::array<double, 6> chain_line_of_sight_gradient(const RetardedLineOfSight& geometry, const CartesianVector& g,
                                                   const CartesianVector& k) noexcept {
    const CartesianVector mg = transpose_times(geometry.position_jacobian, g);
    // Since ρ̇ = W − V·τ̇, a unit change of τ̇ changes the measurement by −s; this is the weight
    // of both τ̇ gradients below.
    const double s = dot(k, geometry.target_velocity);
    const double tau = geometry.light_time;
    const double tau_rate = geometry.light_time_rate;
    std::array<double, 6> out{};
    for (int i = 0; i < 3; ++i) {
        out[i] = mg.inner[i] - s * geometry.light_time_rate_position_gradient.inner[i];
        out[3 + i] = (1.0 - tau_rate) * k.inner[i] - tau * mg.inner[i] -
                     s * geometry.light_time_rate_velocity_gradient.inner[i];
    }
    return out;
}

Result<TopocentricElements, std::string> correct_angles(const TopocentricElements& elements,
                                                        const CartesianState& observer, const CartesianState& target) {
    if (!target.velocity || !observer.velocity) return elements;

    const CartesianVector R = target.position - observer.position;
    const CartesianVector W = *target.velocity - *observer.velocity;
    const CartesianVector& V = *target.velocity;
    const LightTimeSolution solution = solve(R, W, V);
    if (solution.outcome == LightTimeOutcome::Failed) return Err{std::string(kNotFiniteMessage)};
    if (solution.outcome == LightTimeOutcome::Coincident) return Err{std::string(kCoincidentMessage)};
    if (solution.outcome == LightTimeOutcome::NoSolution) {
        return Err{"target speed " + core::float_display(magnitude(V)) +
                   " km/s is at or above the speed of light; no retarded solution exists"};
    }

    const auto [x, y, z] = solution.geometry.line_of_sight.inner;
    const auto [u, v, w] = solution.geometry.line_of_sight_rate.inner;
    const double h = x * x + y * y;
    const double r2 = h + z * z;
    const double horizontal = std::sqrt(h);

    // Starting from a copy is what keeps range and range rate at their reception-time values.
    TopocentricElements corrected = elements;
    corrected.right_ascension = std::atan2(y, x);
    corrected.declination = std::atan2(z, horizontal);
    if (elements.right_ascension_rate) {
        corrected.right_ascension_rate =
            h > 1e-9 ? std::optional<double>((x * v - y * u) / h) : std::optional<double>();
    }
    if (elements.declination_rate) {
        corrected.declination_rate = r2 > 1e-9 && horizontal > 1e-9
                                         ? std::optional<double>((h * w - z * (x * u + y * v)) / (horizontal * r2))
                                         : std::optional<double>();
    }
    return corrected;
}

}  // namespace velunor::elements::light_time
