// One ephemeris from a history of element sets: ordering and thinning, the relevant sets of a
// window, the arc windows, the epoch grid, the driver's paths and failures, and three real sets
// (CORAL, GXIBA-1, HMU-SAT2 of tests/data/tle/stations_2026-05-30.tle, standing in for one
// object's history) joined and resampled against python-sgp4 2.27 arcs cut where they come
// closest (tests/data/satellite/peer_tle_history.txt, from peer_tle_history.py).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "objects/satellite/tle_history.hpp"
#include "elements/tle/tle.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "scratch_dir.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::bodies {
namespace {
namespace test_bodies_satellite_tle_history {

using elements::CartesianState;
using elements::Ephemeris;
using elements::TLE;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

constexpr std::int64_t kMs = 1'000'000;  // ns
const ModifiedJulianDate kBase{60800, 0, TimeSystem::UTC};

ModifiedJulianDate at_ns(std::int64_t ns) { return time::add_span(kBase, TimeSpan{0, ns}); }

// A set identified by its catalog number at `ns` after the base epoch.
TLE set_at(std::uint32_t number, std::int64_t ns) {
    TLE tle;
    tle.satellite_number = number;
    tle.keplerian_state.epoch = at_ns(ns);
    return tle;
}

std::vector<std::uint32_t> numbers(const std::vector<TLE>& tles) {
    std::vector<std::uint32_t> out;
    for (const TLE& tle : tles) out.push_back(tle.satellite_number);
    return out;
}

TEST(TleHistory, OrderAndThin) {
    struct Case {
        const char* what;
        std::vector<TLE> input;
        std::vector<std::uint32_t> kept;
    };
    const Case cases[] = {
        {"sorted stably", {set_at(1, 3000 * kMs), set_at(2, 0), set_at(3, 1500 * kMs)}, {2, 3, 1}},
        {"0.5 ms apart: the later", {set_at(1, 0), set_at(2, kMs / 2)}, {2}},
        {"exactly 1 ms apart: one", {set_at(1, 0), set_at(2, kMs)}, {2}},
        {"just over 1 ms: both", {set_at(1, 0), set_at(2, kMs + 1)}, {1, 2}},
        {"a 0.8 ms chain collapses into its last", {set_at(1, 0), set_at(2, 800'000), set_at(3, 1'600'000)}, {3}},
        {"equal epochs: the later input", {set_at(1, 5), set_at(2, 5), set_at(3, 5)}, {3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(numbers(order_and_thin_tles(c.input)), c.kept) << c.what;
    }
}

TEST(TleHistory, RelevantSetsAndArcWindows) {
    // Sets at 10, 20, 30 s.
    const std::vector<TLE> sets = {set_at(0, 10'000 * kMs), set_at(1, 20'000 * kMs), set_at(2, 30'000 * kMs)};
    const auto s = [](int seconds) { return at_ns(seconds * 1000 * kMs); };
    struct Case {
        int start, end;
        std::size_t first, last;
    };
    const Case cases[] = {
        {0, 5, 0, 0},    // wholly before the first set
        {35, 40, 2, 2},  // wholly after the last
        {12, 18, 0, 1},  // between two consecutive sets
        {12, 25, 0, 2},  // E1 inside the window
        {20, 30, 1, 2},  // on the epochs themselves
        {20, 20, 1, 1},
        {0, 40, 0, 2},
    };
    for (const Case& c : cases) {
        const TleRange range = relevant_tle_range(sets, s(c.start), s(c.end));
        EXPECT_EQ(range.first, c.first) << c.start << ".." << c.end;
        EXPECT_EQ(range.last, c.last) << c.start << ".." << c.end;
    }
    // Three relevant sets with E1 inside [12, 25]: [12, 20], [12, 25], [20, 25].
    const auto windows = tle_arc_windows(sets, s(12), s(25));
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[0].start, s(12));
    EXPECT_EQ(windows[0].end, s(20));
    EXPECT_EQ(windows[1].start, s(12));
    EXPECT_EQ(windows[1].end, s(25));
    EXPECT_EQ(windows[2].start, s(20));
    EXPECT_EQ(windows[2].end, s(25));
    // A window wider than the sets: arcs from start to E1, E0 to E2, E1 to end.
    const auto wide = tle_arc_windows(sets, s(0), s(40));
    EXPECT_EQ(wide[1].start, s(10));
    EXPECT_EQ(wide[1].end, s(30));
    EXPECT_EQ(wide[2].end, s(40));
}

TEST(TleHistory, EpochGrid) {
    const TimeSpan minute = TimeSpan::from_seconds(60.0);
    auto grid = window_epoch_grid(at_ns(0), at_ns(150'000 * kMs), minute).value();
    ASSERT_EQ(grid.size(), 4u);  // 0, 60, 120, then 150
    EXPECT_EQ(grid[2], at_ns(120'000 * kMs));
    EXPECT_EQ(grid[3], at_ns(150'000 * kMs));
    EXPECT_EQ(window_epoch_grid(at_ns(0), at_ns(120'000 * kMs), minute).value().size(), 3u);
    EXPECT_EQ(window_epoch_grid(at_ns(0), at_ns(0), minute).value().size(), 1u);
    for (const TimeSpan bad : {TimeSpan{}, TimeSpan::from_seconds(-1.0)}) {
        auto refused = window_epoch_grid(at_ns(0), at_ns(1000), bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind(), CoreErrorKind::InvalidStepSize);
    }
}

// ---- the driver with a synthetic arc builder -----------------------------------------------

// An arc of a set: position x = the set's number, y = seconds since the base epoch, on the grid.
struct FakeBuilder {
    std::vector<std::string> calls;
    SharedArc last;
    Result<SharedArc, CoreError> operator()(const TLE& tle, const std::string* id, const ModifiedJulianDate& start,
                                            const ModifiedJulianDate& end) {
        calls.push_back(std::to_string(tle.satellite_number) + (id ? " " + *id : std::string(" -")));
        auto grid = window_epoch_grid(start, end, TimeSpan::from_seconds(1.0));
        if (!grid) return Err{std::move(grid).error()};
        std::vector<CartesianState> states;
        for (const auto& t : *grid) {
            const double y = time::in_seconds(time::canonical_difference(t, kBase));
            states.push_back(CartesianState{t, {{double(tle.satellite_number), y, 0.0}}, std::nullopt,
                                            std::nullopt, core::ReferenceFrame::TEME});
        }
        last = std::make_shared<const Ephemeris>(Ephemeris::from_states(id ? *id : "arc", states).value());
        return last;
    }
};

TEST(TleHistory, DriverPaths) {
    const TimeSpan second = TimeSpan::from_seconds(1.0);
    {
        FakeBuilder build;
        auto empty = ephemeris_from_tles("sat", {}, at_ns(0), at_ns(1000), second, build);
        ASSERT_FALSE(empty);
        EXPECT_EQ(empty.error().display(), "There is insufficient data for propagation");
        EXPECT_TRUE(build.calls.empty());
    }
    {
        // A window wholly before the first set: only it is propagated, the freshest is returned.
        FakeBuilder build;
        auto one = ephemeris_from_tles("sat", {set_at(7, 100'000 * kMs), set_at(8, 200'000 * kMs)}, at_ns(0),
                                       at_ns(5000 * kMs), second, build);
        ASSERT_TRUE(one) << one.error().display();
        EXPECT_EQ(build.calls, std::vector<std::string>{"7 sat"});
        EXPECT_EQ(one->freshest.satellite_number, 8u);
        EXPECT_EQ(one->ephemeris, build.last);  // the builder's arc itself, not a copy
        EXPECT_EQ(one->ephemeris->satellite_id, "sat");
        EXPECT_EQ(one->ephemeris->states.size(), 6u);
    }
    {
        // Sets at 2 s and 4 s, window [0, 6]: arcs 0 on [0, 4] and 1 on [2, 6]. Their positions
        // differ by (1, 0, 0) everywhere, so the first candidate of the overlap (2 s) is the cut.
        FakeBuilder build;
        auto two = ephemeris_from_tles("sat", {set_at(2, 4000 * kMs), set_at(1, 2000 * kMs)}, at_ns(0),
                                       at_ns(6000 * kMs), second, build);
        ASSERT_TRUE(two) << two.error().display();
        EXPECT_EQ(build.calls, (std::vector<std::string>{"1 -", "2 -"}));
        const Ephemeris& e = *two->ephemeris;
        EXPECT_EQ(e.satellite_id, "sat");
        EXPECT_EQ(e.norad_id, 2);
        EXPECT_FALSE(e.continuous_timeline);
        ASSERT_EQ(e.states.size(), 7u);
        for (std::size_t k = 0; k < e.states.size(); ++k) {
            EXPECT_EQ(e.states[k].position.x(), k <= 2 ? 1.0 : 2.0) << k;
            EXPECT_EQ(e.states[k].position.y(), double(k));
        }
        ASSERT_TRUE(e.uniform_grid.step_seconds);
        EXPECT_DOUBLE_EQ(*e.uniform_grid.step_seconds, 1.0);
        EXPECT_TRUE(e.cached_radius_bounds);
    }
    {
        // A failed arc build ends the call with its error, the later sets untried.
        int calls = 0;
        auto failing = [&](const TLE&, const std::string*, const ModifiedJulianDate&,
                           const ModifiedJulianDate&) -> Result<SharedArc, CoreError> {
            ++calls;
            return Err{CoreError::invalid_step_size(0.0)};
        };
        auto bad = ephemeris_from_tles("sat", {set_at(1, 2000 * kMs), set_at(2, 4000 * kMs)}, at_ns(0),
                                       at_ns(6000 * kMs), TimeSpan{}, failing);
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error().kind(), CoreErrorKind::InvalidStepSize);
        EXPECT_EQ(calls, 1);
    }
}

TEST(TleHistory, JoinFailureIsGenericWithTheStitchText) {
    FakeBuilder build;
    const std::vector<SharedArc> arcs = {build(set_at(1, 0), nullptr, at_ns(0), at_ns(2000 * kMs)).value(),
                                         build(set_at(2, 0), nullptr, at_ns(3000 * kMs), at_ns(5000 * kMs)).value()};
    auto joined = join_arcs(arcs);
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().kind(), CoreErrorKind::Generic);
    EXPECT_EQ(joined.error().display(), "Cannot stitch ephemerides: arcs are empty or do not overlap in time");
}

// ---- three real sets against python-sgp4 ------------------------------------------------------

TEST(TleHistory, RealSetsMatchPythonSgp4ArcsCutWhereTheyComeClosest) {
    std::istringstream text(testing::read_file(VELUNOR_TEST_DATA_DIR "tle/stations_2026-05-30.tle"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<TLE> history;
    for (std::size_t k = 0; k + 2 < lines.size(); k += 3) {
        const std::string name = lines[k].substr(0, lines[k].find_last_not_of(' ') + 1);
        if (name == "HMU-SAT2" || name == "CORAL" || name == "GXIBA-1") {
            history.push_back(TLE::from_lines(lines[k + 1], lines[k + 2]).value());
        }
    }
    ASSERT_EQ(history.size(), 3u);
    const ModifiedJulianDate e1 = history[1].keplerian_state.epoch;  // GXIBA-1, the middle epoch
    const TimeSpan step = TimeSpan::from_seconds(60.0);
    const ModifiedJulianDate start = time::sub_span(e1, TimeSpan::from_seconds(7200.0));
    const ModifiedJulianDate end = time::add_span(e1, TimeSpan::from_seconds(7200.0));

    // Each arc: SGP4 states of its set on the arc window's grid.
    auto build = [&](const TLE& tle, const std::string* id, const ModifiedJulianDate& from,
                     const ModifiedJulianDate& to) -> Result<SharedArc, CoreError> {
        auto sgp4 = propagation::SGP4::create(tle);
        if (!sgp4) return Err{std::move(sgp4).error()};
        auto grid = window_epoch_grid(from, to, step);
        if (!grid) return Err{std::move(grid).error()};
        auto states = sgp4->get_states_at_epochs(*grid);
        if (!states) return Err{std::move(states).error()};
        return std::make_shared<const Ephemeris>(
            Ephemeris::from_states(id ? *id : std::to_string(tle.satellite_number), std::move(*states)).value());
    };
    auto result = ephemeris_from_tles("station history", history, start, end, step, build);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->freshest.satellite_number, 67688u);  // HMU-SAT2, the latest epoch
    const Ephemeris& e = *result->ephemeris;
    EXPECT_EQ(e.satellite_id, "station history");
    EXPECT_EQ(e.norad_id, 67688);

    std::istringstream rows(testing::read_file(VELUNOR_TEST_DATA_DIR "satellite/peer_tle_history.txt"));
    std::size_t k = 0;
    for (std::string row; std::getline(rows, row);) {
        if (row.starts_with("#")) continue;
        std::istringstream fields(row);
        double seconds = 0.0, x = 0.0, y = 0.0, z = 0.0;
        int set = 0;
        fields >> seconds >> set >> x >> y >> z;
        ASSERT_LT(k, e.states.size());
        const CartesianState& s = e.states[k++];
        EXPECT_EQ(s.epoch, time::add_span(e1, TimeSpan::from_seconds(seconds)));
        // Every grid epoch is a knot of one set's arc: SGP4 against python-sgp4 up to a day from the
        // set's epoch, within 1 cm (they differ by about 1 mm, from the minutes since the epoch).
        EXPECT_NEAR(s.position.x(), x, 1e-5) << seconds << " set " << set;
        EXPECT_NEAR(s.position.y(), y, 1e-5) << seconds << " set " << set;
        EXPECT_NEAR(s.position.z(), z, 1e-5) << seconds << " set " << set;
    }
    EXPECT_EQ(k, e.states.size());
}

}  // namespace test_bodies_satellite_tle_history
}  // namespace
}  // namespace velunor::bodies
