// The achievable error floor: the Clohessy-Wiltshire sensitivity of the arrival state to each
// burn's execution error, and the first target axis whose tolerance lies under it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "planning/targeting/error_floor.hpp"

namespace {
namespace test_targeting_error_floor {

using velunor::elements::CartesianVector;
using velunor::propagation::targeting::AchievableErrorFloor;
using velunor::propagation::targeting::TargetDirection;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSystem;

// Angular rate in rad/s: times a lead time in seconds it gives the angle for the sines and
// cosines, so 1800 s becomes 1.98 rad. The expected values and the estimate must share it.
constexpr double kN = 0.0011;
const ModifiedJulianDate kArrival{61000, 43'200'000'000'000, TimeSystem::UTC};

// Subtracts inside the nanosecond field and never borrows a day, so `seconds` must stay between 0
// and 43200; 600 gives 42,600 s into day 61000.
ModifiedJulianDate before_arrival(std::int64_t seconds) {
    return ModifiedJulianDate{61000, 43'200'000'000'000 - seconds * 1'000'000'000, TimeSystem::UTC};
}

AchievableErrorFloor floor_of(const std::vector<ModifiedJulianDate>& epochs, const std::vector<CartesianVector>& dvs,
                              double fraction) {
    return AchievableErrorFloor::estimate(epochs, dvs, kN, kArrival, fraction);
}

// Frobenius norms of the transition blocks written out independently from the matrix entries.
TEST(TargetingErrorFloor, SumsTheTransitionBlockNormsOverTheBurns) {
    const std::vector<ModifiedJulianDate> epochs{before_arrival(1800), before_arrival(600)};
    // Velocities are in km/s. The second burn is a 3-4-5 triangle, so its magnitude is the 0.0005
    // used in the loop below.
    const std::vector<CartesianVector> dvs{{{0.0, 0.002, 0.0}}, {{0.0003, 0.0, 0.0004}}};
    double position = 0.0, velocity = 0.0;
    for (const auto& [tau, size] : {std::pair{1800.0, 0.002}, std::pair{600.0, 0.0005}}) {
        const double t = kN * tau, s = std::sin(t), c = std::cos(t);
        const double rv[9] = {s / kN, 2 * (1 - c) / kN, 0, -2 * (1 - c) / kN, (4 * s - 3 * t) / kN, 0, 0, 0, s / kN};
        const double vv[9] = {c, 2 * s, 0, -2 * s, 4 * c - 3, 0, 0, 0, c};
        double rv2 = 0.0, vv2 = 0.0;
        for (int i = 0; i < 9; ++i) rv2 += rv[i] * rv[i], vv2 += vv[i] * vv[i];
        // Burn contributions add linearly, not as a root sum of squares, so errors of separate
        // burns never offset each other in the floor.
        position += 0.02 * size * std::sqrt(rv2);
        velocity += 0.02 * size * std::sqrt(vv2);
    }
    // The negative fraction checks that only its magnitude counts: the stored fraction below is
    // +0.02.
    const auto floor = floor_of(epochs, dvs, -0.02);
    EXPECT_NEAR(floor.position, position, 1e-15);
    EXPECT_NEAR(floor.velocity, velocity + kN * position, 1e-17);
    EXPECT_EQ(floor.execution_fraction, 0.02);
    // Doubling the fraction only changes binary exponents, so every product and sum doubles
    // without new rounding and exact equality can be demanded.
    const auto doubled = floor_of(epochs, dvs, 0.04);
    EXPECT_EQ(doubled.position, 2.0 * floor.position);
    EXPECT_EQ(doubled.velocity, 2.0 * floor.velocity);
}

TEST(TargetingErrorFloor, ABurnAtArrivalMovesOnlyTheVelocity) {
    // With no time left the position block is zero and the velocity block is the identity, whose
    // Frobenius norm is sqrt(3); 0.01 * 0.001 * sqrt(3) gives the expected velocity.
    const auto floor = floor_of({kArrival}, {{{0.001, 0.0, 0.0}}}, 0.01);
    EXPECT_EQ(floor.position, 0.0);
    EXPECT_DOUBLE_EQ(floor.velocity, std::sqrt(3.0) * 1e-5);
    const auto none = floor_of({}, {}, 0.01);
    EXPECT_EQ(none.position, 0.0);
    EXPECT_EQ(none.velocity, 0.0);
}

TEST(TargetingErrorFloor, TheFirstAxisUnderTheFloorIsNamed) {
    const AchievableErrorFloor floor{0.01, 1e-5, 0.01};
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    using Tol = std::array<double, 3>;
    // Tolerances are judged by magnitude, so -0.02 passes a 0.01 floor.
    EXPECT_EQ(floor.find_unachievable_axis({0.02, -0.02, 0.02}, std::nullopt), std::nullopt);
    // Two axes lie under the floor here, 0.005 and 0.001; the earlier one is reported.
    EXPECT_EQ(floor.find_unachievable_axis({0.02, 0.005, 0.001}, std::nullopt), TargetDirection::InTrack);
    EXPECT_EQ(floor.find_unachievable_axis({0.02, 0.02, 0.02}, Tol{1e-4, 1e-4, 1e-6}), TargetDirection::CrossTrackRate);
    // A NaN tolerance counts as unachievable. Every ordered comparison with NaN is false, so a
    // plain "tolerance < floor" test would let it through.
    EXPECT_EQ(floor.find_unachievable_axis({0.02, 0.02, nan}, std::nullopt), TargetDirection::CrossTrack);
    // Only a target that constrains velocity is judged on velocity, however large the floor is.
    const AchievableErrorFloor fast{0.0, 1.0, 0.01};
    // A tolerance equal to the floor, here 0 against 0, is still achievable.
    EXPECT_EQ(fast.find_unachievable_axis({0.0, 0.0, 0.0}, std::nullopt), std::nullopt);
    const AchievableErrorFloor broken{nan, nan, 0.01};
    EXPECT_EQ(broken.find_unachievable_axis({1.0, 1.0, 1.0}, std::nullopt), TargetDirection::Radial);
}

TEST(TargetingErrorFloor, EqualityAndHashTreatSignedZerosAlike) {
    const AchievableErrorFloor a{0.0, 1e-5, 0.01};
    // The two zeros compare equal but differ in their sign bit, so a hash over raw bits would
    // break the rule that equal values hash alike.
    const AchievableErrorFloor b{-0.0, 1e-5, 0.01};
    EXPECT_TRUE(a == b);
    EXPECT_EQ(hash(a), hash(b));
    const AchievableErrorFloor nan{std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0};
    EXPECT_FALSE(nan == nan);
    EXPECT_EQ(repr(a), "AchievableErrorFloor(position=0, velocity=0.00001, execution_fraction=0.01)");
}

}  // namespace test_targeting_error_floor
}  // namespace
