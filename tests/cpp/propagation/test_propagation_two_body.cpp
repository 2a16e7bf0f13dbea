// Two-body universal-variable propagation against the classical conic solutions: Kepler's
// equation solved independently (long double Newton on E − e·sin E = M) for ellipses, and the
// time-of-flight relations of the hyperbola (e·sinh H − H) and the parabola (Barker's equation)
// evaluated on the propagated state. Also the iteration-count semantics and the failure texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

#include "propagation/two_body.hpp"

namespace velunor::propagation::two_body {
namespace {
namespace test_propagation_two_body {

constexpr double kMu = 398600.4418;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

double dot(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vector3& a) { return std::sqrt(dot(a, a)); }
Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double distance(const Vector3& a, const Vector3& b) {
    return norm(Vector3{a[0] - b[0], a[1] - b[1], a[2] - b[2]});
}
double energy(const Vector3& r, const Vector3& v) { return dot(v, v) / 2.0 - kMu / norm(r); }

// A rotation off the coordinate axes (Ω = 0.7, i = 0.9, ω = 1.3), so that no component is
// trivially zero.
Vector3 to_inertial(double x, double y) {
    const double co = std::cos(0.7), so = std::sin(0.7), ci = std::cos(0.9), si = std::sin(0.9);
    const double cw = std::cos(1.3), sw = std::sin(1.3);
    const double px[3] = {co * cw - so * sw * ci, so * cw + co * sw * ci, sw * si};
    const double py[3] = {-co * sw - so * cw * ci, -so * sw + co * cw * ci, cw * si};
    return {px[0] * x + py[0] * y, px[1] * x + py[1] * y, px[2] * x + py[2] * y};
}

// The state on an ellipse (a, e) at eccentric anomaly E, from the perifocal closed forms.
struct Ellipse {
    double a;
    double e;

    PositionVelocity at_eccentric_anomaly(long double E) const {
        const double cE = static_cast<double>(std::cos(E)), sE = static_cast<double>(std::sin(E));
        const double b = a * std::sqrt(1.0 - e * e);
        const double r = a * (1.0 - e * cE);
        const double n = std::sqrt(kMu / (a * a * a));
        return {to_inertial(a * (cE - e), b * sE), to_inertial(-a * a * n * sE / r, a * b * n * cE / r)};
    }

    // Kepler's equation solved for E at mean anomaly M, in long double.
    long double eccentric_anomaly(long double M) const {
        long double E = e < 0.8 ? M : static_cast<long double>(kPi);
        for (int i = 0; i < 100; ++i) {
            const long double step = (E - e * std::sin(E) - M) / (1.0L - e * std::cos(E));
            E -= step;
            if (std::fabs(step) < 1e-18L) break;
        }
        return E;
    }

    PositionVelocity after(long double E0, double dt) const {
        const long double n = std::sqrt(static_cast<long double>(kMu) / (static_cast<long double>(a) * a * a));
        const long double M0 = E0 - e * std::sin(E0);
        return at_eccentric_anomaly(eccentric_anomaly(M0 + n * dt));
    }
};

// Time since periapsis of a hyperbolic or parabolic state, from its own elements: the hyperbolic
// Kepler equation e·sinh H − H = M, or Barker's equation for e = 1.
double time_from_periapsis(const PositionVelocity& s, bool parabolic) {
    const double r = norm(s.position);
    const double rv = dot(s.position, s.velocity);
    const Vector3 h = cross(s.position, s.velocity);
    const double p = dot(h, h) / kMu;
    const double v2 = dot(s.velocity, s.velocity);
    Vector3 ev{};
    for (int i = 0; i < 3; ++i) ev[i] = ((v2 - kMu / r) * s.position[i] - rv * s.velocity[i]) / kMu;
    const double e = norm(ev);
    double nu = std::acos(std::clamp(dot(ev, s.position) / (e * r), -1.0, 1.0));
    if (rv < 0.0) nu = -nu;
    if (parabolic) {
        const double D = std::tan(nu / 2.0);
        return 0.5 * std::sqrt(p * p * p / kMu) * (D + D * D * D / 3.0);
    }
    const double a = p / (1.0 - e * e);  // negative
    const double H = 2.0 * std::atanh(std::sqrt((e - 1.0) / (e + 1.0)) * std::tan(nu / 2.0));
    return std::sqrt(-a * a * a / kMu) * (e * std::sinh(H) - H);
}

// ---- closed orbits ----------------------------------------------------------------------------

struct Circular {
    static constexpr double r = 7000.0;
    Vector3 r0 = to_inertial(r, 0.0);
    Vector3 v0 = to_inertial(0.0, std::sqrt(kMu / r));
    double period = 2.0 * kPi * std::sqrt(r * r * r / kMu);
};

TEST(TwoBody, CircularOrbitReturnsAfterOnePeriodAtTheFirstTestedIterate) {
    const Circular c;
    // The ellipse's starting value is exact for a full circular period, so the one stepped
    // iterate is accepted: a cap of 2 (two radius evaluations) is enough, a cap of 1 is not.
    const auto back = propagate(c.r0, c.v0, c.period, kMu, 2);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_LT(distance(back->position, c.r0), 1e-6);
    EXPECT_LT(distance(back->velocity, c.v0), 1e-9);

    const auto half = propagate(c.r0, c.v0, c.period / 2.0, kMu, 50);
    ASSERT_TRUE(half.ok()) << half.error();
    EXPECT_LT(distance(half->position, Vector3{-c.r0[0], -c.r0[1], -c.r0[2]}), 1e-6);
    EXPECT_LT(distance(half->velocity, Vector3{-c.v0[0], -c.v0[1], -c.v0[2]}), 1e-9);
}

TEST(TwoBody, EllipseAgreesWithKeplersEquation) {
    // Tolerance: acceptance allows |F| up to 1e-12·√μ·|dt|, a time error of 1e-12·|dt|, which at
    // ~10 km/s is 1e-6 km at 1e5 s; quadratic convergence usually leaves far less.
    for (const Ellipse orbit : {Ellipse{7200.0, 0.01}, Ellipse{26600.0, 0.74}, Ellipse{42164.0, 0.3}}) {
        for (const long double E0 : {0.0L, 2.0L, -2.9L}) {
            const PositionVelocity start = orbit.at_eccentric_anomaly(E0);
            for (const double dt : {1.0, 60.0, 3000.0, -4500.0, 86400.0, -1e5}) {
                const auto got = propagate(start.position, start.velocity, dt, kMu, 50);
                ASSERT_TRUE(got.ok()) << got.error();
                const PositionVelocity want = orbit.after(E0, dt);
                EXPECT_LT(distance(got->position, want.position), 1e-6) << orbit.a << " " << dt;
                EXPECT_LT(distance(got->velocity, want.velocity), 1e-9) << orbit.a << " " << dt;
            }
        }
    }
}

TEST(TwoBody, ForwardThenBackwardReturnsToTheStart) {
    const Ellipse orbit{26600.0, 0.74};
    const PositionVelocity start = orbit.at_eccentric_anomaly(1.0L);
    for (const double dt : {137.0, 20000.0, -50000.0}) {
        const auto there = propagate(start.position, start.velocity, dt, kMu, 50);
        ASSERT_TRUE(there.ok()) << there.error();
        const auto back = propagate(there->position, there->velocity, -dt, kMu, 50);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_LT(distance(back->position, start.position), 1e-6);
        EXPECT_LT(distance(back->velocity, start.velocity), 1e-9);
    }
}

TEST(TwoBody, EnergyAndAngularMomentumHoldOverManyPeriods) {
    const Ellipse orbit{9000.0, 0.2};
    const PositionVelocity start = orbit.at_eccentric_anomaly(0.4L);
    const double period = 2.0 * kPi * std::sqrt(orbit.a * orbit.a * orbit.a / kMu);
    const double e0 = energy(start.position, start.velocity);
    const Vector3 h0 = cross(start.position, start.velocity);

    // One long arc, and the same span as a chain of 500 short steps. An iterate is accepted once
    // |F| < 1e-12·√μ·|dt|, which leaves up to about 3e-12 of relative energy error per call here;
    // the chain's tolerance allows that at every step.
    const auto once = propagate(start.position, start.velocity, 250.37 * period, kMu, 50);
    ASSERT_TRUE(once.ok()) << once.error();
    PositionVelocity chained = start;
    for (int i = 0; i < 500; ++i) {
        const auto step = propagate(chained.position, chained.velocity, 250.37 * period / 500.0, kMu, 50);
        ASSERT_TRUE(step.ok()) << step.error();
        chained = *step;
    }
    struct Check {
        PositionVelocity state;
        double tolerance;
    };
    for (const Check& c : {Check{*once, 1e-11}, Check{chained, 1.5e-9}}) {
        EXPECT_NEAR(energy(c.state.position, c.state.velocity), e0, c.tolerance * std::abs(e0));
        EXPECT_LT(distance(cross(c.state.position, c.state.velocity), h0), c.tolerance * norm(h0));
    }
    // The long arc also lands where Kepler's equation puts it.
    EXPECT_LT(distance(once->position, orbit.after(0.4L, 250.37 * period).position), 1e-6);
}

// ---- open orbits ------------------------------------------------------------------------------

struct OpenCase {
    const char* name;
    double speed_over_escape;
    double flight_path_angle;  // rad
};

TEST(TwoBody, HyperbolaAndParabolaConvergeAndKeepTheirTimeOfFlight) {
    const double r = 7000.0;
    const double escape = std::sqrt(2.0 * kMu / r);
    for (const OpenCase c : {OpenCase{"hyperbola", 1.5, 0.0}, OpenCase{"hyperbola", 1.5, 0.4},
                             OpenCase{"parabola", 1.0, 0.0}, OpenCase{"parabola", 1.0, -0.3}}) {
        const bool parabolic = c.speed_over_escape == 1.0;
        const double v = c.speed_over_escape * escape;
        const PositionVelocity start{to_inertial(r, 0.0),
                                     to_inertial(v * std::sin(c.flight_path_angle), v * std::cos(c.flight_path_angle))};
        if (parabolic) {
            // Exactly escape speed: α falls inside the near-parabolic band.
            EXPECT_LT(std::abs(2.0 / r - v * v / kMu), 1e-12);
        }
        const double t0 = time_from_periapsis(start, parabolic);
        for (const double dt : {100.0, 1000.0, 10000.0, 100000.0, -100.0, -3000.0}) {
            const auto got = propagate(start.position, start.velocity, dt, kMu, 50);
            ASSERT_TRUE(got.ok()) << c.name << " " << dt << ": " << got.error();
            // The conic's own time relation, evaluated on the result, gives back dt; its elements
            // are those of the start (energy and angular momentum kept).
            EXPECT_NEAR(time_from_periapsis(*got, parabolic) - t0, dt, 1e-9 * std::abs(dt) + 1e-6)
                << c.name << " " << dt;
            EXPECT_NEAR(energy(got->position, got->velocity), energy(start.position, start.velocity),
                        1e-10 * dot(start.velocity, start.velocity))
                << c.name << " " << dt;
            const Vector3 h0 = cross(start.position, start.velocity);
            EXPECT_LT(distance(cross(got->position, got->velocity), h0), 1e-10 * norm(h0)) << c.name << " " << dt;
        }
    }
}

TEST(TwoBody, NearParabolicEllipseConverges) {
    // α = 1e-10 lies in the ellipse band, but ψ = α·χ² stays small over the whole arc; the
    // Stumpff pair must keep its digits there or F stalls above the tolerance.
    const double r = 7000.0;
    const double v = std::sqrt(kMu * (2.0 / r - 1e-10));
    const PositionVelocity start{to_inertial(r, 0.0), to_inertial(0.0, v)};
    for (const double dt : {100.0, 1000.0, 10000.0, 100000.0}) {
        const auto got = propagate(start.position, start.velocity, dt, kMu, 50);
        ASSERT_TRUE(got.ok()) << dt << ": " << got.error();
        const auto back = propagate(got->position, got->velocity, -dt, kMu, 50);
        ASSERT_TRUE(back.ok()) << dt << ": " << back.error();
        EXPECT_LT(distance(back->position, start.position), 1e-6) << dt;
    }
}

// ---- zero interval, caps and failures ---------------------------------------------------------

TEST(TwoBody, ZeroIntervalReturnsTheInputBitForBitWhateverTheCap) {
    const Vector3 r0{7000.0, -0.0, 1e-300};
    const Vector3 v0{kNaN, 7.5, -0.0};
    for (const std::uint64_t cap : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{50}}) {
        for (const double dt : {0.0, -0.0}) {
            const auto got = propagate(r0, v0, dt, kNaN, cap);
            ASSERT_TRUE(got.ok()) << got.error();
            EXPECT_EQ(std::memcmp(&got->position, &r0, sizeof r0), 0);
            EXPECT_EQ(std::memcmp(&got->velocity, &v0, sizeof v0), 0);
        }
    }
}

TEST(TwoBody, FailureTexts) {
    const Circular c;
    const std::string not_converged = "two-body propagation: χ iteration failed to converge within ";
    struct Case {
        Vector3 r0;
        double dt;
        double mu;
        std::uint64_t cap;
        std::string text;
    };
    const Case cases[] = {
        {c.r0, 60.0, kMu, 0, not_converged + "0 iterations"},
        {c.r0, 60.0, kMu, 1, not_converged + "1 iterations"},
        {c.r0, c.period, kMu, 1, not_converged + "1 iterations"},
        // A NaN passes no threshold, so the iteration runs to its cap.
        {c.r0, kNaN, kMu, 7, not_converged + "7 iterations"},
        {c.r0, 60.0, kNaN, 50, not_converged + "50 iterations"},
        // The radius test comes first, also for dt = 0 and a cap of 0.
        {Vector3{1e-10, 0.0, 0.0}, 60.0, kMu, 50, "two-body propagation requires non-zero initial radius"},
        {Vector3{0.0, 0.0, 0.0}, 0.0, kMu, 0, "two-body propagation requires non-zero initial radius"},
    };
    for (const Case& k : cases) {
        const auto got = propagate(k.r0, c.v0, k.dt, k.mu, k.cap);
        ASSERT_FALSE(got.ok()) << k.text;
        EXPECT_EQ(got.error(), k.text);
    }
}

}  // namespace test_propagation_two_body
}  // namespace
}  // namespace velunor::propagation::two_body
