// Condition windows and gate margins. tests/data/rpo/window_reference.txt is written by
// scripts/gen_rpo_window_reference.py: edges of range and range-rate gates on a natural-motion
// ellipse located by scipy's brentq.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "planning/rpo/condition_windows.hpp"
#include "planning/targeting/epoch_seconds.hpp"

namespace {
namespace test_rpo_condition_windows {

using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::elements::Ephemeris;
using velunor::propagation::rpo::ClosedFormTrajectory;
using velunor::propagation::rpo::RelativeBurn;
using velunor::propagation::rpo::RPOConstraints;
using velunor::propagation::rpo::RPOIllumination;
using velunor::propagation::rpo::RPOWindow;
using velunor::propagation::targeting::seconds_between;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;
namespace windows = velunor::propagation::rpo::windows;

// Checks where the gates hold along a relative trajectory, from whole windows down to the margin
// at a single state. The trajectories are ellipses and hold points, some with impulses;
// find_condition_windows scans them with a given step, and its edges are compared with reference
// roots or epochs known by construction. gate_margin is then tested alone, with positive values
// inside the gates. Unusable input, such as a NaN limit or missing lighting, must give no window
// or a margin of minus infinity.
const ModifiedJulianDate kStart{60400, 0, TimeSystem::TT};
constexpr double kN = 0.0011;
constexpr double kInf = std::numeric_limits<double>::infinity();

ModifiedJulianDate at(double seconds) { return velunor::time::add_span(kStart, TimeSpan::from_seconds(seconds)); }

// Builds an ellipse centred on the target, with in-track semi-axis a, radial semi-axis a / 2 and
// cross-track amplitude b. The velocity leaves out the frame's rotation: for a = 2 and phi = pi/2
// the position is (0, -2, 0) and the radial velocity is +kN, although in the rotating frame it is
// -kN.
ClosedFormTrajectory nmc(double a, double phi, double b, double psi, std::vector<RelativeBurn> burns = {}) {
    const CartesianVector r{0.5 * a * std::cos(phi), -a * std::sin(phi), b * std::cos(psi)};
    const CartesianVector v{0.5 * a * kN * std::sin(phi), -0.5 * a * kN * std::cos(phi), -b * kN * std::sin(psi)};
    return *ClosedFormTrajectory::polygonal(CartesianState{kStart, r, v, std::nullopt, ReferenceFrame::RIC}, kN, burns,
                                            at(86400.0));
}

// The static object keeps the returned reference valid after the call. An empty arc is enough
// while no lighting gate is on.
const Ephemeris& no_chief() {
    static const Ephemeris empty{};
    return empty;
}

TEST(RpoConditionWindows, RangeAndRateEdgesMatchPeerRoots) {
    std::ifstream in(VELUNOR_TEST_DATA_DIR "rpo/window_reference.txt");
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        std::istringstream head(line);
        // The header holds the four ellipse parameters, then the minimum range, maximum range and
        // maximum range rate.
        std::vector<double> p;
        for (std::string token; head >> token;) p.push_back(std::stod(token));
        ASSERT_EQ(p.size(), 7U);
        std::vector<std::pair<double, double>> expected;
        // Rows run until a line that reads done. The first word of each row is read only to step
        // over it.
        while (std::getline(in, line) && line != "done") {
            std::istringstream row(line);
            std::string key, s, e;
            row >> key >> s >> e;
            expected.emplace_back(std::stod(s), std::stod(e));
        }
        RPOConstraints c;
        c.minimum_range = p[4];
        c.maximum_range = p[5];
        c.maximum_range_rate = p[6];
        // The samples are 10 s apart but the edges must agree to 1e-3 s, so they have to be
        // refined between samples.
        const auto found = windows::find_condition_windows(nmc(p[0], p[1], p[2], p[3]), no_chief(), c,
                                                           TimeSpan::from_seconds(10.0));
        SCOPED_TRACE(cases);
        // This must stop the test on a mismatch, because the loop indexes expected by the size of
        // found.
        ASSERT_EQ(found.size(), expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_NEAR(seconds_between(found[i].start_epoch, kStart), expected[i].first, 1e-3) << i;
            EXPECT_NEAR(seconds_between(found[i].end_epoch, kStart), expected[i].second, 1e-3) << i;
        }
        ++cases;
    }
    // If the file cannot be opened the loop never runs, and without this count the test would
    // pass.
    EXPECT_EQ(cases, 3);
}

TEST(RpoConditionWindows, PermissiveSetGivesOneWindowAcrossImpulses) {
    // The impulses split the arc into three segments, yet open gates must give one window with no
    // break at the seams.
    const auto trajectory = nmc(2.0, 0.3, 0.5, 1.1, {{at(3000), {1e-4, 0, 0}}, {at(9000), {0, -1e-4, 0}}});
    const auto found = windows::find_condition_windows(trajectory, no_chief(), RPOConstraints{}, TimeSpan::from_seconds(60));
    EXPECT_EQ(found, (std::vector<RPOWindow>{{kStart, at(86400)}}));
    for (const TimeSpan step : {TimeSpan{}, TimeSpan::from_seconds(-60)}) {
        EXPECT_TRUE(windows::find_condition_windows(trajectory, no_chief(), RPOConstraints{}, step).empty());
    }
    RPOConstraints nan_gate;
    // Ordered comparisons with NaN are false, so a plain range < minimum check would let the
    // samples through. The scan has to reject the limit instead.
    nan_gate.minimum_range = std::nan("");
    EXPECT_TRUE(windows::find_condition_windows(trajectory, no_chief(), nan_gate, TimeSpan::from_seconds(60)).empty());
    // Lighting on and no chief arc: every sample fails closed.
    RPOConstraints dark;
    dark.allow_target_eclipse = false;
    EXPECT_TRUE(windows::find_condition_windows(trajectory, no_chief(), dark, TimeSpan::from_seconds(60)).empty());
}

TEST(RpoConditionWindows, ImpulseClosesAWindowAtItsOwnEpoch) {
    // A station 1 km ahead, kicked into a range rate above the cap at 600 s.
    const CartesianState station{kStart, {0.0, 1.0, 0.0}, CartesianVector{-kN, 0.0, 0.0}, std::nullopt,
                                 ReferenceFrame::RIC};
    // Before the kick the range rate is zero. The kick points along the line of sight and makes it
    // 1e-3 km/s, twice the cap set below.
    const auto trajectory = *ClosedFormTrajectory::polygonal(
        station, kN, std::vector<RelativeBurn>{{at(600), {0.0, 1e-3, 0.0}}}, at(1800));
    RPOConstraints capped;
    capped.maximum_range_rate = 5e-4;
    const auto found = windows::find_condition_windows(trajectory, no_chief(), capped, TimeSpan::from_seconds(60));
    // The rate may fall below the cap again later, so more windows can follow; only the first is
    // known by construction.
    ASSERT_GE(found.size(), 1U);
    EXPECT_EQ(found[0], (RPOWindow{kStart, at(600)}));
    // Minimum duration filters inclusively.
    capped.minimum_duration = TimeSpan::from_seconds(600);
    EXPECT_EQ(windows::find_condition_windows(trajectory, no_chief(), capped, TimeSpan::from_seconds(60)).front(),
              (RPOWindow{kStart, at(600)}));
    // One nanosecond more than the window's length is enough to drop it. A later window may
    // survive, so the check asks only that none starts at kStart.
    capped.minimum_duration = TimeSpan::from_seconds(600.000000001);
    const auto longer = windows::find_condition_windows(trajectory, no_chief(), capped, TimeSpan::from_seconds(60));
    EXPECT_TRUE(longer.empty() || longer.front().start_epoch != kStart);
}

TEST(RpoConditionWindows, ForbiddenCrossingEmptiesTheResult) {
    const CartesianState perch{kStart, {0.0, 1.0, 0.0}, CartesianVector{-kN, 0.0, 0.0}, std::nullopt,
                               ReferenceFrame::RIC};
    const auto trajectory = *ClosedFormTrajectory::polygonal(perch, kN, {}, at(3600));
    RPOConstraints c;
    EXPECT_EQ(windows::find_condition_windows(trajectory, no_chief(), c, TimeSpan::from_seconds(60)).size(), 1U);
    c.allow_r_bar_crossing = false;  // in-track keeps its sign
    EXPECT_EQ(windows::find_condition_windows(trajectory, no_chief(), c, TimeSpan::from_seconds(60)).size(), 1U);
    c.allow_v_bar_crossing = false;  // radial is identically zero: occupying the v-bar
    EXPECT_TRUE(windows::find_condition_windows(trajectory, no_chief(), c, TimeSpan::from_seconds(60)).empty());
    // The scan alone still reports the window: the crossing rule is applied on top of it and
    // discards the whole result.
    EXPECT_EQ(windows::scan_condition_windows(trajectory, no_chief(), c, TimeSpan::from_seconds(60)).size(), 1U);
}

TEST(RpoGateMargin, FoldsTermsAndFailsClosed) {
    // The range is 5 km and the range rate is (3 * 0.3 + 4 * 0.4) / 5 = 0.5 km/s.
    const CartesianState s{kStart, {3.0, 4.0, 0.0}, CartesianVector{0.3, 0.4, 0.0}, std::nullopt, ReferenceFrame::RIC};
    RPOConstraints c;
    EXPECT_EQ(windows::gate_margin(s, std::nullopt, c), 5.0);
    c.minimum_range = 1.0;
    c.maximum_range = 5.5;
    // The smallest term wins: 5 - 1 = 4 against 5.5 - 5 = 0.5.
    EXPECT_DOUBLE_EQ(windows::gate_margin(s, std::nullopt, c), 0.5);
    c.maximum_range_rate = 0.6;
    // Now 0.6 - 0.5 = 0.1 is the smallest. Kilometres and kilometres per second share one minimum
    // without scaling.
    EXPECT_NEAR(windows::gate_margin(s, std::nullopt, c), 0.1, 1e-15);
    CartesianState bare = s;
    bare.velocity.reset();
    EXPECT_EQ(windows::gate_margin(bare, std::nullopt, c), -kInf);
    CartesianState centre = s;
    // At zero range the line of sight has no direction, so the state fails even with default
    // gates.
    centre.position = {0.0, 0.0, 0.0};
    EXPECT_EQ(windows::gate_margin(centre, std::nullopt, RPOConstraints{}), -kInf);
    c.minimum_sun_angle = 0.2;
    EXPECT_EQ(windows::gate_margin(s, std::nullopt, c), -kInf);
    // The sun-angle term is 0.25 - 0.2 = 0.05. The negative eclipse values do not count while
    // eclipses are allowed.
    EXPECT_NEAR(windows::gate_margin(s, RPOIllumination{0.25, -3.0, -4.0}, c), 0.05, 1e-15);
    c.allow_sensor_eclipse = false;
    EXPECT_EQ(windows::gate_margin(s, RPOIllumination{0.25, -3.0, -4.0}, c), -4.0);
    EXPECT_EQ(windows::gate_margin(s, RPOIllumination{std::nan(""), 1.0, 1.0}, c), -kInf);
    // A NaN limit still counts as a lighting gate; treating it as unset would let it go unnoticed.
    EXPECT_TRUE(windows::lighting_needed(RPOConstraints{.minimum_sun_angle = std::nan("")}));
    EXPECT_FALSE(windows::lighting_needed(RPOConstraints{}));
}

}  // namespace test_rpo_condition_windows
}  // namespace
