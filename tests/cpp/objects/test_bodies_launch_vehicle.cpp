// Launch stages, vehicles and sites: the rocket-equation figures against Tsiolkovsky and the
// stacked formula worked by hand, the construction checks in their order with their texts, and the
// closed, possibly wrapping azimuth corridor.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "objects/launch/launch_site.hpp"
#include "objects/launch/launch_vehicle.hpp"

namespace velunor::bodies {
namespace {
namespace test_bodies_launch_vehicle {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTwoPi = 6.283185307179586;

// Thrust comes before specific impulse here, although the stage checks report a bad specific
// impulse first.
Thruster engine(double thrust, double isp) { return Thruster{"engine", {}, thrust, isp}; }

// Makes one tank per listed mass. The result is unwrapped at once, so this is for valid figures
// only; the refusal cases call LaunchStage::make themselves.
LaunchStage stage(double dry, std::vector<double> tank_masses, double thrust, double isp) {
    std::vector<Tank> tanks;
    for (double mass : tank_masses) tanks.push_back(Tank{"t", mass});
    return LaunchStage::make(dry, std::move(tanks), engine(thrust, isp)).value();
}

TEST(LaunchStage, RocketEquation) {
    const LaunchStage single = stage(1000.0, {4000.0, 5000.0}, 1e5, 300.0);
    EXPECT_EQ(single.wet_mass(), 10000.0);
    EXPECT_NEAR(single.delta_v(), 300.0 * 0.00980665 * std::log(10.0), 1e-12);

    const LaunchStage empty = stage(1000.0, {}, 1e5, 300.0);
    EXPECT_EQ(empty.propellant_mass(), 0.0);
    // Without tanks the sum is negative zero. The equality above cannot show this, because -0.0 ==
    // 0.0, so the sign bit is checked separately.
    EXPECT_TRUE(std::signbit(empty.propellant_mass()));
    EXPECT_EQ(empty.wet_mass(), 1000.0);
    // Wet and dry mass are equal, so the ratio is 1 and its logarithm exactly zero.
    EXPECT_EQ(empty.delta_v(), 0.0);
}

// Stages are listed from the bottom up, and index 0 burns first. Its mass ratio is 36300 / 9300,
// about 3.9, against 10 for the same stage alone, hence the smaller delta-v expected below.
TEST(LaunchVehicle, StackedDeltaV) {
    const LaunchStage bottom = stage(3000.0, {27000.0}, 6e5, 290.0);
    const LaunchStage top = stage(800.0, {5200.0}, 8e4, 340.0);
    const LaunchVehicle vehicle = LaunchVehicle::make({bottom, top}, 300.0).value();
    // The bottom stage carries the wet top stage and the payload as inert mass.
    const double bottom_dv = 290.0 * 0.00980665 * std::log((300.0 + 6000.0 + 30000.0) / (300.0 + 6000.0 + 3000.0));
    // By now the bottom stage is gone, so only the top stage and the payload count: 6300 / 1100,
    // about 5.7.
    const double top_dv = 340.0 * 0.00980665 * std::log((300.0 + 6000.0) / (300.0 + 800.0));
    EXPECT_NEAR(vehicle.stage_delta_v(0), bottom_dv, 1e-12);
    EXPECT_NEAR(vehicle.stage_delta_v(1), top_dv, 1e-12);
    EXPECT_LT(vehicle.stage_delta_v(0), bottom.delta_v());
    EXPECT_EQ(vehicle.total_delta_v(), vehicle.stage_delta_v(0) + vehicle.stage_delta_v(1));
    // An index past the last stage yields zero rather than an error.
    EXPECT_EQ(vehicle.stage_delta_v(2), 0.0);
    // The vehicle masses sum the stages and leave out the 300 kg payload: 3000 + 800 dry, 30000 +
    // 6000 wet.
    EXPECT_EQ(vehicle.dry_mass(), 3800.0);
    EXPECT_EQ(vehicle.wet_mass(), 36000.0);

    // A payload of negative zero passes the non-negative check, and the lone stage then gives
    // exactly its own delta-v.
    const LaunchVehicle alone = LaunchVehicle::make({bottom}, -0.0).value();
    EXPECT_EQ(alone.stage_delta_v(0), bottom.delta_v());
}

// Rows with several faults fix which one is reported: dry mass first, then the tanks, then
// specific impulse, then thrust. Among tanks the first bad one is named, so {5.0, -1.0, kInf}
// reports -1.
TEST(LaunchStage, ChecksInOrder) {
    struct Case {
        double dry;
        std::vector<double> tanks;
        double thrust;
        double isp;
        const char* text;
    };
    const Case cases[] = {
        {0.0, {}, 1.0, 1.0, "stage dry mass 0 kg is not finite and strictly positive"},
        {kNaN, {-1.0}, 0.0, 0.0, "stage dry mass NaN kg is not finite and strictly positive"},
        {1.0, {5.0, -1.0, kInf}, 0.0, 0.0, "tank propellant mass -1 kg is not finite and non-negative"},
        {1.0, {-0.0}, 0.0, 0.0, "thruster specific impulse 0 s is not finite and strictly positive"},
        {1.0, {}, -5.0, kInf, "thruster specific impulse inf s is not finite and strictly positive"},
        {1.0, {}, kNaN, 300.0, "thruster thrust NaN N is not finite and strictly positive"},
    };
    for (const Case& c : cases) {
        std::vector<Tank> tanks;
        for (double mass : c.tanks) tanks.push_back(Tank{"t", mass});
        auto made = LaunchStage::make(c.dry, tanks, engine(c.thrust, c.isp));
        // Stops before error() is read from a result that holds a stage.
        ASSERT_FALSE(made.ok()) << c.text;
        EXPECT_EQ(made.error().display(), c.text);
    }
    // The smallest positive double is accepted as dry mass: the bound is strictly above zero, with
    // no larger minimum.
    EXPECT_TRUE(LaunchStage::make(4.9e-324, {}, engine(1.0, 1.0)).ok());
}

TEST(LaunchVehicle, ChecksInOrder) {
    // The NaN payload is bad too, but the missing stages are reported first.
    EXPECT_EQ(LaunchVehicle::make({}, kNaN).error().display(), "launch vehicle must have at least one stage");
    const LaunchStage one = stage(1.0, {}, 1.0, 1.0);
    EXPECT_EQ(LaunchVehicle::make({one}, -2.5).error().display(), "payload mass -2.5 kg is not finite and non-negative");
    EXPECT_EQ(LaunchVehicle::make({one}, kInf).error().display(), "payload mass inf kg is not finite and non-negative");
}

TEST(LaunchSite, CorridorDomain) {
    // The domain is half open, so a full turn is refused although it points the same way as 0.
    EXPECT_EQ(LaunchSite::make({}, 1.0, kTwoPi).error(), "launch-site corridor max azimuth 6.283185307179586 is outside the domain [0, 2\u03c0)");
    // Both ends are bad here and the minimum is the one reported.
    EXPECT_EQ(LaunchSite::make({}, kNaN, 7.0).error(), "launch-site corridor min azimuth NaN is outside the domain [0, 2\u03c0)");
    EXPECT_EQ(LaunchSite::make({}, 1.0, 7.0).error(), "launch-site corridor max azimuth 7 is outside the domain [0, 2\u03c0)");
    // Negative zero compares equal to zero and so lies inside the domain.
    EXPECT_TRUE(LaunchSite::make({}, -0.0, 1.0).ok());
}

TEST(LaunchSite, PadCheckedBeforeTheCorridor) {
    using elements::GeodeticPosition;
    // The positions themselves can hold NaN, infinite or out-of-range values; the refusal comes
    // from LaunchSite::make.
    const std::pair<GeodeticPosition, const char*> cases[] = {
        {GeodeticPosition::make(kNaN, 0.0, 0.0), "launch-site latitude NaN rad is not finite and within [-pi/2, pi/2]"},
        {GeodeticPosition::make(1.6, 0.0, 0.0), "launch-site latitude 1.6 rad is not finite and within [-pi/2, pi/2]"},
        {GeodeticPosition::make(-kInf, 0.0, 0.0),
         "launch-site latitude -inf rad is not finite and within [-pi/2, pi/2]"},
        {GeodeticPosition::make(0.5, kInf, 0.0), "launch-site longitude inf rad is not finite"},
        {GeodeticPosition::make(0.5, 1.0, kNaN), "launch-site altitude NaN km is not finite"},
    };
    // The corridor passed here is invalid at both ends, so getting the pad's text shows that the
    // pad is checked first.
    for (const auto& [pad, text] : cases) EXPECT_EQ(LaunchSite::make(pad, kNaN, 7.0).error(), text);
    // The poles and any finite longitude are pads.
    EXPECT_TRUE(LaunchSite::make(GeodeticPosition::make(1.5707963267948966, -40.0, -0.1), 0.0, 1.0).ok());
    // The latitude bound includes the poles, and a longitude of 40 rad, more than six turns, is
    // accepted as it is.
    EXPECT_TRUE(LaunchSite::make(GeodeticPosition::make(-1.5707963267948966, 40.0, 0.0), 0.0, 1.0).ok());
}

// A minimum above the maximum means the corridor runs through north: 5.5 to 0.5 holds 6.0, 0.0 and
// 0.3 but not 3.0. Whole turns do not matter, so 1.5 plus or minus a turn lies in 1.0 to 2.0.
// Equal ends admit that single azimuth, not the full circle, and even the next double above 1.2 is
// outside.
TEST(LaunchSite, ClosedAndWrappingCorridors) {
    struct Case {
        double min, max, azimuth;
        bool contained;
    };
    const Case cases[] = {
        {1.0, 2.0, 1.0, true},         {1.0, 2.0, 2.0, true},         {1.0, 2.0, 1.5 + kTwoPi, true},
        {1.0, 2.0, 1.5 - kTwoPi, true}, {1.0, 2.0, 0.5, false},        {5.5, 0.5, 6.0, true},
        {5.5, 0.5, 0.0, true},         {5.5, 0.5, 0.3, true},         {5.5, 0.5, 5.5, true},
        {5.5, 0.5, 3.0, false},        {1.2, 1.2, 1.2, true},         {1.2, 1.2, std::nextafter(1.2, 2.0), false},
        {0.0, 6.0, kNaN, false},       {0.0, 6.0, kInf, false},       {0.0, 6.0, -kInf, false},
    };
    for (const Case& c : cases) {
        // The corridors in the table are all valid, so the result is unwrapped directly; NaN and
        // infinity appear only as the azimuth asked about, where the answer is false.
        const LaunchSite site = LaunchSite::make({}, c.min, c.max).value();
        EXPECT_EQ(site.contains_azimuth(c.azimuth), c.contained) << c.min << " " << c.max << " " << c.azimuth;
    }
}

}  // namespace test_bodies_launch_vehicle
}  // namespace
}  // namespace velunor::bodies
