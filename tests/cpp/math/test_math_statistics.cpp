// Sample statistics against hand-computed values and, for the median, against full sorting.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "math/random.hpp"
#include "math/statistics.hpp"

namespace vm = velunor::math;

TEST(MathStatistics, EmptyInputsHaveNoValue) {
    const std::vector<double> empty;
    EXPECT_FALSE(vm::mean(empty));
    EXPECT_FALSE(vm::median(empty));
    EXPECT_FALSE(vm::rms(empty));
}

TEST(MathStatistics, HandComputedValues) {
    using V = std::vector<double>;
    EXPECT_EQ(vm::mean(V{1.0, 2.0, 4.0}), 7.0 / 3.0);
    EXPECT_EQ(vm::rms(V{3.0, 4.0}), std::sqrt(12.5));
    EXPECT_EQ(vm::rms(V{-2.0}), 2.0);
    EXPECT_EQ(vm::median(V{3.0, 1.0, 2.0}), 2.0);
    EXPECT_EQ(vm::median(V{4.0, 1.0, 3.0, 2.0}), 2.5);
    EXPECT_EQ(vm::median(V{-7.5}), -7.5);
    EXPECT_EQ(vm::median(V{5.0, 5.0, 5.0, 5.0}), 5.0);
    // The accumulator starts at -0.0, so an all-negative-zero sample keeps its sign.
    const auto negative_zero = vm::mean(V{-0.0, -0.0});
    ASSERT_TRUE(negative_zero);
    EXPECT_TRUE(std::signbit(*negative_zero));
    // NaN among the samples propagates through the sums.
    EXPECT_TRUE(std::isnan(*vm::mean(V{1.0, std::nan("")})));
}

// The selection must agree exactly with sorting, for odd and even sizes, heavy duplication and
// adversarial orders (sorted, reversed, organ pipe).
TEST(MathStatistics, MedianAgreesWithSorting) {
    std::uint64_t state = 42;
    for (int n = 1; n <= 200; n += (n < 20 ? 1 : 37)) {
        for (int pattern = 0; pattern < 5; ++pattern) {
            std::vector<double> v(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                switch (pattern) {
                    case 0: v[i] = vm::uniform_unit(state) * 100.0 - 50.0; break;
                    case 1: v[i] = std::floor(vm::uniform_unit(state) * 3.0); break;
                    case 2: v[i] = i; break;
                    case 3: v[i] = n - i; break;
                    default: v[i] = std::min(i, n - i); break;
                }
            }
            std::vector<double> sorted = v;
            std::sort(sorted.begin(), sorted.end());
            const std::size_t m = sorted.size() / 2;
            const double want = n % 2 == 1 ? sorted[m] : (sorted[m - 1] + sorted[m]) * 0.5;
            EXPECT_EQ(vm::median(v), want) << "n = " << n << ", pattern " << pattern;
        }
    }
}

// A NaN sample has no place in the order, wherever it sits (a selection that compared it would
// return some finite sample near the middle); the caller's data stays untouched.
TEST(MathStatistics, MedianWithNaNIsNaNAndLeavesInputAlone) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> v{nan, 3.0, nan, 1.0, 2.0, nan, 5.0, 4.0};
    const std::vector<double> copy = v;
    EXPECT_TRUE(std::isnan(vm::median(v).value()));
    EXPECT_TRUE(std::isnan(vm::median(std::vector<double>{nan, nan, nan}).value()));
    for (const std::vector<double>& one : {std::vector<double>{1.0, 2.0, nan}, std::vector<double>{nan, 1.0},
                                            std::vector<double>{3.0, 1.0, 2.0, nan}}) {
        EXPECT_TRUE(std::isnan(vm::median(one).value()));
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
        EXPECT_TRUE(v[i] == copy[i] || (std::isnan(v[i]) && std::isnan(copy[i])));
    }
}

TEST(MathStatistics, LinearRegression) {
    using V = std::vector<double>;
    using Line = std::optional<std::pair<double, double>>;
    EXPECT_EQ(vm::linear_regression(V{0, 1, 2}, V{1, 3, 5}), Line(std::pair{1.0, 2.0}));
    EXPECT_EQ(vm::linear_regression(V{1, 1}, V{0, 1}), std::nullopt);
    EXPECT_EQ(vm::linear_regression(V{1}, V{0}), std::nullopt);
    EXPECT_EQ(vm::linear_regression(V{0, 1, 2}, V{1, 3}), std::nullopt);
    EXPECT_EQ(vm::linear_regression(V{}, V{}), std::nullopt);

    // Scattered points, worked by hand: St = 10, Sy = 20, Sty = 57, Stt = 30, n = 5,
    // D = 50, slope = (285 - 200) / 50 = 1.7, intercept = (20 - 17) / 5 = 0.6.
    const auto fit = vm::linear_regression(V{0, 1, 2, 3, 4}, V{1, 2, 4, 5, 8});
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->first, 0.6, 1e-15);
    EXPECT_NEAR(fit->second, 1.7, 1e-15);
}
