#include "propagation/two_body.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "math/stumpff.hpp"

namespace velunor::propagation::two_body {
namespace {

constexpr double kMinimumRadius = 1e-9;          // km, the initial and the final position
constexpr double kBandThreshold = 1e-12;         // α bands of the starting value
constexpr double kMinimumIterateRadius = 1e-12;  // r(χ) at an iterate, the divisor of the Newton step

[[nodiscard]] constexpr double dot(const Vector3& a, const Vector3& b) noexcept {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

[[nodiscard]] double norm(const Vector3& a) noexcept { return std::sqrt(dot(a, a)); }

[[nodiscard]] Vector3 cross(const Vector3& a, const Vector3& b) noexcept {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The quantities of the time equation that do not change while χ is iterated.
struct Orbit {
    double r0;
    double sigma0;  // (R0·V0)/√μ
    double alpha;   // 1/a
    double one_minus_r0_alpha;
    double target;  // √μ·dt
};

// ψ = αχ² with its Stumpff pair: what every iterate and the final coefficients share.
struct Anomaly {
    double chi;
    double psi;
    double c2;
    double c3;
};

[[nodiscard]] Anomaly at(const Orbit& orbit, double chi) noexcept {
    const double psi = orbit.alpha * chi * chi;
    // The pair comes from the Taylor series for |ψ| < 0.5, not only inside ±1e-12: the closed
    // forms lose digits to cancellation as ψ shrinks (at ψ = 1e-12 c3 keeps about three), and on
    // near-parabolic orbits, where ψ stays small over long arcs, that loss stands above the
    // convergence tolerance of F and the iteration stalls. Inside ±1e-12 the long series and the
    // three-term one agree to the last bit.
    const auto [c2, c3] = math::stumpff_c_s(psi);
    return {chi, psi, c2, c3};
}

// r(χ) = r0 + σ0·χ·(1 − ψ·c3) + (1 − r0·α)·χ²·c2, which is also dF/dχ.
[[nodiscard]] double radius(const Orbit& orbit, const Anomaly& u) noexcept {
    return orbit.r0 + orbit.sigma0 * u.chi * (1.0 - u.psi * u.c3) + orbit.one_minus_r0_alpha * u.chi * u.chi * u.c2;
}

// F(χ) = r0·χ + (1 − r0·α)·χ³·c3 + σ0·χ²·c2 − √μ·dt.
[[nodiscard]] double time_residual(const Orbit& orbit, const Anomaly& u) noexcept {
    const double chi2 = u.chi * u.chi;
    return orbit.r0 * u.chi + orbit.one_minus_r0_alpha * chi2 * u.chi * u.c3 + orbit.sigma0 * chi2 * u.c2 -
           orbit.target;
}

// The starting value of χ by the band of α.
[[nodiscard]] double starting_anomaly(const Vector3& r0, const Vector3& v0, double dt, double mu, double sqrt_mu,
                                      const Orbit& orbit) noexcept {
    const double alpha = orbit.alpha;
    if (alpha > kBandThreshold) {
        return sqrt_mu * dt * alpha;
    }
    if (alpha < -kBandThreshold) {
        const double a = 1.0 / alpha;
        const double s = dt > 0.0 ? 1.0 : -1.0;
        return s * std::sqrt(-a) *
               std::log((-2.0 * mu * alpha * dt) /
                        (dot(r0, v0) + s * std::sqrt(-mu * a) * (1.0 - orbit.r0 * alpha)));
    }
    const double h = norm(cross(r0, v0));
    const double p = h * h / mu;
    const double x = 3.0 * std::sqrt(mu / (p * p * p)) * dt;
    const double a1 = std::atan(x);
    const double a2 = std::tan(std::numbers::pi / 2.0 - a1);
    const double a3 = std::cbrt(a2);
    const double a4 = std::tan(std::atan(a3 / 2.0));
    const double a5 = std::atan(2.0 * a4);
    return 2.0 * std::sqrt(p / 3.0) / std::tan(a5 / 2.0);
}

constexpr double kOpen = std::numeric_limits<double>::infinity();

// The interval of χ known to hold the root of F: F < 0 at `low`, F > 0 at `high`.
struct Bracket {
    double low;
    double high;

    [[nodiscard]] bool closed() const noexcept { return std::isfinite(low) && std::isfinite(high); }

    void narrow(double chi, double f) noexcept {
        if (f < 0.0 && chi > low) low = chi;
        if (f > 0.0 && chi < high) high = chi;
    }

    // The Newton candidate when strictly inside; else the midpoint of a closed bracket, or twice
    // the distance from the closed side (at least 1) when the other side is open. NaN passes
    // through, so a NaN input still runs to the cap.
    [[nodiscard]] double safeguard(double chi, double newton) const noexcept {
        if (newton > low && newton < high) return newton;
        if (std::isnan(newton) || std::isnan(chi)) return newton;
        if (closed()) return 0.5 * (low + high);
        if (std::isfinite(low)) return low + 2.0 * std::max(chi - low, 1.0);
        if (std::isfinite(high)) return high - 2.0 * std::max(high - chi, 1.0);
        return newton;
    }
};

[[nodiscard]] Err<std::string> not_converged(std::uint64_t max_iterations) {
    return Err{"two-body propagation: χ iteration failed to converge within " + std::to_string(max_iterations) +
               " iterations"};
}

[[nodiscard]] Err<std::string> radius_vanished() {
    return Err{std::string("two-body propagation: r → 0 during χ iteration")};
}

}  // namespace

Result<PositionVelocity, std::string> propagate(const Vector3& r0, const Vector3& v0, double dt, double mu,
                                                std::uint64_t max_iterations) {
    const double r0_norm = norm(r0);
    if (r0_norm < kMinimumRadius) return Err{std::string("two-body propagation requires non-zero initial radius")};
    if (dt == 0.0) return PositionVelocity{r0, v0};

    const double sqrt_mu = std::sqrt(mu);
    Orbit orbit{};
    orbit.r0 = r0_norm;
    orbit.sigma0 = dot(r0, v0) / sqrt_mu;
    orbit.alpha = 2.0 / r0_norm - dot(v0, v0) / mu;
    orbit.one_minus_r0_alpha = 1.0 - r0_norm * orbit.alpha;
    orbit.target = sqrt_mu * dt;
    const double tolerance = 1e-12 * std::max(std::abs(dt) * sqrt_mu, 1.0);

    const double chi0 = starting_anomaly(r0, v0, dt, mu, sqrt_mu, orbit);
    if (max_iterations == 0) return not_converged(max_iterations);

    // F rises with χ (its derivative is the radius), so every evaluated iterate narrows a bracket
    // of the root: χ = 0 gives F = −√μ·dt, below the root for dt > 0 and above it for dt < 0.
    // A Newton step that leaves the bracket is replaced by its midpoint, or, while one side is
    // still open, by a step twice as far from the closed side. Plain Newton wanders on orbits
    // that pass close to the centre (a divert impulse pointed down at liftoff): r(χ) there is
    // nearly zero over part of the range, the steps overshoot and the iterates cycle for hundreds
    // of passes. Where the Newton iterates stay inside, they are the plain Newton iterates.
    Bracket bracket = dt > 0.0 ? Bracket{0.0, kOpen} : Bracket{-kOpen, 0.0};

    // The starting value is stepped once without a convergence test.
    Anomaly u = at(orbit, chi0);
    double r = radius(orbit, u);
    if (std::abs(r) < kMinimumIterateRadius) return radius_vanished();
    if (max_iterations == 1) return not_converged(max_iterations);
    double f0 = time_residual(orbit, u);
    bracket.narrow(chi0, f0);
    double chi = bracket.safeguard(chi0, chi0 - f0 / r);

    bool accepted = false;
    for (std::uint64_t k = 1; k < max_iterations; ++k) {
        u = at(orbit, chi);
        const double f = time_residual(orbit, u);
        if (std::abs(f) < tolerance) {
            accepted = true;
            break;
        }
        bracket.narrow(chi, f);
        r = radius(orbit, u);
        // A vanishing radius inside a closed bracket is passed by bisection; with a side still
        // open there is no midpoint to fall back on.
        if (std::abs(r) < kMinimumIterateRadius && !bracket.closed()) return radius_vanished();
        chi = bracket.safeguard(chi, chi - f / r);
    }
    if (!accepted) return not_converged(max_iterations);

    // Lagrange coefficients at the accepted χ.
    const double chi2 = u.chi * u.chi;
    const double f = 1.0 - chi2 * u.c2 / r0_norm;
    const double g = dt - chi2 * u.chi * u.c3 / sqrt_mu;
    PositionVelocity out;
    for (int i = 0; i < 3; ++i) out.position[i] = f * r0[i] + g * v0[i];
    const double r_norm = norm(out.position);
    if (r_norm < kMinimumRadius) return Err{std::string("two-body propagation: new position has zero magnitude")};
    const double f_dot = sqrt_mu / (r_norm * r0_norm) * u.chi * (u.psi * u.c3 - 1.0);
    const double g_dot = 1.0 - chi2 * u.c2 / r_norm;
    for (int i = 0; i < 3; ++i) out.velocity[i] = f_dot * r0[i] + g_dot * v0[i];
    return out;
}

}  // namespace velunor::propagation::two_body
