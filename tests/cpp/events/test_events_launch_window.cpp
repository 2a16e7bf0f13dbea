// The liftoff window of a launch-window sweep: its creation check and the launch epochs it is
// sampled at for each priority.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "events/launch/window/launch_window.hpp"
#include "events/launch/window/window_views.hpp"

namespace velunor::events::launch {
namespace {
namespace test_events_launch_window {

using frames::PerformancePriority;
using time::ModifiedJulianDate;
using time::TimeSystem;

// Whole nanoseconds in 64-bit integers, so the expected epochs carry no rounding of their own.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kDay = 86'400 * kSecond;

// The count may run past one day; from_parts then has to carry into the next date, which the
// window across midnight depends on.
ModifiedJulianDate at(std::int64_t nanoseconds, TimeSystem system = TimeSystem::UTC) {
    return ModifiedJulianDate::from_parts(60000, nanoseconds, system);
}

TEST(LaunchWindow, EpochsAreEvenlySpacedFromStartToEnd) {
    struct Case {
        PerformancePriority priority;
        std::int64_t step;  // ns between epochs of a one-hour window
        std::size_t count;
    };
    // Both ends are sampled, so the count is one more than the number of steps: 3600 / 1800 + 1 =
    // 3 for Speed.
    const Case cases[] = {
        {PerformancePriority::Speed, 1800 * kSecond, 3},
        {PerformancePriority::Balanced, 900 * kSecond, 5},
        {PerformancePriority::Precision, 450 * kSecond, 9},
    };
    // The hour crosses midnight, so the day carry is part of every offset.
    const std::int64_t start = kDay - 1000 * kSecond;
    // The window starts at 85400 s of the day. With Speed the midpoint falls at 87200 s, which is
    // 800 s into the next day. Start, end and expected epochs are in TAI, so the sweep must also
    // keep the time system.
    auto window = LaunchWindow::make(at(start, TimeSystem::TAI), at(start + 3600 * kSecond, TimeSystem::TAI));
    ASSERT_TRUE(window) << window.error().display();
    EXPECT_EQ(window->duration_seconds(), 3600.0);
    for (const Case& c : cases) {
        const std::vector<ModifiedJulianDate> epochs = window->epochs(c.priority);
        ASSERT_EQ(epochs.size(), c.count);
        for (std::size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(epochs[i], at(start + static_cast<std::int64_t>(i) * c.step, TimeSystem::TAI));
        }
    }
}

TEST(LaunchWindow, OffsetsRoundToTheNearestNanosecond) {
    // D = 1 s + 1 ns: the Speed midpoint is 0.5000000005 s, which rounds half away from zero.
    auto window = LaunchWindow::make(at(0), at(kSecond + 1));
    ASSERT_TRUE(window);
    const std::vector<ModifiedJulianDate> epochs = window->epochs(PerformancePriority::Speed);
    ASSERT_EQ(epochs.size(), 3u);
    EXPECT_EQ(epochs[0], at(0));
    // Half of 1000000001 ns is 500000000.5 ns, which goes up to 500000001; rounding half to even
    // would give 500000000.
    EXPECT_EQ(epochs[1].nanoseconds, 500'000'001);
    // The last epoch must hit the window's end to the nanosecond, with no rounding error left
    // over.
    EXPECT_EQ(epochs[2], at(kSecond + 1));
}

// Start and end coincide, so the sweep collapses to one epoch instead of repeating it 3, 5 or 9
// times.
TEST(LaunchWindow, ZeroLengthWindowSweepsItsStartAlone) {
    auto window = LaunchWindow::make(at(5 * kSecond), at(5 * kSecond));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->duration_seconds(), 0.0);
    for (auto priority : {PerformancePriority::Precision, PerformancePriority::Balanced, PerformancePriority::Speed}) {
        EXPECT_EQ(window->epochs(priority), std::vector<ModifiedJulianDate>{at(5 * kSecond)});
    }
}

TEST(LaunchWindow, EndBeforeStartIsRefusedWithTheExactGap) {
    struct Case {
        std::int64_t gap;
        const char* text;
    };
    // The gap is printed in seconds without trailing zeros or an exponent, down to a single
    // nanosecond.
    const Case cases[] = {
        {kSecond, "launch window end is 1 s before its start (t1 < t0)"},
        {250'000'000, "launch window end is 0.25 s before its start (t1 < t0)"},
        {1, "launch window end is 0.000000001 s before its start (t1 < t0)"},
    };
    for (const Case& c : cases) {
        // The first argument is the start, so the later epoch goes first to make the window run
        // backwards.
        auto window = LaunchWindow::make(at(kDay / 2 + c.gap), at(kDay / 2));
        ASSERT_FALSE(window);
        EXPECT_EQ(window.error().kind(), LaunchWindowErrorKind::EndBeforeStart);
        EXPECT_EQ(window.error().display(), c.text);
    }
}

// The smallest arc that covers the nodes is the circle minus the largest gap between neighbours.
// The band starts where that gap ends and ends where it begins, so its start can be larger than
// its end.
TEST(WindowViews, NodeBandIsTheSmallestCoveringArc) {
    struct Case {
        std::vector<double> nodes;
        double start, end, width;
    };
    const double two_pi = 6.283185307179586;
    // In the last row the gap from 1 to 3 is left out, so the band runs from 3 through 0 to 1 with
    // a width of 2π - 2, about 4.28. Widths are compared exactly, so the way each expression is
    // written matters.
    const Case cases[] = {
        {{6.2, 0.1}, 6.2, 0.1, 0.1 + two_pi - 6.2},  // wraps through 0
        {{0.1, 6.2}, 6.2, 0.1, 0.1 + two_pi - 6.2},  // order of arrival does not matter
        {{1.0, 2.0, 1.5}, 1.0, 2.0, 1.0},            // the wrap-around gap is the largest
        {{0.7, 0.7, 0.7}, 0.7, 0.7, 0.0},
        {{3.0}, 3.0, 3.0, 0.0},
        // Gaps 1, 2, 2 and the wrap-around 2π - 5: the first of the tied largest gaps is left out.
        {{0.0, 1.0, 3.0, 5.0}, 3.0, 1.0, two_pi - 2.0},
    };
    for (const Case& c : cases) {
        std::vector<double> nodes = c.nodes;
        const auto [band, width] = covering_arc(nodes);
        EXPECT_EQ(band.first, c.start);
        EXPECT_EQ(band.second, c.end);
        EXPECT_EQ(width, c.width);
    }
}

elements::InjectionSample sample(double a, double e, double i, double node) {
    elements::InjectionSample s;
    s.elements = {a, e, i, node, 0.0, 0.0};
    return s;
}

// Bands run over the samples of both envelopes together, while count is the number of envelopes
// and total_samples the number of samples.
TEST(WindowViews, EnvelopeSummaryFoldsEverySampleOfEveryEpoch) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<elements::InjectionEnvelope> envelopes(2);
    // The second sample has no usable inclination. It drops out of that band alone: its 7100 km
    // circular orbit still sets the upper end of both altitude ranges, and its node of 0.3 ends
    // the node band.
    envelopes[0].samples = {sample(7000.0, 0.01, 0.9, 6.2), sample(7100.0, 0.0, nan, 0.3)};
    envelopes[1].samples = {sample(6900.0, 0.02, 0.5, 0.1)};
    const WindowEnvelopeSummary summary = fold_injection_envelopes(envelopes);
    EXPECT_EQ(summary.count, 2u);
    EXPECT_EQ(summary.total_samples, 3u);
    EXPECT_EQ(summary.inclination_band, std::make_pair(0.5, 0.9));
    // Altitudes are a(1 + e) and a(1 - e) less the equatorial radius. For 6900 km and 0.02 that is
    // about 659.9 km at apogee and 383.9 km at perigee.
    EXPECT_EQ(summary.apogee_range.first, (1.0 + 0.02) * 6900.0 - 6378.137);
    EXPECT_EQ(summary.apogee_range.second, 7100.0 - 6378.137);
    EXPECT_EQ(summary.perigee_range.first, (1.0 - 0.02) * 6900.0 - 6378.137);
    EXPECT_EQ(summary.perigee_range.second, 7100.0 - 6378.137);
    // Nodes 6.2, 0.1 and 0.3 leave their largest gap between 0.3 and 6.2, so the band wraps
    // through zero.
    EXPECT_EQ(summary.raan_band, std::make_pair(6.2, 0.3));
}

TEST(WindowViews, ReachSummarySkipsNanExtents) {
    std::vector<elements::LaunchReachableSet> sets(3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    sets[0].nominal.position = {7000.0, 0.0, 0.0};
    sets[0].samples.resize(2);
    // An offset of (0, 3, 4) from the nominal position gives an extent of 5, the largest of the
    // sweep; the next sample gives 1.
    sets[0].samples[0].state.position = {7000.0, 3.0, 4.0};
    sets[0].samples[1].state.position = {7000.0, 0.0, 1.0};
    sets[1].nominal.position = {7000.0, 0.0, 0.0};
    sets[1].samples.resize(1);
    sets[1].samples[0].state.position = {nan, 0.0, 0.0};
    const WindowReachSummary summary = fold_reachable_sets(sets);
    // The third set has neither samples nor an extent but still counts as a set.
    EXPECT_EQ(summary.count, 3u);
    // The NaN sample is included here although it adds nothing to the maximum extent.
    EXPECT_EQ(summary.total_samples, 3u);
    EXPECT_EQ(summary.max_extent, 5.0);
}

}  // namespace test_events_launch_window
}  // namespace
}  // namespace velunor::events::launch
