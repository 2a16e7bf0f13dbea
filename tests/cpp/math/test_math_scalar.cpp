// Guarded elementary functions and angle wrapping: hand-computed values at their branch edges.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "math/angles.hpp"
#include "math/elementary.hpp"

namespace vm = velunor::math;

namespace {
namespace test_math_scalar {
// Twice kPi is exactly kTwoPi in doubles, so 4.0 * kPi is a whole number of turns and can be
// expected to wrap to exactly 0.
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLnFloor = -690.7755278982137;

TEST(MathScalar, GuardedElementaryFunctions) {
    // Ties the literal to log(1e-300), the value that zero, negative zero and negative inputs must
    // all return below.
    EXPECT_EQ(kLnFloor, std::log(1e-300));
    EXPECT_EQ(vm::safe_ln(0.0), kLnFloor);
    EXPECT_EQ(vm::safe_ln(-0.0), kLnFloor);
    EXPECT_EQ(vm::safe_ln(-5.0), kLnFloor);
    // Compared with std::log of the same rounded argument, not with 2.0, because exp(2.0) is
    // itself rounded.
    EXPECT_EQ(vm::safe_ln(std::exp(2.0)), std::log(std::exp(2.0)));
    EXPECT_TRUE(std::isnan(vm::safe_ln(kNaN)));

    // Arguments beyond [-1, 1] give the value at the nearer end, so -3.0 yields acos(-1) = pi,
    // while NaN must still come through as NaN.
    EXPECT_EQ(vm::safe_acos(1.0000001), 0.0);
    EXPECT_EQ(vm::safe_acos(-3.0), kPi);
    EXPECT_EQ(vm::safe_acos(0.5), std::acos(0.5));
    EXPECT_EQ(vm::safe_asin(-2.0), -kPi / 2.0);
    EXPECT_EQ(vm::safe_asin(1.5), kPi / 2.0);
    EXPECT_TRUE(std::isnan(vm::safe_acos(kNaN)));
    EXPECT_TRUE(std::isnan(vm::safe_asin(kNaN)));

    // The result takes the sign of the dividend: -7 = -2 * 3 - 1 gives -1, not 2. The divisor's
    // sign has no effect, as 7.5 = -3 * -2 + 1.5 shows.
    EXPECT_EQ(vm::get_fractional_modulo(-7.0, 3.0), -1.0);
    EXPECT_EQ(vm::get_fractional_modulo(7.0, 3.0), 1.0);
    EXPECT_EQ(vm::get_fractional_modulo(7.5, -2.0), 1.5);
    EXPECT_TRUE(std::isnan(vm::get_fractional_modulo(7.0, 0.0)));
}

TEST(MathScalar, FourQuadrantArctangent) {
    struct Case {
        double y, x, want;
    };
    // Angles lie in [0, 2pi), so (-1, 0), which std::atan2 puts at -pi/2, is expected at 3pi/2 =
    // 4.712.
    const Case cases[] = {
        {-1.0, 0.0, 4.71238898038469}, {0.0, -1.0, kPi},          {1.0, 1.0, kPi / 4.0},
        {-1.0, -1.0, 1.25 * kPi},      {0.0, 1.0, 0.0},            {1.0, 0.0, kPi / 2.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(vm::actan(c.y, c.x), c.want, 1e-15) << c.y << ", " << c.x;
        // The tolerance above would accept a tiny negative angle for (0, 1), so the range is
        // checked separately.
        EXPECT_GE(vm::actan(c.y, c.x), 0.0);
        EXPECT_LT(vm::actan(c.y, c.x), kTwoPi);
    }
}

TEST(MathScalar, AngleWrapping) {
    struct Case {
        double (*f)(double);
        double in, want, tol;
    };
    // A tolerance of 0.0 demands equality. The delta wrapper's range is closed at -pi and open at
    // pi, so both inputs give -pi.
    const Case cases[] = {
        {vm::wrap_angle, -kPi / 2.0, 3.0 * kPi / 2.0, 0.0},
        {vm::wrap_angle, 4.0 * kPi, 0.0, 0.0},
        {vm::wrap_angle, 1.0, 1.0, 0.0},
        {vm::wrap_angle, -kTwoPi - 1.0, kTwoPi - 1.0, 1e-15},
        // r + 2pi rounds up to 2pi itself; the half-open range is allowed to close there.
        {vm::wrap_angle, -1e-17, kTwoPi, 0.0},
        {vm::wrap_degrees, -90.0, 270.0, 0.0},
        {vm::wrap_degrees, 720.0, 0.0, 0.0},
        {vm::wrap_degrees, 725.5, 5.5, 0.0},
        {vm::wrap_delta_angle, kPi, -kPi, 0.0},
        {vm::wrap_delta_angle, -kPi, -kPi, 0.0},
        {vm::wrap_delta_angle, 3.0 * kPi / 2.0, -kPi / 2.0, 1e-15},
        {vm::wrap_delta_angle, 0.25, 0.25, 1e-16},
        {vm::wrap_delta_angle, -0.25 - 4.0 * kPi, -0.25, 1e-14},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.f(c.in), c.want, c.tol) << "input " << c.in;
    }
    // Kept out of the table because EXPECT_NEAR fails whenever a value is NaN.
    EXPECT_TRUE(std::isnan(vm::wrap_angle(kNaN)));
    EXPECT_TRUE(std::isnan(vm::wrap_delta_angle(std::numeric_limits<double>::infinity())));
}

}  // namespace test_math_scalar
}  // namespace
