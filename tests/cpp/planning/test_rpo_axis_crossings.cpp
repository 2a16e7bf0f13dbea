// Axis crossings of relative trajectories: the closed-form natural-motion ellipse against its
// analytic zeros, fail-closed permission answers, and exact-zero samples.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "planning/rpo/axis_crossings.hpp"
#include "planning/targeting/epoch_seconds.hpp"

namespace {
namespace test_rpo_axis_crossings {

using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::propagation::rpo::ClosedFormTrajectory;
using velunor::propagation::rpo::RelativeBurn;
using velunor::propagation::rpo::RelativeTrajectory;
using velunor::propagation::targeting::seconds_between;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;
namespace windows = velunor::propagation::rpo::windows;

// The nanosecond field is zero, and Scripted below measures elapsed time from that field alone, so
// its epochs must stay within this day.
const ModifiedJulianDate kStart{60000, 0, TimeSystem::TT};
// Mean motion in rad/s: one revolution takes 2 pi / 0.0011, about 5712 s, so a coordinate of the
// ellipse changes sign about every 2856 s, far apart against the 60 s search step.
constexpr double kN = 0.0011;

ModifiedJulianDate at(double seconds) { return velunor::time::add_span(kStart, TimeSpan::from_seconds(seconds)); }

// The result is dereferenced without a check, so callers must pass inputs that polygonal accepts.
// With the default empty burn list the tests address the whole span as segment 0.
ClosedFormTrajectory coast(CartesianVector r, CartesianVector v, double span = 86400.0,
                           std::vector<RelativeBurn> burns = {}) {
    return *ClosedFormTrajectory::polygonal(CartesianState{kStart, r, v, std::nullopt, ReferenceFrame::RIC}, kN, burns,
                                            at(span));
}

// x = (a/2) cos(nt + phi), y = -a sin(nt + phi), z = b cos(nt + psi): the centred ellipse.
ClosedFormTrajectory nmc(double a, double phi, double b, double psi) {
    const CartesianVector r{0.5 * a * std::cos(phi), -a * std::sin(phi), b * std::cos(psi)};
    // These are static-frame components: the ellipse's time derivative at t = 0 plus omega x r =
    // (-n y, n x, 0). Radially, -(a/2) n sin(phi) + a n sin(phi) leaves +(a/2) n sin(phi);
    // in-track, -a n cos(phi) + (a/2) n cos(phi) leaves -(a/2) n cos(phi). The cross-track part is
    // a plain derivative.
    const CartesianVector v{0.5 * a * kN * std::sin(phi), -0.5 * a * kN * std::cos(phi), -b * kN * std::sin(psi)};
    return coast(r, v);
}

TEST(RpoAxisCrossings, EllipseCrossesEachAxisAtItsAnalyticZeros) {
    const double a = 2.0, phi = 0.3, b = 0.5, psi = 1.1;
    const ClosedFormTrajectory trajectory = nmc(a, phi, b, psi);
    // The closed form follows the ellipse itself.
    for (double t : {0.0, 1000.0, 43210.5, 86400.0}) {
        const auto s = trajectory.relative_state_at(0, at(t));
        EXPECT_NEAR(s->position.x(), 0.5 * a * std::cos(kN * t + phi), 1e-10);
        EXPECT_NEAR(s->position.y(), -a * std::sin(kN * t + phi), 1e-10);
        EXPECT_NEAR(s->position.z(), b * std::cos(kN * t + psi), 1e-10);
    }
    // Radial zeros at n t + phi = pi/2 + k pi (v-bar), in-track ones at k pi (r-bar).
    for (std::size_t axis : {0U, 1U}) {
        SCOPED_TRACE(axis);
        std::vector<double> expected;
        for (int k = 0;; ++k) {
            // With phi = 0.3 the first radial zero falls at (pi/2 - 0.3) / n, about 1155 s. For
            // the in-track axis k = 0 gives about -273 s, before the start, so it is dropped and
            // the list begins near 2583 s.
            const double t = ((axis == 0 ? 0.5 * std::numbers::pi : 0.0) + k * std::numbers::pi - phi) / kN;
            if (t > 86400.0) break;
            if (t > 0.0) expected.push_back(t);
        }
        EXPECT_TRUE(windows::crosses_axis(trajectory, axis, TimeSpan::from_seconds(60.0)));
        const auto found = windows::find_axis_crossings(trajectory, axis, TimeSpan::from_seconds(60.0));
        // A count mismatch must end the test here, because the loop indexes both lists by the same
        // i.
        ASSERT_EQ(found.size(), expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_NEAR(seconds_between(found[i], kStart), expected[i], 1e-3) << i;
        }
    }
}

TEST(RpoAxisCrossings, StationOnTheVBarNeedsPermissionButNeverCrosses) {
    // Held at 1 km in-track: rotating velocity zero, static velocity omega x r.
    const ClosedFormTrajectory station = coast({0.0, 1.0, 0.0}, {-kN * 1.0, 0.0, 0.0});
    // The radial coordinate stays at zero, so the station is on the axis throughout without
    // changing sign: permission is required, yet there is no crossing epoch to list.
    EXPECT_TRUE(windows::crosses_axis(station, 0, TimeSpan::from_seconds(60.0)));
    EXPECT_TRUE(windows::find_axis_crossings(station, 0, TimeSpan::from_seconds(60.0)).empty());
    EXPECT_FALSE(windows::crosses_axis(station, 1, TimeSpan::from_seconds(60.0)));
    EXPECT_TRUE(windows::find_axis_crossings(station, 1, TimeSpan::from_seconds(60.0)).empty());
    // A radially offset drift keeps its radial sign.
    const ClosedFormTrajectory drift = coast({0.5, 0.0, 0.0}, {0.0, -0.5 * kN * 0.5, 0.0});
    EXPECT_FALSE(windows::crosses_axis(drift, 0, TimeSpan::from_seconds(60.0)));
    EXPECT_TRUE(windows::find_axis_crossings(drift, 0, TimeSpan::from_seconds(60.0)).empty());
}

TEST(RpoAxisCrossings, DegenerateStepsFailClosed) {
    const ClosedFormTrajectory drift = coast({0.5, 0.0, 0.0}, {0.0, -0.5 * kN * 0.5, 0.0});
    // The same drift answers false with a 60 s step, so the true below comes from the unusable
    // step alone.
    for (const TimeSpan step : {TimeSpan{}, TimeSpan::from_seconds(-60.0)}) {
        EXPECT_TRUE(windows::crosses_axis(drift, 0, step));
        EXPECT_TRUE(windows::find_axis_crossings(drift, 0, step).empty());
    }
}

// A one-segment trajectory whose position is (f(t), 1, 0) at t seconds after the start.
class Scripted final : public RelativeTrajectory {
public:
    Scripted(std::function<double(double)> f, double span) : f_(std::move(f)), bounds_{kStart, at(span)} {}
    // The span views bounds_, so it is valid only while this object lives.
    std::span<const ModifiedJulianDate> segment_boundaries() const noexcept override { return bounds_; }
    // The segment index is ignored, and the velocity is default-built rather than the derivative
    // of f, so only the position is meaningful.
    std::optional<CartesianState> relative_state_at(std::size_t, const ModifiedJulianDate& epoch) const override {
        // Seconds from whole nanoseconds, so samples on the minute are exact.
        const double t = static_cast<double>(epoch.nanoseconds - kStart.nanoseconds) / 1e9;
        return CartesianState{epoch, {f_(t), 1.0, 0.0}, CartesianVector{}, std::nullopt,
                              ReferenceFrame::RIC};
    }

private:
    std::function<double(double)> f_;
    std::vector<ModifiedJulianDate> bounds_;
};

TEST(RpoAxisCrossings, ExactZeroSamples) {
    struct Case {
        std::function<double(double)> f;
        std::vector<double> crossings;
    };
    // Samples fall at 0, 60 and 120 s. The third case reads 30, -30, -90, so its root has to be
    // located inside the first step; the last reads 1, NaN, NaN and yields no epoch.
    const std::vector<Case> cases{
        {[](double t) { return (t - 60.0) * (t - 60.0); }, {}},  // +, 0, +: a tangency
        {[](double t) { return 60.0 - t; }, {60.0}},             // +, 0, -: at the zero sample
        {[](double t) { return 30.0 - t; }, {30.0}},             // between samples
        {[](double t) { return t > 45.0 ? std::nan("") : 1.0; }, {}},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(k);
        const Scripted trajectory(c.f, 120.0);
        const auto found = windows::find_axis_crossings(trajectory, 0, TimeSpan::from_seconds(60.0));
        ASSERT_EQ(found.size(), c.crossings.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_NEAR(seconds_between(found[i], kStart), c.crossings[i], 1e-6);
        }
        // Permission is needed in all four cases, including the two with no crossing: the tangency
        // touches the axis, and a NaN position cannot rule a crossing out.
        EXPECT_TRUE(windows::crosses_axis(trajectory, 0, TimeSpan::from_seconds(60.0)));
    }
    const auto exact = windows::find_axis_crossings(Scripted([](double t) { return 60.0 - t; }, 120.0), 0,
                                                    TimeSpan::from_seconds(60.0));
    // Compared without tolerance: a sample that is exactly zero must come back as its own epoch,
    // not as a nearby refined one.
    EXPECT_EQ(exact.at(0), at(60.0));
}

}  // namespace test_rpo_axis_crossings
}  // namespace
