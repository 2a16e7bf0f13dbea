// Lighting of chaser/target pairs. tests/data/rpo/illumination_reference.txt is written by
// scripts/gen_rpo_illumination_reference.py with pyerfa's Sun precessed to the mean equator of
// date and numpy geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>

#include "elements/cartesian.hpp"
#include "frames/model_fidelity.hpp"
#include "frames_fixtures.hpp"
#include "planning/rpo/illumination.hpp"

namespace {
namespace test_rpo_illumination {

using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::propagation::rpo::LightingFrame;
using velunor::propagation::rpo::RPOIllumination;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSystem;

// Earth's equatorial radius in km, used as the radius of the shadow cylinder in the expected
// margins.
constexpr double kRc = 6378.137;
constexpr double kDeg = std::numbers::pi / 180.0;

// Each row holds the day and seconds of a TT epoch, the chief's position and velocity (v[0] to
// v[5]), the chaser's offset (v[6] to v[8]), then the expected Sun angle and the target and sensor
// margins (v[9] to v[11]).
TEST(RpoIllumination, MatchesPeerSunAndGeometry) {
    std::ifstream in(VELUNOR_TEST_DATA_DIR "rpo/illumination_reference.txt");
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::int64_t day = 0;
        double seconds = 0, v[14]{};
        row >> day >> seconds;
        for (double& x : v) row >> x;
        const ModifiedJulianDate epoch{day, static_cast<std::int64_t>(seconds * 1e9), TimeSystem::TT};
        const CartesianState chief{epoch, {v[0], v[1], v[2]}, CartesianVector{v[3], v[4], v[5]}, std::nullopt,
                                   ReferenceFrame::J2000};
        const auto lit = RPOIllumination::at_epoch(epoch, chief, {v[6], v[7], v[8]});
        ASSERT_TRUE(lit.has_value()) << line;
        // Angles are in radians, so the tolerance is 0.02 degrees; the margins below may differ by
        // 20 km.
        EXPECT_NEAR(lit->sun_angle, v[9], 0.02 * kDeg) << line;
        EXPECT_NEAR(lit->target_eclipse_margin, v[10], 20.0) << line;
        EXPECT_NEAR(lit->sensor_eclipse_margin, v[11], 20.0) << line;
        ++rows;
    }
    // A missing or unreadable file yields no lines and would pass the loop without a single check;
    // the row count turns that into a failure.
    EXPECT_EQ(rows, 6);
}

// The Sun angle is measured at the chaser, between the directions to the target and to the Sun.
// The margin is the signed distance from a half-infinite cylinder of Earth's radius that starts at
// the plane through Earth's centre and runs away from the Sun; it is negative in shadow.
TEST(RpoIllumination, GeometryConventions) {
    const CartesianVector sun{1.5e8, 0.0, 0.0};
    struct Case {
        CartesianVector chaser, target;
        double angle, target_margin;
    };
    // In the table NaN means that the angle is not compared, except where chaser and target
    // coincide: there is no line of sight then, and the result itself must be NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The margin rows walk round the cylinder. On the sunward side (30, 6000) is 30 km from its
    // flat end and (30, 7000) is measured to its rim. Behind the plane (-30, 7000) is 621.863 km
    // outside the wall, while (-50, 100) is inside and nearest the flat end, hence -50.
    const std::vector<Case> cases{
        {{7001.0, 0.0, 0.0}, {7000.0, 0.0, 0.0}, std::numbers::pi, 7000.0},  // chaser between Sun and target
        {{6999.0, 0.0, 0.0}, {7000.0, 0.0, 0.0}, 0.0, 7000.0},               // Sun beyond the target
        {{7000.0, 0.0, 0.0}, {7000.0, 0.0, 0.0}, nan, 7000.0},               // coincident
        {{1.0, 1.0, 0.0}, {0.0, 0.0, 0.0}, 3.0 * std::numbers::pi / 4.0, 0.0},
        {{0.0, 1.0, 0.0}, {-1.0e4, 0.0, 0.0}, nan, -kRc},
        {{0.0, 0.0, 1.0}, {-50.0, 100.0, 0.0}, nan, -50.0},
        {{0.0, 0.0, 1.0}, {30.0, 7000.0, 0.0}, nan, std::hypot(30.0, 7000.0 - kRc)},
        {{0.0, 0.0, 1.0}, {30.0, 6000.0, 0.0}, nan, 30.0},
        {{0.0, 0.0, 1.0}, {-30.0, 7000.0, 0.0}, nan, 7000.0 - kRc},
    };
    for (const Case& c : cases) {
        const RPOIllumination lit = RPOIllumination::from_geometry(c.chaser, c.target, sun);
        if (std::isnan(c.angle)) {
            if (c.chaser == c.target) {
                EXPECT_TRUE(std::isnan(lit.sun_angle));
            }
        } else {
            EXPECT_NEAR(lit.sun_angle, c.angle, 1e-7);
        }
        EXPECT_NEAR(lit.target_eclipse_margin, c.target_margin, 1e-9);
    }
    const RPOIllumination at_centre = RPOIllumination::from_geometry({1, 0, 0}, {0, 0, 0}, sun);
    EXPECT_EQ(at_centre.target_eclipse_margin, 0.0);
    // Zero margin counts as lit, so the boundary belongs to the sunlit side.
    EXPECT_TRUE(at_centre.target_lit());
    // A zero Sun vector shadows nothing.
    const RPOIllumination no_sun = RPOIllumination::from_geometry({7000, 0, 0}, {7001, 0, 0}, {0, 0, 0});
    EXPECT_EQ(no_sun.target_eclipse_margin, std::numeric_limits<double>::infinity());
    EXPECT_EQ(no_sun.sensor_eclipse_margin, std::numeric_limits<double>::infinity());
    // Comparisons with NaN are false, so an unknown margin must read as not lit.
    EXPECT_FALSE((RPOIllumination{0.0, nan, nan}.target_lit()));
}

TEST(RpoIllumination, LightsOnlyInertialChiefStates) {
    // The conversions to Earth-fixed frames below need these tables, so the test stops here if
    // they do not load.
    ASSERT_TRUE(velunor::testing::load_fixture_tables());
    const ModifiedJulianDate epoch{57750, 0, TimeSystem::TT};  // inside the fixture tables
    const CartesianState teme{epoch, {7000.0, 0.0, 0.0}, CartesianVector{0.0, 5.0, 5.0}, std::nullopt,
                              ReferenceFrame::TEME};
    const CartesianVector offset{0.0, -1.0, 0.0};
    const auto reference = RPOIllumination::at_epoch(epoch, teme, offset);
    ASSERT_TRUE(reference.has_value());
    // The same chief written Earth-fixed lights the same way.
    for (const ReferenceFrame frame : {ReferenceFrame::ITRF, ReferenceFrame::PEF}) {
        const auto fixed =
            velunor::elements::to_reference_frame(teme, frame, velunor::frames::PerformancePriority::Precision);
        ASSERT_TRUE(fixed.ok()) << fixed.error();
        const auto lit = RPOIllumination::at_epoch(epoch, *fixed, offset);
        ASSERT_TRUE(lit.has_value());
        // The round trip through an Earth-fixed frame may cost 1e-6 rad in angle and 1e-3 km, one
        // metre, in the margins.
        EXPECT_NEAR(lit->sun_angle, reference->sun_angle, 1e-6);
        EXPECT_NEAR(lit->target_eclipse_margin, reference->target_eclipse_margin, 1e-3);
        EXPECT_NEAR(lit->sensor_eclipse_margin, reference->sensor_eclipse_margin, 1e-3);
    }
    // No lighting from RIC, a missing velocity or a degenerate triad.
    CartesianState ric = teme;
    // Only the label changes: a state relative to a chief has no inertial position to light.
    ric.reference_frame = ReferenceFrame::RIC;
    CartesianState bare = teme;
    bare.velocity.reset();
    CartesianState parallel = teme;
    // Position and velocity are both along x, so their cross product is zero and gives no orbit
    // normal to build the triad from.
    parallel.velocity = CartesianVector{1.0, 0.0, 0.0};
    // Both entry points must refuse the same states, the frame on its own as well as the lighting
    // computed at an epoch.
    for (const CartesianState& chief : {ric, bare, parallel}) {
        EXPECT_FALSE(RPOIllumination::at_epoch(epoch, chief, offset).has_value());
        EXPECT_FALSE(LightingFrame::at_epoch(epoch, chief).has_value());
    }
}

}  // namespace test_rpo_illumination
}  // namespace
