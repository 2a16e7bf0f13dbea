// Hermite and barycentric kernels against polynomials they must reproduce and hand-computed
// values at their edges.
#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "math/interpolation.hpp"

namespace vm = velunor::math;

namespace {
namespace test_math_interpolation {

// A polynomial in physical time s (seconds), one coefficient list per component.
struct Polynomial3 {
    std::array<std::array<double, 6>, 3> c;  // c[component][power]

    vm::Vector3 derivative(double s, int order) const {
        vm::Vector3 out{};
        for (int i = 0; i < 3; ++i) {
            double sum = 0.0;
            for (int k = order; k < 6; ++k) {
                double factor = 1.0;
                for (int j = 0; j < order; ++j) {
                    factor *= k - j;
                }
                sum += factor * c[i][k] * std::pow(s, k - order);
            }
            out[i] = sum;
        }
        return out;
    }
    vm::HermiteEndpoint endpoint(double s) const {
        return {derivative(s, 0), derivative(s, 1), derivative(s, 2)};
    }
};

void expect_near3(const vm::Vector3& got, const vm::Vector3& want, double rel_tol) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(got[i], want[i], rel_tol * std::max(1.0, std::abs(want[i])))
            << "component " << i;
    }
}

// A blended velocity is a difference of positions divided by h, so it can lose the digits of
// position / h: 64 ulps of the largest position magnitude per second of step.
void expect_velocity3(const vm::Vector3& got, const vm::Vector3& want, double max_position,
                      double h) {
    const double tol = 64.0 * 2.220446049250313e-16 * max_position / h;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(got[i], want[i], std::max(tol, 1e-13 * std::abs(want[i])))
            << "component " << i;
    }
}

// Cubics (upper coefficients zero) and quintics over steps of different lengths and offsets.
const Polynomial3 kCubic{{{{1.5, -2.0, 0.25, 0.125, 0.0, 0.0},
                           {-7000.0, 3.2, -0.004, 1e-5, 0.0, 0.0},
                           {0.0, 0.0, 0.0, -2e-3, 0.0, 0.0}}}};
const Polynomial3 kQuintic{{{{1.5, -2.0, 0.25, 0.125, -0.0625, 0.01},
                             {6778.0, 7.5, -0.004, 1e-5, -2e-7, 3e-9},
                             {-3.0, 0.0, 1.0, 0.0, 0.0, -1e-4}}}};

struct Step {
    double s0;
    double h;
};
constexpr Step kSteps[] = {{0.0, 1.0}, {-3.0, 2.5}, {10.0, 60.0}, {0.5, 0.01}};
constexpr double kTaus[] = {0.0, 0.1, 0.25, 0.5, 0.8, 1.0, -0.5, 1.75};


// A cubic Hermite blend reproduces any cubic exactly; positions agree to relative 1e-12 of
// their magnitude, velocities as expect_velocity3 allows.
TEST(MathInterpolation, CubicHermiteReproducesCubics) {
    for (const Step& step : kSteps) {
        const double s1 = step.s0 + step.h;
        for (const double tau : kTaus) {
            const double s = step.s0 + tau * step.h;
            const auto [p, v] =
                vm::cubic_hermite(kCubic.derivative(step.s0, 0), kCubic.derivative(step.s0, 1),
                                  kCubic.derivative(s1, 0), kCubic.derivative(s1, 1), step.h, tau);
            expect_near3(p, kCubic.derivative(s, 0), 1e-12);
            expect_velocity3(v, kCubic.derivative(s, 1), 7000.0, step.h);
            const vm::Vector3 p_only = vm::cubic_hermite_position(
                kCubic.derivative(step.s0, 0), kCubic.derivative(step.s0, 1),
                kCubic.derivative(s1, 0), kCubic.derivative(s1, 1), step.h, tau);
            EXPECT_EQ(p_only, p) << "position-only kernel must be bit-identical";
        }
    }
}

// A quintic Hermite blend reproduces any quintic exactly (same tolerances).
TEST(MathInterpolation, QuinticHermiteReproducesQuintics) {
    for (const Step& step : kSteps) {
        const double s1 = step.s0 + step.h;
        for (const double tau : kTaus) {
            const double s = step.s0 + tau * step.h;
            const auto [p, v] = vm::quintic_hermite(kQuintic.endpoint(step.s0),
                                                    kQuintic.endpoint(s1), step.h, tau);
            expect_near3(p, kQuintic.derivative(s, 0), 1e-12);
            expect_velocity3(v, kQuintic.derivative(s, 1), 7000.0, step.h);
        }
    }
}

// Halving the step must cut the error on a smooth non-polynomial function by 2^4 (cubic
// position) and 2^6 (quintic position): a wrong basis weight breaks the order before anything
// else. exp keeps every derivative smooth and non-zero, so at these steps the ratios sit within
// 5 % of their asymptotic values.
TEST(MathInterpolation, HermiteConvergenceOrders) {
    auto f = [](double s) { return vm::Vector3{std::exp(s), 0.0, 0.0}; };
    auto errors = [&](double h) {
        const double s0 = 0.3;
        const double tau = 0.37;
        const double s = s0 + tau * h;
        const auto cubic = vm::cubic_hermite(f(s0), f(s0), f(s0 + h), f(s0 + h), h, tau);
        const vm::HermiteEndpoint a{f(s0), f(s0), f(s0)};
        const vm::HermiteEndpoint b{f(s0 + h), f(s0 + h), f(s0 + h)};
        const auto quintic = vm::quintic_hermite(a, b, h, tau);
        return std::array<double, 2>{std::abs(cubic.first[0] - std::exp(s)),
                                     std::abs(quintic.first[0] - std::exp(s))};
    };
    const auto coarse = errors(0.2);
    const auto fine = errors(0.1);
    EXPECT_NEAR(coarse[0] / fine[0], 16.0, 16.0 * 0.05);
    EXPECT_NEAR(coarse[1] / fine[1], 64.0, 64.0 * 0.05);
}

TEST(MathInterpolation, HermiteEndsAreExactAndVelocitiesMatch) {
    const vm::Vector3 p0{1.25, -7.0, 3e6}, v0{0.5, 2.0, -7.5};
    const vm::Vector3 p1{-4.0, 0.1, 2.9e6}, v1{1.0, -3.0, 7.25};
    const double h = 37.0;
    EXPECT_EQ(vm::cubic_hermite(p0, v0, p1, v1, h, 0.0).first, p0);
    EXPECT_EQ(vm::cubic_hermite(p0, v0, p1, v1, h, 1.0).first, p1);
    expect_near3(vm::cubic_hermite(p0, v0, p1, v1, h, 0.0).second, v0, 1e-15);
    expect_near3(vm::cubic_hermite(p0, v0, p1, v1, h, 1.0).second, v1, 1e-15);

    const vm::HermiteEndpoint a{p0, v0, {0.01, 0.02, 0.03}};
    const vm::HermiteEndpoint b{p1, v1, {-0.01, 0.0, 0.5}};
    EXPECT_EQ(vm::quintic_hermite(a, b, h, 0.0).first, p0);
    EXPECT_EQ(vm::quintic_hermite(a, b, h, 1.0).first, p1);
    expect_near3(vm::quintic_hermite(a, b, h, 0.0).second, v0, 1e-15);
    expect_near3(vm::quintic_hermite(a, b, h, 1.0).second, v1, 1e-15);
}

TEST(MathInterpolation, HermiteHandComputedValues) {
    // Unit velocity throughout and p1 = p0 + v: the straight line, exactly.
    const auto [p, v] = vm::cubic_hermite({0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, 1.0, 0.5);
    EXPECT_EQ(p, (vm::Vector3{0.5, 0.0, 0.0}));
    EXPECT_EQ(v, (vm::Vector3{1.0, 0.0, 0.0}));

    // At rest at both ends the quintic blend is symmetric: H0 = H5 = 1/2 at mid-step.
    const vm::HermiteEndpoint a{{2.0, -6.0, 10.0}, {}, {}};
    const vm::HermiteEndpoint b{{4.0, 6.0, -10.0}, {}, {}};
    EXPECT_EQ(vm::quintic_hermite(a, b, 5.0, 0.5).first, (vm::Vector3{3.0, 0.0, 0.0}));
}

TEST(MathInterpolation, ZeroStepGivesFinitePositionAndNonFiniteVelocity) {
    const vm::Vector3 p0{1, 2, 3}, v0{1, 0, -1}, p1{3, 2, 1}, v1{0, 1, 0};
    const auto cubic = vm::cubic_hermite(p0, v0, p1, v1, 0.0, 0.3);
    const vm::HermiteEndpoint a{p0, v0, {1, 1, 1}};
    const vm::HermiteEndpoint b{p1, v1, {1, 1, 1}};
    const auto quintic = vm::quintic_hermite(a, b, 0.0, 0.3);
    for (const auto& [pos, vel] : {cubic, quintic}) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isfinite(pos[i]));
            EXPECT_FALSE(std::isfinite(vel[i]));
        }
    }
}

TEST(MathInterpolation, BarycentricUniformNodes) {
    const vm::Vector4 xs{0.0, 1.0, 2.0, 3.0};
    const vm::Vector4 w = vm::get_4pt_barycentric_weights(xs);
    const vm::Vector4 expected_w{-1.0 / 6.0, 0.5, -0.5, 1.0 / 6.0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(w[i], expected_w[i]);
    }
    // The classic midpoint coefficients, which this evaluation order produces without rounding.
    EXPECT_EQ(vm::get_4pt_barycentric_coefficients(1.5, xs, w),
              (vm::Vector4{-0.0625, 0.5625, 0.5625, -0.0625}));
}

TEST(MathInterpolation, BarycentricAtNodesNeedsNoDivision) {
    const vm::Vector4 xs{-1.0, 0.5, 2.0, 4.0};
    const vm::Vector4 w = vm::get_4pt_barycentric_weights(xs);
    for (int i = 0; i < 4; ++i) {
        vm::Vector4 unit{};
        unit[i] = 1.0;
        EXPECT_EQ(vm::get_4pt_barycentric_coefficients(xs[i], xs, w), unit);
    }
    // Coincident nodes: infinite weights, yet a query on the node still returns the first one.
    const vm::Vector4 twin{0.0, 1.0, 1.0, 2.0};
    const vm::Vector4 wt = vm::get_4pt_barycentric_weights(twin);
    EXPECT_TRUE(std::isinf(wt[1]));
    EXPECT_EQ(vm::get_4pt_barycentric_coefficients(1.0, twin, wt), (vm::Vector4{0, 1, 0, 0}));
    // Away from the nodes they give NaN coefficients rather than a silent wrong value.
    const vm::Vector4 c = vm::get_4pt_barycentric_coefficients(0.5, twin, wt);
    EXPECT_TRUE(std::isnan(c[1]));
    // A NaN weight or node leaves the interpolant unknown even for a query on another node.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const vm::Vector4& got : {vm::get_4pt_barycentric_coefficients(xs[2], xs, vm::Vector4{nan, w[1], w[2], w[3]}),
                                   vm::get_4pt_barycentric_coefficients(xs[0], vm::Vector4{xs[0], xs[1], xs[2], nan}, w)}) {
        for (const double coefficient : got) EXPECT_TRUE(std::isnan(coefficient));
    }
}

// Four-point Lagrange interpolation reproduces cubics for uneven nodes, inside and outside the
// node span; the tolerance is relative 1e-13 of the polynomial's magnitude.
TEST(MathInterpolation, BarycentricReproducesCubics) {
    const vm::Vector4 node_sets[] = {{0.0, 1.0, 2.0, 3.0}, {-2.0, -0.3, 0.1, 5.0},
                                     {100.0, 100.25, 101.0, 103.5}};
    auto cubic = [](double x) { return ((0.3 * x - 1.2) * x + 0.7) * x - 4.0; };
    for (const auto& xs : node_sets) {
        const vm::Vector4 w = vm::get_4pt_barycentric_weights(xs);
        const vm::Vector4 ys{cubic(xs[0]), cubic(xs[1]), cubic(xs[2]), cubic(xs[3])};
        for (const double f : {-0.2, 0.1, 0.5, 0.77, 1.3}) {
            const double x = xs[0] + f * (xs[3] - xs[0]);
            const vm::Vector4 c = vm::get_4pt_barycentric_coefficients(x, xs, w);
            EXPECT_NEAR(c[0] + c[1] + c[2] + c[3], 1.0, 1e-13);
            EXPECT_NEAR(vm::apply_4pt_coefficients(c, ys), cubic(x),
                        1e-13 * std::max(1.0, std::abs(cubic(x))))
                << "x = " << x;
        }
    }
}

}  // namespace test_math_interpolation
}  // namespace
