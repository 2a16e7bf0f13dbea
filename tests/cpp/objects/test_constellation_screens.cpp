// The catalog screens over member lists: 260 Starlink sets of 2026-05-30 screened for close
// approaches within 10 km over a day against a python-sgp4 2.27 brute-force scan
// (tests/data/constellation/peer_screens.txt: 60-s segments bounded at 16 km/s relative speed,
// Brent on exact states), and pair by pair against the two-satellite search; CSS (TIANHE) and
// TIANZHOU-10 of the stations group for the proximity extremes and the maneuver Δv against
// python-sgp4 (peer_stations.txt, 1-s sampling refined by Brent).
#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "objects/constellation/screens.hpp"
#include "objects/satellite/pair_search.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/tle/tle.hpp"
#include "core/thread_pool.hpp"
#include "frames_fixtures.hpp"
#include "fresh_process.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace vc = velunor::bodies::constellation;
namespace ve = velunor::elements;
namespace vt = velunor::time;
namespace vs = velunor::bodies::satellite;
using velunor::bodies::Satellite;
using velunor::events::CloseApproach;

namespace {
namespace test_constellation_screens {

constexpr std::int64_t kDay = 61190;  // 2026-05-30
// Cached arcs every 60 s: cubic Hermite interpolation of LEO states on this grid stays within a
// fraction of a metre, so the 2-m comparisons measure the screens, not the cache.
constexpr vt::TimeSpan kCacheStep{0, 60'000'000'000};

vt::ModifiedJulianDate at(double seconds) {
    return vt::ModifiedJulianDate::from_parts(kDay, std::llround(seconds * 1e9), vt::TimeSystem::UTC);
}
double seconds_of(const vt::ModifiedJulianDate& t) { return vt::in_seconds(vt::canonical_difference(t, at(0.0))); }

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The three-line sets of a file as satellites whose identifier is the trimmed name.
std::vector<Satellite> satellites_of(const std::string& path) {
    const auto lines = lines_of(path);
    std::vector<Satellite> out;
    for (std::size_t k = 0; k + 2 < lines.size(); k += 3) {
        const std::string name = trimmed(lines[k]);
        Satellite satellite = Satellite::from_tle(ve::TLE::from_lines(lines[k + 1], lines[k + 2], name).value());
        satellite.id = name;
        out.push_back(std::move(satellite));
    }
    return out;
}

void cache_day(Satellite& satellite, double offset = 0.0) {
    ASSERT_TRUE(satellite.build_ephemeris(at(offset), at(86400.0 + offset + 60.0), kCacheStep,
                                          velunor::core::ReferenceFrame::TEME));
}

std::vector<vc::ScreenMember> members_of(const std::vector<Satellite>& satellites) {
    std::vector<vc::ScreenMember> members;
    for (const Satellite& s : satellites) members.push_back({s.id, &s});
    vc::sort_by_key(members);
    return members;
}

// The true separation at an epoch from the element sets (no cache), km.
double sgp4_separation(const Satellite& a, const Satellite& b, const vt::ModifiedJulianDate& t) {
    auto pa = *a.sgp4_propagator;
    auto pb = *b.sgp4_propagator;
    auto sa = pa.get_state_at_epoch(t).value();
    auto sb = pb.get_state_at_epoch(t).value();
    return ve::distance(sa.position, sb.position);
}

class StarlinkScreens : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        satellites_ = new std::vector<Satellite>(
            satellites_of(VELUNOR_TEST_DATA_DIR "constellation/starlink_2026-05-30_first260.tle"));
        for (Satellite& s : *satellites_) cache_day(s);
    }
    static void TearDownTestSuite() {
        delete satellites_;
        satellites_ = nullptr;
    }
    static const Satellite& by_id(const std::string& id) {
        return *std::find_if(satellites_->begin(), satellites_->end(), [&](const Satellite& s) { return s.id == id; });
    }
    static std::vector<Satellite>* satellites_;
};
std::vector<Satellite>* StarlinkScreens::satellites_ = nullptr;

TEST_F(StarlinkScreens, IntraScreenFindsThePeersPairsAtTheirDistances) {
    const auto members = members_of(*satellites_);
    ASSERT_EQ(members.size(), 260u);
    const auto report = vc::intra_close_approaches(members, at(0.0), at(86400.0), 10.0);

    struct Row {
        std::string a, b;
        double seconds, distance;
    };
    std::vector<Row> peer;
    for (const std::string& line : lines_of(VELUNOR_TEST_DATA_DIR "constellation/peer_screens.txt")) {
        std::stringstream fields(line);
        Row row;
        std::string s, d;
        std::getline(fields, row.a, '|');
        std::getline(fields, row.b, '|');
        std::getline(fields, s, '|');
        std::getline(fields, d, '|');
        row.seconds = std::stod(s);
        row.distance = std::stod(d);
        peer.push_back(row);
    }
    ASSERT_EQ(report.close_approaches.size(), peer.size());
    for (std::size_t k = 0; k < peer.size(); ++k) {
        const CloseApproach& found = report.close_approaches[k];
        SCOPED_TRACE(found.primary_id + " / " + found.secondary_id);
        // Primaries then partners in byte order of the identifiers: the peer's sorted rows.
        EXPECT_EQ(found.primary_id, peer[k].a);
        EXPECT_EQ(found.secondary_id, peer[k].b);
        EXPECT_NEAR(found.distance, peer[k].distance, 2e-3);
        EXPECT_NEAR(sgp4_separation(by_id(found.primary_id), by_id(found.secondary_id), found.epoch), found.distance,
                    2e-3);
        EXPECT_NEAR(seconds_of(found.epoch), peer[k].seconds, 1.0);
    }
    EXPECT_EQ(report.start, at(0.0));
    EXPECT_EQ(report.end, at(86400.0));
    EXPECT_EQ(report.distance_threshold, 10.0);
}

TEST_F(StarlinkScreens, EveryPairAnswersAsTheTwoSatelliteSearch) {
    // A few members without a cache and one on a grid offset by 30 s take the other paths of the
    // pair search; the screen must still give each pair's own answer, in key order. The copies of
    // sets already listed carry keys of their own: members of one key would be listed in no
    // particular order, and their approaches, found on different paths, differ in the last digits.
    std::vector<Satellite> satellites(satellites_->begin(), satellites_->begin() + 60);
    for (const auto& row : {"STARLINK-1039", "STARLINK-1557", "STARLINK-1114", "STARLINK-1309"}) {
        satellites.push_back(by_id(row));
        satellites.back().id += " COPY";
    }
    satellites[3].ephemeris.reset();
    satellites[7].ephemeris.reset();
    satellites[60].ephemeris.reset();
    satellites[62].ephemeris.reset();
    satellites[63].ephemeris.reset();
    cache_day(satellites[61], -30.0);

    const auto start = at(0.0), end = at(86400.0);
    auto members = members_of(satellites);
    std::vector<CloseApproach> expected;
    for (std::size_t i = 0; i < members.size(); ++i) {
        for (std::size_t j = i + 1; j < members.size(); ++j) {
            auto answer = vs::get_close_approach(*members[i].satellite, *members[j].satellite, start, end, 10.0);
            ASSERT_TRUE(answer);
            if (*answer) expected.push_back(**answer);
        }
    }
    EXPECT_GE(expected.size(), 5u);
    EXPECT_EQ(vc::intra_close_approaches(members, start, end, 10.0).close_approaches, expected);

    // Any insertion order gives the same report once the members are listed by key.
    std::mt19937 shuffle_rng(7);
    for (int round = 0; round < 3; ++round) {
        std::vector<vc::ScreenMember> shuffled = members;
        std::shuffle(shuffled.begin(), shuffled.end(), shuffle_rng);
        vc::sort_by_key(shuffled);
        EXPECT_EQ(vc::intra_close_approaches(shuffled, start, end, 10.0).close_approaches, expected);
    }
}

TEST_F(StarlinkScreens, CrossScreenPairsEachPrimaryWithEveryOtherKey) {
    const auto start = at(0.0), end = at(86400.0);
    std::vector<Satellite> side_a, side_b;
    for (std::size_t k = 0; k < satellites_->size(); ++k) ((k % 2 == 0) ? side_a : side_b).push_back((*satellites_)[k]);
    // One member under the same key on both sides is never paired with itself.
    side_b.push_back(side_a[5]);
    // A primary without a cache makes the sides unbounded: the plain enumeration must agree.
    for (bool unbounded : {false, true}) {
        std::vector<Satellite> a = side_a;
        if (unbounded) a[11].ephemeris.reset();
        const auto members_a = members_of(a), members_b = members_of(side_b);
        std::vector<CloseApproach> expected;
        for (const auto& p : members_a) {
            for (const auto& q : members_b) {
                if (p.key == q.key) continue;
                auto answer = vs::get_close_approach(*p.satellite, *q.satellite, start, end, 10.0);
                ASSERT_TRUE(answer);
                if (*answer) expected.push_back(**answer);
            }
        }
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(vc::cross_close_approaches(members_a, members_b, start, end, 10.0).close_approaches, expected)
            << unbounded;
    }
}

TEST_F(StarlinkScreens, FailedPairsAreSkippedAndTheRestReported) {
    std::vector<Satellite> satellites = {by_id("STARLINK-1039"), by_id("STARLINK-1557"), by_id("STARLINK-1114")};
    // A member with no orbit at all: every pair of it fails in the search and is skipped.
    Satellite lost;
    lost.id = "LOST";
    satellites.push_back(lost);
    const auto report = vc::intra_close_approaches(members_of(satellites), at(0.0), at(86400.0), 10.0);
    ASSERT_EQ(report.close_approaches.size(), 1u);
    EXPECT_EQ(report.close_approaches[0].primary_id, "STARLINK-1039");
    EXPECT_EQ(report.close_approaches[0].secondary_id, "STARLINK-1557");
}

// On a pool of one worker, with every record kept: the report is still each pair's own answer in
// key order, and a member without any orbit costs one DEBUG line per pair and the skip count.
std::string one_worker_screen() {
    if (!velunor::core::init_thread_pool(1)) return "the pool was already running";
    const auto& recorder = velunor::testing::install_log_recorder();
    auto satellites = satellites_of(VELUNOR_TEST_DATA_DIR "constellation/starlink_2026-05-30_first260.tle");
    satellites.resize(30);
    for (Satellite& s : satellites) cache_day(s);
    Satellite lost;
    lost.id = "LOST";
    satellites.push_back(lost);
    const auto members = members_of(satellites);
    const auto start = at(0.0), end = at(86400.0);
    std::vector<CloseApproach> expected;
    for (std::size_t i = 0; i < members.size(); ++i) {
        for (std::size_t j = i + 1; j < members.size(); ++j) {
            auto answer = vs::get_close_approach(*members[i].satellite, *members[j].satellite, start, end, 10.0);
            if (answer && *answer) expected.push_back(**answer);
        }
    }
    const std::string failure =
        vs::get_close_approach(lost, satellites[0], start, end, 10.0).error().display();
    const std::size_t before = recorder.records().size();
    const auto report = vc::intra_close_approaches(members, start, end, 100.0);
    const auto strict = vc::intra_close_approaches(members, start, end, 10.0);
    if (strict.close_approaches != expected) return "the one-worker report differs from the pair searches";
    if (report.close_approaches.size() <= expected.size()) return "a 100 km screen found no more than a 10 km one";
    const std::string target = "velunor::bodies::constellation: ";
    std::size_t debug = 0;
    bool skip_line = false;
    const auto records = recorder.records();
    for (std::size_t k = before; k < records.size(); ++k) {
        if (records[k] == "DEBUG " + target + "Skipped a close approach pair because " + failure) ++debug;
        if (records[k] == "INFO " + target + "Skipped 30 pairs in close approach screening") skip_line = true;
    }
    if (debug != 60 || !skip_line) return velunor::testing::compare_records(records, {});
    // With DEBUG records dropped, the failed pairs are still counted.
    velunor::log::set_max_level(velunor::log::MaxLevel::Info);
    const std::size_t before_info = recorder.records().size();
    if (vc::intra_close_approaches(members, start, end, 10.0).close_approaches != expected) {
        return "the report changed with the log level";
    }
    const auto info_records = recorder.records();
    const std::vector<std::string> tail(info_records.begin() + static_cast<std::ptrdiff_t>(before_info),
                                        info_records.end());
    if (std::count(tail.begin(), tail.end(), "INFO " + target + "Skipped 30 pairs in close approach screening") != 1 ||
        std::any_of(tail.begin(), tail.end(), [](const std::string& line) { return line.starts_with("DEBUG"); })) {
        return velunor::testing::compare_records(tail, {});
    }
    return "";
}

TEST(ConstellationScreensFresh, OneWorkerGivesTheSameAnswersAndNamesEveryFailure) {
    EXPECT_IN_FRESH_PROCESS(one_worker_screen);
}

TEST_F(StarlinkScreens, OneAgainstTheListEqualsEachPairsSearch) {
    const auto start = at(0.0), end = at(86400.0);
    // The first 40 sets hold STARLINK-1039 itself, which the screen passes over.
    std::vector<Satellite> satellites(satellites_->begin(), satellites_->begin() + 40);
    satellites.push_back(by_id("STARLINK-1557"));
    ASSERT_EQ(std::count_if(satellites.begin(), satellites.end(),
                            [](const Satellite& s) { return s.id == "STARLINK-1039"; }),
              1);
    const auto members = members_of(satellites);

    // The external satellite arrives without a cache and leaves with a TEME arc at 300 s.
    Satellite external = by_id("STARLINK-1039");
    external.ephemeris.reset();
    auto report = vc::close_approaches_vs_one(members, external, start, end, 10.0);
    ASSERT_TRUE(report);
    ASSERT_TRUE(external.ephemeris);
    EXPECT_EQ(external.ephemeris->states.front().reference_frame, velunor::core::ReferenceFrame::TEME);
    EXPECT_EQ(external.ephemeris->uniform_grid.step_seconds, 300.0);
    std::vector<CloseApproach> expected;
    for (const auto& m : members) {
        if (m.satellite->id == external.id) continue;  // never screened against itself
        auto answer = vs::get_close_approach(*m.satellite, external, start, end, 10.0);
        ASSERT_TRUE(answer);
        if (*answer) expected.push_back(**answer);
    }
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(expected[0].primary_id, "STARLINK-1557");
    EXPECT_EQ(report->close_approaches, expected);

}

TEST_F(StarlinkScreens, BadThresholdOrWindowFailsBeforeAnyArcIsBuilt) {
    const auto members = members_of(std::vector<Satellite>(satellites_->begin(), satellites_->begin() + 3));
    struct Case {
        double threshold;
        double end;
        const char* text;
    };
    for (const Case& c : {Case{NAN, 600.0, "distance_threshold must be finite and non-negative, got NaN"},
                          Case{-1.0, 600.0, "distance_threshold must be finite and non-negative, got -1"},
                          Case{1.0, -600.0, "start epoch must be <= end epoch"}}) {
        Satellite external = by_id("STARLINK-1039");
        external.ephemeris.reset();
        auto ca = vc::close_approaches_vs_one(members, external, at(0.0), at(c.end), c.threshold);
        ASSERT_FALSE(ca);
        EXPECT_EQ(ca.error().display(), c.text);
        auto prox = vc::proximity_vs_one(members, external, at(0.0), at(c.end), c.threshold);
        ASSERT_FALSE(prox);
        EXPECT_EQ(prox.error().display(), c.text);
        EXPECT_FALSE(external.ephemeris);
    }
    // An external satellite that cannot be propagated fails the call and keeps its old arc.
    Satellite lost;
    lost.id = "LOST";
    auto old_arc = by_id("STARLINK-1039").ephemeris;
    lost.ephemeris = old_arc;  // covers the day only: a window three days later needs a propagation
    auto failed = vc::close_approaches_vs_one(members, lost, at(86400.0 * 3), at(86400.0 * 3 + 600.0), 10.0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(lost.ephemeris, old_arc);
}

// ---- the stations group ----------------------------------------------------------------------

struct StationsPeer {
    double min_seconds, minimum, maximum;
    ve::CartesianVector delta_v;
};

StationsPeer stations_peer() {
    StationsPeer peer{};
    for (const std::string& line : lines_of(VELUNOR_TEST_DATA_DIR "constellation/peer_stations.txt")) {
        std::stringstream fields(line);
        std::string kind, x, y, z;
        std::getline(fields, kind, '|');
        std::getline(fields, x, '|');
        std::getline(fields, y, '|');
        std::getline(fields, z, '|');
        if (kind == "minimum") {
            peer.min_seconds = std::stod(x);
            peer.minimum = std::stod(y);
        } else if (kind == "maximum") {
            peer.maximum = std::stod(y);
        } else {
            peer.delta_v = ve::CartesianVector{{std::stod(x), std::stod(y), std::stod(z)}};
        }
    }
    return peer;
}

std::vector<Satellite> stations() {
    auto all = satellites_of(VELUNOR_TEST_DATA_DIR "tle/stations_2026-05-30.tle");
    for (Satellite& s : all) cache_day(s);
    return all;
}

TEST(StationScreens, DockedPairsKeepTheirProximityExtremes) {
    const auto all = stations();
    const auto members = members_of(all);
    const StationsPeer peer = stations_peer();
    const auto report = vc::pairwise_proximity(members, at(0.0), at(86400.0), 5.0);
    // Docked vehicles flown on one element set sit at zero separation all day; TIANZHOU-10 has
    // its own set and stays within 4.05 km of the other CSS modules.
    std::size_t tianzhou = 0;
    for (const auto& event : report.events) {
        EXPECT_EQ(event.start_epoch, at(0.0));
        EXPECT_EQ(event.end_epoch, at(86400.0));
        if (event.primary_id == "TIANZHOU-10" || event.secondary_id == "TIANZHOU-10") {
            ++tianzhou;
            EXPECT_NEAR(event.minimum_distance, peer.minimum, 2e-3) << event.primary_id;
            EXPECT_NEAR(event.maximum_distance, peer.maximum, 5e-3) << event.primary_id;
        } else {
            EXPECT_EQ(event.maximum_distance, 0.0) << event.primary_id << " " << event.secondary_id;
        }
    }
    EXPECT_EQ(tianzhou, 4u);
    EXPECT_EQ(report.events.size(), 46u);
    for (std::size_t k = 1; k < report.events.size(); ++k) {
        const auto& p = report.events[k - 1];
        const auto& q = report.events[k];
        EXPECT_TRUE(p.primary_id < q.primary_id || (p.primary_id == q.primary_id && p.secondary_id < q.secondary_id));
    }

    // Across two lists, and one against the list, each pair equals its own proximity check.
    std::vector<Satellite> css, tianzhou_side;
    for (const Satellite& s : all) (s.id == "TIANZHOU-10" ? tianzhou_side : css).push_back(s);
    const auto cross = vc::cross_proximity(members_of(tianzhou_side), members_of(css), at(0.0), at(86400.0), 5.0);
    Satellite external = tianzhou_side[0];
    auto vs_one = vc::proximity_vs_one(members_of(css), external, at(0.0), at(86400.0), 5.0);
    ASSERT_TRUE(vs_one);
    ASSERT_EQ(cross.events.size(), 4u);
    ASSERT_EQ(vs_one->events.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        const auto& e = vs_one->events[k];
        const Satellite& member =
            *std::find_if(css.begin(), css.end(), [&](const Satellite& s) { return s.id == e.primary_id; });
        auto own = vs::get_proximity_report(member, external, at(0.0), at(86400.0), 5.0);
        ASSERT_TRUE(own);
        ASSERT_EQ(own->events.size(), 1u);
        EXPECT_EQ(own->events[0], e);
        EXPECT_EQ(e.secondary_id, "TIANZHOU-10");
        EXPECT_EQ(cross.events[k].primary_id, "TIANZHOU-10");
        EXPECT_EQ(cross.events[k].secondary_id, e.primary_id);
        EXPECT_EQ(cross.events[k].minimum_distance, e.minimum_distance);
    }
}

TEST(StationScreens, ManeuverDeltaVMatchesThePeer) {
    // TIANHE as the current object and TIANZHOU-10 under the same key as its future: they meet at
    // 48 m, where the velocity difference is python-sgp4's.
    const auto all = stations();
    std::vector<Satellite> current, future;
    for (const Satellite& s : all) {
        if (s.id == "CSS (TIANHE)") current.push_back(s);
        if (s.id == "TIANZHOU-10") future.push_back(s);
    }
    current.push_back(all[0]);  // ISS, only on the current side: ignored
    const std::vector<vc::ScreenMember> cm = {{"CSS", &current[0]}, {"ISS", &current[1]}};
    const std::vector<vc::ScreenMember> fm = {{"CSS", &future[0]}};
    const auto pairs = vc::pair_by_key(cm, fm);
    ASSERT_EQ(pairs.size(), 1u);
    const auto report = vc::maneuver_events(pairs, at(0.0), at(86400.0), 0.1, 0.1);
    ASSERT_EQ(report.maneuvers.size(), 1u);
    const auto& event = report.maneuvers[0];
    EXPECT_EQ(event.satellite_id, "CSS (TIANHE)");
    const StationsPeer peer = stations_peer();
    EXPECT_NEAR(seconds_of(event.epoch), peer.min_seconds, 1.0);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(event.delta_v.inner[c], peer.delta_v.inner[c], 2e-3) << c;
    auto own = vs::get_maneuver_event(current[0], future[0], at(0.0), at(86400.0), 0.1, 0.1);
    ASSERT_TRUE(own && *own);
    EXPECT_EQ(**own, event);
    EXPECT_TRUE(vc::maneuver_events(pairs, at(0.0), at(86400.0), 0.1, 1.0).maneuvers.empty());
}

TEST(RadiusBounds, ShellsApartByMoreThanTheMarginNeverMeet) {
    const vc::RadiusBound low{true, 6700.0, 6800.0}, high{true, 7000.0, 7100.0}, none{};
    EXPECT_FALSE(vc::shells_may_meet(low, high, 100.0));
    EXPECT_TRUE(vc::shells_may_meet(low, high, 200.0));
    EXPECT_TRUE(vc::shells_may_meet(high, low, 200.0));
    EXPECT_TRUE(vc::shells_may_meet(low, none, 0.0));
    EXPECT_TRUE(vc::shells_may_meet(low, vc::RadiusBound{true, NAN, NAN}, 0.0));
    EXPECT_TRUE(vc::may_approach(nullptr, nullptr, 0.0));
}

// An arc of NaN positions (a propagation that went wrong without failing) has no range: it used to
// give the inverted bound [inf, 0] and every pair with it was dismissed unseen.
TEST(RadiusBounds, AnArcWithoutFinitePositionsBoundsNothing) {
    const auto arc = [](std::vector<std::array<double, 3>> positions) {
        std::vector<ve::CartesianState> states;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            ve::CartesianState state;
            state.epoch = velunor::time::ModifiedJulianDate{60000, static_cast<std::int64_t>(i) * 60'000'000'000,
                                                            velunor::time::TimeSystem::UTC};
            state.position = ve::CartesianVector{positions[i]};
            states.push_back(state);
        }
        return *ve::Ephemeris::from_states("sat", std::move(states));
    };
    const ve::Ephemeris leo = arc({{7000.0, 0.0, 0.0}, {0.0, 7000.0, 0.0}});
    for (const auto& bad : {arc({{NAN, NAN, NAN}, {NAN, NAN, NAN}}), arc({{7000.0, 0.0, 0.0}, {NAN, 0.0, 0.0}}),
                            arc({{INFINITY, 0.0, 0.0}, {INFINITY, 0.0, 0.0}})}) {
        EXPECT_FALSE(vc::radius_bound_of(bad).bounded);
        EXPECT_TRUE(vc::may_approach(&leo, &bad, 10.0));
        EXPECT_TRUE(vc::may_approach(&bad, &leo, 10.0));
    }
    const vc::RadiusBound bound = vc::radius_bound_of(leo);
    EXPECT_TRUE(bound.bounded);
    EXPECT_EQ(bound.r_min, 7000.0);
    EXPECT_EQ(bound.r_max, 7000.0);
}

// A report's order: ascending epoch (days, then nanoseconds), then primary, then secondary
// identifier among approaches at one epoch.
TEST(CloseApproachOrder, EpochThenPrimaryThenSecondary) {
    const auto approach = [](const char* primary, const char* secondary, std::int64_t days, std::int64_t ns) {
        return CloseApproach{primary, secondary, vt::ModifiedJulianDate{days, ns, vt::TimeSystem::UTC}, 1.0};
    };
    velunor::events::CloseApproachReport report;
    report.close_approaches = {approach("B", "A", 61190, 5), approach("A", "D", 61190, 5), approach("Z", "Z", 61189, 9),
                               approach("A", "C", 61190, 5), approach("C", "A", 61190, 4), approach("A", "A", 61191, 0)};
    velunor::events::order_by_epoch(report);
    EXPECT_EQ(report.close_approaches,
              (std::vector<CloseApproach>{approach("Z", "Z", 61189, 9), approach("C", "A", 61190, 4),
                                          approach("A", "C", 61190, 5), approach("A", "D", 61190, 5),
                                          approach("B", "A", 61190, 5), approach("A", "A", 61191, 0)}));
    velunor::events::CloseApproachReport empty;
    velunor::events::order_by_epoch(empty);
    EXPECT_TRUE(empty.close_approaches.empty());
}

}  // namespace test_constellation_screens
}  // namespace
