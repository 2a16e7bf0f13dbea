// Observations from geometry: the closed-form light time against the iterated light-time equation,
// its Jacobians and the chain-rule gradients against central differences, the records of a fresh
// observation and sensor, the solar phase angle (Earth-fixed states included), synthetic and
// simulated observations (the noise rebuilt here from the stream's bytes), and the constraint gate.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "elements/sensor.hpp"
#include "elements/sun_moon.hpp"
#include "elements/topocentric_state/light_time.hpp"
#include "elements/topocentric_state/simulated_observation.hpp"
#include "elements/topocentric_state/solar_phase_angle.hpp"
#include "elements/topocentric_state/topocentric_state.hpp"
#include "elements/observation.hpp"
#include "frames_fixtures.hpp"

namespace velunor::elements {
namespace {
namespace test_elements_observations_geometry {

using core::ReferenceFrame;
using light_time::LightTimeOutcome;
using time::ModifiedJulianDate;
using time::TimeSystem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// 12 345 s into the day, 03:25:45. This is the default epoch of state() and look(); the tests that
// convert between TEME and ITRF pass kUtc instead, after loading the fixture tables.
const ModifiedJulianDate kTt{58000, 12'345'000'000'000, TimeSystem::TT};
const ModifiedJulianDate kUtc{57745, 25'000'000'000'000, TimeSystem::UTC};  // inside tests/data/eop

// Builds a state without acceleration. An omitted velocity and a bare {} both mean that the state
// has none, while CartesianVector{} is a velocity that is present and zero. The tests rely on the
// difference: rates can be formed against a zero velocity but not against an absent one.
CartesianState state(ReferenceFrame frame, CartesianVector position, std::optional<CartesianVector> velocity = {},
                     ModifiedJulianDate epoch = kTt) {
    return CartesianState{epoch, position, velocity, std::nullopt, frame};
}

// ---- light time -------------------------------------------------------------------------------------

// Observer, target and their velocities, km and km/s, one inertial frame.
struct Geometry {
    // Printed through SCOPED_TRACE, so that a failure inside the shared loops names its geometry.
    const char* name;
    CartesianVector observer, observer_velocity, target, target_velocity;
};

const Geometry kGeometries[] = {
    {"LEO overhead", {{6378.0, 0.0, 0.0}}, {{0.0, 0.465, 0.0}}, {{6978.0, 120.0, -40.0}}, {{0.1, 7.4, 1.2}}},
    {"LEO receding", {{1200.0, -5000.0, 3700.0}}, {{0.36, 0.09, 0.0}}, {{-2000.0, -6000.0, 1500.0}}, {{-5.0, 4.0, 3.5}}},
    {"GEO", {{-4460.97, 2682.5, -3674.6}}, {{-0.196, -0.325, 0.0}}, {{-31000.0, 28580.0, 10.0}}, {{-2.084, -2.26, 0.0}}},
    {"cislunar", {{6000.0, 1000.0, 0.0}}, {{0.0, 0.0, 0.0}}, {{-300000.0, 220000.0, 40000.0}}, {{-0.6, -0.8, 0.1}}},
    {"fast probe", {{0.0, 6400.0, 0.0}}, {{-0.46, 0.0, 0.0}}, {{2.0e6, -1.0e6, 5.0e5}}, {{3000.0, -4000.0, 1000.0}}},
};

// The light-time equation |R − V·τ| = c·τ solved by fixed-point iteration in long double, which
// converges at the rate |V|/c; independent of the closed form under test.
long double iterated_light_time(const CartesianVector& R, const CartesianVector& V) {
    const long double c = 299792.458L;
    long double tau = 0.0L;
    // The first pass starts from τ = 0 and gives |R|/c. Each further pass shrinks the error by
    // about |V|/c, 0.017 for the fast probe, so some eleven passes reach 1e-19 and the rest change
    // nothing.
    for (int i = 0; i < 200; ++i) {
        long double sum = 0.0L;
        for (int k = 0; k < 3; ++k) {
            // Both operands are widened before the product and the subtraction; casting the
            // finished difference would keep the rounding of double.
            const long double d = static_cast<long double>(R.inner[k]) - static_cast<long double>(V.inner[k]) * tau;
            sum += d * d;
        }
        tau = std::sqrt(sum) / c;
    }
    return tau;
}

TEST(LightTime, ClosedFormMatchesTheIteratedEquation) {
    for (const Geometry& g : kGeometries) {
        SCOPED_TRACE(g.name);
        // R and W are relative to the observer, but the solver also takes the target's own
        // velocity. While the signal travels only the target's motion matters, because the
        // observer counts at the instant of reception; W enters through the rates.
        const CartesianVector R = g.target - g.observer;
        const CartesianVector W = g.target_velocity - g.observer_velocity;
        const auto solution = light_time::solve(R, W, g.target_velocity);
        ASSERT_EQ(solution.outcome, LightTimeOutcome::Solved);
        const auto& s = solution.geometry;
        const long double expected = iterated_light_time(R, g.target_velocity);
        // An absolute bound in seconds. At the probe's 7.5 s neighbouring doubles lie 8.9e-16
        // apart, so the closed form may miss by one step there; for the millisecond light times
        // the bound is far looser than the rounding.
        EXPECT_NEAR(s.light_time, static_cast<double>(expected), 1e-15);
        for (int k = 0; k < 3; ++k) {
            // The line of sight has to be R − V·τ with the light time that was returned. For the
            // GEO row τ is about 0.124 s and the target moves about 0.38 km in it, far above the
            // bound of 4e-8 km.
            EXPECT_NEAR(s.line_of_sight.inner[k], R.inner[k] - g.target_velocity.inner[k] * s.light_time,
                        1e-12 * magnitude(R));
        }
        EXPECT_EQ(s.target_velocity, g.target_velocity);
    }
}

// The quantities whose derivatives the solution carries, as functions of the target's position r
// and velocity v with the observer held fixed.
struct Retarded {
    // These come from one solve, so central() can difference whichever of them the passed function
    // picks out.
    CartesianVector rho, rho_rate;
    double tau_rate;
};

Retarded retarded(const Geometry& g, const CartesianVector& r, const CartesianVector& v) {
    // A step in v has to reach the solver twice, in the relative velocity and in the target's own.
    // Changing one of them alone would give a different derivative from the one the solution
    // carries.
    const auto s = light_time::solve(r - g.observer, v - g.observer_velocity, v);
    // EXPECT and not ASSERT, because the fatal form returns without a value and does not compile
    // in a function that returns one.
    EXPECT_EQ(s.outcome, LightTimeOutcome::Solved);
    return {s.geometry.line_of_sight, s.geometry.line_of_sight_rate, s.geometry.light_time_rate};
}

// Central difference of f along component k of r (by_velocity false) or of v.
template <class F>
auto central(const Geometry& g, bool by_velocity, int k, double step, F f) {
    // Four copies are made and one pair is moved: the conditional expressions below yield the
    // chosen vector itself, not a copy, so the step lands in either the positions or the
    // velocities and the other pair stays at the nominal state.
    CartesianVector r_plus = g.target, r_minus = g.target, v_plus = g.target_velocity, v_minus = g.target_velocity;
    (by_velocity ? v_plus : r_plus).inner[k] += step;
    (by_velocity ? v_minus : r_minus).inner[k] -= step;
    const auto plus = f(retarded(g, r_plus, v_plus));
    const auto minus = f(retarded(g, r_minus, v_minus));
    // The even-order errors cancel in the symmetric difference, which leaves an error that falls
    // with the square of the step. Too small a step lets rounding take over, so each caller
    // chooses its own.
    return (plus - minus) / (2.0 * step);
}

TEST(LightTime, JacobiansMatchCentralDifferences) {
    for (const Geometry& g : kGeometries) {
        SCOPED_TRACE(g.name);
        const CartesianVector R = g.target - g.observer;
        const auto s = light_time::solve(R, g.target_velocity - g.observer_velocity, g.target_velocity).geometry;
        // One millionth of the range: 0.6 m for LEO overhead, 2.3 km for the fast probe. Scaling
        // by the range keeps the relative error of the difference similar over geometries whose
        // ranges differ by a factor of several thousand.
        const double hr = 1e-3 * magnitude(R) * 1e-3;  // a metre-scale step relative to a 1000 km range
        const double hv = 1e-4;                          // km/s
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                // The nine numbers are stored by input component: entry 3j + i is the derivative
                // of ρ_i in r_j. Entry 3, with j = 1 and i = 0, is therefore ∂ρ_x/∂r_y. Swapping
                // the indices would compare with the transpose.
                const double m_ij = s.position_jacobian[3 * j + i];
                const double d_r = central(g, false, j, hr, [i](const Retarded& x) { return x.rho.inner[i]; });
                EXPECT_NEAR(m_ij, d_r, 1e-7) << "dρ/dr (" << i << ", " << j << ")";
                // ∂ρ/∂v = −τ·M.
                const double d_v = central(g, true, j, hv, [i](const Retarded& x) { return x.rho.inner[i]; });
                // In ρ = r − v·τ − observer, a change δv acts like a position change of −τ·δv, so
                // the velocity block needs no matrix of its own. The bound grows with τ once the
                // light time exceeds one second, as it does for the cislunar and probe rows.
                EXPECT_NEAR(-s.light_time * m_ij, d_v, 1e-7 * std::max(1.0, s.light_time)) << "dρ/dv";
            }
            const double dtr = central(g, false, j, hr, [](const Retarded& x) { return x.tau_rate; });
            const double dtv = central(g, true, j, hv, [](const Retarded& x) { return x.tau_rate; });
            // The size of a rate of τ per kilometre of range. The small addend keeps the bound
            // above zero should the light-time rate vanish.
            const double scale_r = std::abs(s.light_time_rate) / magnitude(R) + 1e-18;
            EXPECT_NEAR(s.light_time_rate_position_gradient.inner[j], dtr, 1e-6 * scale_r) << "dτ̇/dr " << j;
            // The light-time rate is close to the range rate divided by c, so its derivative in
            // velocity is of the order of 1/c. The bound is 1e-8 of that.
            EXPECT_NEAR(s.light_time_rate_velocity_gradient.inner[j], dtv, 1e-8 / 299792.458) << "dτ̇/dv " << j;
        }
    }
}

// Right ascension rate and declination of a line of sight, with their gradients in ρ and ρ̇.
double ra_rate(const Retarded& x) {
    // The time derivative of atan2(y, x). For ρ = (3, 4, 0) and ρ̇ = (−8, 6, 0) it is (18 + 32) /
    // 25 = 2 rad/s. It needs a line of sight off the z axis, which holds for the rows of
    // kGeometries.
    const auto [px, py, pz] = x.rho.inner;
    const auto [u, v, w] = x.rho_rate.inner;
    return (px * v - py * u) / (px * px + py * py);
}
double declination(const Retarded& x) {
    return std::atan2(x.rho.z(), std::hypot(x.rho.x(), x.rho.y()));
}

TEST(LightTime, ChainRuleGradientsMatchCentralDifferences) {
    for (const Geometry& g : kGeometries) {
        SCOPED_TRACE(g.name);
        const CartesianVector R = g.target - g.observer;
        const CartesianVector W = g.target_velocity - g.observer_velocity;
        // With the flag set and a target slower than light this gives the retarded solution. The
        // differences below go through solve() by way of retarded(), so the test also ties the two
        // entry points together.
        const auto geometry = light_time::retarded_line_of_sight(true, R, W, g.target_velocity);
        ASSERT_TRUE(geometry.ok());
        const auto [x, y, z] = geometry->line_of_sight.inner;
        const auto [u, v, w] = geometry->line_of_sight_rate.inner;
        const double h = x * x + y * y, r2 = h + z * z, sh = std::sqrt(h);

        // Gradient of atan2(z, √h) in ρ. It is perpendicular to ρ and has length 1/|ρ|, a quick
        // check when editing the terms.
        const CartesianVector g_dec{{-x * z / (r2 * sh), -y * z / (r2 * sh), sh / r2}};
        // Turns a gradient in ρ into six numbers, three for the target's position followed by
        // three for its velocity. Declination does not depend on ρ̇, so its velocity part arises
        // from the light time alone.
        const auto dec = light_time::chain_position_gradient(*geometry, g_dec);

        const double a = (x * v - y * u) / h;
        // The quotient rule applied to a = (x·v − y·u)/h: the term 2·a·x/h comes from the
        // denominator, whose derivative in x is 2x. There is no z component, since neither the
        // numerator nor h contains z.
        const CartesianVector g_rate{{v / h - 2.0 * a * x / h, -u / h - 2.0 * a * y / h, 0.0}};
        // The derivative of the same quotient in ρ̇; h is a constant here, which leaves the
        // factors of u and v.
        const CartesianVector k_rate{{-y / h, x / h, 0.0}};
        // Right-ascension rate depends on both ρ and ρ̇, so this call takes two gradients where
        // the declination needed one.
        const auto rate = light_time::chain_line_of_sight_gradient(*geometry, g_rate, k_rate);

        // A velocity step moves ρ by τ·hv, so the curvature scale is c: 1 km/s keeps the
        // truncation error negligible and the rounding of angles of order 1 rad small.
        const double hr = 1e-6 * magnitude(R);
        // For LEO overhead τ is about 2 ms, so even this step shifts ρ by only some 2 m. The 1e-4
        // km/s of the Jacobian test would shift it by 0.2 mm, a turn of about 3e-10 rad, leaving
        // few significant digits in the difference.
        const double hv = 1.0;
        for (int j = 0; j < 3; ++j) {
            const double ddr = central(g, false, j, hr, declination);
            const double ddv = central(g, true, j, hv, declination);
            // A change of position turns the direction by about 1/|R| rad per km, so the bound is
            // one millionth of the gradient's natural size.
            EXPECT_NEAR(dec[j], ddr, 1e-6 / magnitude(R)) << "dδ/dr " << j;
            // The velocity entries start at index 3. They carry a factor τ, hence the light time
            // in the bound; the floor of one second keeps it from shrinking below the rounding of
            // the difference for short ranges.
            EXPECT_NEAR(dec[3 + j], ddv, 1e-8 * std::max(1.0, geometry->light_time) / magnitude(R)) << "dδ/dv " << j;
            const double drr = central(g, false, j, hr, ra_rate);
            const double drv = central(g, true, j, hv, ra_rate);
            // A relative speed over a squared range is the size of an angular rate's change per
            // kilometre. In velocity the natural size is 1/|R|, which is why the last bound uses
            // another scale.
            const double scale = magnitude(W) / r2;
            EXPECT_NEAR(rate[j], drr, 1e-6 * scale) << "dα̇/dr " << j;
            EXPECT_NEAR(rate[3 + j], drv, 1e-6 / magnitude(R)) << "dα̇/dv " << j;
        }
    }
}

TEST(LightTime, TargetAtRest) {
    // Lying on the x axis makes the expected values exact: |R| is 42164 with no rounding, and only
    // the x component of W changes the range.
    const CartesianVector R{{42164.0, 0.0, 0.0}};
    const CartesianVector W{{0.1, 3.0, -0.2}};
    // The empty last argument is a target velocity of zero. The light time is then plain |R|/c,
    // about 0.141 s, and nothing is retarded.
    const auto s = light_time::solve(R, W, {});
    ASSERT_EQ(s.outcome, LightTimeOutcome::Solved);
    EXPECT_EQ(s.geometry.light_time, 42164.0 / 299792.458);
    EXPECT_EQ(s.geometry.line_of_sight, R);
    // The range rate is 0.1 km/s, the part of W along R; the components 3.0 and −0.2 are
    // perpendicular and drop out.
    EXPECT_EQ(s.geometry.light_time_rate, 0.1 / 299792.458);
    // Without target motion a shift of the target shifts ρ by the same amount, so the matrix is
    // the identity and exact comparison is justified.
    EXPECT_EQ(s.geometry.position_jacobian, (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(LightTime, FailuresAndTheSpeedOfLight) {
    const CartesianVector R{{7000.0, 0.0, 0.0}};
    const CartesianVector W{{0.0, 7.5, 0.0}};
    struct Case {
        const char* name;
        CartesianVector R, W, V;
        // The outcome expected of solve(). The loop derives from it what retarded_line_of_sight
        // has to return, so a new row needs no further column.
        LightTimeOutcome outcome;
    };
    // The rows also fix the order of the checks: coincident positions win over a target at the
    // speed of light. A non-finite R or V fails, whereas a NaN in W still counts as solved,
    // because W does not enter the light time.
    const Case cases[] = {
        {"coincident", {}, W, W, LightTimeOutcome::Coincident},
        {"coincident, target at c", {}, W, {{0.0, 299792.458, 0.0}}, LightTimeOutcome::Coincident},
        {"NaN in R", {{kNaN, 0.0, 0.0}}, W, W, LightTimeOutcome::Failed},
        {"infinite V", R, W, {{0.0, INFINITY, 0.0}}, LightTimeOutcome::Failed},
        {"exactly c", R, W, {{0.0, 299792.458, 0.0}}, LightTimeOutcome::NoSolution},
        {"above c", R, W, {{0.0, 300000.0, 0.0}}, LightTimeOutcome::NoSolution},
        {"NaN in W", R, {{kNaN, 0.0, 0.0}}, W, LightTimeOutcome::Solved},
    };
    // Each row goes through both layers: solve() reports an outcome, and retarded_line_of_sight
    // maps it to an error, to the reception geometry or to the solution.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = light_time::solve(c.R, c.W, c.V);
        EXPECT_EQ(s.outcome, c.outcome);
        const auto retarded = light_time::retarded_line_of_sight(true, c.R, c.W, c.V);
        if (c.outcome == LightTimeOutcome::Failed) {
            ASSERT_FALSE(retarded.ok());
            EXPECT_EQ(retarded.error(), "retarded satellite state is not finite");
        } else if (c.outcome == LightTimeOutcome::Coincident) {
            ASSERT_FALSE(retarded.ok());
            EXPECT_EQ(retarded.error(), "observer and target positions coincide: there is no line of sight");
        } else if (c.outcome == LightTimeOutcome::NoSolution) {
            // No retarded solution is not an error at this level: the caller gets the uncorrected
            // reception geometry and no sign of the fallback in the status. correct_angles refuses
            // the same condition, as CorrectAngles below checks.
            ASSERT_TRUE(retarded.ok());
            EXPECT_EQ(*retarded, light_time::reception_geometry(c.R, c.W, c.V));
        } else {
            // Reached by the row with NaN in W. The NaN stays in the quantities that depend on the
            // relative velocity; the light time remains usable, so a caller that needs rates must
            // check them separately.
            EXPECT_TRUE(std::isnan(s.geometry.light_time_rate));
            EXPECT_TRUE(std::isnan(s.geometry.line_of_sight_rate.x()));
            EXPECT_FALSE(std::isnan(s.geometry.light_time));
        }
    }
}

TEST(LightTime, DisabledGivesReceptionGeometryAndPlainGradients) {
    const CartesianVector R{{7000.0, 100.0, 0.0}}, W{{0.0, 7.5, 0.0}}, V{{0.1, 7.0, 0.0}};
    const auto off = light_time::retarded_line_of_sight(false, R, W, V);
    ASSERT_TRUE(off.ok());
    // Switched off, the geometry is the input itself with a light time of zero, although the
    // target moves at 7 km/s.
    EXPECT_EQ(off->line_of_sight, R);
    EXPECT_EQ(off->line_of_sight_rate, W);
    EXPECT_EQ(off->light_time, 0.0);
    EXPECT_EQ(off->light_time_rate, 0.0);
    const CartesianVector g{{1.0, -2.0, 3.0}}, k{{0.5, 0.25, -4.0}};
    // With the identity as matrix and τ = 0, the velocity block −τ·M vanishes, so the position
    // gradient passes through and is followed by three zeros.
    EXPECT_EQ(light_time::chain_position_gradient(*off, g), (std::array<double, 6>{1, -2, 3, 0, 0, 0}));
    // The gradient in ρ̇ fills the velocity entries unchanged. The six inputs are distinct
    // numbers, so a swapped block or component would show.
    EXPECT_EQ(light_time::chain_line_of_sight_gradient(*off, g, k), (std::array<double, 6>{1, -2, 3, 0.5, 0.25, -4}));
}

TEST(LightTime, CorrectAngles) {
    const Geometry& g = kGeometries[2];
    const CartesianState observer = state(ReferenceFrame::TEME, g.observer, g.observer_velocity);
    const CartesianState target = state(ReferenceFrame::TEME, g.target, g.target_velocity);
    // No angles are set on purpose: correct_angles computes both from the two states, whatever the
    // input holds. The values 1, 2 and 3 are markers unrelated to the geometry, so passing through
    // and being replaced can be told apart.
    TopocentricElements in;
    in.range = 1.0;
    in.range_rate = 2.0;
    in.right_ascension_rate = 3.0;  // a declination rate absent stays absent
    const auto out = light_time::correct_angles(in, observer, target);
    ASSERT_TRUE(out.ok());
    const auto s = light_time::solve(g.target - g.observer, g.target_velocity - g.observer_velocity,
                                     g.target_velocity).geometry;
    const auto [x, y, z] = s.line_of_sight.inner;
    // Compared exactly, so this test has to evaluate the same expressions as the library. Writing
    // hypot for the square root below, for example, may round differently and fail.
    EXPECT_EQ(*out->right_ascension, std::atan2(y, x));
    EXPECT_EQ(*out->declination, std::atan2(z, std::sqrt(x * x + y * y)));
    EXPECT_EQ(*out->right_ascension_rate,
              (x * s.line_of_sight_rate.y() - y * s.line_of_sight_rate.x()) / (x * x + y * y));
    // An angle rate is recomputed where the input has one and is not added where it has none. This
    // lets a caller pass on just the channels it has.
    EXPECT_FALSE(out->declination_rate);
    // Range and range rate keep the input values: the correction applies to the direction and its
    // rates, while the distances stay those at reception.
    EXPECT_EQ(out->range, 1.0);
    EXPECT_EQ(out->range_rate, 2.0);
    // The retarded direction differs from the reception one by about |V_perp|·τ / range.
    EXPECT_GT(std::abs(*out->right_ascension - std::atan2((g.target - g.observer).y(), (g.target - g.observer).x())),
              1e-6);

    // Without an observer velocity nothing is retarded.
    const auto unchanged = light_time::correct_angles(in, state(ReferenceFrame::TEME, g.observer), target);
    ASSERT_TRUE(unchanged.ok());
    // The input has no angles, so equality also shows that none were filled in. A missing observer
    // velocity disables the whole correction without an error.
    EXPECT_EQ(*unchanged, in);

    // Above the speed of light this is an error, unlike retarded_line_of_sight, which falls back
    // to the reception geometry. The message carries the speed.
    const auto fast = light_time::correct_angles(in, observer, state(ReferenceFrame::TEME, g.target, {{{300000.0, 0, 0}}}));
    ASSERT_FALSE(fast.ok());
    EXPECT_EQ(fast.error(),
              "target speed 300000 km/s is at or above the speed of light; no retarded solution exists");
    const auto nan = light_time::correct_angles(in, observer, state(ReferenceFrame::TEME, {{kNaN, 0, 0}}, g.target_velocity));
    ASSERT_FALSE(nan.ok());
    EXPECT_EQ(nan.error(), "retarded satellite state is not finite");
    // The target is placed at the observer's own position, so no direction exists whatever the
    // velocities are.
    const auto coincident = light_time::correct_angles(in, observer, state(ReferenceFrame::TEME, g.observer, g.target_velocity));
    ASSERT_FALSE(coincident.ok());
    EXPECT_EQ(coincident.error(), "observer and target positions coincide: there is no line of sight");
}

// ---- records ----------------------------------------------------------------------------------------

void expect_version_4(const std::string& id) {
    // The length is checked first and fatally, because the lines below index up to position 23. A
    // fatal failure leaves this helper but not the test that called it.
    ASSERT_EQ(id.size(), 36u);
    // Position 14 opens the third group of the 8-4-4-4-12 layout and holds the version digit.
    EXPECT_EQ(id[14], '4');
    // Position 19 opens the fourth group, whose two top bits are 10 in a standard UUID; that
    // leaves the digits 8, 9, a and b. The search is in lower case, so an upper-case identifier
    // would fail.
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[i], '-');
}

TEST(ObservationRecord, FreshObservationsDifferOnlyInTheirIdentifier) {
    bodies::Sensor sensor = bodies::sensor::make(1e-5);
    TopocentricElements elements;
    elements.range = 1000.0;
    const TopocentricState look{kTt, elements, ReferenceFrame::TEME,
                                state(ReferenceFrame::TEME, {{6378.0, 0, 0}})};
    const estimation::Observation a = estimation::observation::make(sensor, look);
    // The same inputs a second time: each call draws its own identifier, so equal content does not
    // make equal records.
    const estimation::Observation b = estimation::observation::make(sensor, look);
    expect_version_4(a.id);
    EXPECT_NE(a.id, b.id);
    estimation::Observation b_renamed = b;
    // Once the identifier is copied the two records compare equal, which shows that nothing else
    // the comparison covers varies between calls.
    b_renamed.id = a.id;
    EXPECT_EQ(a, b_renamed);
    EXPECT_EQ(a.sensor, sensor);
    EXPECT_EQ(a.topocentric_state, look);
    // The correction is on for a fresh observation; code that wants plain reception geometry has
    // to switch it off.
    EXPECT_TRUE(a.light_time_correction);
    EXPECT_FALSE(a.signal_measurement || a.observed_satellite_id || a.expected_satellite_id || a.visual_magnitude ||
                 a.radar_cross_section);
}

TEST(ObservationRecord, ToTemeConvertsOnlyTheState) {
    ASSERT_TRUE(testing::load_fixture_tables());
    TopocentricElements e;
    e.right_ascension = 1.0;
    e.declination = 0.3;
    const auto itrf = topocentric_state::make(kUtc, e, ReferenceFrame::ITRF,
                                              state(ReferenceFrame::ITRF, {{-4460.97, 2682.5, -3674.6}}, {}, kUtc));
    ASSERT_TRUE(itrf.ok());
    estimation::Observation o = estimation::observation::make(bodies::sensor::make(std::nullopt), *itrf);
    // Set so that the test can see a field outside the topocentric state survive the conversion.
    o.visual_magnitude = 12.5;
    const auto teme = estimation::observation::to_teme(o);
    ASSERT_TRUE(teme.ok());
    // Exact equality: the observation's conversion has to give the same result as to_frame on its
    // state, with no arithmetic of its own.
    EXPECT_EQ(teme->topocentric_state, *topocentric_state::to_frame(*itrf, ReferenceFrame::TEME));
    EXPECT_EQ(teme->id, o.id);
    EXPECT_EQ(teme->visual_magnitude, 12.5);

    // Both frames are changed, the direction's and the observer's, and the conversion's own
    // message has to come through unaltered.
    o.topocentric_state.reference_frame = ReferenceFrame::RIC;
    o.topocentric_state.origin_state.reference_frame = ReferenceFrame::RIC;
    const auto ric = estimation::observation::to_teme(o);
    ASSERT_FALSE(ric.ok());
    EXPECT_EQ(ric.error(), "Unsupported reference frame transformation from RIC to TEME");
}

TEST(SensorRecord, FreshSensorAndSteeringChecks) {
    const bodies::Sensor s = bodies::sensor::make(0.001);
    expect_version_4(s.id);
    EXPECT_NE(s.id, bodies::sensor::make(0.001).id);
    EXPECT_EQ(s.angular_noise, 0.001);
    // The constraints are a record with default values and not an absent one; SensorConstraintGate
    // below shows that this default lets targets through.
    EXPECT_EQ(s.constraints, bodies::SensorConstraints{});
    EXPECT_FALSE(s.name || s.range_noise || s.range_rate_noise || s.angular_rate_noise || s.tdoa_noise ||
                 s.fdoa_noise || s.steering_constraints || s.angular_resolution);

    struct Case {
        bodies::SensorSteeringConstraints record;
        const char* error;  // nullptr: accepted
    };
    // The fields are checked in the order slew rate, settle time, setup time, and the first
    // failure is reported: {NaN, −1, 0} names the slew rate. Zero and −0.0 are refused for the
    // slew rate, which must be positive, but −0.0 passes as a settle time, so the last row gets as
    // far as the setup time. Small numbers are printed without an exponent, −2.5e-7 as
    // -0.00000025.
    const Case cases[] = {
        {{}, nullptr},
        {{1.0, 0.0, INFINITY}, nullptr},
        {{0.0, 0.0, 0.0}, "slew_rate must be > 0 rad/s (float('inf') allowed); got 0"},
        {{-0.0, 0.0, 0.0}, "slew_rate must be > 0 rad/s (float('inf') allowed); got -0"},
        {{kNaN, -1.0, 0.0}, "slew_rate must be > 0 rad/s (float('inf') allowed); got NaN"},
        {{1.0, -2.5e-7, 0.0}, "settle_time must be >= 0 s (float('inf') allowed); got -0.00000025"},
        {{1.0, -0.0, kNaN}, "setup_time must be >= 0 s (float('inf') allowed); got NaN"},
    };
    for (const Case& c : cases) {
        const auto status = bodies::validate(c.record);
        if (c.error) {
            ASSERT_FALSE(status.ok());
            EXPECT_EQ(status.error(), c.error);
        } else {
            EXPECT_TRUE(status.ok());
        }
    }
}

// ---- solar phase angle ----------------------------------------------------------------------------

TopocentricState look(ReferenceFrame frame, std::optional<double> ra, std::optional<double> dec,
                      const CartesianVector& observer, ModifiedJulianDate epoch = kTt) {
    // Range and rates stay empty, since the solar phase angle needs the direction and the
    // observer's position alone.
    TopocentricElements e;
    e.right_ascension = ra;
    e.declination = dec;
    // The record is filled in directly, with the observer in the same frame and at the same epoch
    // as the direction.
    return TopocentricState{epoch, e, frame, state(frame, observer, std::nullopt, epoch)};
}

TEST(SolarPhaseAngle, SignedAngleFromTheObserverToSunDirection) {
    const auto sun = bodies::Sun::get_position_at_epoch(kTt, frames::PerformancePriority::Balanced);
    ASSERT_TRUE(sun);
    // An offset from the Sun of 1e6 km. Placing the observer at Sun − offset makes the direction
    // to the Sun exactly +y, whatever the Sun's position is at this epoch.
    const CartesianVector along_y{{0.0, 1.0e6, 0.0}};
    // Angles of zero look along +x, at right angles to the Sun. With the Sun towards +y the phase
    // is +π/2; in the next check the observer stands on the other side, the Sun lies towards −y
    // and the sign turns.
    EXPECT_DOUBLE_EQ(*topocentric_state::solar_phase_angle(look(ReferenceFrame::TEME, 0.0, 0.0, *sun - along_y)),
                     std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(*topocentric_state::solar_phase_angle(look(ReferenceFrame::TEME, 0.0, 0.0, *sun + along_y)),
                     -std::numbers::pi / 2);
    // Looking straight at the Sun: phase π; straight away from it: 0.
    const CartesianVector along_x{{1.0e6, 0.0, 0.0}};
    EXPECT_NEAR(*topocentric_state::solar_phase_angle(look(ReferenceFrame::J2000, 0.0, 0.0, *sun - along_x)),
                std::numbers::pi, 1e-7);
    EXPECT_NEAR(*topocentric_state::solar_phase_angle(look(ReferenceFrame::J2000, 0.0, 0.0, *sun + along_x)), 0.0,
                1e-7);
    // Either angle missing leaves no direction, and the result is empty instead of an error.
    EXPECT_FALSE(topocentric_state::solar_phase_angle(look(ReferenceFrame::TEME, std::nullopt, 0.2, {})));
    EXPECT_FALSE(topocentric_state::solar_phase_angle(look(ReferenceFrame::TEME, 0.2, std::nullopt, {})));
    // An epoch that cannot be carried into TT (UTC without its tables far outside them) has no Sun.
    const ModifiedJulianDate far_utc{10000, 0, TimeSystem::UTC};
    // The expectation depends on the tables at hand, so it runs when the Sun routine itself has no
    // answer for this epoch. The phase angle has to pass that absence on.
    if (!bodies::Sun::get_position_at_epoch(far_utc, frames::PerformancePriority::Balanced)) {
        EXPECT_FALSE(topocentric_state::solar_phase_angle(look(ReferenceFrame::TEME, 0.2, 0.1, {}, far_utc)));
    }
}

TEST(SolarPhaseAngle, EarthFixedStatesAreSeenInInertialAxes) {
    ASSERT_TRUE(testing::load_fixture_tables());
    const CartesianVector site{{-4460.97, 2682.5, -3674.6}};
    const auto itrf = topocentric_state::make(kUtc, look(ReferenceFrame::ITRF, 2.0, 0.4, site, kUtc).elements,
                                              ReferenceFrame::ITRF, state(ReferenceFrame::ITRF, site, {}, kUtc));
    ASSERT_TRUE(itrf.ok());
    const auto teme = topocentric_state::to_frame(*itrf, ReferenceFrame::TEME);
    ASSERT_TRUE(teme.ok());
    const auto fixed = topocentric_state::solar_phase_angle(*itrf);
    const auto inertial = topocentric_state::solar_phase_angle(*teme);
    ASSERT_TRUE(fixed && inertial);
    // The same look expressed in two frames has to give one angle, sign included.
    EXPECT_NEAR(*fixed, *inertial, 1e-12);

    // Taking the Earth-fixed angles as they stand would be off by the Earth's rotation angle.
    const auto sun = bodies::Sun::get_position_at_epoch(kUtc, frames::PerformancePriority::Balanced);
    const CartesianVector l{{std::cos(0.4) * std::cos(2.0), std::cos(0.4) * std::sin(2.0), std::sin(0.4)}};
    // Here an Earth-fixed direction is set against an inertial Sun. Leaving the site unrotated
    // matters little, at most about 1e-4 rad because it is 6400 km from the centre and the Sun
    // about 1.5e8 km away; the gap comes from the direction.
    const double naive = std::numbers::pi - angle_to(l, *sun - site);
    // The magnitude is taken because the phase angle is signed and the naive one is not. The gap
    // of 0.05 rad, about 3°, proves that the agreement above is not accidental.
    EXPECT_GT(std::abs(std::abs(*fixed) - naive), 0.05);
}

// ---- synthetic observations -----------------------------------------------------------------------

TEST(SyntheticObservation, GeocentricPseudoMeasurements) {
    const bodies::Sensor sensor = bodies::sensor::make(1e-6);
    const auto a = topocentric_state::synthetic_observation(
        sensor, state(ReferenceFrame::TEME, {{7000.0, 0.0, 0.0}}, CartesianVector{{0.0, 7.5, 0.0}}));
    ASSERT_TRUE(a.ok());
    // The fields run range, range rate, right ascension, declination and the two angle rates.
    // Position (7000, 0, 0) gives range 7000 and both angles zero; the velocity is perpendicular
    // to it, so the range rate is 0. Angle rates are left empty even though the state has a
    // velocity.
    EXPECT_EQ(a->topocentric_state.elements,
              (TopocentricElements{7000.0, 0.0, 0.0, 0.0, std::nullopt, std::nullopt}));
    EXPECT_EQ(a->topocentric_state.reference_frame, ReferenceFrame::TEME);
    EXPECT_EQ(a->topocentric_state.epoch, kTt);
    // The observer is the centre of the frame, with a velocity that is present and zero, so later
    // code can form relative velocities against it.
    EXPECT_EQ(a->topocentric_state.origin_state,
              (CartesianState{kTt, {}, CartesianVector{}, std::nullopt, ReferenceFrame::TEME}));
    EXPECT_EQ(a->sensor, sensor);
    EXPECT_TRUE(a->light_time_correction);

    // The state is used in its own frame: an ITRF position gives ITRF angles without a conversion,
    // and so without tables. Having no velocity, it yields no range rate.
    const auto b = topocentric_state::synthetic_observation(sensor, state(ReferenceFrame::ITRF, {{0.0, -7000.0, 0.0}}));
    ASSERT_TRUE(b.ok());
    // The angle comes as atan2 gives it, in [−π, π], and is not wrapped to [0, 2π).
    EXPECT_EQ(b->topocentric_state.elements.right_ascension, -std::numbers::pi / 2);
    EXPECT_FALSE(b->topocentric_state.elements.range_rate);
    EXPECT_NE(a->id, b->id);

    // The range has to be finite and positive. Zero, NaN and infinity share one message.
    for (const CartesianVector& bad : {CartesianVector{}, CartesianVector{{kNaN, 1.0, 0.0}},
                                       CartesianVector{{INFINITY, 0.0, 0.0}}}) {
        const auto failed = topocentric_state::synthetic_observation(sensor, state(ReferenceFrame::TEME, bad));
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), "invalid range for synthetic observation");
    }
}

// ---- simulated observations -----------------------------------------------------------------------

// The stream of one simulated observation, rebuilt from its bytes: FNV-1a 64 over the little-endian
// seed, day count, nanoseconds and the FNV-1a hashes of the two identifiers, then SplitMix64 with
// Box-Muller (cosine branch, two outputs per normal).
struct RebuiltStream {
    std::uint64_t state;

    static std::uint64_t fnv(std::uint64_t h, const std::vector<unsigned char>& bytes) {
        // Exclusive-or first and multiplication second; the other order is a different hash. The
        // product wraps modulo 2^64, which unsigned arithmetic guarantees.
        for (unsigned char b : bytes) h = (h ^ b) * 0x100000001b3ull;
        return h;
    }
    static void put(std::vector<unsigned char>& bytes, std::uint64_t word) {
        // Shifting takes the lowest byte first on every host, so the hashed bytes do not depend on
        // the machine's own byte order.
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<unsigned char>(word >> (8 * i)));
    }
    RebuiltStream(std::uint64_t seed, const ModifiedJulianDate& epoch, const std::string& sensor,
                  const std::string& target) {
        std::vector<unsigned char> bytes;
        // Five words of eight bytes each, 40 bytes in all. Their order is part of the stream's
        // definition: exchanging two of them changes every simulated value for a given seed.
        put(bytes, seed);
        put(bytes, static_cast<std::uint64_t>(epoch.days));
        put(bytes, static_cast<std::uint64_t>(epoch.nanoseconds));
        // Hashing an identifier first gives it a fixed width, so the end of one name cannot run
        // into the start of the next. The epoch's time system is not among the words, which the
        // UTC and TAI comparison below relies on.
        put(bytes, fnv(0xcbf29ce484222325ull, {sensor.begin(), sensor.end()}));
        put(bytes, fnv(0xcbf29ce484222325ull, {target.begin(), target.end()}));
        // The outer hash starts from a different value than the two identifier hashes. Both
        // starting values have to match the library bit for bit.
        state = fnv(0x52192d002e96eaf1ull, bytes);
    }
    std::uint64_t next() {
        // The state is a plain counter that grows by a fixed odd number. The mixing works on a
        // copy, so the scrambled output never feeds back into the state.
        state += 0x9e3779b97f4a7c15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double normal() {
        for (;;) {
            // The top 53 bits scaled by 2^-53 give a value in [0, 1) that a double holds exactly.
            // Separate statements fix the order of the two draws, u1 before u2; within one
            // expression the order could vary.
            const double u1 = static_cast<double>(next() >> 11) * 0x1.0p-53;
            const double u2 = static_cast<double>(next() >> 11) * 0x1.0p-53;
            // The smallest nonzero u1 is 2^-53, so the test rejects exactly zero, whose logarithm
            // is infinite, and draws both numbers again. It also bounds the result: |normal| is at
            // most √(2·53·ln 2), about 8.6.
            if (u1 > 1e-300) return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
        }
    }
};

bodies::Sensor full_sensor() {
    bodies::Sensor s = bodies::sensor::make(2e-5);
    // A fixed identifier in place of the random one: it is hashed into the stream and quoted in
    // error texts, so a fresh one would make both change from run to run.
    s.id = "ground-sensor-7";
    s.angular_rate_noise = 3e-7;
    s.range_noise = 0.015;
    s.range_rate_noise = 2e-5;
    return s;
}

TEST(SimulatedObservation, NoiseRebuiltFromTheStreamBytes) {
    const bodies::Sensor sensor = full_sensor();
    const CartesianState observer = state(ReferenceFrame::TEME, {{-4460.97, 2682.5, -3674.6}}, {{{-0.196, -0.325, 0.0}}});
    // A target nearly over the pole of the frame: the right-ascension noise is scaled by 1/1e-6, not more.
    const double dec = 89.99999 * std::numbers::pi / 180.0;
    for (const auto& [name, target] :
         {std::pair{"GEO", state(ReferenceFrame::TEME, {{-31000.0, 28580.0, 10.0}}, {{{-2.084, -2.26, 0.0}}})},
          std::pair{"near pole", state(ReferenceFrame::TEME, observer.position + CartesianVector{{
                                                                 20000.0 * std::cos(dec), 0.0, 20000.0 * std::sin(dec)}},
                                       {{{1.0, 2.0, 0.5}}})}}) {
        SCOPED_TRACE(name);
        // The seed has its top bit set, so a path that narrows it or treats it as signed would not
        // reproduce the stream.
        const auto o = topocentric_state::simulated_observation(sensor, observer, target, kTt, ReferenceFrame::TEME,
                                                                0xfeedface12345678ull, "SAT-25544");
        ASSERT_TRUE(o.ok()) << o.error();

        // Truth at reception, angles retarded.
        const CartesianVector rho = target.position - observer.position;
        const LineOfSightRates rates = topocentric_state::line_of_sight_rates(rho, *target.velocity - *observer.velocity);
        // The two zeros stand in for the angles, which correct_angles replaces. The angle rates
        // have to be present here, otherwise it would leave them out.
        TopocentricElements truth{magnitude(rho), rates.range_rate, 0.0, 0.0, rates.right_ascension_rate,
                                  rates.declination_rate};
        const auto retarded = light_time::correct_angles(truth, observer, target);
        ASSERT_TRUE(retarded.ok());
        RebuiltStream stream(0xfeedface12345678ull, kTt, sensor.id, "SAT-25544");
        // Dividing by cos δ makes the error on the sky equal in both directions, since a step in
        // right ascension covers cos δ times its size. It uses the retarded declination, and the
        // floor caps the factor at 1e6.
        const double c = std::max(std::abs(std::cos(*retarded->declination)), 1e-6);
        // A braced list is evaluated from left to right, so the draws have a guaranteed order:
        // right ascension, declination, their rates, range, range rate.
        const double z[6] = {stream.normal(), stream.normal(), stream.normal(),
                             stream.normal(), stream.normal(), stream.normal()};
        const TopocentricElements& e = o->topocentric_state.elements;
        // Exact comparison includes the grouping: σ/c is formed first and then multiplied by the
        // draw. Writing σ·z/c could differ in the last bit.
        EXPECT_EQ(*e.right_ascension, *retarded->right_ascension + (2e-5 / c) * z[0]);
        EXPECT_EQ(*e.declination, *retarded->declination + 2e-5 * z[1]);
        EXPECT_EQ(*e.right_ascension_rate, *retarded->right_ascension_rate + (3e-7 / c) * z[2]);
        EXPECT_EQ(*e.declination_rate, *retarded->declination_rate + 3e-7 * z[3]);
        // Noise goes onto the range at reception, not onto the length of the retarded line of
        // sight; the same holds for the range rate.
        EXPECT_EQ(*e.range, magnitude(rho) + 0.015 * z[4]);
        EXPECT_EQ(*e.range_rate, rates.range_rate + 2e-5 * z[5]);
        // A ceiling of 200 rad from σ = 2e-5, the largest factor 1e6 and ten standard deviations,
        // more than the generator can produce.
        EXPECT_LE(std::abs(*e.right_ascension - *retarded->right_ascension), 2e-5 * 1e6 * 10.0);

        EXPECT_EQ(o->topocentric_state.origin_state, observer);
        EXPECT_EQ(o->sensor, sensor);
        expect_version_4(o->id);
    }
}

TEST(SimulatedObservation, ReproducibleAndKeyedByTargetNotTimeSystem) {
    const bodies::Sensor sensor = full_sensor();
    const ModifiedJulianDate utc{60000, 1'000'000'000, TimeSystem::UTC};
    // The same day and nanosecond count under another time system, hence a different instant but
    // the same words in the hash.
    const ModifiedJulianDate tai{60000, 1'000'000'000, TimeSystem::TAI};
    auto simulate = [&](const ModifiedJulianDate& epoch, const char* target_id) {
        const CartesianState observer = state(ReferenceFrame::TEME, {{6378.0, 0, 0}}, CartesianVector{}, epoch);
        const CartesianState target =
            state(ReferenceFrame::TEME, {{7000.0, 1500.0, 800.0}}, {{{-1.0, 7.0, 1.0}}}, epoch);
        auto o = topocentric_state::simulated_observation(sensor, observer, target, epoch, ReferenceFrame::TEME, 42,
                                                          target_id);
        EXPECT_TRUE(o.ok());
        return *o;
    };
    const auto a = simulate(utc, "A");
    const auto b = simulate(utc, "A");
    // The identifier is fresh for each call and does not come from the seeded stream, so
    // reproducibility is judged on the elements.
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.topocentric_state.elements, b.topocentric_state.elements);
    // The geometry is identical, so the difference comes from the target's identifier in the hash:
    // two targets seen at one epoch get different noise from one seed.
    EXPECT_NE(simulate(utc, "B").topocentric_state.elements, a.topocentric_state.elements);
    EXPECT_EQ(simulate(tai, "A").topocentric_state.elements, a.topocentric_state.elements);
}

TEST(SimulatedObservation, DeclaredChannelsOnly) {
    const CartesianState observer = state(ReferenceFrame::TEME, {{6378.0, 0, 0}}, CartesianVector{});
    const CartesianState target = state(ReferenceFrame::TEME, {{7000.0, 1500.0, 800.0}}, {{{-1.0, 7.0, 1.0}}});

    // No angular noise is declared at all, which is different from a declared noise of zero; see
    // the second sensor of this test.
    bodies::Sensor range_only = bodies::sensor::make(std::nullopt);
    range_only.range_noise = 0.01;
    const auto r = topocentric_state::simulated_observation(range_only, observer, target, kTt, ReferenceFrame::TEME, 1,
                                                            "T");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->topocentric_state.elements.range);
    // The geometry has these quantities, but a channel is written only if the sensor declares a
    // noise for it.
    EXPECT_FALSE(r->topocentric_state.elements.right_ascension || r->topocentric_state.elements.declination ||
                 r->topocentric_state.elements.range_rate || r->topocentric_state.elements.right_ascension_rate ||
                 r->topocentric_state.elements.declination_rate);

    // σ = 0 reproduces the retarded truth angles exactly.
    const bodies::Sensor exact = bodies::sensor::make(0.0);
    const auto o = topocentric_state::simulated_observation(exact, observer, target, kTt, ReferenceFrame::TEME, 1, "T");
    ASSERT_TRUE(o.ok());
    const CartesianVector rho = target.position - observer.position;
    const auto truth = light_time::correct_angles(
        TopocentricElements{magnitude(rho), std::nullopt, 0.0, 0.0, std::nullopt, std::nullopt}, observer, target);
    EXPECT_EQ(o->topocentric_state.elements.right_ascension, truth->right_ascension);
    EXPECT_EQ(o->topocentric_state.elements.declination, truth->declination);
}

TEST(SimulatedObservation, Refusals) {
    const CartesianState observer = state(ReferenceFrame::TEME, {{6378.0, 0, 0}}, CartesianVector{});
    const CartesianState target = state(ReferenceFrame::TEME, {{7000.0, 1500.0, 800.0}}, {{{-1.0, 7.0, 1.0}}});
    bodies::Sensor tdoa = full_sensor();
    // Both noises are set, and the expected text names TDOA, so that check comes first. The other
    // sensor has FDOA alone to reach the second message.
    tdoa.tdoa_noise = 1e-9;
    tdoa.fdoa_noise = 1.0;
    bodies::Sensor fdoa = full_sensor();
    fdoa.fdoa_noise = 1.0;
    bodies::Sensor rates = bodies::sensor::make(std::nullopt);
    rates.id = "rates";
    // One noise value covers both angle rates; the right-ascension rate is looked up first and is
    // the one named in the error.
    rates.angular_rate_noise = 1e-6;
    bodies::Sensor range_rate = bodies::sensor::make(std::nullopt);
    range_rate.id = "rr";
    range_rate.range_rate_noise = 1e-6;
    // Without a velocity there are no rates, so a sensor that declares a rate noise cannot be
    // served. The request is refused, not answered with fewer channels.
    const CartesianState still_target = state(ReferenceFrame::TEME, target.position);
    const CartesianState fast_target = state(ReferenceFrame::TEME, target.position, {{{300000.0, 0.0, 0.0}}});
    // Straight above the observer along z: no right-ascension rate.
    const CartesianState polar_target = state(ReferenceFrame::TEME, {{6378.0, 0.0, 3000.0}}, {{{0.0, 0.0, 1.0}}});

    struct Case {
        // The table holds references, so the sensors and targets have to be named variables that
        // outlive it, as the locals above do.
        const bodies::Sensor& sensor;
        const CartesianState& target;
        ModifiedJulianDate epoch;
        ReferenceFrame frame;
        std::string error;
    };
    // Each row triggers one refusal, and the TDOA sensor with the fast target fixes an order: the
    // speed of light is reported before the unsupported noise. The epoch row is one nanosecond
    // off, so the epochs must match exactly.
    const Case cases[] = {
        {tdoa, target, kTt, ReferenceFrame::TEME,
         "sensor 'ground-sensor-7' declares tdoa_noise, but TDOA synthesis is out of scope for simulated observations"},
        {fdoa, target, kTt, ReferenceFrame::TEME,
         "sensor 'ground-sensor-7' declares fdoa_noise, but FDOA synthesis is out of scope for simulated observations"},
        {rates, still_target, kTt, ReferenceFrame::TEME,
         "sensor 'rates' declares noise for 'right_ascension_rate', but the truth geometry has no right_ascension_rate "
         "(e.g. a rate against a velocity-free or pole-singular target state)"},
        {rates, polar_target, kTt, ReferenceFrame::TEME,
         "sensor 'rates' declares noise for 'right_ascension_rate', but the truth geometry has no right_ascension_rate "
         "(e.g. a rate against a velocity-free or pole-singular target state)"},
        {range_rate, still_target, kTt, ReferenceFrame::TEME,
         "sensor 'rr' declares noise for 'range_rate', but the truth geometry has no range_rate "
         "(e.g. a rate against a velocity-free or pole-singular target state)"},
        {tdoa, fast_target, kTt, ReferenceFrame::TEME,
         "target speed 300000 km/s is at or above the speed of light; no retarded solution exists"},
        {range_rate, target, ModifiedJulianDate{58000, 12'345'000'000'001, TimeSystem::TT}, ReferenceFrame::TEME,
         "observer state epoch must match the observation epoch"},
        {range_rate, target, kTt, ReferenceFrame::RIC, "Unsupported reference frame transformation from TEME to RIC"},
    };
    for (const Case& c : cases) {
        const auto o = topocentric_state::simulated_observation(c.sensor, observer, c.target, c.epoch, c.frame, 7, "T");
        ASSERT_FALSE(o.ok());
        EXPECT_EQ(o.error(), c.error);
    }
}

// ---- constraint gate ------------------------------------------------------------------------------

TEST(SensorConstraintGate, EpochsRangeAndPermissiveDefault) {
    const CartesianState observer = state(ReferenceFrame::TEME, {{6378.0, 0.0, 0.0}});
    const CartesianState target = state(ReferenceFrame::TEME, {{8378.0, 0.0, 0.0}});
    const bodies::SensorConstraints permissive{};
    EXPECT_TRUE(topocentric_state::passes_sensor_constraints(observer, target, permissive));
    // Far round the other side of the Earth, at lunar distance and one metre away: the default
    // record sets neither a horizon nor a range limit that stops these.
    for (const CartesianVector& p : {CartesianVector{{-42164.0, 100.0, 5.0}}, CartesianVector{{0.0, 0.0, 384400.0}},
                                     CartesianVector{{6378.001, 0.0, 0.0}}}) {
        EXPECT_TRUE(topocentric_state::passes_sensor_constraints(observer, state(ReferenceFrame::TEME, p), permissive));
    }
    // A target at the observer's own position has no line of sight and fails even the default
    // constraints.
    EXPECT_FALSE(topocentric_state::passes_sensor_constraints(observer, observer, permissive));

    CartesianState later = target;
    // A single nanosecond is enough to fail. The gate does not bring states to a common epoch; the
    // caller has to.
    later.epoch.nanoseconds += 1;
    EXPECT_FALSE(topocentric_state::passes_sensor_constraints(observer, later, permissive));
    CartesianState other_system = target;
    // Equal numbers in another time system are not the same epoch.
    other_system.epoch.time_system = TimeSystem::TAI;
    EXPECT_FALSE(topocentric_state::passes_sensor_constraints(observer, other_system, permissive));

    bodies::SensorConstraints short_range{};
    // The target is exactly 2000 km away, so this limit stops it, while a limit equal to the range
    // lets it through: the bound is inclusive.
    short_range.maximum_range = 1000.0;
    EXPECT_FALSE(topocentric_state::passes_sensor_constraints(observer, target, short_range));
    short_range.maximum_range = 2000.0;
    EXPECT_TRUE(topocentric_state::passes_sensor_constraints(observer, target, short_range));
}

TEST(SensorConstraintGate, EarthFixedStatesMeetTheSunInInertialAxes) {
    ASSERT_TRUE(testing::load_fixture_tables());
    const CartesianState observer = state(ReferenceFrame::TEME, {{-4460.97, 2682.5, -3674.6}}, std::nullopt, kUtc);
    const CartesianState target = state(ReferenceFrame::TEME, {{-31000.0, 28580.0, 10.0}}, std::nullopt, kUtc);
    const auto observer_itrf = to_reference_frame(observer, ReferenceFrame::ITRF, frames::PerformancePriority::Balanced);
    const auto target_itrf = to_reference_frame(target, ReferenceFrame::ITRF, frames::PerformancePriority::Balanced);
    ASSERT_TRUE(observer_itrf.ok() && target_itrf.ok());

    const auto sun = bodies::Sun::get_position_at_epoch(kUtc, frames::PerformancePriority::Speed);
    ASSERT_TRUE(sun);
    const double inertial = angle_to(target.position - observer.position, *sun - observer.position);
    // The wrong reading on purpose: an Earth-fixed line of sight against an inertial Sun.
    const double naive = angle_to(target_itrf->position - observer_itrf->position, *sun - observer_itrf->position);
    // Fatal, because a threshold between two nearly equal angles could not tell the two readings
    // apart.
    ASSERT_GT(std::abs(inertial - naive), 0.05);
    // A Sun-exclusion angle between the two: the verdict must follow the inertial geometry.
    bodies::SensorConstraints sun_gate{};
    // The midpoint lies at least 0.025 rad from either angle, so small differences in the Sun's
    // position cannot tip the verdict.
    sun_gate.minimum_sun_angle = 0.5 * (inertial + naive);
    // With the limit halfway, the inertial angle clears it exactly when it is the larger of the
    // two, and the naive reading gives the opposite verdict.
    const bool expected = inertial > naive;
    EXPECT_EQ(topocentric_state::passes_sensor_constraints(observer, target, sun_gate), expected);
    EXPECT_EQ(topocentric_state::passes_sensor_constraints(*observer_itrf, *target_itrf, sun_gate), expected);
    // Observer and target come in different frames here, so each state has to be converted by its
    // own frame.
    EXPECT_EQ(topocentric_state::passes_sensor_constraints(*observer_itrf, target, sun_gate), expected);
}

}  // namespace test_elements_observations_geometry
}  // namespace
}  // namespace velunor::elements
