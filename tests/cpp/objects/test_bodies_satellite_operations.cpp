// The satellite operations of this folder on real satellites: satellites from histories of element
// sets (through Satellite::build_ephemeris), orbit plot data over the satellite's cache, and the
// orbit source of the event search. The peers of each are in the tests of their building blocks
// (test_bodies_satellite_tle_history, _plot_data, _events) and in
// tests/python/test_bodies_satellite_misc.py.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "objects/satellite/plot_data.hpp"
#include "objects/satellite/satellite.hpp"
#include "objects/satellite/tle_history.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/tle/tle.hpp"
#include "frames_fixtures.hpp"
#include "math/root_refinement.hpp"
#include "propagation/tle_state.hpp"
#include "scratch_dir.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::bodies {
namespace {
namespace test_bodies_satellite_operations {

using elements::CartesianState;
using elements::Ephemeris;
using elements::TLE;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

// Returns the sets in the order the names are asked for, not in file order, so a test's indices
// follow its own list: {"GXIBA-1", "CORAL"} puts CORAL at index 1. A name that is not in the file
// adds nothing, and the result is then shorter than the list.
std::vector<TLE> station_sets(std::initializer_list<std::string> names) {
    std::istringstream text(testing::read_file(VELUNOR_TEST_DATA_DIR "tle/stations_2026-05-30.tle"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        // std::getline cuts at the line feed only. A carriage return left behind would stay on the
        // name line, and the comparison with the wanted name would fail.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<TLE> out;
    for (const std::string& wanted : names) {
        // Records are three lines long: the name, then the two element lines. The bound is an
        // addition because the size is unsigned, so size() - 2 would wrap for a file shorter than
        // two lines. An incomplete last record is skipped.
        for (std::size_t k = 0; k + 2 < lines.size(); k += 3) {
            // Names are compared without their trailing spaces. For a blank line find_last_not_of
            // gives npos, and npos + 1 wraps to 0, so the name becomes empty instead of running
            // out of range.
            if (lines[k].substr(0, lines[k].find_last_not_of(' ') + 1) == wanted) {
                out.push_back(TLE::from_lines(lines[k + 1], lines[k + 2], wanted).value());
            }
        }
    }
    return out;
}

const TimeSpan kMinute = TimeSpan::from_seconds(60.0);

TEST(SatelliteFromTles, OneRelevantSetKeepsItsArcUnderTheGivenIdentifier) {
    auto sets = station_sets({"GXIBA-1", "CORAL"});
    // sets[1] is CORAL, the older of the two although it is passed second. The window opens two
    // hours before its epoch and closes one hour before it, so it lies ahead of both sets and only
    // the earliest is relevant.
    const ModifiedJulianDate before = time::sub_span(sets[1].keplerian_state.epoch, TimeSpan::from_seconds(7200.0));
    const ModifiedJulianDate end = time::add_span(before, TimeSpan::from_seconds(3600.0));
    auto satellite = satellite_from_tles("history", sets, before, end, kMinute, core::ReferenceFrame::TEME);
    ASSERT_TRUE(satellite) << satellite.error().display();
    EXPECT_EQ(satellite->id, "history");
    EXPECT_EQ(satellite->name, "GXIBA-1");  // from_tle of the freshest set
    ASSERT_TRUE(satellite->tle);
    EXPECT_EQ(satellite->tle->satellite_number, sets[0].satellite_number);
    EXPECT_TRUE(satellite->sgp4_propagator);
    ASSERT_TRUE(satellite->ephemeris);
    EXPECT_EQ(satellite->ephemeris->satellite_id, "history");
    // 3600 s at 60 s is 60 steps, and the start epoch adds one more state.
    ASSERT_EQ(satellite->ephemeris->states.size(), 61u);
    // The arc is CORAL's: its state at the window start.
    Satellite coral = Satellite::from_tle(sets[1]);
    auto expected = coral.get_state_at_epoch(before, core::ReferenceFrame::TEME).value();
    EXPECT_EQ(satellite->ephemeris->states.front().position, expected.position);
}

TEST(SatelliteFromTles, SeveralSetsGiveTheResampledJoinedArc) {
    auto sets = station_sets({"HMU-SAT2", "CORAL", "GXIBA-1"});
    // sets[2] is GXIBA-1, whose epoch is the middle one of the three. With that epoch inside the
    // window all three sets are relevant, so the result has to be joined from three arcs.
    const ModifiedJulianDate e1 = sets[2].keplerian_state.epoch;
    const ModifiedJulianDate start = time::sub_span(e1, TimeSpan::from_seconds(7200.0));
    const ModifiedJulianDate end = time::add_span(e1, TimeSpan::from_seconds(7200.0));
    auto satellite = satellite_from_tles("history", sets, start, end, kMinute, core::ReferenceFrame::TEME);
    ASSERT_TRUE(satellite) << satellite.error().display();
    EXPECT_EQ(satellite->id, "history");
    EXPECT_EQ(satellite->tle->satellite_number, 67688u);
    const Ephemeris& e = *satellite->ephemeris;
    EXPECT_EQ(e.norad_id, 67688);
    // Two hours on each side of the middle epoch make 14400 s: 240 steps of 60 s plus the start.
    EXPECT_EQ(e.states.size(), 241u);
    EXPECT_EQ(e.states.front().epoch, start);
    EXPECT_EQ(e.states.back().epoch, end);
    // The same ephemeris as the procedure gives with plain SGP4 arcs on the window's grid.
    auto build = [&](const TLE& tle, const std::string* id, const ModifiedJulianDate& from,
                     const ModifiedJulianDate& to) -> Result<SharedArc, CoreError> {
        auto sgp4 = propagation::SGP4::create(tle).value();
        auto states = sgp4.get_states_at_epochs(window_epoch_grid(from, to, kMinute).value()).value();
        // id is null when several arcs are to be joined, because the joined ephemeris gets the
        // identifier afterwards. An arc still needs some name of its own, here "arc".
        return std::make_shared<const Ephemeris>(Ephemeris::from_states(id ? *id : "arc", std::move(states)).value());
    };
    auto plain = ephemeris_from_tles("history", sets, start, end, kMinute, build).value();
    // The loop indexes both ephemerides with the size of one, so a difference in size has to stop
    // the test here.
    ASSERT_EQ(plain.ephemeris->states.size(), e.states.size());
    for (std::size_t k = 0; k < e.states.size(); ++k) {
        EXPECT_EQ(e.states[k].epoch, plain.ephemeris->states[k].epoch);
        EXPECT_NEAR(elements::distance(e.states[k].position, plain.ephemeris->states[k].position), 0.0, 1e-9) << k;
    }
}

TEST(SatelliteFromTles, Failures) {
    const ModifiedJulianDate start{61190, 0, TimeSystem::UTC};
    const ModifiedJulianDate end = time::add_span(start, TimeSpan::from_seconds(600.0));
    auto empty = satellite_from_tles("x", {}, start, end, kMinute, core::ReferenceFrame::TEME);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().display(), "There is insufficient data for propagation");
    // The sets are usable here and the step was valid in the case above, so each failure has a
    // single cause.
    auto zero = satellite_from_tles("x", station_sets({"CORAL", "GXIBA-1"}), start, end, TimeSpan{},
                                    core::ReferenceFrame::TEME);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().kind(), CoreErrorKind::InvalidStepSize);
}

TEST(SatellitePlotData, SamplesTheSatellitesCache) {
    // CORAL's elements moved to MJD 57740, inside the Earth-orientation rows of tests/data/eop.
    ASSERT_TRUE(testing::load_fixture_tables());
    TLE moved = station_sets({"CORAL"}).front();
    // Only the epoch changes. It has to be set before from_tle, so that the satellite is built
    // from the moved set.
    moved.keplerian_state.epoch = ModifiedJulianDate{57740, 0, TimeSystem::UTC};
    Satellite satellite = Satellite::from_tle(moved);
    const ModifiedJulianDate start = satellite.tle->keplerian_state.epoch;
    const ModifiedJulianDate end = time::add_span(start, TimeSpan::from_seconds(86400.0));
    // A covering cache of a day asked for one hour: the whole day is sampled, and a zero step
    // (valid only because the cache is served) samples once.
    ASSERT_TRUE(satellite.build_ephemeris(start, end, kMinute, core::ReferenceFrame::TEME));
    // Holding the pointer lets the check after the call compare identity: an equal but rebuilt
    // ephemeris would fail it.
    const auto cache = satellite.ephemeris;
    const ModifiedJulianDate hour = time::add_span(start, TimeSpan::from_seconds(3600.0));
    auto day = satellite_plot_data(satellite, start, hour, TimeSpan::from_seconds(600.0));
    ASSERT_TRUE(day) << day.error();
    // 86400 s at 600 s gives 144 steps plus the start. Sampling just the requested hour would have
    // given 7.
    EXPECT_EQ(day->epochs.size(), 145u);
    EXPECT_EQ(satellite.ephemeris, cache);
    auto once = satellite_plot_data(satellite, start, hour, TimeSpan{});
    ASSERT_TRUE(once);
    EXPECT_EQ(once->epochs.size(), 1u);

    // With neither a cache nor an orbit source, the call cannot be served from existing states and
    // has to report why.
    Satellite bare;
    bare.id = "nobody";
    auto none = satellite_plot_data(bare, start, hour, kMinute);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "Satellite nobody has neither a TLE nor a Cartesian state");
    // Both the step and the orbit source are unusable now, and the step is the one reported, which
    // fixes the order of the two checks.
    auto zero = satellite_plot_data(bare, start, hour, TimeSpan{});
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error(), "Integrator step size 0 is not valid");
}

}  // namespace test_bodies_satellite_operations
}  // namespace
}  // namespace velunor::bodies
