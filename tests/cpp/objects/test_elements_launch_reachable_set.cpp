// The divert reachable set on a hand-made two-stage profile: the checks before anything is
// propagated and their texts, the remaining-propellant budget against the rocket equation, the
// axis-first cloud and the cone, and every particle against a transcription of the published
// SplitMix64 / Box-Muller stream and an independent universal-variable Kepler solver (Vallado,
// Fundamentals of Astrodynamics, 4th ed., algorithm 8, with bisection-safe Newton on χ).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>
#include <numbers>
#include <string>

#include "objects/launch_reachable_set.hpp"
#include "propagation/two_body.hpp"

namespace velunor::elements {
namespace {
namespace test_elements_launch_reachable_set {

using bodies::LaunchStage;
using bodies::LaunchVehicle;
using bodies::Tank;
using bodies::Thruster;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

const ModifiedJulianDate kLiftoff{60000, 0, TimeSystem::UTC};

// Turns seconds after liftoff into an epoch, so the tests can state divert and query times as
// plain numbers.
ModifiedJulianDate at(double seconds) { return kLiftoff + TimeSpan::from_seconds(seconds); }

CartesianState sample(double seconds, std::array<double, 3> r, std::array<double, 3> v) {
    return CartesianState{at(seconds), {r}, CartesianVector{v}, std::nullopt, core::ReferenceFrame::TEME};
}

// Two stages (first: 1000 kg dry, 9000 kg propellant, 300 s; second: 200 kg dry, 800 kg
// propellant, 320 s) and a 100 kg payload. The profile separates the first stage at 100 s.
LaunchVehicle vehicle() {
    // The second stage splits its 800 kg over two tanks, so a budget that read only one tank would
    // come out wrong. Full, the stack weighs 10000 + 1000 + 100 = 11100 kg; after separation 1100
    // kg remain.
    return LaunchVehicle{{LaunchStage{{Tank{"a", 9000.0}}, Thruster{"one", {}, 2e5, 300.0}, 1000.0},
                          LaunchStage{{Tank{"b", 500.0}, Tank{"c", 300.0}}, Thruster{"two", {}, 2e4, 320.0}, 200.0}},
                         100.0};
}

AscentProfile profile() {
    AscentProfile p;
    p.states = {sample(0, {6378.0, 0, 0}, {0, 0.46, 0}), sample(100, {6450.0, 50.0, 0}, {1.0, 2.0, 0.5}),
                sample(200, {6570.0, 400.0, 0}, {0.5, 7.0, 1.0})};
    // One mass per state. The first equals the full stack of 11100 kg, the second deliberately
    // exceeds the 1100 kg that the upper stage and payload can weigh, and the third is a partly
    // burned upper stage.
    p.masses = {10100.0 + 1000.0, 1500.0, 1050.0};
    // An index into states: from the sample at 100 s onwards, that sample included, the second
    // stage is the active one.
    p.separation_indices = {1};
    return p;
}


// SplitMix64 (Steele, Lea, Flood 2014) and the cosine branch of Box-Muller, transcribed.
struct Stream {
    std::uint64_t state;
    double uniform() {
        // Unsigned overflow wraps modulo 2^64, which the generator depends on.
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // Keeps the top 53 bits and scales them by 2^-53, so the result is exact in a double and
        // lies in [0, 1).
        return static_cast<double>(z >> 11) * 0x1.0p-53;
    }
    double normal() {
        for (;;) {
            const double u1 = uniform();
            const double u2 = uniform();
            // The logarithm of zero must be avoided. The smallest nonzero draw is 2^-53, about
            // 1.1e-16, so in effect only an exact zero is rejected. Both uniforms are drawn before
            // the test, so a rejection uses up two, and the unused sine branch is not kept for the
            // next call.
            if (u1 > 1e-300) return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
        }
    }
};

// Kepler's problem in the universal variable χ with Stumpff functions; Newton iterations to
// |Δχ| < 1e-13.
std::array<double, 6> kepler(const std::array<double, 3>& r0, const std::array<double, 3>& v0, double dt) {
    const double mu = 398600.4418;
    const double sqrt_mu = std::sqrt(mu);
    const double r0n = std::sqrt(r0[0] * r0[0] + r0[1] * r0[1] + r0[2] * r0[2]);
    const double v0sq = v0[0] * v0[0] + v0[1] * v0[1] + v0[2] * v0[2];
    const double rv = r0[0] * v0[0] + r0[1] * v0[1] + r0[2] * v0[2];
    // The reciprocal of the semi-major axis: positive for an ellipse, zero for a parabola,
    // negative for a hyperbola. Using it in place of the axis avoids a division by zero on a
    // parabola.
    const double alpha = 2.0 / r0n - v0sq / mu;
    // Returns the Stumpff functions C2 and C3. Near zero both closed forms approach 0/0 and lose
    // digits, so a short series takes over; at psi = 0 it gives 1/2 and 1/6.
    auto c2c3 = [](double psi) {
        if (psi > 1e-6) {
            const double s = std::sqrt(psi);
            return std::pair{(1.0 - std::cos(s)) / psi, (s - std::sin(s)) / (s * psi)};
        }
        if (psi < -1e-6) {
            const double s = std::sqrt(-psi);
            return std::pair{(1.0 - std::cosh(s)) / psi, (std::sinh(s) - s) / std::sqrt(-psi * psi * psi)};
        }
        return std::pair{0.5 - psi / 24.0 + psi * psi / 720.0, 1.0 / 6.0 - psi / 120.0 + psi * psi / 5040.0};
    };
    // The starting guess carries the sign of dt, here and in the line for open orbits, so backward
    // propagation starts on the correct side of zero.
    double chi = sqrt_mu * std::abs(alpha) * dt;
    if (alpha <= 0.0) chi = std::copysign(std::sqrt(1.0 / std::max(-alpha, 1e-12)), dt) * std::log1p(std::abs(dt) / 1000.0);
    double r = r0n;
    double c2 = 0.5, c3 = 1.0 / 6.0, psi = 0.0;
    for (int k = 0; k < 200; ++k) {
        psi = chi * chi * alpha;
        std::tie(c2, c3) = c2c3(psi);
        r = chi * chi * c2 + rv / sqrt_mu * chi * (1.0 - psi * c3) + r0n * (1.0 - psi * c2);
        const double f = sqrt_mu * dt - (chi * chi * chi * c3 + rv / sqrt_mu * chi * chi * c2 + r0n * chi * (1.0 - psi * c3));
        // The derivative of the time equation with respect to chi is the radius r, which makes
        // this a Newton step. Reaching the iteration cap raises no error; the last chi is used.
        const double step = f / r;
        chi += step;
        if (std::abs(step) < 1e-13) break;
    }
    // The loop changes chi after evaluating psi, C2, C3 and r, so they are computed again to match
    // the final chi before the coefficients below use them.
    psi = chi * chi * alpha;
    std::tie(c2, c3) = c2c3(psi);
    r = chi * chi * c2 + rv / sqrt_mu * chi * (1.0 - psi * c3) + r0n * (1.0 - psi * c2);
    // The Lagrange coefficients f and g, with their rates, express the new state in terms of r0
    // and v0. At dt = 0 they reduce to f = 1 and g = 0, leaving the state unchanged.
    const double f = 1.0 - chi * chi / r0n * c2;
    const double g = dt - chi * chi * chi / sqrt_mu * c3;
    const double gdot = 1.0 - chi * chi / r * c2;
    const double fdot = sqrt_mu / (r * r0n) * chi * (psi * c3 - 1.0);
    std::array<double, 6> out{};
    for (int k = 0; k < 3; ++k) {
        out[k] = f * r0[k] + g * v0[k];
        out[3 + k] = fdot * r0[k] + gdot * v0[k];
    }
    return out;
}

// Sets only the query epoch. Tests that use it unchanged therefore also depend on the defaults for
// cone angle, priority and seed, such as the 256 samples expected below.
DivertConfig config(double query_seconds) {
    DivertConfig c;
    c.query_epoch = at(query_seconds);
    return c;
}

TEST(Divert, ChecksComeBeforeAnyPropagation) {
    auto cone = [](double angle) {
        DivertConfig c = config(300);
        c.max_divert_angle = angle;
        return c;
    };
    AscentProfile resting = profile();
    // A zero velocity at liftoff leaves no direction for the cone axis.
    resting.states[0].velocity = CartesianVector{{0, 0, 0}};
    AscentProfile over_separated = profile();
    // Both separations lie before the divert time of 150 s, so no stage of the two would be left
    // to burn.
    over_separated.separation_indices = {0, 1};
    struct Case {
        AscentProfile profile;
        double t;
        DivertConfig config;
        const char* text;
    };
    // The row at -1 s with a negative cone angle has two faults and must report the configuration,
    // which shows that the cone is checked before the divert time.
    const Case cases[] = {
        {profile(), -1.0, config(300), "divert time is 1 s before liftoff"},
        {profile(), 201.0, config(300), "divert time is 1 s after injection"},
        {profile(), 50.0, cone(3.5),
         "invalid divert configuration: steering-cone half-angle 3.5 rad must be finite and within [0, pi]"},
        {profile(), 50.0, cone(std::nan("")),
         "invalid divert configuration: steering-cone half-angle NaN rad must be finite and within [0, pi]"},
        {profile(), -1.0, cone(-0.25),
         "invalid divert configuration: steering-cone half-angle -0.25 rad must be finite and within [0, pi]"},
        {resting, 0.0, cone(0.5), "speed 0 km/s is too small to define a steering-cone axis"},
        {over_separated, 150.0, config(300),
         "divert profile has 2 stage separations up to the divert time but the vehicle has 2 stages"},
    };
    for (const Case& c : cases) {
        auto result = LaunchReachableSet::divert(c.profile, vehicle(), at(c.t), c.config);
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error().display(), c.text);
    }
}

TEST(Divert, BudgetIsTheActiveStageRocketEquation) {
    struct Case {
        double t;
        double expected;  // km/s
    };
    // Standard gravity in km/s^2, so the budgets come out in km/s like the profile's velocities.
    const double g0 = 0.00980665;
    const Case cases[] = {
        // First stage at liftoff: the full load, upper stage wet and payload riding along.
        {0.0, 300.0 * g0 * std::log(11100.0 / (1000.0 + 100.0 + 1000.0))},
        // Between the samples the recorded mass of the earlier one (1500 kg, second stage active).
        {150.0, 320.0 * g0 * std::log(1100.0 / 300.0)},
        // The recorded mass above the full stack is capped by it.
        {100.0, 320.0 * g0 * std::log(1100.0 / 300.0)},
    };
    for (const Case& c : cases) {
        auto result = LaunchReachableSet::divert(profile(), vehicle(), at(c.t), config(400));
        ASSERT_TRUE(result.ok()) << result.error().display();
        EXPECT_NEAR(result->budget, c.expected, 1e-12) << c.t;
    }
}

TEST(Divert, CloudStartsOnTheAxisAndFillsTheSphereOrTheCone) {
    const double t = 150.0;
    auto full = LaunchReachableSet::divert(profile(), vehicle(), at(t), config(400));
    ASSERT_TRUE(full.ok()) << full.error().display();
    ASSERT_EQ(full->size(), 256u);
    EXPECT_EQ(full->epoch, at(400));
    // The state at t halfway between the last two samples.
    const std::array<double, 3> v{0.75, 4.5, 0.75};
    const std::array<double, 3> r{6510.0, 225.0, 0.0};
    const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const CartesianVector& first = full->samples[0].delta_v;
    // The first sample spends the whole budget along the current velocity, so it is present
    // whatever the random draws are.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(first.inner[k], full->budget * v[k] / speed, 1e-15);
    auto nominal = propagation::two_body::propagate(r, v, 250.0, 398600.4418, 200);
    ASSERT_TRUE(nominal.ok());
    EXPECT_LT(distance(full->nominal.position, CartesianVector{nominal->position}), 1e-9);
    EXPECT_GT(full->extent(), 0.0);

    DivertConfig cone = config(400);
    cone.max_divert_angle = 0.3;
    cone.priority = frames::PerformancePriority::Speed;
    auto narrow = LaunchReachableSet::divert(profile(), vehicle(), at(t), cone);
    ASSERT_TRUE(narrow.ok());
    EXPECT_LT(narrow->size(), 64u);
    // A cone of 0.3 rad covers (1 - cos 0.3) / 2, about 2.2 percent of the sphere, so 63 uniform
    // directions leave only about 1.4 on average beside the axis. This line thus depends on the
    // draws of the default seed.
    EXPECT_GT(narrow->size(), 1u);
    for (const DivertSample& s : narrow->samples) {
        const double cosine = dot(s.delta_v, CartesianVector{v}) / (magnitude(s.delta_v) * speed);
        EXPECT_GE(cosine, std::cos(0.3) - 1e-15);
        EXPECT_EQ(s.state.epoch, at(400));
    }
    // Zero is a valid half-angle, and only the axis sample survives it.
    cone.max_divert_angle = 0.0;
    auto axis_only = LaunchReachableSet::divert(profile(), vehicle(), at(t), cone);
    ASSERT_TRUE(axis_only.ok());
    EXPECT_EQ(axis_only->size(), 1u);
}

TEST(Divert, ParticlesMatchTheStreamAndAnIndependentKeplerSolver) {
    DivertConfig c = config(1400.0);
    c.seed = 99;
    c.priority = frames::PerformancePriority::Speed;
    auto cloud = LaunchReachableSet::divert(profile(), vehicle(), at(150.0), c);
    ASSERT_TRUE(cloud.ok()) << cloud.error().display();
    const std::array<double, 3> r{6510.0, 225.0, 0.0};
    const std::array<double, 3> v{0.75, 4.5, 0.75};
    const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The axis comes first and takes nothing from the stream, so the random directions start with
    // the first draw of the seed.
    std::vector<std::array<double, 3>> directions{{v[0] / speed, v[1] / speed, v[2] / speed}};
    Stream stream{99};
    // Counting starts at 1 because the axis is candidate 0: 63 random directions and the axis make
    // the 64 of the Speed priority.
    for (int attempt = 1; attempt < 64; ++attempt) {
        // Initializers in one declaration run from left to right, so the draws keep their order;
        // as arguments of one function call their order would be unspecified.
        const double g1 = stream.normal(), g2 = stream.normal(), g3 = stream.normal();
        const double n = std::sqrt(g1 * g1 + g2 * g2 + g3 * g3);
        directions.push_back({g1 / n, g2 / n, g3 / n});
    }
    ASSERT_EQ(cloud->size(), directions.size());
    const double budget = cloud->budget;
    for (std::size_t k = 0; k < directions.size(); ++k) {
        const DivertSample& s = cloud->samples[k];
        std::array<double, 3> diverted = v;
        for (int j = 0; j < 3; ++j) {
            // Exact equality needs the direction normalized first and scaled by the budget
            // afterwards, as in the loop above.
            EXPECT_EQ(s.delta_v.inner[j], budget * directions[k][j]) << k;  // bit for bit
            diverted[j] += budget * directions[k][j];
        }
        // The manoeuvre is an instant change of velocity at an unchanged position, followed by
        // 1400 - 150 = 1250 s of coasting. The tolerances amount to 1 mm and 1 micrometre per
        // second.
        const std::array<double, 6> expected = kepler(r, diverted, 1250.0);
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(s.state.position.inner[j], expected[j], 1e-6) << k;
            EXPECT_NEAR(s.state.velocity->inner[j], expected[3 + j], 1e-9) << k;
        }
    }
    const std::array<double, 6> nominal = kepler(r, v, 1250.0);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(cloud->nominal.position.inner[j], nominal[j], 1e-6);
}

TEST(Divert, BurnedOutStageHasNoReach) {
    AscentProfile p = profile();
    // The dry second stage and the payload weigh 200 + 100 = 300 kg, so the mass ratio is 1 and
    // its logarithm zero. The cloud still holds samples, all at the same point, so the extent is
    // zero too.
    p.masses[2] = 300.0;  // at or below the burnout mass of the second stage
    auto result = LaunchReachableSet::divert(p, vehicle(), at(200.0), config(100));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->budget, 0.0);
    EXPECT_EQ(result->extent(), 0.0);
    EXPECT_EQ(result->samples.back().state.epoch, at(100));  // a query before t runs backwards
}

}  // namespace test_elements_launch_reachable_set
}  // namespace
}  // namespace velunor::elements
