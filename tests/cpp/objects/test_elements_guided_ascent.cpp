// The guided ascent: the plane-reachability and corridor checks with their texts, a converged
// solve whose injection meets the target plane, flight-path angle and speed (recomputed here from
// the recorded injection), and the classification of solves that cannot converge.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/float_text.hpp"
#include "objects/ascent_profile/guided_ascent.hpp"

namespace velunor::elements {
namespace {
namespace test_elements_guided_ascent {

using bodies::LaunchSite;
using bodies::LaunchStage;
using bodies::LaunchVehicle;
using bodies::Tank;
using bodies::Thruster;

constexpr double kPi = std::numbers::pi;
constexpr double kPadRadius = 6378.137;
const time::ModifiedJulianDate kEpoch{60000, 0, time::TimeSystem::UTC};

LaunchStage stage(double dry, double propellant, double thrust, double isp) {
    return LaunchStage::make(dry, {Tank{"fuel", propellant}}, Thruster{"engine", {}, thrust, isp}).value();
}
// Ideal delta-v about 9.7 km/s: enough for a low parking orbit.
LaunchVehicle two_stage() {
    return LaunchVehicle::make({stage(3000.0, 27000.0, 6e5, 290.0), stage(800.0, 5200.0, 8e4, 340.0)}, 300.0).value();
}
// Ideal delta-v about 6.2 km/s: short of any orbit.
LaunchVehicle single() { return LaunchVehicle::make({stage(2000.0, 18000.0, 4e5, 300.0)}, 500.0).value(); }

// A pad at latitude 0.5 rad; from there the azimuth moves the node of the injection plane.
constexpr double kLatitude = 0.5;
LaunchSite site(double min = 0.0, double max = 6.28) {
    return LaunchSite::make(GeodeticPosition::make(kLatitude, 0.0, 0.0), min, max).value();
}

// The pad on the TEME x-z plane (a spherical Earth is enough here) with its rotation velocity, so
// no Earth-orientation table is needed.
CartesianState pad() {
    CartesianState state;
    state.epoch = kEpoch;
    state.position = CartesianVector{{kPadRadius * std::cos(kLatitude), 0.0, kPadRadius * std::sin(kLatitude)}};
    state.velocity = CartesianVector{{0.0, kEarthRotationRate * kPadRadius * std::cos(kLatitude), 0.0}};
    return state;
}

InjectionTarget parking(double inclination, double raan, double altitude = 600.0) {
    const double r = kPadRadius + altitude;
    return InjectionTarget{inclination, raan, r, std::sqrt(kLaunchMu / r), 0.0};
}

Result<GuidedAscent, GuidedAscentError> solve(const LaunchVehicle& vehicle, const LaunchSite& launch_site,
                                              const InjectionTarget& target) {
    const CartesianState liftoff = pad();
    return shoot_from_liftoff(ShootingSettings{}, ShootingContext{vehicle, launch_site, kEpoch, liftoff, target});
}


TEST(GuidedAscent, PlaneReachabilityMarginsAndTexts) {
    EXPECT_TRUE(plane_reachability(0.5, 0.505).ok());   // within the margin
    EXPECT_TRUE(plane_reachability(2.63, -0.5).ok());   // π − 0.5 + 0.01 > 2.63
    auto below = plane_reachability(0.5, -0.75);
    ASSERT_FALSE(below.ok());
    EXPECT_EQ(below.error().tag(), 11);
    EXPECT_EQ(below.error().display(),
              "target inclination 0.5 rad is below the site latitude 0.75 rad; the plane is unreachable from a direct "
              "launch");
    auto above = plane_reachability(2.75, 0.5);
    ASSERT_FALSE(above.ok());
    EXPECT_EQ(above.error().tag(), 12);
    EXPECT_EQ(above.error().display(),
              "target inclination 2.75 rad is above the retrograde ceiling for site latitude 0.5 rad (maximum "
              "reachable \u03c0 \u2212 latitude); the plane is unreachable from a direct launch");
}

// The node of the plane of inclination i that holds the pad on its ascending half at liftoff:
// sin u = sin φ / sin i, tan(α − Ω) = cos i tan u with the pad's right ascension α = 0.
double node_through_pad(double inclination) {
    const double u = std::asin(std::sin(kLatitude) / std::sin(inclination));
    return 2.0 * kPi - std::atan2(std::cos(inclination) * std::sin(u), std::cos(u));
}

TEST(GuidedAscent, ConvergedInjectionLiesInThePlaneAtTheAngleAndSpeed) {
    // The pad in the target plane at liftoff: the Earth's rotation carries the vehicle out of it
    // during the climb, which the azimuth alone would leave as an inclination error of degrees.
    for (const double inclination : {0.9, 1.8}) {
        const InjectionTarget target = parking(inclination, node_through_pad(inclination));
        auto solved = solve(two_stage(), site(), target);
        ASSERT_TRUE(solved.ok()) << inclination << ": " << solved.error().display();
        const AscentProfile& profile = solved->profile;
        EXPECT_EQ(profile.states.front().epoch, kEpoch);
        EXPECT_GT(solved->iterations, 0u);
        EXPECT_LT(solved->residual_norm, 1e-6);
        // The recorded injection, independently of the solver's residual: node, inclination (so
        // the plane), flight-path angle and speed.
        const CartesianVector& r = profile.states.back().position;
        const CartesianVector& v = *profile.states.back().velocity;
        const double hx = r.y() * v.z() - r.z() * v.y();
        const double hy = r.z() * v.x() - r.x() * v.z();
        const double hz = r.x() * v.y() - r.y() * v.x();
        EXPECT_NEAR(std::remainder(std::atan2(hx, -hy) - target.raan, 2.0 * kPi), 0.0, 1e-6) << inclination;
        EXPECT_NEAR(std::atan2(std::hypot(hx, hy), hz), inclination, 1e-6) << inclination;
        EXPECT_NEAR(std::asin(dot(r, v) / (magnitude(r) * magnitude(v))), 0.0, 1e-6);
        EXPECT_NEAR(magnitude(v), target.injection_speed, 1e-6);
    }
}

TEST(GuidedAscent, FailuresAreClassified) {
    // Too weak: the depletion speed falls short of the target, whatever the controls.
    auto weak = solve(single(), site(), parking(0.9, 5.8));
    ASSERT_FALSE(weak.ok());
    EXPECT_EQ(weak.error().tag(), 14) << weak.error().display();
    const auto* over = weak.error().get_if<OverBudget>();
    ASSERT_NE(over, nullptr);
    EXPECT_LT(over->best_speed, over->target_speed);
    EXPECT_EQ(over->target_speed, parking(0.9, 5.8).injection_speed);
    std::string text = "target injection speed ";
    core::append_float_display(text, over->target_speed);
    text += " km/s exceeds the vehicle's best achievable ";
    core::append_float_display(text, over->best_speed);
    EXPECT_EQ(weak.error().display(), text + " km/s (over budget)");

    // Both passes outside the corridor: the ascending azimuth is named.
    auto fenced = solve(two_stage(), site(3.0, 3.2), parking(0.9, 5.8));
    ASSERT_FALSE(fenced.ok());
    EXPECT_EQ(fenced.error().tag(), 13);
    const double ascending = std::asin(std::cos(0.9) / std::cos(kLatitude));
    std::string expected = "the launch azimuth ";
    core::append_float_display(expected, ascending);
    expected += " rad needed to reach the target inclination is outside the site corridor [3, 3.2] rad";
    EXPECT_EQ(fenced.error().display(), expected);

    // A vehicle that cannot lift off fails the first flight; the ascent text sits behind the prefix.
    const LaunchVehicle heavy =
        LaunchVehicle::make({stage(30000.0, 18000.0, 4e5, 300.0)}, 500.0).value();
    auto grounded = solve(heavy, site(), parking(0.9, 5.8));
    ASSERT_FALSE(grounded.ok());
    EXPECT_EQ(grounded.error().tag(), 1);
    EXPECT_TRUE(grounded.error().display().starts_with(
        "ascent evaluation failed during the shooting solve: liftoff thrust-to-weight ratio "))
        << grounded.error().display();
}

TEST(GuidedAscent, InjectionWithinTheMinimumCutoffIsClassifiedAtOnce) {
    // Half a kilogram of propellant burns out in under 4 ms: the cutoff range [0.01 s, T_nom] is
    // empty, and the burn to depletion is far below any orbit speed.
    const LaunchVehicle flash = LaunchVehicle::make({stage(2000.0, 0.5, 4e5, 300.0)}, 500.0).value();
    auto solved = solve(flash, site(), parking(0.9, 5.8));
    ASSERT_FALSE(solved.ok());
    EXPECT_EQ(solved.error().tag(), 14) << solved.error().display();
}


// Angle between the plane of the last sample and the plane (i, Ω).
double wedge_of(const AscentProfile& profile, double inclination, double node) {
    const CartesianVector& r = profile.states.back().position;
    const CartesianVector& v = *profile.states.back().velocity;
    const CartesianVector h{
        {r.y() * v.z() - r.z() * v.y(), r.z() * v.x() - r.x() * v.z(), r.x() * v.y() - r.y() * v.x()}};
    const CartesianVector n{{std::sin(node) * std::sin(inclination), -std::cos(node) * std::sin(inclination),
                             std::cos(inclination)}};
    const CartesianVector c{
        {h.y() * n.z() - h.z() * n.y(), h.z() * n.x() - h.x() * n.z(), h.x() * n.y() - h.y() * n.x()}};
    return std::atan2(magnitude(c), dot(h, n));
}

TEST(GuidedAscent, AzimuthHeldAtTheCorridorEdgeMeetsAngleAndSpeedNearestThePlane) {
    // The plane needs an azimuth below 0.7 rad; corridors whose lower edge lies above it hold the
    // azimuth there. The solve then meets the flight-path angle and the speed and leaves a wedge
    // that grows as the edge moves away (it once stopped after a few iterations, its Newton step
    // clamped into the bound, as not converged).
    const double node = node_through_pad(0.9);
    const InjectionTarget target = parking(0.9, node);
    double previous = 0.0;
    for (const double edge : {0.0, 0.7, 0.75, 0.786}) {
        auto solved = solve(two_stage(), site(edge, 6.28), target);
        ASSERT_TRUE(solved.ok()) << edge << ": " << solved.error().display();
        const CartesianVector& r = solved->profile.states.back().position;
        const CartesianVector& v = *solved->profile.states.back().velocity;
        EXPECT_NEAR(std::asin(dot(r, v) / (magnitude(r) * magnitude(v))), 0.0, 1e-6) << edge;
        EXPECT_NEAR(magnitude(v), target.injection_speed, 1e-6) << edge;
        const double wedge = wedge_of(solved->profile, 0.9, node);
        if (edge == 0.0) {
            EXPECT_LT(wedge, 1e-6);
        } else {
            EXPECT_GT(wedge, previous + 1e-4) << edge;
            EXPECT_LT(wedge, 0.02) << edge;  // about a degree at most
        }
        previous = wedge;
    }
}

}  // namespace test_elements_guided_ascent
}  // namespace
}  // namespace velunor::elements
