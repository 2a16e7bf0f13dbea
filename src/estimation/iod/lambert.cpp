#include "estimation/iod/lambert.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <numbers>
#include <optional>

#include "core/float_text.hpp"
#include "elements/iod_common.hpp"
#include "math/stumpff.hpp"
#include "propagation/two_body.hpp"

namespace velunor::estimation {

void lambert::NotConverged::append_display(std::string& out) const {
    out += "Lambert solver failed to converge: universal variable z did not settle within ";
    out += std::to_string(iterations);
    // The tolerance of the convergence test (kTolerance below), written as the message has it.
    out += " iterations (tolerance 1.0e-12); increase max_iterations or check the transfer geometry";
}

void lambert::TimeOfFlightTooShort::append_display(std::string& out) const {
    out += "Lambert solver: time of flight ";
    core::append_float_display(out, time_of_flight);
    out += " s is shorter than the fastest transfer this solver can time for this geometry (";
    core::append_float_display(out, shortest);
    out += " s)";
}

void lambert::ArrivalMissed::append_display(std::string& out) const {
    out += "Lambert solver: the transfer flown two-body from the departure misses the arrival position by ";
    core::append_float_display(out, miss);
    out += " km (tolerance ";
    core::append_float_display(out, tolerance);
    out += " km)";
}

void lambert::FlightFailed::append_display(std::string& out) const {
    out += "Lambert solver: the transfer could not be flown to check its arrival: ";
    out += message;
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
// Below this |sin Δν| the transfer angle is taken as 0° or 180°: the plane of R1 × R2 is not
// defined to double precision.
constexpr double kMinimumSine = 1e-14;
// Within this |sin Δν| of 180° (about 0.57°) the sine comes from R1 × R2 (see the solve).
constexpr double kNearOpposite = 1e-2;
// The check flight: the two-body propagator's iteration cap, and the largest miss of the arrival
// position it accepts, relative to the larger radius.
constexpr std::uint64_t kFlightIterations = 100;
constexpr double kArrivalTolerance = 1e-9;

// The scan that brackets the single-revolution root; the last value sits just below 4π², where
// C(z) vanishes and the time of flight grows without bound.
constexpr double kScan[] = {-32.0, -16.0, -8.0, -4.0, -2.0, -1.0, -0.25, 0.0, 0.25, 1.0,
                            2.0,   4.0,   8.0,  16.0, 24.0, 32.0, 36.0,  38.0, 39.0, 39.47841756487902};

// What a z contributes to y(z) and t(z), apart from the geometry: with these,
// y = r1 + r2 + A·y_slope and t = √y·(y·t_slope + A)/√μ, since x³·S = y·√y·S/(C·√C).
struct Stumpff {
    double z = 0.0;
    double c = 0.0;
    double s = 0.0;
    double sqrt_c = 0.0;
    double y_slope = 0.0;  // (z·S − 1)/√C
    double t_slope = 0.0;  // S/(C·√C)
};

[[nodiscard]] Stumpff stumpff_at(double z) noexcept {
    const auto [c, s] = math::stumpff_c_s(z);
    Stumpff k{z, c, s};
    if (c > 0.0) {
        k.sqrt_c = std::sqrt(c);
        k.y_slope = (z * s - 1.0) / k.sqrt_c;
        k.t_slope = s / (c * k.sqrt_c);
    }
    return k;
}

// The scan's Stumpff terms depend on z alone: they are computed once per process, with the same
// function the iteration uses, so a scan costs one square root per value.
const std::array<Stumpff, std::size(kScan)>& scan_terms() noexcept {
    static const std::array<Stumpff, std::size(kScan)> terms = [] {
        std::array<Stumpff, std::size(kScan)> out{};
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = stumpff_at(kScan[i]);
        return out;
    }();
    return terms;
}

struct Geometry {
    double r1;
    double r2;
    double a;  // sin Δν · √(r1·r2 / (1 − cos Δν))
    double sqrt_mu;
    double dt;
};

// The time-of-flight function at one z: y(z) and F(z) = t(z) − Δt when z is usable (C > 0 and
// y > 0).
struct Evaluation {
    double y = 0.0;
    double sqrt_y = 0.0;
    double f = 0.0;
    bool usable = false;
};

[[nodiscard]] Evaluation evaluate(const Geometry& g, const Stumpff& k) noexcept {
    Evaluation e;
    if (!(k.c > 0.0)) return e;
    e.y = g.r1 + g.r2 + g.a * k.y_slope;
    if (!(e.y > 0.0)) return e;
    e.sqrt_y = std::sqrt(e.y);
    e.f = e.sqrt_y * (e.y * k.t_slope + g.a) / g.sqrt_mu - g.dt;
    e.usable = true;
    return e;
}

// dF/dz at a usable z.
[[nodiscard]] double derivative(const Geometry& g, const Stumpff& k, const Evaluation& e) noexcept {
    double d = 0.0;
    if (std::abs(k.z) > 1e-6) {
        const double c = k.c, s = k.s;
        d = e.y * e.sqrt_y / (c * k.sqrt_c) * ((c - 3.0 * s / (2.0 * c)) / (2.0 * k.z) + 3.0 * s * s / (4.0 * c)) +
            (g.a / 8.0) * (3.0 * s * e.sqrt_y / c + g.a * k.sqrt_c / e.sqrt_y);
    } else {
        // The limit at z = 0, where the general form divides by z.
        d = 0.035355339059327376 * e.y * e.sqrt_y + (g.a / 8.0) * (e.sqrt_y + g.a / (std::numbers::sqrt2 * e.sqrt_y));
    }
    return d / g.sqrt_mu;
}

// A z below `usable` (the smallest usable z of the scan, where F > 0) at which F ≤ 0, or NaN.
// The table stops at −32, but a fast hyperbolic transfer has its root further down, or between
// −32 and the lower edge of the usable z (where y reaches 0; it moves up as the transfer angle
// shrinks, and the time of flight falls to 0 there). Step down by doubling distances; where z
// stops being usable, bisect towards that edge. F rises with z on the usable interval, so the
// first z with F ≤ 0 bounds the root from below.
//
// On the long way (A < 0) the usable z have no lower edge and the two terms of t(z), y·S/C^1.5
// and A, cancel more and more as z falls (each grows like e^(√−z/2)). Once they cancel to 1e-8 of
// A the time of flight has lost half its digits: the search ends there without a bound (near
// z = −1500, flights a thousand times faster than a circular orbit at the smaller radius).
//
// Without a bound, `fastest` holds the shortest time of flight the search could still time.
struct FastBound {
    double z = std::numeric_limits<double>::quiet_NaN();
    double fastest = std::numeric_limits<double>::quiet_NaN();  // s
};

[[nodiscard]] FastBound fast_transfer_lower_bound(const Geometry& g, double usable, double fastest) noexcept {
    constexpr double kLowestZ = -490000.0;  // cosh √−z overflows just below
    constexpr double kCancellation = 1e-8;
    constexpr int kEdgeBisections = 200;
    FastBound out{std::numeric_limits<double>::quiet_NaN(), fastest};
    // The verdict on one usable z: +1 F > 0 (keep going down), 0 F ≤ 0 (the bound), −1 give up.
    auto verdict = [&](const Stumpff& k, const Evaluation& e) {
        if (!std::isfinite(e.f)) return -1;
        if (e.f <= 0.0) return 0;
        if (g.a < 0.0 && std::abs(e.y * k.t_slope + g.a) < kCancellation * -g.a) return -1;
        out.fastest = std::min(out.fastest, e.f + g.dt);
        return 1;
    };
    double above = usable;  // usable, F > 0
    for (double distance = 1.0; usable - distance >= kLowestZ; distance *= 2.0) {
        const double z = usable - distance;
        const Stumpff k = stumpff_at(z);
        const Evaluation e = evaluate(g, k);
        if (e.usable) {
            const int v = verdict(k, e);
            if (v == 0) out.z = z;
            if (v <= 0) return out;
            above = z;
            continue;
        }
        // z lies below the usable edge: bisect [z, above] for a usable z with F ≤ 0.
        double below = z;
        for (int n = 0; n < kEdgeBisections; ++n) {
            const double mid = 0.5 * (below + above);
            if (!(mid > below && mid < above)) break;
            const Stumpff km = stumpff_at(mid);
            const Evaluation m = evaluate(g, km);
            if (!m.usable) {
                below = mid;
                continue;
            }
            const int v = verdict(km, m);
            if (v == 0) out.z = mid;
            if (v <= 0) return out;
            above = mid;
        }
        return out;
    }
    return out;
}

// a·b − c·d to within about one rounding of the exact value (Kahan's form with fused multiply-adds):
// the components of R1 × R2 for nearly opposite R1 and R2 are small differences of large products.
[[nodiscard]] double difference_of_products(double a, double b, double c, double d) noexcept {
    const double cd = c * d;
    const double error = std::fma(-c, d, cd);
    return std::fma(a, b, -cd) + error;
}

[[nodiscard]] CartesianVector accurate_cross(const CartesianVector& a, const CartesianVector& b) noexcept {
    return {{difference_of_products(a.y(), b.z(), a.z(), b.y()), difference_of_products(a.z(), b.x(), a.x(), b.z()),
             difference_of_products(a.x(), b.y(), a.y(), b.x())}};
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
    const bool long_way = (problem.prograde && k < 0.0) || (!problem.prograde && k >= 0.0);
    if (long_way) dnu = 2.0 * std::numbers::pi - dnu;
    double sin_dnu = std::sin(dnu);
    // Near 180° the cosine alone no longer fixes the angle: it rounds to within 1.1e-16 of −1 while
    // 1 + cos Δν shrinks like (180° − Δν)²/2, so A, which carries √(1 + cos Δν), loses all its
    // digits by 1e-6° (and the velocity, divided by g ∝ A, with them). There the sine comes from
    // the length of R1 × R2, formed to about the last bit, and the velocities from their radial and
    // transverse parts, which divide by nothing small. Elsewhere the cosine's forms stay (their
    // answers keep their bits); within kNearOpposite they agree with these to ~1e-15.
    const CartesianVector normal = accurate_cross(p1, p2);
    const double sin_abs = elements::magnitude(normal) / (r1 * r2);
    const bool near_opposite = cos_dnu < 0.0 && sin_abs < kNearOpposite;
    if (near_opposite) sin_dnu = long_way ? -sin_abs : sin_abs;
    if (!(std::abs(sin_dnu) >= kMinimumSine)) return Err{LambertFailure{lambert::DegenerateTransferAngle{}}};

    const Geometry g{r1, r2, sin_dnu * std::sqrt(r1 * r2 / (1.0 - cos_dnu)), std::sqrt(problem.mu), *dt};

    constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();
    double lower = kUnset;
    double upper = kUnset;
    double fastest = std::numeric_limits<double>::infinity();  // the shortest flight timed, s
    const auto& terms = scan_terms();
    for (std::size_t i = 0; i < std::size(kScan); ++i) {
        const double z = kScan[i];
        if (z >= kFourPiSquared) continue;
        const Evaluation e = evaluate(g, terms[i]);
        if (!e.usable) continue;
        if (e.f <= 0.0) {
            lower = std::isnan(lower) ? z : std::max(lower, z);
        } else {
            upper = std::isnan(upper) ? z : std::min(upper, z);
            fastest = std::min(fastest, e.f + g.dt);
        }
    }
    if (std::isnan(lower) && !std::isnan(upper)) {
        const FastBound bound = fast_transfer_lower_bound(g, upper, fastest);
        if (std::isnan(bound.z)) {
            return Err{LambertFailure{lambert::TimeOfFlightTooShort{*dt, bound.fastest}}};
        }
        lower = bound.z;
    }
    if (std::isnan(lower) || std::isnan(upper)) return Err{LambertFailure{lambert::NoSingleRevolutionSolution{}}};

    const std::uint64_t cap = problem.max_iterations == 0 ? 1 : problem.max_iterations;
    double z = 0.5 * (lower + upper);
    std::optional<double> settled;
    for (std::uint64_t pass = 0; pass < cap; ++pass) {
        const Stumpff k = stumpff_at(z);
        const Evaluation e = evaluate(g, k);
        if (!e.usable) {
            z = 0.5 * (lower + upper);
            continue;
        }
        if (e.f <= 0.0) {
            lower = z;
        } else {
            upper = z;
        }
        const double slope = derivative(g, k, e);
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
    const double y_slope = (*settled * s - 1.0) / std::sqrt(c);
    const double y = r1 + r2 + g.a * y_slope;
    if (!(y > 0.0)) return Err{LambertFailure{lambert::NegativeY{}}};
    const double gc = g.a * std::sqrt(y / problem.mu);
    if (std::abs(gc) < 1e-30) return Err{LambertFailure{lambert::DegenerateG{}}};
    LambertSolution solution;
    if (!near_opposite) {
        const double f = 1.0 - y / r1;
        const double g_dot = 1.0 - y / r2;
        solution = LambertSolution{divided(p2 - scaled(p1, f), gc), divided(scaled(p2, g_dot) - p1, gc)};
    } else {
        // (R2 − f R1)/g and (ġ R2 − R1)/g split along each radius and the transverse direction of
        // motion in the plane of R1 × R2: radial √(μ/y)·(A/r1 + Y) and −√(μ/y)·(A/r2 + Y),
        // transverse √(μ/y)·√(2 r2/r1)·sin(Δν/2) and √(μ/y)·√(2 r1/r2)·sin(Δν/2), with
        // Y = (z S − 1)/√C. sin(Δν/2) = √((1 − cos Δν)/2) is near 1 here.
        const double speed = std::sqrt(problem.mu / y);
        const double half_sine = std::sqrt(0.5 * (1.0 - cos_dnu));
        const double turn = long_way ? -1.0 : 1.0;
        const CartesianVector t1 = accurate_cross(normal, p1);
        const CartesianVector t2 = accurate_cross(normal, p2);
        const double t1_scale = turn * speed * std::sqrt(2.0 * r2 / r1) * half_sine / elements::magnitude(t1);
        const double t2_scale = turn * speed * std::sqrt(2.0 * r1 / r2) * half_sine / elements::magnitude(t2);
        const double radial1 = speed * (g.a / r1 + y_slope) / r1;
        const double radial2 = -speed * (g.a / r2 + y_slope) / r2;
        solution = LambertSolution{scaled(p1, radial1) + scaled(t1, t1_scale), scaled(p2, radial2) + scaled(t2, t2_scale)};
    }

    // Whatever the geometry, the answer is checked by flying it: a transfer that does not reach
    // the arrival position is refused rather than returned.
    const auto flown = propagation::two_body::propagate(p1.inner, solution.v1.inner, *dt, problem.mu,
                                                        kFlightIterations);
    if (!flown) return Err{LambertFailure{lambert::FlightFailed{flown.error()}}};
    double miss_squared = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        const double d = flown->position[i] - p2.inner[i];
        miss_squared += d * d;
    }
    const double miss = std::sqrt(miss_squared);
    const double tolerance = kArrivalTolerance * std::max(r1, r2);
    if (!(miss <= tolerance)) return Err{LambertFailure{lambert::ArrivalMissed{miss, tolerance}}};
    return solution;
}

}  // namespace iod
}  // namespace velunor::estimation
