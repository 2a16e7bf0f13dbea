// Stumpff functions against their closed forms and long Taylor series.
#include <cmath>

#include <gtest/gtest.h>

#include "math/stumpff.hpp"

namespace vm = velunor::math;

namespace {
namespace test_math_stumpff {

// C = sum (-z)^k / (2k+2)!, S = sum (-z)^k / (2k+3)!, summed until the terms vanish.
std::pair<double, double> stumpff_series(double z) {
    long double c = 0.0L, s = 0.0L;
    long double term_c = 0.5L;         // 1/2!
    long double term_s = 1.0L / 6.0L;  // 1/3!
    for (int k = 0; k < 80; ++k) {
        c += term_c;
        s += term_s;
        term_c *= -z / static_cast<long double>((2 * k + 3) * (2 * k + 4));
        term_s *= -z / static_cast<long double>((2 * k + 4) * (2 * k + 5));
    }
    return {static_cast<double>(c), static_cast<double>(s)};
}


TEST(MathStumpff, ClosedFormsAndSeriesBranch) {
    EXPECT_EQ(vm::stumpff_c_s(0.0), (std::pair{0.5, 1.0 / 6.0}));
    const auto [c1, s1] = vm::stumpff_c_s(1.0);
    EXPECT_DOUBLE_EQ(c1, 1.0 - std::cos(1.0));
    EXPECT_DOUBLE_EQ(s1, 1.0 - std::sin(1.0));
    const auto [cm1, sm1] = vm::stumpff_c_s(-1.0);
    EXPECT_DOUBLE_EQ(cm1, std::cosh(1.0) - 1.0);
    EXPECT_DOUBLE_EQ(sm1, std::sinh(1.0) - 1.0);
    // A full revolution: C(4 pi^2) = 0 and S(4 pi^2) = 1 / (4 pi^2).
    const double z = 4.0 * M_PI * M_PI;
    EXPECT_NEAR(vm::stumpff_c_s(z).first, 0.0, 1e-17);
    EXPECT_NEAR(vm::stumpff_c_s(z).second, 1.0 / z, 1e-16);

    // Near zero the series branch keeps full precision where the closed forms would cancel.
    for (const double small : {1e-12, -1e-12, 3e-13, -0.0, 1e-10, 1e-8, -1e-6, 0.3, -0.49}) {
        const auto [c, s] = vm::stumpff_c_s(small);
        const auto [c_ref, s_ref] = stumpff_series(small);
        EXPECT_NEAR(c, c_ref, 4e-16 * c_ref) << "z = " << small;
        EXPECT_NEAR(s, s_ref, 4e-16 * s_ref) << "z = " << small;
    }
    const auto [cn, sn] = vm::stumpff_c_s(std::nan(""));
    EXPECT_TRUE(std::isnan(cn));
    EXPECT_TRUE(std::isnan(sn));
}

// Away from the cancellation near zero the closed forms agree with the series to a relative
// 1e-13 (elliptic) and 1e-13 (hyperbolic) over the range two-body arcs use.
TEST(MathStumpff, AgreesWithTaylorSeries) {
    for (const double z : {0.5, 2.0, 9.0, 30.0, 39.4, -0.5, -3.0, -25.0, -60.0}) {
        const auto [c, s] = vm::stumpff_c_s(z);
        const auto [c_ref, s_ref] = stumpff_series(z);
        EXPECT_NEAR(c, c_ref, 1e-13 * std::abs(c_ref) + 1e-17) << "z = " << z;
        EXPECT_NEAR(s, s_ref, 1e-13 * std::abs(s_ref) + 1e-17) << "z = " << z;
    }
}

}  // namespace test_math_stumpff
}  // namespace
