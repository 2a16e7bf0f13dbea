// Chebyshev least squares against series it must recover, an independent regression, and the
// exact refusal texts.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "math/chebyshev.hpp"
#include "math/statistics.hpp"

namespace vm = velunor::math;

namespace {
namespace test_math_chebyshev {

// T_k(x) from its trigonometric / hyperbolic closed form, independent of any recurrence.
double chebyshev_t(int k, double x) {
    if (std::abs(x) <= 1.0) {
        return std::cos(k * std::acos(x));
    }
    const double sign = (x < 0.0 && k % 2 == 1) ? -1.0 : 1.0;
    return sign * std::cosh(k * std::acosh(std::abs(x)));
}

double series(const std::vector<double>& c, double x) {
    double sum = 0.0;
    for (std::size_t k = 0; k < c.size(); ++k) {
        sum += c[k] * chebyshev_t(static_cast<int>(k), x);
    }
    return sum;
}

std::vector<double> linspace(double a, double b, int n) {
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(a + (b - a) * i / (n - 1));
    }
    return out;
}

std::string fit_error_text(std::vector<double> xs, std::vector<double> ys, std::uint64_t degree) {
    auto fit = vm::fit_chebyshev(xs, ys, degree);
    return fit ? std::string("<fit succeeded>") : fit.error().display();
}


TEST(MathChebyshev, EvaluationMatchesClosedForms) {
    const std::vector<double> empty;
    EXPECT_EQ(vm::eval_chebyshev(empty, 0.3), 0.0);
    EXPECT_EQ(vm::eval_chebyshev(std::vector<double>{2.5}, 123.0), 2.5);
    // At a NaN point even the empty and the constant series have no value.
    EXPECT_TRUE(std::isnan(vm::eval_chebyshev(empty, std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(vm::eval_chebyshev(std::vector<double>{2.5}, std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(vm::eval_chebyshev(std::vector<double>{0.25, -3.0}, 0.7), (0.7 * -3.0 + 0.25) - 0.0);

    // Against cos(k acos x) / cosh(k acosh x) sums, inside and outside [-1, 1]; the tolerance
    // is relative 1e-13 of the coefficient mass (Clenshaw is backward stable on [-1, 1], and
    // outside it the terms grow like |x|^k).
    const std::vector<double> c{0.5, -1.25, 0.75, 0.125, -0.0625, 0.03, 0.01, -0.002, 1e-3};
    for (const double x : {-1.0, -0.93, -0.2, 0.0, 0.31, 0.999, 1.0, 1.5, -2.25}) {
        const double want = series(c, x);
        EXPECT_NEAR(vm::eval_chebyshev(c, x), want, 1e-13 * std::max(3.0, std::abs(want)))
            << "x = " << x;
    }
}

TEST(MathChebyshev, FitsHandComputedSeries) {
    // x^2 = (T_0 + T_2) / 2.
    const auto square = vm::fit_chebyshev(std::vector<double>{-1.0, 0.0, 1.0},
                                          std::vector<double>{1.0, 0.0, 1.0}, 2);
    ASSERT_TRUE(square);
    ASSERT_EQ(square->size(), 3u);
    EXPECT_NEAR((*square)[0], 0.5, 1e-15);
    EXPECT_NEAR((*square)[1], 0.0, 1e-15);
    EXPECT_NEAR((*square)[2], 0.5, 1e-15);

    // Degree 0 is the mean of the ordinates, whatever the finite abscissae (T_0 does not look
    // at them); a NaN abscissa still leaves the fit unknown.
    const std::vector<double> ys{3.0, -1.0, 4.0, 1.0, 5.5};
    const auto constant = vm::fit_chebyshev(std::vector<double>{0.1, 0.2, -3.0, 7.0, 7.0}, ys, 0);
    ASSERT_TRUE(constant);
    ASSERT_EQ(constant->size(), 1u);
    EXPECT_NEAR((*constant)[0], *vm::mean(ys), 1e-15);
    const auto unplaced = vm::fit_chebyshev(
        std::vector<double>{0.1, 0.2, std::numeric_limits<double>::quiet_NaN(), 7.0, 7.0}, ys, 0);
    ASSERT_TRUE(unplaced);
    ASSERT_EQ(unplaced->size(), 1u);
    EXPECT_TRUE(std::isnan((*unplaced)[0]));
}

// Samples of an exact degree-7 series are recovered coefficient by coefficient, by an
// overdetermined fit of the same degree and of a higher one (whose extra coefficients vanish).
// Tolerance 1e-13 absolute: the design on these abscissae is well conditioned.
TEST(MathChebyshev, RecoversExactSeries) {
    const std::vector<double> truth{0.8, -0.35, 1.2, 0.05, -0.4, 0.22, -0.015, 0.007};
    const std::vector<double> xs = linspace(-1.0, 1.0, 41);
    std::vector<double> ys;
    for (const double x : xs) {
        ys.push_back(series(truth, x));
    }
    for (const std::uint64_t degree : {7u, 10u}) {
        const auto fit = vm::fit_chebyshev(xs, ys, degree);
        ASSERT_TRUE(fit) << fit.error().display();
        ASSERT_EQ(fit->size(), degree + 1);
        for (std::size_t k = 0; k <= degree; ++k) {
            EXPECT_NEAR((*fit)[k], k < truth.size() ? truth[k] : 0.0, 1e-13) << "k = " << k;
        }
    }
}

// With exactly degree + 1 distinct samples the fit interpolates, here at Chebyshev-Lobatto
// points and at abscissae outside [-1, 1] (taken as given, not rescaled). The tolerance is
// relative 1e-12 of the sample magnitude.
TEST(MathChebyshev, InterpolatesWithDegreePlusOneSamples) {
    const std::vector<std::vector<double>> abscissa_sets{
        {-1.0, -0.809017, -0.309017, 0.309017, 0.809017, 1.0}, {-3.0, -1.0, 0.5, 2.0, 2.5, 4.0}};
    for (const auto& xs : abscissa_sets) {
        std::vector<double> ys;
        for (const double x : xs) {
            ys.push_back(std::exp(0.3 * x) - x * x);
        }
        const auto fit = vm::fit_chebyshev(xs, ys, xs.size() - 1);
        ASSERT_TRUE(fit) << fit.error().display();
        for (std::size_t i = 0; i < xs.size(); ++i) {
            EXPECT_NEAR(vm::eval_chebyshev(*fit, xs[i]), ys[i],
                        1e-12 * std::max(1.0, std::abs(ys[i])));
        }
    }
}

// A degree-1 least-squares fit is the ordinary regression line: c0 + c1 x = intercept + slope x.
// Two independent computations (SVD vs normal equations), agreeing to 1e-12.
TEST(MathChebyshev, DegreeOneMatchesLinearRegression) {
    const std::vector<double> xs{-0.9, -0.5, -0.45, 0.0, 0.2, 0.6, 0.95};
    const std::vector<double> ys{1.1, 1.9, 2.2, 2.8, 3.5, 4.1, 5.3};
    const auto fit = vm::fit_chebyshev(xs, ys, 1);
    const auto line = vm::linear_regression(xs, ys);
    ASSERT_TRUE(fit);
    ASSERT_TRUE(line);
    EXPECT_NEAR((*fit)[0], line->first, 1e-12);
    EXPECT_NEAR((*fit)[1], line->second, 1e-12);
}

TEST(MathChebyshev, MultiColumnFitMatchesSingleFits) {
    const std::vector<double> xs = linspace(-1.0, 1.0, 17);
    std::vector<std::vector<double>> columns(3);
    for (const double x : xs) {
        columns[0].push_back(std::sin(2.0 * x));
        columns[1].push_back(std::cos(x) * 7000.0);
        columns[2].push_back(x * x * x - 0.5);
    }
    const auto multi = vm::fit_chebyshev_multi(xs, columns, 6);
    ASSERT_TRUE(multi);
    ASSERT_EQ(multi->size(), 3u);
    // The shared decomposition may sum in another order than a single-column product: agree to
    // relative 1e-14 of each column's magnitude.
    for (std::size_t j = 0; j < 3; ++j) {
        const auto single = vm::fit_chebyshev(xs, columns[j], 6);
        ASSERT_TRUE(single);
        const double scale = j == 1 ? 7000.0 : 1.0;
        for (std::size_t k = 0; k < 7; ++k) {
            EXPECT_NEAR((*multi)[j][k], (*single)[k], 1e-14 * scale) << j << "," << k;
        }
    }
    // The cubic column is exact in this basis: x^3 - 1/2 = -1/2 T_0 + 3/4 T_1 + 1/4 T_3.
    EXPECT_NEAR((*multi)[2][0], -0.5, 1e-15);
    EXPECT_NEAR((*multi)[2][1], 0.75, 1e-15);
    EXPECT_NEAR((*multi)[2][3], 0.25, 1e-15);
    EXPECT_NEAR((*multi)[2][6], 0.0, 1e-15);

    // The first column of the wrong length is the one reported.
    const std::vector<std::vector<double>> ragged{{1, 2, 3}, {1, 2}, {1}};
    const auto refused = vm::fit_chebyshev_multi(std::vector<double>{0, 0.5, 1}, ragged, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              (vm::ChebyshevFitError{vm::ChebyshevFitError::LengthMismatch{3, 2}}));
}

TEST(MathChebyshev, RefusalTexts) {
    struct Case {
        std::vector<double> xs;
        std::vector<double> ys;
        std::uint64_t degree;
        std::string text;
    };
    const Case cases[] = {
        {{0, 1, 2}, {0, 1}, 1,
         "Chebyshev fit requires equal-length samples but got 3 abscissae and 2 ordinates"},
        // The length check comes first even when the degree is also unreachable.
        {{0, 1, 2}, {0, 1}, 5,
         "Chebyshev fit requires equal-length samples but got 3 abscissae and 2 ordinates"},
        {{0, 0.5, 1}, {0, 1, 2}, 3,
         "Chebyshev fit of degree 3 needs at least 4 samples but only 3 were supplied"},
        {{}, {}, 0, "Chebyshev fit of degree 0 needs at least 1 samples but only 0 were supplied"},
        // degree + 1 must not wrap around for the largest degree.
        {{0.0}, {1.0}, std::numeric_limits<std::uint64_t>::max(),
         "Chebyshev fit of degree 18446744073709551615 needs at least 18446744073709551616 "
         "samples but only 1 were supplied"},
        {{0, 0, 1, 1}, {1, 2, 3, 4}, 2,
         "Chebyshev fit of degree 2 is rank-deficient (design-matrix rank 2 < 3 required); the "
         "abscissae do not span enough distinct points"},
        {{0.25, 0.25, 0.25}, {1, 2, 3}, 1,
         "Chebyshev fit of degree 1 is rank-deficient (design-matrix rank 1 < 2 required); the "
         "abscissae do not span enough distinct points"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_error_text(c.xs, c.ys, c.degree), c.text);
    }
}

TEST(MathChebyshev, NonFiniteInputsPropagateInsteadOfHanging) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double bad : {nan, inf, 1e300}) {
        const auto fit = vm::fit_chebyshev(std::vector<double>{-1.0, bad, 0.0, 1.0},
                                           std::vector<double>{1.0, 2.0, 3.0, 4.0}, 2);
        ASSERT_TRUE(fit);
        for (const double c : *fit) {
            EXPECT_TRUE(std::isnan(c));
        }
    }
    const auto nan_ordinate = vm::fit_chebyshev(std::vector<double>{-1.0, 0.0, 1.0},
                                                std::vector<double>{1.0, nan, 4.0}, 1);
    ASSERT_TRUE(nan_ordinate);
    EXPECT_FALSE(std::isfinite((*nan_ordinate)[0]));
}

}  // namespace test_math_chebyshev
}  // namespace
