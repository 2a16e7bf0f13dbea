// The compressed ephemeris: the segment layout and the knots each segment fits (seams belong to
// both neighbours), exact reproduction of trajectories the series can represent, the lookup range
// and the seam rule, the failures in their order and texts, and a span far shorter than the knot
// spacing, which must fail at its first empty segment instead of sizing the segment vector.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "elements/compressed_ephemeris/compressed_ephemeris.hpp"
#include "frames_fixtures.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::elements {
namespace {
namespace test_elements_compressed_ephemeris {

using testing::load_fixture_tables;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

const ModifiedJulianDate kBase{57745, 0, TimeSystem::UTC};

ModifiedJulianDate at(double seconds) { return time::add_span(kBase, TimeSpan::from_seconds(seconds)); }

// Position p(t) per axis and an independent velocity series v(t): the fit treats all six as
// separate columns, so they need not be derivatives of each other.
struct Axes {
    std::function<frames::Vector3(double)> position;
    std::function<frames::Vector3(double)> velocity;
};

std::vector<CartesianState> arc(const std::vector<double>& times, const Axes& axes) {
    std::vector<CartesianState> states;
    for (const double t : times) {
        CartesianState s;
        s.epoch = at(t);
        s.position = CartesianVector{axes.position(t)};
        s.velocity = CartesianVector{axes.velocity(t)};
        states.push_back(s);
    }
    return states;
}

std::vector<double> grid(double step, double end) {
    std::vector<double> times;
    for (int k = 0; k * step <= end + 1e-9; ++k) times.push_back(k * step);
    return times;
}

const Axes kLinear{[](double t) { return frames::Vector3{t, 2.0 * t, -t}; },
                   [](double t) { return frames::Vector3{1.0, 2.0 + 0.0 * t, -1.0}; }};

std::string error_text(const Result<CompressedEphemeris, CompressionError>& result) {
    return result.ok() ? std::string("(no error)") : result.error().display();
}

TEST(CompressedEphemeris, SegmentLayout) {
    struct Case {
        std::vector<double> times;
        std::vector<std::pair<double, double>> bounds;
    };
    const std::vector<Case> cases = {
        {{0.0, 60.0}, {{0.0, 60.0}}},
        {grid(60.0, 7200.0), {{0.0, 3600.0}, {3600.0, 7200.0}}},
        {[] {
             auto t = grid(60.0, 7200.0);
             t.push_back(7201.0);
             return t;
         }(),
         {{0.0, 3600.0}, {3600.0, 7200.0}, {7200.0, 7201.0}}},
    };
    for (const Case& c : cases) {
        const auto compressed = CompressedEphemeris::compress(arc(c.times, kLinear), TimeSpan::from_seconds(3600.0), 1);
        ASSERT_TRUE(compressed.ok()) << error_text(compressed);
        ASSERT_EQ(compressed->segments.size(), c.bounds.size());
        for (std::size_t b = 0; b < c.bounds.size(); ++b) {
            EXPECT_EQ(compressed->segments[b].start, c.bounds[b].first);
            EXPECT_EQ(compressed->segments[b].end, c.bounds[b].second);
            EXPECT_EQ(compressed->segments[b].coefficients.size(), 12u);
        }
        EXPECT_EQ(compressed->reference_epoch, kBase);
        EXPECT_EQ(compressed->segment_span, TimeSpan::from_seconds(3600.0));
    }
}

// A degree-5 polynomial in every component is a degree-5 Chebyshev series: any fit of degree 5 or
// more on enough knots reproduces it (checked away from the knots too), whatever the seams.
TEST(CompressedEphemeris, ReproducesPolynomialsExactly) {
    const auto p = [](double t, double a) {
        const double u = t / 3600.0;
        return a + u * (2.0 - u * (0.5 + u * (0.25 - u * (0.125 + u * 0.0625))));
    };
    const Axes quintic{[&](double t) { return frames::Vector3{p(t, 7000.0), p(t, -300.0), p(t, 1200.0)}; },
                       [&](double t) { return frames::Vector3{p(t, 1.0), p(t, -6.5), p(t, 0.25)}; }};
    const auto compressed = CompressedEphemeris::compress(arc(grid(60.0, 9000.0), quintic),
                                                          TimeSpan::from_seconds(3600.0), 7);
    ASSERT_TRUE(compressed.ok()) << error_text(compressed);
    ASSERT_EQ(compressed->segments.size(), 3u);
    for (double t = 0.0; t <= 9000.0; t += 37.5) {
        const auto s = compressed->get_state_at_epoch(at(t));
        ASSERT_TRUE(s.has_value()) << t;
        EXPECT_TRUE(testing::vectors_near(s->position.inner, quintic.position(t), 1e-9)) << t;
        EXPECT_TRUE(testing::vectors_near(s->velocity->inner, quintic.velocity(t), 1e-12)) << t;
        EXPECT_FALSE(s->acceleration.has_value());
        EXPECT_EQ(s->epoch, at(t));
    }
}

// Degree 0 gives each segment the mean of its knots; the knot on the seam at 3600 s counts in both
// segments, and a query on the seam is answered by the later segment.
TEST(CompressedEphemeris, SeamKnotsAndTheSeamQuery) {
    auto states = arc({0.0, 1800.0, 3600.0, 5400.0, 7200.0}, kLinear);
    states[0].acceleration = CartesianVector{{1.0, 1.0, 1.0}};
    const auto compressed = CompressedEphemeris::compress(states, TimeSpan::from_seconds(3600.0), 0);
    ASSERT_TRUE(compressed.ok()) << error_text(compressed);
    const auto x_at = [&](double t) { return compressed->get_state_at_epoch(at(t))->position.x(); };
    EXPECT_DOUBLE_EQ(x_at(0.0), 1800.0);     // mean of 0, 1800, 3600
    EXPECT_DOUBLE_EQ(x_at(3599.0), 1800.0);
    EXPECT_DOUBLE_EQ(x_at(3600.0), 5400.0);  // mean of 3600, 5400, 7200
    EXPECT_DOUBLE_EQ(x_at(7200.0), 5400.0);
    EXPECT_FALSE(compressed->get_state_at_epoch(at(0.0))->acceleration.has_value());
}

// 32,400 s is 3.24e13 ns; times 1e-9 that is one step above 32,400 in double precision. Offsets are
// exact for whole seconds, so the knot on that seam still counts in the earlier segment.
TEST(CompressedEphemeris, SeamKnotOnARoundingBoundary) {
    const auto compressed = CompressedEphemeris::compress(arc({0.0, 16200.0, 32400.0, 48600.0, 64800.0}, kLinear),
                                                          TimeSpan::from_seconds(32400.0), 0);
    ASSERT_TRUE(compressed.ok()) << error_text(compressed);
    EXPECT_EQ(compressed->segments[0].end, 32400.0);
    EXPECT_DOUBLE_EQ(compressed->get_state_at_epoch(at(0.0))->position.x(), 16200.0);  // mean of 0, 16200, 32400
    EXPECT_DOUBLE_EQ(compressed->get_state_at_epoch(at(32400.0))->position.x(), 48600.0);
}

TEST(CompressedEphemeris, LookupRangeAndEpochRange) {
    const auto compressed =
        CompressedEphemeris::compress(arc(grid(60.0, 7201.0), kLinear), TimeSpan::from_seconds(3600.0), 2);
    ASSERT_TRUE(compressed.ok()) << error_text(compressed);
    EXPECT_TRUE(compressed->get_state_at_epoch(at(7200.0)).has_value());
    EXPECT_FALSE(compressed->get_state_at_epoch(at(7201.0)).has_value());
    EXPECT_FALSE(compressed->get_state_at_epoch(at(-1.0)).has_value());
    const auto range = compressed->epoch_range();
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->first, kBase);
    EXPECT_EQ(range->second, at(7200.0));
    EXPECT_FALSE(CompressedEphemeris{}.epoch_range().has_value());
    EXPECT_FALSE(CompressedEphemeris{}.get_state_at_epoch(kBase).has_value());
}

// A query in another time system is measured by the epoch subtraction and keeps its own label.
TEST(CompressedEphemeris, QueriesInAnotherTimeSystem) {
    ASSERT_TRUE(load_fixture_tables());
    const auto compressed =
        CompressedEphemeris::compress(arc(grid(60.0, 3600.0), kLinear), TimeSpan::from_seconds(3600.0), 1);
    ASSERT_TRUE(compressed.ok()) << error_text(compressed);
    const auto tai = time::to_system(at(1000.0), TimeSystem::TAI);
    ASSERT_TRUE(tai.ok());
    const auto s = compressed->get_state_at_epoch(*tai);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->epoch, *tai);
    EXPECT_NEAR(s->position.x(), 1000.0, 1e-9);
}

TEST(CompressedEphemeris, FailuresInTheirOrder) {
    const TimeSpan hour = TimeSpan::from_seconds(3600.0);
    auto out_of_order = arc(grid(60.0, 600.0), kLinear);
    std::swap(out_of_order[4], out_of_order[5]);
    auto no_velocity_late = arc(grid(60.0, 7200.0), kLinear);
    no_velocity_late[100].velocity.reset();
    auto sparse_then_no_velocity = arc({0.0, 60.0, 120.0, 3700.0, 7200.0, 7260.0}, kLinear);
    sparse_then_no_velocity[5].velocity.reset();
    auto equal_epochs = arc({0.0, 60.0, 60.0, 120.0}, kLinear);

    struct Case {
        std::vector<CartesianState> states;
        TimeSpan span;
        std::uint64_t degree;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{}, hour, 1, "compression needs at least 2 source knots to span a time interval but got 0"},
        {arc({0.0}, kLinear), hour, 1, "compression needs at least 2 source knots to span a time interval but got 1"},
        {arc({0.0, 60.0}, kLinear), TimeSpan{0, 0}, 1, "segment span must be strictly positive but got 0 s"},
        {arc({0.0, 60.0}, kLinear), TimeSpan{-1, 0}, 1, "segment span must be strictly positive but got -86400 s"},
        {out_of_order, TimeSpan{0, 0}, 1, "segment span must be strictly positive but got 0 s"},
        {out_of_order, hour, 1,
         "source knot 5 is out of chronological order; compression requires non-decreasing knot epochs"},
        {no_velocity_late, hour, 1,
         "source knot 100 has no velocity; all six Cartesian components are required for compression"},
        // Segment 1 holds two knots (3700 s, 7200 s): its fit fails before segment 2 meets the knot
        // without velocity (7260 s).
        {sparse_then_no_velocity, hour, 2,
         "segment 1 could not be fitted: Chebyshev fit of degree 2 needs at least 3 samples but only 2 were "
         "supplied"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(CompressedEphemeris::compress(c.states, c.span, c.degree)), c.text);
    }
    // Equal consecutive epochs are in order; a fractional span is accepted.
    EXPECT_TRUE(CompressedEphemeris::compress(equal_epochs, TimeSpan::from_seconds(1.5e3), 1).ok());
}

// Every knot at one epoch: a constant is the mean; a higher degree is refused by the fit.
TEST(CompressedEphemeris, ZeroLengthArc) {
    auto states = arc({0.0, 0.0, 0.0}, kLinear);
    states[1].position = CartesianVector{{3.0, 3.0, 3.0}};
    const auto constant = CompressedEphemeris::compress(states, TimeSpan::from_seconds(60.0), 0);
    ASSERT_TRUE(constant.ok()) << error_text(constant);
    EXPECT_DOUBLE_EQ(constant->get_state_at_epoch(kBase)->position.x(), 1.0);
    EXPECT_EQ(error_text(CompressedEphemeris::compress(states, TimeSpan::from_seconds(60.0), 2)),
              "segment 0 could not be fitted: Chebyshev fit of degree 2 is rank-deficient (design-matrix rank 1 < 3 "
              "required); the abscissae do not span enough distinct points");
}

// A 1-ns span over a day of 60-s knots asks for 8.64e13 segments. Segment 0 ([0, 1 ns]) holds knot
// 0, segment 1 none: the call ends there, at once, without reserving room for the count.
TEST(CompressedEphemeris, NanosecondSpanEndsAtTheFirstEmptySegment) {
    const auto states = arc(grid(60.0, 86400.0), kLinear);
    const auto started = std::chrono::steady_clock::now();
    const auto compressed = CompressedEphemeris::compress(states, TimeSpan{0, 1}, 0);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(error_text(compressed),
              "segment 1 could not be fitted: Chebyshev fit of degree 0 needs at least 1 samples but only 0 were "
              "supplied");
    EXPECT_LT(elapsed, std::chrono::seconds(1));
}

}  // namespace test_elements_compressed_ephemeris
}  // namespace
}  // namespace velunor::elements
