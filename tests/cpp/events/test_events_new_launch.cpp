// The new launch into a suspected orbit: the launch epoch the window scan finds against the
// analytic plane crossing of the pad, the continuous arc from liftoff through the settled tail,
// the report, and the failures that end the pipeline before any ascent. Integration runs inside
// the Sun/Moon and Earth-orientation fixture tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "core/float_text.hpp"
#include "elements/sun_moon.hpp"
#include "events/launch/scenario/new_launch.hpp"
#include "objects/ascent_profile/ascent_profile.hpp"

namespace velunor::events::launch {
namespace {
namespace test_events_new_launch {

using bodies::LaunchSite;
using bodies::LaunchStage;
using bodies::LaunchVehicle;
using bodies::Tank;
using bodies::Thruster;
using elements::KeplerianElements;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

constexpr double kPi = std::numbers::pi;
const ModifiedJulianDate kStart{57750, 0, TimeSystem::UTC};
const ModifiedJulianDate kEnd{57751, 0, TimeSystem::UTC};
const LaunchWindow kWindow = LaunchWindow::make(kStart, kEnd).value();

::testing::AssertionResult load_tables() {
    ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_TEST_DATA_DIR "sun_moon", 1);
    const auto priority = frames::PerformancePriority::Precision;
    if (bodies::Sun::get_position_at_epoch(kStart, priority) && bodies::Moon::get_position_at_epoch(kStart, priority)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "Sun or Moon table not loaded";
}

LaunchStage stage(double dry, double propellant, double thrust, double isp) {
    return LaunchStage::make(dry, {Tank{"fuel", propellant}}, Thruster{"engine", {}, thrust, isp}).value();
}
// The upper stage carries enough propellant that the injection orbit clears the ground over the
// phasing coast: with 5200 kg it re-entered there, which the integrator now reports as a decay.
LaunchVehicle two_stage() {
    return LaunchVehicle::make({stage(3000.0, 27000.0, 6e5, 290.0), stage(800.0, 6500.0, 8e4, 340.0)}, 300.0).value();
}

constexpr double kLatitude = 0.5;
LaunchSite site(double min = 0.0, double max = 6.28) {
    return LaunchSite::make(elements::GeodeticPosition::make(kLatitude, -1.4, 0.0), min, max).value();
}

KeplerianElements suspected(double inclination = 0.9) {
    return KeplerianElements{6378.137 + 450.0, 0.001, inclination, 2.0, 0.3, 3.0};
}

class NewLaunch : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(load_tables()); }
};

TEST_F(NewLaunch, LaunchesAtThePlaneCrossingAndSettlesOnTheSuspectedOrbit) {
    const KeplerianElements orbit = suspected();
    auto built = new_launch_into_suspected_orbit(site(), two_stage(), orbit, kWindow, NewLaunchConfig{});
    ASSERT_TRUE(built.ok()) << built.error().display();
    const NewLaunchScenario& scenario = *built;
    const LaunchScenarioReport& report = scenario.report;

    // At liftoff the pad lies in the suspected plane, crossing it northbound (the ascending pass of
    // a prograde plane): its distance from the plane is what the Earth's rotation covers in well
    // under a second (about 0.3 km/s here).
    auto pad = elements::ascent_liftoff_state(site(), report.launch_epoch);
    ASSERT_TRUE(pad.ok());
    const elements::CartesianVector normal{{std::sin(orbit.ascending_node) * std::sin(orbit.inclination),
                                            -std::cos(orbit.ascending_node) * std::sin(orbit.inclination),
                                            std::cos(orbit.inclination)}};
    EXPECT_LT(std::fabs(dot(normal, pad->position)), 0.01);
    const elements::CartesianVector& p = pad->position;
    EXPECT_GT(normal.x() * p.y() - normal.y() * p.x(), 0.0);  // (n × r)·ẑ: the plane's motion there is northward
    // The ascent injects into that plane; the report gives what is left to the insertion.
    ASSERT_TRUE(report.injection_epoch && report.plane_wedge && report.plane_change_delta_v);
    auto injected = scenario.satellite.ephemeris->get_state_at_epoch(*report.injection_epoch);
    ASSERT_TRUE(injected);
    const double wedge = plane_wedge_angle(*injected, orbit.inclination, orbit.ascending_node);
    EXPECT_LT(wedge, 0.1 * kPi / 180.0);
    EXPECT_NEAR(*report.plane_wedge, wedge, 1e-9);
    EXPECT_NEAR(*report.plane_change_delta_v, 2.0 * elements::magnitude(*injected->velocity) * std::sin(wedge / 2.0),
                1e-9);
    EXPECT_FALSE(report.launch_epoch < kStart);
    EXPECT_FALSE(kEnd < report.launch_epoch);

    // One arc from liftoff through the settled tail; the satellite sits at its settle point.
    const auto& arc = scenario.satellite.ephemeris;
    ASSERT_TRUE(arc);
    EXPECT_EQ(scenario.satellite.id, "new_launch");
    EXPECT_EQ(arc->satellite_id, "new_launch");
    EXPECT_EQ(arc->states.front().epoch, report.launch_epoch);
    EXPECT_EQ(arc->states.back().epoch, report.tail_end_epoch);
    ASSERT_TRUE(report.settle_epoch && report.injection_epoch);
    auto settled = arc->get_state_at_epoch(*report.settle_epoch);
    ASSERT_TRUE(settled && scenario.satellite.cartesian_state);
    EXPECT_LT(elements::distance(settled->position, scenario.satellite.cartesian_state->position), 0.01);
    // The settled state lies on the suspected orbit: its plane and size.
    const auto& r = settled->position;
    const auto& v = *settled->velocity;
    const double hx = r.y() * v.z() - r.z() * v.y();
    const double hy = r.z() * v.x() - r.x() * v.z();
    const double hz = r.x() * v.y() - r.y() * v.x();
    const double h = std::sqrt(hx * hx + hy * hy + hz * hz);
    EXPECT_NEAR(std::acos(hz / h), orbit.inclination, 1e-3);
    EXPECT_NEAR(std::atan2(hx, -hy), orbit.ascending_node, 1e-3);
    const double energy = 0.5 * dot(v, v) - 398600.4418 / elements::magnitude(r);
    EXPECT_NEAR(-398600.4418 / (2.0 * energy), orbit.semi_major_axis, 5.0);

    EXPECT_EQ(report.kind, LaunchScenarioKind::NewLaunch);
    EXPECT_EQ(report.staged, true);
    EXPECT_EQ(report.transfer_burn_epochs.size(), 1u);
    EXPECT_FALSE(report.intercept_epoch || report.departure_delta_v || report.closing_speed);
    EXPECT_EQ(report.endgame, InterceptEndgame::KineticHit);
    EXPECT_GT(report.departure_burn_duration, 0.0);
    EXPECT_GT(report.propellant_consumed, 0.0);
}

TEST_F(NewLaunch, FailuresBeforeAnyAscent) {
    // Below the site latitude, above the retrograde ceiling, and both azimuths outside the corridor.
    struct Case {
        double inclination;
        LaunchSite launch_site;
        std::string text;
    };
    const double ascending = std::asin(std::cos(0.9) / std::cos(kLatitude));
    std::string corridor = "the guided ascent onto the suspected orbit failed: the launch azimuth ";
    core::append_float_display(corridor, ascending);
    corridor += " rad needed to reach the target inclination is outside the site corridor [3, 3.2] rad";
    const Case cases[] = {
        {0.3, site(),
         "the guided ascent onto the suspected orbit failed: target inclination 0.3 rad is below the site latitude "
         "0.5 rad; the plane is unreachable from a direct launch"},
        {2.7, site(),
         "the guided ascent onto the suspected orbit failed: target inclination 2.7 rad is above the retrograde "
         "ceiling for site latitude 0.5 rad (maximum reachable \u03c0 \u2212 latitude); the plane is unreachable "
         "from a direct launch"},
        {0.9, site(3.0, 3.2), corridor},
    };
    for (const Case& c : cases) {
        auto built = new_launch_into_suspected_orbit(c.launch_site, two_stage(), suspected(c.inclination), kWindow,
                                                     NewLaunchConfig{});
        ASSERT_FALSE(built.ok());
        EXPECT_EQ(built.error().display(), c.text);
    }
}

}  // namespace test_events_new_launch
}  // namespace
}  // namespace velunor::events::launch
