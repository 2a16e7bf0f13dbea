// The initial-orbit-determination cores: the epoch difference and the universal Kepler solver,
// the Lambert solver (Curtis's worked example, closure under the library's independent two-body
// propagator, every failure in its order) and Herrick-Gibbs (Vallado's worked example, the
// separation bound, the failures in their order). Textbook values are compared at the digits the
// book prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>

#include "core/float_text.hpp"
#include "elements/iod_common.hpp"
#include "estimation/iod/herrick_gibbs.hpp"
#include "estimation/iod/lambert.hpp"
#include "propagation/two_body.hpp"

namespace velunor::estimation {
namespace {
namespace test_estimation_iod {

using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;
using time::TimeSystem;

constexpr double kMu = 398600.4418;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ModifiedJulianDate at(double seconds, TimeSystem system = TimeSystem::UTC) {
    return time::add_span(ModifiedJulianDate{60000, 0, system}, time::TimeSpan::from_seconds(seconds));
}

CartesianState fix(double seconds, CartesianVector position) {
    return CartesianState{at(seconds), position, std::nullopt, std::nullopt, core::ReferenceFrame::TEME};
}

LambertIOD lambert_problem(CartesianVector r1, CartesianVector r2, double tof, double mu, bool prograde = true) {
    return LambertIOD{fix(0.0, r1), fix(tof, r2), mu, prograde, 100};
}

std::string lambert_message(const LambertIOD& problem) {
    auto solution = problem.solve();
    return solution ? std::string("solved") : solution.error();
}

// ---- epoch difference and universal Kepler ----------------------------------------------------

TEST(IodSecondsBetween, SameSystemIsExactAndSigned) {
    EXPECT_EQ(*iod::seconds_between(ModifiedJulianDate{60001, 0, TimeSystem::TT},
                                    ModifiedJulianDate{60000, 0, TimeSystem::TT}),
              86400.0);
    EXPECT_EQ(*iod::seconds_between(at(0.0), at(1.5)), -1.5);
    // TT and TAI differ by a constant: no table is needed.
    // (−1 day, 86367.816 s) is −32.184 s, read in one rounding.
    EXPECT_EQ(*iod::seconds_between(ModifiedJulianDate{60000, 0, TimeSystem::TT},
                                    ModifiedJulianDate{60000, 0, TimeSystem::TAI}),
              -32.184);
    // The day count saturates in 64 bits instead of wrapping.
    const double far = *iod::seconds_between(ModifiedJulianDate{time::kMaxDays, 0, TimeSystem::TT},
                                             ModifiedJulianDate{-time::kMaxDays, 0, TimeSystem::TT});
    EXPECT_EQ(far, static_cast<double>(std::numeric_limits<std::int64_t>::max()));
}

TEST(IodUniversalKepler, ZeroTimeAndAgreementWithTwoBodyPropagation) {
    EXPECT_EQ(*iod::universal_kepler(0.0, 7000.0, 1.0, 1.0 / 8000.0, std::sqrt(kMu)), 0.0);
    // The f and g series of χ reach the position of the library's two-body propagator.
    const propagation::two_body::Vector3 r0{6778.0, 120.0, -40.0}, v0{-0.1, 6.9, 3.1};
    const double r = std::sqrt(r0[0] * r0[0] + r0[1] * r0[1] + r0[2] * r0[2]);
    const double sigma = r0[0] * v0[0] + r0[1] * v0[1] + r0[2] * v0[2];
    const double alpha = 2.0 / r - (v0[0] * v0[0] + v0[1] * v0[1] + v0[2] * v0[2]) / kMu;
    for (const double dt : {-3000.0, 600.0, 5400.0}) {
        const double chi = *iod::universal_kepler(dt, r, sigma, alpha, std::sqrt(kMu));
        const double psi = alpha * chi * chi;
        const double z = std::sqrt(psi);
        const double c = (1.0 - std::cos(z)) / psi, s = (z - std::sin(z)) / (psi * z);
        const double f = 1.0 - chi * chi / r * c, g = dt - chi * chi * chi / std::sqrt(kMu) * s;
        const auto expected = *propagation::two_body::propagate(r0, v0, dt, kMu, 50);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(f * r0[i] + g * v0[i], expected.position[i], 1e-7) << dt;
    }
}

// Past √μ·|dt| ≈ 8.4e6 (3.7 h at geosynchronous radius) one unit in the last place of √μ·dt is
// 1.9e-9, above the 1e-9 bound on the residual: the plain solve fails on a share of converged
// flights, the round-off form finishes every one of them where the two-body propagator lands.
TEST(IodUniversalKepler, RoundoffFormFinishesLongGeosynchronousFlights) {
    const propagation::two_body::Vector3 r0{30604.25, 28939.01, 8287.61}, v0{-2.1082, 2.2296, 0.3186};
    const double r = std::sqrt(r0[0] * r0[0] + r0[1] * r0[1] + r0[2] * r0[2]);
    const double sigma = r0[0] * v0[0] + r0[1] * v0[1] + r0[2] * v0[2];
    const double alpha = 2.0 / r - (v0[0] * v0[0] + v0[1] * v0[1] + v0[2] * v0[2]) / kMu;
    int plain_failures = 0;
    for (int k = 0; k < 200; ++k) {
        const double dt = (k % 2 ? 1.0 : -1.0) * (13500.0 + 37.0 * k);
        const auto plain = iod::universal_kepler(dt, r, sigma, alpha, std::sqrt(kMu));
        const auto chi = iod::universal_kepler_to_roundoff(dt, r, sigma, alpha, std::sqrt(kMu));
        ASSERT_TRUE(chi) << dt << ": " << chi.error();
        if (plain) {
            EXPECT_NEAR(*chi, *plain, 1e-12 * std::abs(*plain)) << dt;
        } else {
            ++plain_failures;
        }
        const double psi = alpha * *chi * *chi;
        const double z = std::sqrt(psi);
        const double c = (1.0 - std::cos(z)) / psi, s = (z - std::sin(z)) / (psi * z);
        const double f = 1.0 - *chi * *chi / r * c, g = dt - *chi * *chi * *chi / std::sqrt(kMu) * s;
        const auto expected = *propagation::two_body::propagate(r0, v0, dt, kMu, 50);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(f * r0[i] + g * v0[i], expected.position[i], 1e-6) << dt;
    }
    EXPECT_GT(plain_failures, 0);
}

// ---- Lambert ----------------------------------------------------------------------------------

// Curtis, Orbital Mechanics for Engineering Students, Example 5.2 (μ = 398600 km³/s², one hour):
// V1 = (−5.9925, 1.9254, 3.2456) km/s, V2 = (−3.3125, −4.1966, −0.38529) km/s.
TEST(Lambert, CurtisExample5_2ToPrintedDigits) {
    const auto solution = iod::lambert_universal_variable(
        lambert_problem({{5000.0, 10000.0, 2100.0}}, {{-14600.0, 2500.0, 7000.0}}, 3600.0, 398600.0));
    ASSERT_TRUE(solution);
    const double v1[3] = {-5.9925, 1.9254, 3.2456}, v2[3] = {-3.3125, -4.1966, -0.38529};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(solution->v1.inner[i], v1[i], 0.5e-4);
        EXPECT_NEAR(solution->v2.inner[i], v2[i], i == 2 ? 0.5e-5 : 0.5e-4);
    }
}

// The velocities of a transfer, propagated by the library's two-body propagator (a separate
// universal-variable implementation), reach the arrival position.
TEST(Lambert, TransfersCloseUnderTwoBodyPropagation) {
    const CartesianVector r1{{7000.0, 0.0, 300.0}};
    const CartesianVector r2s[] = {
        {{-20000.0, 30000.0, 1000.0}}, {{-42164.0, -1000.0, 100.0}}, {{8000.0, 2000.0, -500.0}}};
    int solved = 0;
    for (const CartesianVector& r2 : r2s) {
        for (const bool prograde : {true, false}) {
            for (const double tof : {1800.0, 5000.0, 20000.0}) {
                const auto solution = iod::lambert_universal_variable(lambert_problem(r1, r2, tof, kMu, prograde));
                if (!solution) {
                    // Only the single-revolution reach may end a case: long flights to near
                    // targets have no transfer here.
                    EXPECT_EQ(solution.error().kind(), LambertFailureKind::NoSingleRevolutionSolution);
                    continue;
                }
                ++solved;
                const auto end = *propagation::two_body::propagate(r1.inner, solution->v1.inner, tof, kMu, 200);
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(end.position[i], r2.inner[i], 1e-6) << prograde << tof;
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(end.velocity[i], solution->v2.inner[i], 1e-9);
            }
        }
    }
    EXPECT_GE(solved, 14);
}

TEST(Lambert, DirectionPicksTheShortOrTheLongWay) {
    // R1 × R2 along +Z: prograde goes the short way (90°), retrograde the long way (270°).
    const CartesianVector r1{{8000.0, 0.0, 0.0}}, r2{{0.0, 8000.0, 0.0}};
    const auto shorter = *iod::lambert_universal_variable(lambert_problem(r1, r2, 2000.0, kMu, true));
    const auto longer = *iod::lambert_universal_variable(lambert_problem(r1, r2, 6000.0, kMu, false));
    EXPECT_GT(shorter.v1.y(), 0.0);  // counter-clockwise about +Z
    EXPECT_LT(longer.v1.y(), 0.0);   // clockwise
}

TEST(Lambert, FailuresInTheOrderOfTheChecks) {
    const CartesianVector r1{{7000.0, 0.0, 0.0}}, r2{{0.0, 7000.0, 0.0}};
    struct Case {
        LambertIOD problem;
        const char* message;
    };
    LambertIOD same_epoch = lambert_problem(r1, r2, 0.0, 0.0);
    same_epoch.state_1.position = {};
    LambertIOD reversed = lambert_problem(r1, r2, -10.0, kMu);
    LambertIOD zero = lambert_problem(r1, {}, 1000.0, kMu);
    LambertIOD nan_position = lambert_problem(r1, {{kNaN, 0.0, 0.0}}, 1000.0, kMu);
    const Case cases[] = {
        {same_epoch, "time of flight must be positive"},
        {reversed, "time of flight must be positive"},
        {lambert_problem(r1, {}, 1000.0, 0.0), "gravitational parameter must be positive"},
        {lambert_problem(r1, r2, 1000.0, kNaN), "gravitational parameter must be positive"},
        {lambert_problem(r1, r2, 1000.0, -1.0), "gravitational parameter must be positive"},
        {zero, "position vectors must be non-zero"},
        {nan_position, "position vectors must be non-zero"},
        {lambert_problem(r1, {{14000.0, 0.0, 0.0}}, 1000.0, kMu), "transfer angle is 0 or 180 degrees"},
        {lambert_problem(r1, {{-9000.0, 0.0, 0.0}}, 1000.0, kMu), "transfer angle is 0 or 180 degrees"},
        // Far longer than the slowest single-revolution arc.
        {lambert_problem(r1, r2, 1e10, kMu),
         "Lambert solver: no single-revolution solution for this geometry and time of flight"},
        // The long way round faster than double precision can time it: the refusal names the
        // shortest flight the search could still time.
        {lambert_problem(r1, r2, 0.01, kMu, false),
         "Lambert solver: time of flight 0.01 s is shorter than the fastest transfer this solver can time "
         "for this geometry (0.6537923699059341 s)"},
    };
    for (const Case& c : cases) EXPECT_EQ(lambert_message(c.problem), c.message);
}

TEST(Lambert, IterationCapOfZeroActsAsOne) {
    LambertIOD problem = lambert_problem({{7000.0, 0.0, 0.0}}, {{0.0, 7000.0, 0.0}}, 2000.0, kMu);
    problem.max_iterations = 0;
    const auto failure = iod::lambert_universal_variable(problem);
    ASSERT_FALSE(failure);
    EXPECT_EQ(failure.error(), LambertFailure{lambert::NotConverged{1}});
    EXPECT_EQ(failure.error().display(),
              "Lambert solver failed to converge: universal variable z did not settle within 1 iterations "
              "(tolerance 1.0e-12); increase max_iterations or check the transfer geometry");
}

// ---- Herrick-Gibbs ----------------------------------------------------------------------------

// The fixes of Vallado's Herrick-Gibbs example (Fundamentals of Astrodynamics and Applications,
// Example 7-4: 0 s, 1m16.48s, 2m33.04s).
const CartesianVector kVallado1{{3419.85564, 6019.82602, 2784.60022}};
const CartesianVector kVallado2{{2935.91195, 6326.18324, 2660.59584}};
const CartesianVector kVallado3{{2434.95202, 6597.38674, 2521.52311}};

// The estimate against the formula evaluated in long double here, and inside the range of the
// exact two-body velocities at R2 of the two legs R1 → R2 and R2 → R3 (the fixes are rounded to
// 10 m, so the legs disagree by about 5e-4 km/s and the estimate sits between them).
TEST(HerrickGibbs, ValladoExampleFixes) {
    const HerrickGibbsIOD problem{{fix(0.0, kVallado1), fix(76.48, kVallado2), fix(153.04, kVallado3)}, kMu};
    const auto state = problem.solve();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->epoch, at(76.48));
    EXPECT_EQ(state->position, kVallado2);
    EXPECT_FALSE(state->acceleration);
    EXPECT_EQ(state->reference_frame, core::ReferenceFrame::TEME);
    using L = long double;
    const L d21 = 76.48L, d32 = 76.56L, d31 = 153.04L;
    const CartesianVector* r[3] = {&kVallado1, &kVallado2, &kVallado3};
    L cube[3];
    for (int k = 0; k < 3; ++k) {
        const L n = std::sqrt(L(r[k]->x()) * r[k]->x() + L(r[k]->y()) * r[k]->y() + L(r[k]->z()) * r[k]->z());
        cube[k] = n * n * n;
    }
    const L mu = kMu;
    const L c1 = -d32 * (1 / (d21 * d31) + mu / (12 * cube[0]));
    const L c2 = (d32 - d21) * (1 / (d21 * d32) + mu / (12 * cube[1]));
    const L c3 = d21 * (1 / (d32 * d31) + mu / (12 * cube[2]));
    for (int i = 0; i < 3; ++i) {
        const L v = c1 * r[0]->inner[i] + c2 * r[1]->inner[i] + c3 * r[2]->inner[i];
        EXPECT_NEAR(state->velocity->inner[i], static_cast<double>(v), 1e-12);
    }
    const auto leg1 =
        *iod::lambert_universal_variable(LambertIOD{fix(0.0, kVallado1), fix(76.48, kVallado2), kMu, true, 100});
    const auto leg2 =
        *iod::lambert_universal_variable(LambertIOD{fix(76.48, kVallado2), fix(153.04, kVallado3), kMu, true, 100});
    for (int i = 0; i < 3; ++i) {
        EXPECT_GT(state->velocity->inner[i], std::min(leg1.v2.inner[i], leg2.v1.inner[i]));
        EXPECT_LT(state->velocity->inner[i], std::max(leg1.v2.inner[i], leg2.v1.inner[i]));
    }
    // Given in reverse order the formula is the same: the result does not change.
    const auto reversed = iod::herrick_gibbs(kVallado3, kVallado2, kVallado1, at(153.04), at(76.48), at(0.0), kMu);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(reversed->velocity->inner[i], state->velocity->inner[i], 1e-12);
}

// Three fixes on a circle of radius 7000 km, `step` radians apart, at the circular rate.
HerrickGibbsIOD circle(double step) {
    const double n = std::sqrt(kMu / (7000.0 * 7000.0 * 7000.0));
    HerrickGibbsIOD problem;
    for (int i = 0; i < 3; ++i) {
        const double angle = step * i;
        problem.states[i] = fix(angle / n, {{7000.0 * std::cos(angle), 7000.0 * std::sin(angle), 0.0}});
    }
    problem.mu = kMu;
    return problem;
}

TEST(HerrickGibbs, SeparationBoundOnlyInTheGuardedSolve) {
    const HerrickGibbsIOD wide = circle(10.0 * std::numbers::pi / 180.0);
    const auto refused = wide.solve();
    ASSERT_FALSE(refused);
    const auto& p = wide.states;
    const auto angle = [](const CartesianVector& a, const CartesianVector& b) {
        return std::acos(elements::dot(a, b) / (elements::magnitude(a) * elements::magnitude(b)));
    };
    const double theta12 = angle(p[0].position, p[1].position);
    const double theta23 = angle(p[1].position, p[2].position);
    EXPECT_EQ(refused.error(),
              "inter-observation separation exceeds the Herrick-Gibbs small-angle validity bound "
              "(0.08726646259971647 rad): separation12 = " + core::float_display(theta12) +
                  " rad, separation23 = " + core::float_display(theta23) + " rad");
    EXPECT_NEAR(theta12, 10.0 * std::numbers::pi / 180.0, 1e-12);
    const auto& s = wide.states;
    EXPECT_TRUE(iod::herrick_gibbs(s[0].position, s[1].position, s[2].position, s[0].epoch, s[1].epoch, s[2].epoch,
                                   kMu));
}

TEST(HerrickGibbs, FailuresInTheOrderOfTheChecks) {
    const CartesianVector x{{7000.0, 0.0, 0.0}}, y{{0.0, 7000.0, 0.0}}, z{{0.0, 0.0, 7000.0}};
    const auto core = [&](CartesianVector a, CartesianVector b, CartesianVector c, double t2, double mu) {
        auto r = iod::herrick_gibbs(a, b, c, at(0.0), at(t2), at(60.0), mu);
        return r ? std::string("solved") : r.error();
    };
    EXPECT_EQ(core(x, y, z, 30.0, 0.0), "gravitational parameter must be positive");
    EXPECT_EQ(core(x, y, z, 30.0, kNaN), "gravitational parameter must be positive");
    EXPECT_EQ(core(x, {}, z, 30.0, kMu), "position vectors must be non-zero");
    EXPECT_EQ(core(x, y, z, 30.0, kMu), "position vectors are not sufficiently coplanar (test = 1)");
    EXPECT_EQ(core(x, z, y, 30.0, kMu), "position vectors are not sufficiently coplanar (test = -1)");
    EXPECT_EQ(core(kVallado1, kVallado2, kVallado3, 0.0, kMu), "observation epochs must be distinct");
    EXPECT_EQ(core(kVallado1, kVallado2, kVallado3, 60.0, kMu), "observation epochs must be distinct");
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(core(kVallado1, kVallado2, kVallado3, 30.0, inf), "Herrick-Gibbs velocity estimate is not finite");
    // A position that is not finite is named, before any test that would misread it.
    EXPECT_EQ(core({{inf, 0.0, 0.0}}, kVallado2, kVallado3, 30.0, kMu), "r1.x must be finite; got inf");
    EXPECT_EQ(core(kVallado1, kVallado2, {{0.0, 0.0, kNaN}}, 30.0, kMu), "r3.z must be finite; got NaN");
    // Through the guarded solve the separation bound comes first; a zero position skips it.
    const HerrickGibbsIOD axes{{fix(0.0, x), fix(30.0, y), fix(60.0, z)}, 0.0};
    EXPECT_TRUE(axes.solve().error().starts_with("inter-observation separation exceeds the Herrick-Gibbs small"));
    const HerrickGibbsIOD zero{{fix(0.0, x), fix(30.0, {}), fix(60.0, z)}, kMu};
    EXPECT_EQ(zero.solve().error(), "position vectors must be non-zero");
}

}  // namespace test_estimation_iod
}  // namespace
}  // namespace velunor::estimation
