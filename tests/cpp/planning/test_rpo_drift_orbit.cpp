// Drift orbits and hand-offs: the drift relation and its closure time, the arrival state built
// from the target's orbit (circular at the raised radius, in the target's plane, advanced by the
// gap), the closure measured against the Keplerian mean motions of the two circular orbits, and
// the texts of the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

#include "planning/rpo/drift_orbit.hpp"
#include "eop/epoch_numbers.hpp"

namespace {
namespace test_rpo_drift_orbit {

using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::propagation::rpo::DriftOrbit;
using velunor::propagation::rpo::FarFieldErrorKind;
using velunor::propagation::rpo::Handoff;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;

constexpr double kMu = 398600.4418;
const ModifiedJulianDate kEpoch{61190, 3'600'000'000'000, TimeSystem::UTC};

CartesianVector cross(const CartesianVector& a, const CartesianVector& b) {
    return {a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x()};
}
CartesianVector scaled(const CartesianVector& a, double k) { return {a.x() * k, a.y() * k, a.z() * k}; }

// A circular target of radius `radius`, inclination 0.9 rad, node 0.4 rad, argument of latitude u.
CartesianState circular_target(double radius, double u, ReferenceFrame frame = ReferenceFrame::TEME) {
    const double ci = std::cos(0.9), si = std::sin(0.9), co = std::cos(0.4), so = std::sin(0.4);
    const CartesianVector p{co, so, 0.0}, q{-so * ci, co * ci, si};
    const double speed = std::sqrt(kMu / radius);
    return CartesianState{kEpoch, scaled(p, radius * std::cos(u)) + scaled(q, radius * std::sin(u)),
                          scaled(p, -speed * std::sin(u)) + scaled(q, speed * std::cos(u)), std::nullopt, frame};
}

TEST(RpoDriftOrbit, DriftRateAndClosure) {
    struct Case {
        double da, gap, n;
        std::optional<double> closure;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases{
        {10.0, 150.0, 0.001, 10000.0},        // higher, drifting aft, arriving ahead
        {10.0, -150.0, 0.001, std::nullopt},  // drifting away
        {-10.0, -150.0, 0.001, 10000.0},
        {10.0, 150.0, 0.0, std::nullopt},  // no drift at all
        {10.0, nan, 0.001, std::nullopt},
        {10.0, 1.0, 1e-300, -1.0 / (-1.5 * 1e-300 * 10.0)},  // beyond any span: saturates
    };
    for (const Case& c : cases) {
        const DriftOrbit drift{c.da, c.gap};
        EXPECT_EQ(drift.drift_rate(c.n), -1.5 * c.n * c.da);
        const auto closure = drift.gap_closure_duration(c.n);
        ASSERT_EQ(closure.has_value(), c.closure.has_value()) << c.da << " " << c.gap << " " << c.n;
        if (c.closure) {
            EXPECT_EQ(*closure, TimeSpan::from_seconds(*c.closure));
        }
    }
    EXPECT_DOUBLE_EQ((DriftOrbit{10.0, 150.0}.drift_rate(0.001)), -0.015);
}

TEST(RpoDriftOrbit, ArrivalIsCircularAtTheRaisedRadiusInTheTargetsPlane) {
    for (const auto& [da, gap, u] : std::vector<std::tuple<double, double, double>>{
             {-50.0, -80.0, 0.3}, {25.0, 400.0, 2.0}, {3.0, 0.0, -1.0}, {-200.0, -3000.0, 4.0}}) {
        const CartesianState target = circular_target(42164.0, u);
        const auto arrival = DriftOrbit{da, gap}.arrival_state(target, kMu);
        ASSERT_TRUE(arrival.ok()) << arrival.error().display();
        EXPECT_EQ(arrival->epoch, target.epoch);
        EXPECT_EQ(arrival->reference_frame, ReferenceFrame::TEME);
        EXPECT_FALSE(arrival->acceleration.has_value());
        const CartesianVector& r = arrival->position;
        const CartesianVector& v = *arrival->velocity;
        const double radius = 42164.0 + da;
        EXPECT_NEAR(magnitude(r), radius, 1e-9);
        // Circular: the vis-viva semi-major axis is the radius and the eccentricity vector vanishes.
        const double energy = 0.5 * dot(v, v) - kMu / magnitude(r);
        EXPECT_NEAR(-kMu / (2.0 * energy), radius, 1e-7);
        const CartesianVector e = scaled(cross(v, cross(r, v)), 1.0 / kMu) - scaled(r, 1.0 / magnitude(r));
        EXPECT_LT(magnitude(e), 1e-13);
        // The target's plane and direction of motion, advanced by the gap's angle.
        const CartesianVector n_hat =
            scaled(cross(target.position, *target.velocity), 1.0 / magnitude(cross(target.position, *target.velocity)));
        EXPECT_NEAR(dot(r, n_hat), 0.0, 1e-9);
        EXPECT_NEAR(dot(v, n_hat), 0.0, 1e-12);
        EXPECT_GT(dot(cross(r, v), n_hat), 0.0);
        const double angle = std::atan2(dot(cross(target.position, r), n_hat), dot(target.position, r));
        EXPECT_NEAR(angle, gap / 42164.0, 1e-14);
    }
}

// The closure time brings the two circular orbits together to first order in da / r: after it,
// what is left of the gap (from the exact Keplerian mean motions) is a fraction of about
// 1.25 da / r of the gap.
TEST(RpoDriftOrbit, ClosureAgreesWithKeplerianMeanMotions) {
    for (const auto& [radius, da, gap] : std::vector<std::tuple<double, double, double>>{
             {42164.0, -50.0, -80.0}, {42164.0, 20.0, 300.0}, {7000.0, -2.0, -15.0}, {26560.0, 5.0, 40.0}}) {
        const double n = std::sqrt(kMu / (radius * radius * radius));
        const double n_drift = std::sqrt(kMu / std::pow(radius + da, 3));
        const auto closure = DriftOrbit{da, gap}.gap_closure_duration(n);
        ASSERT_TRUE(closure.has_value());
        const double t = velunor::time::in_seconds(*closure);
        const double left = gap + radius * (n_drift - n) * t;  // in-track km still to close
        const double ratio = std::abs(da) / radius;
        EXPECT_LT(std::abs(left), 2.0 * ratio * std::abs(gap)) << radius << " " << da;
        EXPECT_GT(std::abs(left), 0.5 * ratio * std::abs(gap)) << "second order in da / r expected";
    }
}

TEST(RpoDriftOrbit, ArrivalRefusals) {
    CartesianState target = circular_target(7000.0, 0.5);
    auto low = DriftOrbit{-7003.0, 1.0}.arrival_state(target, kMu);
    ASSERT_FALSE(low.ok());
    EXPECT_EQ(low.error().kind(), FarFieldErrorKind::DriftRadiusNotPositive);
    EXPECT_EQ(low.error().display(), "the drift orbit's radius -3 km must be positive");
    EXPECT_TRUE(low.error().is_input_error());
    EXPECT_EQ((DriftOrbit{-7000.0, 1.0}.arrival_state(target, kMu).error().display()),
              "the drift orbit's radius 0 km must be positive");

    const std::string no_velocity = "the relative-dynamics layer requires a state carrying a velocity";
    CartesianState radial = target;
    radial.velocity = scaled(target.position, 1e-4);  // r and v parallel: no plane
    EXPECT_EQ((DriftOrbit{1.0, 1.0}.arrival_state(radial, kMu).error().display()), no_velocity);
    CartesianState bare = target;
    bare.velocity.reset();
    EXPECT_EQ((DriftOrbit{1.0, 1.0}.arrival_state(bare, kMu).error().display()), no_velocity);
    // The target is checked before the radius.
    EXPECT_EQ((DriftOrbit{-9000.0, 1.0}.arrival_state(radial, kMu).error().display()), no_velocity);
}

TEST(RpoHandoff, RelativeStateAndRatio) {
    const CartesianState target = circular_target(7000.0, 0.0);
    // At u = 0 the RIC axes are p, q and the orbit normal.
    const double ci = std::cos(0.9), si = std::sin(0.9), co = std::cos(0.4), so = std::sin(0.4);
    const CartesianVector p{co, so, 0.0}, q{-so * ci, co * ci, si}, w = cross(p, q);
    CartesianState chaser = target;
    chaser.position = target.position + scaled(p, 0.3) + scaled(q, -4.0) + scaled(w, 1.2);
    chaser.velocity = *target.velocity + scaled(q, 2e-4);
    const auto handoff = Handoff::make(target, chaser);
    ASSERT_TRUE(handoff.ok()) << handoff.error().display();
    EXPECT_EQ(handoff->epoch, kEpoch);
    EXPECT_EQ(handoff->relative_state.reference_frame, ReferenceFrame::RIC);
    EXPECT_NEAR(handoff->relative_state.position.x(), 0.3, 1e-10);
    EXPECT_NEAR(handoff->relative_state.position.y(), -4.0, 1e-10);
    EXPECT_NEAR(handoff->relative_state.position.z(), 1.2, 1e-10);
    EXPECT_NEAR(handoff->relative_state.velocity->y(), 2e-4, 1e-14);
    EXPECT_NEAR(handoff->separation_ratio, std::sqrt(0.09 + 16.0 + 1.44) / 7000.0, 1e-15);
    EXPECT_EQ(Handoff::make(target, target)->separation_ratio, 0.0);

    Handoff edge = *handoff;
    edge.separation_ratio = 0.001;
    EXPECT_TRUE(edge.is_within_envelope(0.001));
    EXPECT_FALSE(edge.is_within_envelope(0.000999));
    edge.separation_ratio = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(edge.is_within_envelope(0.001));
}

// A hand-off that cannot be formed says why, not which frame the chaser was in.
TEST(RpoHandoff, RefusalsCarryTheRelativeStateText) {
    const CartesianState target = circular_target(7000.0, 0.0);
    CartesianState later = target;
    later.epoch.nanoseconds += 1;
    CartesianState earth_fixed = target;
    earth_fixed.reference_frame = ReferenceFrame::ITRF;
    CartesianState bare = target;
    bare.velocity.reset();
    CartesianState radial = target;
    radial.velocity = scaled(target.position, 1e-4);
    struct Case {
        CartesianState chaser;
        CartesianState origin;
        std::string text;
    };
    const std::vector<Case> cases{
        {later, target, "Relative state requires matching epochs"},
        {earth_fixed, target, "Relative state requires matching reference frames"},
        {bare, target, "Relative state requires velocity in secondary state"},
        {target, bare, "Relative state requires velocity in origin state"},
        {target, radial,
         "reference state angular momentum magnitude 0.000e0 km\u00b2/s is below singularity tolerance (r and v are "
         "nearly parallel)"},
    };
    for (const Case& c : cases) {
        const auto handoff = Handoff::make(c.origin, c.chaser);
        ASSERT_FALSE(handoff.ok()) << c.text;
        EXPECT_EQ(handoff.error().kind(), FarFieldErrorKind::RelativeStateUnavailable);
        EXPECT_EQ(handoff.error().display(), c.text);
        EXPECT_TRUE(handoff.error().is_input_error());
    }
}

}  // namespace test_rpo_drift_orbit
}  // namespace
