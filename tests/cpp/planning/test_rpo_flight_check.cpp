// Closest approach along a relative trajectory. The peer is the Clohessy-Wiltshire drift itself:
// from x = x0, y = y0 with y' = -1.5 n x0 the chaser keeps x = x0 and y = y0 - 1.5 n x0 t
// exactly, so the range is least, x0, at t = y0 / (1.5 n x0) (or at a span end when that epoch
// falls outside the span).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "planning/rpo/flight_check.hpp"
#include "planning/targeting/epoch_seconds.hpp"

namespace {
namespace test_rpo_flight_check {

using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::propagation::rpo::ClosedFormTrajectory;
using velunor::propagation::rpo::RelativeBurn;
using velunor::propagation::targeting::seconds_between;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;
namespace flight = velunor::propagation::rpo::flight;

const ModifiedJulianDate kStart{60400, 0, TimeSystem::TT};
constexpr double kN = 0.0011;
constexpr double kX0 = 0.3;  // km

ModifiedJulianDate at(double seconds) { return velunor::time::add_span(kStart, TimeSpan::from_seconds(seconds)); }

ClosedFormTrajectory drift(double y0, double span) {
    const CartesianVector r{kX0, y0, 0.0};
    // Static convention: the rotating-frame velocity (0, -1.5 n x0, 0) plus n (-y0, x0, 0).
    const CartesianVector v{-kN * y0, -0.5 * kN * kX0, 0.0};
    return *ClosedFormTrajectory::polygonal(CartesianState{kStart, r, v, std::nullopt, ReferenceFrame::RIC}, kN,
                                            std::vector<RelativeBurn>{}, at(span));
}

struct Case {
    double y0;       // km
    double step;     // s
    double from;     // s, start of the searched span
    double to;       // s, end of the searched span
    double least_t;  // s, where the peer puts the least range
};

TEST(RpoFlightCheck, ClosestApproachIsFoundBetweenSamples) {
    const double rate = 1.5 * kN * kX0;
    const Case cases[] = {
        {rate * 7500.0, 3000.0, 0.0, 12000.0, 7500.0},     // between the samples at 6000 and 9000 s
        {rate * 7500.0, 60.0, 0.0, 12000.0, 7500.0},       // a fine step finds the same epoch
        {rate * 7512.25, 600.0, 100.0, 9000.0, 7512.25},   // a span not starting at the trajectory's start
        {-1.0, 600.0, 0.0, 12000.0, 0.0},                  // receding: least at the start
        {rate * 7500.0, 600.0, 0.0, 5000.0, 5000.0},       // the approach beyond the span: least at its end
    };
    for (const Case& c : cases) {
        const ClosedFormTrajectory trajectory = drift(c.y0, 12000.0);
        const auto found = flight::closest_approach(trajectory, at(c.from), at(c.to), c.step);
        ASSERT_TRUE(found.has_value()) << c.y0;
        const double y = c.y0 - rate * c.least_t;
        EXPECT_NEAR(found->value, std::hypot(kX0, y), 1e-9) << c.y0 << " " << c.step;
        // A millisecond of drift at 0.5 m/s is half a millimetre: the epoch is judged on the range
        // only where the approach is inside the span.
        if (c.least_t > c.from && c.least_t < c.to)
            EXPECT_NEAR(seconds_between(found->epoch, kStart), c.least_t, 1e-2) << c.y0 << " " << c.step;
        else
            EXPECT_NEAR(seconds_between(found->epoch, kStart), c.least_t, 1e-6) << c.y0 << " " << c.step;
    }
}

TEST(RpoFlightCheck, NothingToSearchGivesNone) {
    const ClosedFormTrajectory trajectory = drift(1.0, 12000.0);
    EXPECT_FALSE(flight::closest_approach(trajectory, at(0.0), at(12000.0), 0.0).has_value());
    EXPECT_FALSE(flight::closest_approach(trajectory, at(12000.0), at(0.0), 60.0).has_value());
    EXPECT_FALSE(flight::closest_approach(trajectory, at(13000.0), at(14000.0), 60.0).has_value());
}

}  // namespace test_rpo_flight_check
}  // namespace
