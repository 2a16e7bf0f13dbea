#include "estimation/iod/lambert.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "estimation/iod/iod_common.hpp"
#include "math/stumpff.hpp"

namespace velunor::estimation {

void lambert::NotConverged::append_display(std::string& out) const {
    out += "Lambert solver failed to converge: universal variable z did not settle within ";
    out += std::to_string(iterations);
    // The tolerance of the convergence test (kTolerance below), written as the message has it.
    out += " iterations (tolerance 1.0e-12); increase max_iterations or check the transfer geometry";
}

Result<LambertSolution, std::string> LambertIOD::solve() const {
    auto solution = iod::lambert_universal_variable(*this);
    if (!solution) return Err{solution.error().display()};
    return *solution;
}

namespace iod {
namespace {

using elements::CartesianVector;

constexpr double kMinimumRadius = 1e-10;  // km
constexpr double kTolerance = 1e-12;      // relative step of z that ends the iteration
constexpr double kFourPiSquared = 4.0 * std::numbers::pi * std::numbers::pi;

// The scan that brackets the single-revolution root; the last value sits just below 4π², where
// C(z) vanishes and the time of flight grows without bound.
constexpr double kScan[] = {-32.0, -16.0, -8.0, -4.0, -2.0, -1.0, -0.25, 0.0, 0.25, 1.0,
                            2.0,   4.0,   8.0,  16.0, 24.0, 32.0, 36.0,  38.0, 39.0, 39.47841756487902};

// The time-of-flight function at one z: its Stumpff pair, y(z), and F(z) = t(z) − Δt when z is
// usable (C > 0 and y > 0).
struct Evaluation {
    double c = 0.0;
    double s = 0.0;
    double y = 0.0;
    double f = 0.0;
    bool usable = false;
};

struct Geometry {
    double r1;
    double r2;
    double a;  // sin Δν · √(r1·r2 / (1 − cos Δν))
    double sqrt_mu;
    double dt;
};

[[nodiscard]] Evaluation evaluate(const Geometry& g, double z) noexcept {
    Evaluation e;
    const auto [c, s] = math::stumpff_c_s(z);
    e.c = c;
    e.s = s;
    if (!(c > 0.0)) return e;
    e.y = g.r1 + g.r2 + g.a * (z * s - 1.0) / std::sqrt(c);
    if (!(e.y > 0.0)) return e;
    const double x = std::sqrt(e.y / c);
    e.f = (x * x * x * s + g.a * std::sqrt(e.y)) / g.sqrt_mu - g.dt;
    e.usable = true;
    return e;
}

// dF/dz at a usable z.
[[nodiscard]] double derivative(const Geometry& g, double z, const Evaluation& e) noexcept {
    double d = 0.0;
    if (std::abs(z) > 1e-6) {
        d = std::pow(e.y / e.c, 1.5) * ((e.c - 3.0 * e.s / (2.0 * e.c)) / (2.0 * z) + 3.0 * e.s * e.s / (4.0 * e.c)) +
            (g.a / 8.0) * (3.0 * e.s * std::sqrt(e.y) / e.c + g.a * std::sqrt(e.c / e.y));
    } else {
        // The limit at z = 0, where the general form divides by z.
        d = 0.035355339059327376 * std::pow(e.y, 1.5) + (g.a / 8.0) * (std::sqrt(e.y) + g.a * std::sqrt(0.5 / e.y));
    }
    return d / g.sqrt_mu;
}

[[nodiscard]] CartesianVector scaled(const CartesianVector& v, double k) noexcept {
    return {{v.inner[0] * k, v.inner[1] * k, v.inner[2] * k}};
}
[[nodiscard]] CartesianVector divided(const CartesianVector& v, double k) noexcept {
    return {{v.inner[0] / k, v.inner[1] / k, v.inner[2] / k}};
}

}  // namespace

Result<LambertSolution, LambertFailure> lambert_universal_variable(const LambertIOD& problem) {
    auto dt = seconds_between(problem.state_2.epoch, problem.state_1.epoch);
    if (!dt) return Err{LambertFailure{lambert::EpochDifference{std::move(dt).error()}}};
    if (!(*dt > 0.0)) return Err{LambertFailure{lambert::NonPositiveTimeOfFlight{}}};
    if (!(problem.mu > 0.0)) return Err{LambertFailure{lambert::NonPositiveMu{}}};

    const CartesianVector& p1 = problem.state_1.position;
    CartesianVector p2 = problem.state_2.position;
    // Positions of two frames make no transfer: the arrival is re-expressed in the departure's
    // frame at its own epoch.
    if (problem.state_2.reference_frame != problem.state_1.reference_frame) {
        auto converted = elements::to_reference_frame(problem.state_2, problem.state_1.reference_frame,
                                                      frames::PerformancePriority::Balanced);
        if (!converted) return Err{LambertFailure{lambert::FrameConversion{std::move(converted).error()}}};
        p2 = converted->position;
    }

    const double r1 = elements::magnitude(p1);
    const double r2 = elements::magnitude(p2);
    if (!(r1 >= kMinimumRadius) || !(r2 >= kMinimumRadius)) return Err{LambertFailure{lambert::ZeroPosition{}}};

    const double cos_dnu = std::clamp(elements::dot(p1, p2) / (r1 * r2), -1.0, 1.0);
    double dnu = std::acos(cos_dnu);
    const double k = p1.x() * p2.y() - p1.y() * p2.x();
    if ((problem.prograde && k < 0.0) || (!problem.prograde && k >= 0.0)) dnu = 2.0 * std::numbers::pi - dnu;
    const double sin_dnu = std::sin(dnu);
    if (std::abs(sin_dnu) < 1e-14) return Err{LambertFailure{lambert::DegenerateTransferAngle{}}};

    const Geometry g{r1, r2, sin_dnu * std::sqrt(r1 * r2 / (1.0 - cos_dnu)), std::sqrt(problem.mu), *dt};

    constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();
    double lower = kUnset;
    double upper = kUnset;
    for (const double z : kScan) {
        if (z >= kFourPiSquared) continue;
        const Evaluation e = evaluate(g, z);
        if (!e.usable) continue;
        if (e.f <= 0.0) {
            lower = std::isnan(lower) ? z : std::max(lower, z);
        } else {
            upper = std::isnan(upper) ? z : std::min(upper, z);
        }
    }
    if (std::isnan(lower) || std::isnan(upper)) return Err{LambertFailure{lambert::NoSingleRevolutionSolution{}}};

    const std::uint64_t cap = problem.max_iterations == 0 ? 1 : problem.max_iterations;
    double z = 0.5 * (lower + upper);
    std::optional<double> settled;
    for (std::uint64_t pass = 0; pass < cap; ++pass) {
        const Evaluation e = evaluate(g, z);
        if (!e.usable) {
            z = 0.5 * (lower + upper);
            continue;
        }
        if (e.f <= 0.0) {
            lower = z;
        } else {
            upper = z;
        }
        const double slope = derivative(g, z, e);
        double next = 0.5 * (lower + upper);
        if (std::isfinite(slope) && std::abs(slope) > 1e-30) {
            const double newton = z - e.f / slope;
            if (newton > lower && newton < upper) next = newton;
        }
        if (std::abs(next - z) <= kTolerance * (1.0 + std::abs(z))) {
            settled = next;
            break;
        }
        z = next;
    }
    if (!settled) return Err{LambertFailure{lambert::NotConverged{cap}}};

    const auto [c, s] = math::stumpff_c_s(*settled);
    const double y = r1 + r2 + g.a * (*settled * s - 1.0) / std::sqrt(c);
    if (!(y > 0.0)) return Err{LambertFailure{lambert::NegativeY{}}};
    const double gc = g.a * std::sqrt(y / problem.mu);
    if (std::abs(gc) < 1e-30) return Err{LambertFailure{lambert::DegenerateG{}}};
    const double f = 1.0 - y / r1;
    const double g_dot = 1.0 - y / r2;
    return LambertSolution{divided(p2 - scaled(p1, f), gc), divided(scaled(p2, g_dot) - p1, gc)};
}

}  // namespace iod
}  // namespace velunor::estimation
