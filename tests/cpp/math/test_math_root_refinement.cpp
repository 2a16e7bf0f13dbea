// The epoch root refiner against functions with known zeros, its early exits (which must not
// call the function) and the rounding of the epoch midpoint.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "math/root_refinement.hpp"
#include "time/modified_julian_date.hpp"

namespace vm = velunor::math;
namespace vt = velunor::time;

namespace {
namespace test_math_root_refinement {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

vt::ModifiedJulianDate epoch(std::int64_t days, std::int64_t nanoseconds,
                             vt::TimeSystem system = vt::TimeSystem::UTC) {
    return vt::ModifiedJulianDate::from_parts(days, nanoseconds, system);
}

// Seconds of t after t0, exact for same-system epochs a few days apart.
double seconds_after(const vt::ModifiedJulianDate& t, const vt::ModifiedJulianDate& t0) {
    return static_cast<double>((t.days - t0.days) * 86400 * kNanosPerSecond +
                               (t.nanoseconds - t0.nanoseconds)) *
           1e-9;
}

// A function of time that records where it was evaluated.
struct Recorder {
    double (*g)(double);
    vt::ModifiedJulianDate origin;
    std::vector<vt::ModifiedJulianDate> calls;
    double operator()(const vt::ModifiedJulianDate& t) {
        calls.push_back(t);
        return g(seconds_after(t, origin));
    }
};


TEST(MathRootRefinement, MidpointRounding) {
    const auto a = epoch(60000, 5);
    EXPECT_EQ(vm::midpoint(a, epoch(60000, 6)), epoch(60000, 6));  // 0.5 ns rounds away from 0
    EXPECT_EQ(vm::midpoint(a, a), a);
    EXPECT_EQ(vm::midpoint(epoch(60000, 0), epoch(60001, 0)), epoch(60000, 43'200'000'000'000));
    // Backwards brackets halve the negative difference.
    EXPECT_EQ(vm::midpoint(epoch(60001, 0), epoch(60000, 0)), epoch(60000, 43'200'000'000'000));
    // The result keeps the first argument's time system; TT - TAI is the constant 32.184 s.
    const auto tt = epoch(60000, 0, vt::TimeSystem::TT);
    const auto tai = epoch(60000, 10 * kNanosPerSecond, vt::TimeSystem::TAI);
    EXPECT_EQ(vm::midpoint(tt, tai), epoch(60000, 21'092'000'000, vt::TimeSystem::TT));
}

// A linear function is solved by the first secant step; within 1 us of the true zero.
TEST(MathRootRefinement, LinearZeroOnFirstSecantStep) {
    const auto a = epoch(60000, 86'000 * kNanosPerSecond);  // the bracket crosses midnight
    const auto b = epoch(60001, 1'000 * kNanosPerSecond);
    const auto zero = epoch(60000, 86'399 * kNanosPerSecond + 123'456'789);
    Recorder f{[](double s) { return 2.5 * s; }, zero, {}};
    const auto root = vm::refine_epoch_root(a, b, f(a), f(b), f);
    EXPECT_LE(f.calls.size(), 2u + 2u);  // the two bracket ends plus at most two refinements
    EXPECT_LT(std::abs(seconds_after(root, zero)), 1e-6);
}

// Non-linear zeros of well-behaved margins: the secant-bracket combination must land within
// 1 us of the zero within its evaluation budget. A cubic with an inflection at the zero, a tanh
// step (secant steps overshoot, bisection rescues them), a sine far from linear over the
// bracket and a one-sided exponential.
TEST(MathRootRefinement, NonLinearZeros) {
    const auto zero = epoch(59999, 40'000 * kNanosPerSecond + 1);
    struct Case {
        double (*g)(double);
        double before;
        double after;
    };
    const Case cases[] = {
        {[](double s) { return s * s * s + 0.5 * s; }, -1.0, 2.0},
        {[](double s) { return std::tanh(s / 4.0); }, -200.0, 120.0},
        {[](double s) { return std::sin(s / 600.0); }, -1500.0, 400.0},
        {[](double s) { return -std::exp(s / 50.0) + 1.0; }, -60.0, 120.0},
    };
    for (const Case& c : cases) {
        const auto a = vt::add_span(zero, vt::TimeSpan::from_seconds(c.before));
        const auto b = vt::add_span(zero, vt::TimeSpan::from_seconds(c.after));
        Recorder f{c.g, zero, {}};
        const double fa = f(a);
        const double fb = f(b);
        f.calls.clear();
        const auto root = vm::refine_epoch_root(a, b, fa, fb, f);
        EXPECT_LE(f.calls.size(), static_cast<std::size_t>(vm::kRootMaxEvaluations));
        EXPECT_LT(std::abs(seconds_after(root, zero)), 1e-6) << "bracket " << c.before;
    }
}

// The cubic that a plain ten-step secant could not finish: the safeguarded refiner reaches the
// zero well within its budget.
TEST(MathRootRefinement, SteepOneSidedCubicConverges) {
    const auto zero = epoch(60000, 0);
    const auto a = vt::add_span(zero, vt::TimeSpan::from_seconds(-3.0));
    const auto b = vt::add_span(zero, vt::TimeSpan::from_seconds(7.0));
    Recorder f{[](double s) { return s * s * s + 0.5 * s; }, zero, {}};
    const double fa = f(a);
    const double fb = f(b);
    f.calls.clear();
    const auto root = vm::refine_epoch_root(a, b, fa, fb, f);
    EXPECT_LE(f.calls.size(), static_cast<std::size_t>(vm::kRootMaxEvaluations));
    EXPECT_LT(std::abs(seconds_after(root, zero)), 1e-6);
}

// Access margins are the min of terms in different units: here a shadow distance (km, about
// 7 km/s across the shadow exit) against a slowly growing angle term (rad). Left of the zero the
// steep term governs, right of it the flat one: an unguarded secant keeps landing on the flat
// side and creeps. Every bracket position of the zero inside a 60 s sample step must come out
// within 1 us.
TEST(MathRootRefinement, MixedUnitMarginsConverge) {
    const auto a = epoch(60000, 1'000 * kNanosPerSecond);
    const auto b = vt::add_span(a, vt::TimeSpan::from_seconds(60.0));
    for (const double at : {0.37, 3.0, 17.25, 29.999, 44.0, 59.5}) {
        const auto zero = vt::add_span(a, vt::TimeSpan::from_seconds(at));
        Recorder f{[](double s) { return std::fmin(7.2 * s, 0.35 + 1e-4 * s); }, zero, {}};
        const double fa = f(a);
        const double fb = f(b);
        f.calls.clear();
        const auto root = vm::refine_epoch_root(a, b, fa, fb, f);
        EXPECT_LE(f.calls.size(), static_cast<std::size_t>(vm::kRootMaxEvaluations)) << at;
        EXPECT_LT(std::abs(seconds_after(root, zero)), 1e-6) << at;
        // And the mirror image: flat side first, steep side after the zero.
        Recorder g{[](double s) { return std::fmax(7.2 * s, -0.35 + 1e-4 * s); }, zero, {}};
        const auto root_g = vm::refine_epoch_root(a, b, g(a), g(b), g);
        EXPECT_LT(std::abs(seconds_after(root_g, zero)), 1e-6) << at;
    }
}

// A bracket too wide for the evaluation budget: the refiner stops after the last evaluation with
// the midpoint of the bracket it has narrowed to (rebuilt here from the evaluations), inside the
// original bracket.
TEST(MathRootRefinement, ExhaustedEvaluationsReturnBracketMidpoint) {
    const auto zero = epoch(60000, 0);
    const auto a = vt::add_span(zero, vt::TimeSpan::from_seconds(-3e8));
    const auto b = vt::add_span(zero, vt::TimeSpan::from_seconds(7e8));
    // A lopsided step: every secant lands next to the positive end and gains almost nothing, so
    // only the forced bisections narrow the bracket, by half per two evaluations.
    Recorder f{[](double s) { return s < 0.0 ? -1.0 : 1e-6; }, zero, {}};
    const auto root = vm::refine_epoch_root(a, b, -1.0, 1e-6, f);
    ASSERT_EQ(f.calls.size(), static_cast<std::size_t>(vm::kRootMaxEvaluations));
    vt::ModifiedJulianDate lo = a;
    vt::ModifiedJulianDate hi = b;
    for (const auto& t : f.calls) {
        (seconds_after(t, zero) < 0.0 ? lo : hi) = t;
    }
    EXPECT_EQ(root, vm::midpoint(lo, hi));
    EXPECT_LT(lo, root);
    EXPECT_LT(root, hi);
}

TEST(MathRootRefinement, EarlyExitsDoNotCallTheFunction) {
    const auto a = epoch(60000, 0);
    const auto b = epoch(60000, 100 * kNanosPerSecond);
    const auto mid = epoch(60000, 50 * kNanosPerSecond);
    struct Case {
        double fa;
        double fb;
        vt::ModifiedJulianDate want;
    };
    const Case cases[] = {
        {0.0, 1.0, a},      {-0.0, 1.0, a},   {2.0, 0.0, b},  {3.0, 1.0, mid},
        {-3.0, -1.0, mid},  {kNaN, 1.0, mid}, {-1.0, kInf, mid}, {-kInf, 1.0, mid},
        {kNaN, 0.0, mid},  // non-finite checks come before the zero checks
    };
    for (const Case& c : cases) {
        int calls = 0;
        auto f = [&](const vt::ModifiedJulianDate&) {
            ++calls;
            return 0.0;
        };
        EXPECT_EQ(vm::refine_epoch_root(a, b, c.fa, c.fb, f), c.want) << c.fa << ", " << c.fb;
        EXPECT_EQ(calls, 0);
    }
    // Brackets of 1 us or less, and reversed ones, return their midpoint unevaluated. (999 ns:
    // 1000 ns * 1e-9 rounds to just above 1e-6 s and is refined once more.)
    const auto one_us = epoch(60000, 999);
    for (const auto& [x, y] : {std::pair{a, one_us}, std::pair{b, a}}) {
        int calls = 0;
        auto f = [&](const vt::ModifiedJulianDate&) {
            ++calls;
            return 0.0;
        };
        EXPECT_EQ(vm::refine_epoch_root(x, y, -1.0, 1.0, f), vm::midpoint(x, y));
        EXPECT_EQ(calls, 0);
    }
}

TEST(MathRootRefinement, UnevaluableInteriorYieldsBracketMidpoint) {
    const auto a = epoch(60000, 0);
    const auto b = epoch(60000, 100 * kNanosPerSecond);
    int calls = 0;
    auto f = [&](const vt::ModifiedJulianDate&) {
        ++calls;
        return -kInf;
    };
    EXPECT_EQ(vm::refine_epoch_root(a, b, -1.0, 1.0, f), vm::midpoint(a, b));
    EXPECT_EQ(calls, 1);
}

// End values that differ by no more than the secant guard give no usable secant: the first
// candidate must be the bisection point.
TEST(MathRootRefinement, FlatValuesForceBisection) {
    const auto a = epoch(60000, 0);
    const auto b = epoch(60000, 64 * kNanosPerSecond);
    std::vector<vt::ModifiedJulianDate> calls;
    auto f = [&](const vt::ModifiedJulianDate& t) {
        calls.push_back(t);
        return 1e-17 * (seconds_after(t, a) - 10.0);
    };
    const auto root = vm::refine_epoch_root(a, b, -1e-16, 1e-16 + 0.0, f);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), epoch(60000, 32 * kNanosPerSecond));
    EXPECT_LE(calls.size(), static_cast<std::size_t>(vm::kRootMaxEvaluations));
    // Once past the flat pair the secant finds the zero at 10 s.
    EXPECT_LT(std::abs(seconds_after(root, a) - 10.0), 1e-6);
}

// Brackets whose ends are in two time systems with a constant offset need no table: the
// candidate epochs are taken in the time system of the bracket's lower end.
TEST(MathRootRefinement, MixedConstantOffsetTimeSystems) {
    const auto zero_tai = epoch(60000, 1'000 * kNanosPerSecond);
    const auto a = epoch(60000, 900 * kNanosPerSecond, vt::TimeSystem::TAI);
    // 1100 s TAI as TT: + 32.184 s.
    const auto b = epoch(60000, 1'132'184'000'000, vt::TimeSystem::TT);
    auto f = [&](const vt::ModifiedJulianDate& t) {
        const double tai_seconds =
            t.time_system == vt::TimeSystem::TT ? seconds_after(t, zero_tai) - 32.184
                                                : seconds_after(t, zero_tai);
        return tai_seconds * tai_seconds * tai_seconds + tai_seconds;
    };
    const auto root = vm::refine_epoch_root(a, b, f(a), f(b), f);
    EXPECT_EQ(root.time_system, vt::TimeSystem::TAI);
    EXPECT_LT(std::abs(seconds_after(root, zero_tai)), 1e-6);
}

TEST(MathRootRefinement, SecondsBetween) {
    EXPECT_EQ(vm::seconds_between(epoch(60000, 1), epoch(60000, 0)), 1e-9);
    // Earlier minus later is the canonical (-1 day, D - 1 ns): the -1 ns it stands for.
    EXPECT_EQ(vm::seconds_between(epoch(60000, 0), epoch(60000, 1)), -1e-9);
    EXPECT_EQ(vm::seconds_between(epoch(60002, 0), epoch(60000, 0)), 172800.0);
    // The extreme epochs are about 2M days apart, whose seconds overflow 64 bits: the day
    // product saturates rather than wrapping to the opposite sign.
    const auto top = epoch(vt::kMaxDays, 86'399'999'999'999);
    const auto bottom = epoch(-vt::kMaxDays, 0);
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(vm::seconds_between(top, bottom), 86'399'999'999'999 * 1e-9 + double(kMax));
    EXPECT_EQ(vm::seconds_between(bottom, top), 1e-9 + double(kMin));
}

}  // namespace test_math_root_refinement
}  // namespace
