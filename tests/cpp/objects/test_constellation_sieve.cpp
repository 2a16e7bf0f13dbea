// The time sieve of the catalog screen (members on one grid screened together) against the
// two-satellite search pair by pair, called directly and through the screen (which takes the sieve
// where it pays): 330 sets of the 2013-10-23 Space-Track snapshot (LEO, MEO, HEO and GEO, with 41 pairs
// that come within 10 km), cached at 300 s, at thresholds from 10 km to 2,500 km, where balls of
// every size and most pairs of the catalog meet. A member on a grid offset by 150 s and one
// without a cache take the pair-by-pair paths beside it. Sets of the same snapshot that SGP4
// cannot carry through the day (two decayed before it starts, one that decays in it and one that
// fails on some perigee passages) fail their pairs with the two-satellite search's own errors.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "objects/constellation/close_approach_sieve.hpp"
#include "objects/constellation/screens.hpp"
#include "objects/satellite/pair_search.hpp"
#include "core/thread_pool.hpp"
#include "elements/tle/tle.hpp"
#include "fresh_process.hpp"
#include "time/modified_julian_date.hpp"

namespace vc = velunor::bodies::constellation;
namespace ve = velunor::elements;
namespace vt = velunor::time;
namespace vs = velunor::bodies::satellite;
using velunor::bodies::Satellite;
using velunor::events::CloseApproach;

namespace {
namespace test_constellation_sieve {

constexpr std::int64_t kDay = 56588;  // 2013-10-23
constexpr vt::TimeSpan kStep{0, 300'000'000'000};

vt::ModifiedJulianDate at(double seconds) {
    return vt::ModifiedJulianDate::from_parts(kDay, std::llround(seconds * 1e9), vt::TimeSystem::UTC);
}

std::vector<Satellite> subset(const char* file = VELUNOR_TEST_DATA_DIR
                              "constellation/spacetrack_2013-10-23_screen_subset.tle") {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<Satellite> out;
    for (std::size_t k = 0; k + 1 < lines.size(); k += 2) {
        Satellite satellite = Satellite::from_tle(ve::TLE::from_lines(lines[k], lines[k + 1]).value());
        satellite.id = std::to_string(1000 + k / 2) + "-" + lines[k].substr(2, 5);
        out.push_back(std::move(satellite));
    }
    return out;
}

TEST(CatalogSieve, EveryPairAnswersAsTheTwoSatelliteSearchAtAnyThreshold) {
    std::vector<Satellite> satellites = subset();
    ASSERT_EQ(satellites.size(), 330u);
    const double hours = 6 * 3600.0;
    for (std::size_t k = 0; k < satellites.size(); ++k) {
        const double offset = k == 17 ? -150.0 : 0.0;
        // A set that SGP4 cannot carry over the window keeps no cache and fails its pairs.
        (void)satellites[k].build_ephemeris(at(offset), at(hours + 300.0), kStep,
                                            velunor::core::ReferenceFrame::TEME);
    }
    satellites[40].ephemeris.reset();

    std::vector<vc::ScreenMember> members;
    for (const Satellite& s : satellites) members.push_back({s.id, &s});
    vc::sort_by_key(members);
    const auto start = at(0.0), end = at(hours);
    std::vector<vc::detail::MemberView> views(members.size());
    std::vector<vc::RadiusBound> bounds;
    for (std::size_t i = 0; i < members.size(); ++i) {
        views[i].satellite = members[i].satellite;
        views[i].bound = vc::screen_radius_bound(*members[i].satellite, start, end);
        views[i].arrays = vc::detail::teme_window_arrays(*members[i].satellite, start, end);
        bounds.push_back(views[i].bound);
    }
    const vc::detail::GridGroup group = vc::detail::grid_group(views);
    // Members are listed in set order: the one on the offset grid and the one without a cache stay
    // out of the sieve.
    EXPECT_FALSE(group.in_group[17]);
    EXPECT_FALSE(group.in_group[40]);
    EXPECT_GE(group.members.size(), 300u);
    for (const double threshold : {10.0, 150.0, 2500.0}) {
        std::vector<CloseApproach> expected, expected_grouped;
        for (std::size_t i = 0; i < members.size(); ++i) {
            for (std::size_t j = i + 1; j < members.size(); ++j) {
                const Satellite& a = *members[i].satellite;
                const Satellite& b = *members[j].satellite;
                if (!vc::shells_may_meet(vc::screen_radius_bound(a, start, end),
                                         vc::screen_radius_bound(b, start, end), threshold)) {
                    continue;
                }
                // The sieve answers as the cached search; the whole screen then refines each
                // approach on the propagators, as the two-satellite method does.
                auto answer = vs::get_close_approach(a, b, start, end, threshold);
                if (answer && *answer) expected.push_back(**answer);
                auto searched = vs::search_close_approach(a, b, start, end, threshold);
                if (searched && *searched && group.in_group[i] && group.in_group[j]) {
                    expected_grouped.push_back(**searched);
                }
            }
        }
        EXPECT_GE(expected_grouped.size(), 41u) << threshold;
        const vc::detail::SieveResult sieved = vc::detail::sieve_close_approaches(views, group, bounds, threshold);
        std::vector<CloseApproach> found;
        for (const auto& s : sieved.approaches) found.push_back(s.approach);
        EXPECT_EQ(found, expected_grouped) << threshold;
        EXPECT_EQ(vc::intra_close_approaches(members, start, end, threshold).close_approaches, expected)
            << threshold;
    }
}

// Members that fail at the window's start (decayed before it) or within it, listed first, in the
// middle and last, among healthy cached members: on two workers, the intra and the cross screens
// give every pair the two-satellite search's answer, and each failed pair's DEBUG line carries the
// error that search returns, in pair order. The first healthy members are cached otherwise than the
// rest (on a grid offset by 150 s, at 120 s, over half the window, not at all), so a member failing
// within the window meets partners whose caches are read on its own grid's lookups, on their own
// lookups, and partly or not at all.
std::string failing_members_screen() {
    if (!velunor::core::init_thread_pool(2)) return "the pool was already running";
    const auto& recorder = velunor::testing::install_log_recorder();
    std::vector<Satellite> satellites = subset();
    satellites.resize(40);
    const std::vector<Satellite> failing = subset(VELUNOR_TEST_DATA_DIR "constellation/spacetrack_2013-10-23_failing.tle");
    const char* keys[] = {"0000-early", "1020-decays", "1021-perigee", "9999-early"};
    for (std::size_t k = 0; k < failing.size(); ++k) {
        satellites.push_back(failing[k]);
        satellites.back().id = keys[k];
    }
    const auto start = at(0.0), end = at(86400.0);
    std::size_t cached = 0;
    for (Satellite& s : satellites) {
        if (s.build_ephemeris(start, at(86400.0 + 300.0), kStep, velunor::core::ReferenceFrame::TEME)) ++cached;
    }
    if (cached != 40) return "expected 40 members carried through the day, got " + std::to_string(cached);
    const vt::TimeSpan two_minutes{0, 120'000'000'000};
    if (!satellites[0].build_ephemeris(at(-150.0), at(86400.0 + 300.0), kStep, velunor::core::ReferenceFrame::TEME) ||
        !satellites[1].build_ephemeris(start, at(86400.0 + 120.0), two_minutes, velunor::core::ReferenceFrame::TEME) ||
        !satellites[2].build_ephemeris(start, at(43200.0), kStep, velunor::core::ReferenceFrame::TEME)) {
        return "a cache of the first members could not be built";
    }
    satellites[3].ephemeris.reset();
    std::vector<vc::ScreenMember> members;
    for (const Satellite& s : satellites) members.push_back({s.id, &s});
    vc::sort_by_key(members);
    const std::string target = "DEBUG velunor::bodies::constellation: ";

    const auto skipped_lines = [&](std::size_t from, const std::string& text) {
        std::vector<std::string> lines;
        const auto records = recorder.records();
        for (std::size_t k = from; k < records.size(); ++k) {
            if (records[k].starts_with(target + text)) lines.push_back(records[k]);
        }
        return lines;
    };
    // Intra: every pair i < j in key order.
    std::vector<CloseApproach> expected;
    std::vector<std::string> failures;
    for (std::size_t i = 0; i < members.size(); ++i) {
        for (std::size_t j = i + 1; j < members.size(); ++j) {
            const Satellite& a = *members[i].satellite;
            const Satellite& b = *members[j].satellite;
            if (!vc::shells_may_meet(vc::screen_radius_bound(a, start, end), vc::screen_radius_bound(b, start, end),
                                     2500.0)) {
                continue;
            }
            auto answer = vs::get_close_approach(a, b, start, end, 2500.0);
            if (!answer) {
                failures.push_back(target + "Skipped a close approach pair because " + answer.error().display());
            } else if (*answer) {
                expected.push_back(**answer);
            }
        }
    }
    // Every pair of the four failing members fails, and some within the window as well as at start.
    if (failures.size() != 4 * 40 + 6) return "expected 166 failed pairs, got " + std::to_string(failures.size());
    std::size_t from = recorder.records().size();
    if (vc::intra_close_approaches(members, start, end, 2500.0).close_approaches != expected) {
        return "the intra report differs from the pair searches";
    }
    if (auto diff = velunor::testing::compare_records(skipped_lines(from, "Skipped a close approach"), failures);
        !diff.empty()) {
        return diff;
    }

    // Cross: the first half of the members against the second, each side with failing members.
    const std::span<const vc::ScreenMember> side_a(members.data(), 22), side_b(members.data() + 22, 22);
    expected.clear();
    failures.clear();
    for (const auto& p : side_a) {
        for (const auto& q : side_b) {
            if (p.key == q.key || !vc::shells_may_meet(vc::screen_radius_bound(*p.satellite, start, end),
                                                       vc::screen_radius_bound(*q.satellite, start, end), 2500.0)) {
                continue;
            }
            auto answer = vs::get_close_approach(*p.satellite, *q.satellite, start, end, 2500.0);
            if (!answer) {
                failures.push_back(target + "Skipped a cross constellation close approach pair because " +
                                   answer.error().display());
            } else if (*answer) {
                expected.push_back(**answer);
            }
        }
    }
    from = recorder.records().size();
    if (vc::cross_close_approaches(side_a, side_b, start, end, 2500.0).close_approaches != expected) {
        return "the cross report differs from the pair searches";
    }
    return velunor::testing::compare_records(skipped_lines(from, "Skipped a cross"), failures);
}

TEST(CatalogSieve, SetsThatFailInTheWindowFailTheirPairsAsTheTwoSatelliteSearch) {
    EXPECT_IN_FRESH_PROCESS(failing_members_screen);
}

// A set (39,276 of the snapshot with its drag term lowered to 0.34726) whose SGP4 radius dips below
// one Earth radius for 21 s between two samples of the search's 60-s grid (8,528.5 to 8,549.5 s
// into the day; its grid fails only at a later perigee), beside healthy members and a fixed point
// that it passes in the dip, listed first and last: the range rate to the point turns between
// those samples, so the search refines there and fails inside the dip instead of on the grid. The
// screen gives every pair the two-satellite search's answer and error text.
std::string dip_between_samples_screen() {
    if (!velunor::core::init_thread_pool(2)) return "the pool was already running";
    const auto& recorder = velunor::testing::install_log_recorder();
    std::vector<Satellite> satellites = subset();
    satellites.resize(6);
    Satellite dipping = Satellite::from_tle(
        ve::TLE::from_lines("1 39276U 13055M   13295.00500710  .24962874  00000-0  34726+0 0   493",
                            "2 39276 080.8906 291.6547 0162126 116.4691 245.3323 15.37108463  3261")
            .value());
    dipping.id = "1003-dips";
    satellites.push_back(dipping);
    const auto start = at(0.0), end = at(86400.0);
    for (Satellite& s : satellites) (void)s.build_ephemeris(start, at(86400.0 + 300.0), kStep, velunor::core::ReferenceFrame::TEME);
    if (satellites.back().ephemeris) return "the dipping set was carried through the day";
    // The point on the chord of its path from 8,520 to 8,550 s that it passes at about 8,538 s.
    Satellite copy = dipping.clone();
    auto before = copy.teme_state_at_epoch(at(8520.0));
    auto after = copy.teme_state_at_epoch(at(8550.0));
    if (!before || !after) return "the dipping set fails beside its dip";
    const auto& p0 = before->position.inner;
    const auto& p1 = after->position.inner;
    const ve::CartesianVector point{{p0[0] + 0.6 * (p1[0] - p0[0]), p0[1] + 0.6 * (p1[1] - p0[1]),
                                     p0[2] + 0.6 * (p1[2] - p0[2])}};
    std::vector<ve::CartesianState> knots;
    for (int k = 0; k <= 289; ++k) {
        ve::CartesianState knot;
        knot.epoch = at(300.0 * k);
        knot.reference_frame = velunor::core::ReferenceFrame::TEME;
        knot.position = point;
        knot.velocity = ve::CartesianVector{{0.0, 0.0, 0.0}};
        knots.push_back(knot);
    }
    for (const char* key : {"0000-point", "9999-point"}) {
        Satellite fixed = satellites.front();
        fixed.id = key;
        fixed.ephemeris = std::make_shared<const ve::Ephemeris>(*ve::Ephemeris::from_states(key, knots));
        satellites.push_back(fixed);
    }
    // The dipping set's failure at its first failing grid sample: the text of its other pairs.
    std::string on_grid;
    for (int k = 0; k <= 1440 && on_grid.empty(); ++k) {
        if (auto state = copy.teme_state_at_epoch(at(60.0 * k)); !state) on_grid = state.error().display();
    }
    std::vector<vc::ScreenMember> members;
    for (const Satellite& s : satellites) members.push_back({s.id, &s});
    vc::sort_by_key(members);
    const double threshold = 10000.0;
    const std::string target = "DEBUG velunor::bodies::constellation: Skipped a close approach pair because ";
    std::vector<CloseApproach> expected;
    std::vector<std::string> failures;
    std::size_t in_dip = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        for (std::size_t j = i + 1; j < members.size(); ++j) {
            const Satellite& a = *members[i].satellite;
            const Satellite& b = *members[j].satellite;
            if (!vc::shells_may_meet(vc::screen_radius_bound(a, start, end), vc::screen_radius_bound(b, start, end),
                                     threshold)) {
                continue;
            }
            auto answer = vs::get_close_approach(a, b, start, end, threshold);
            if (!answer) {
                failures.push_back(target + answer.error().display());
                if (answer.error().display() != on_grid) ++in_dip;
            } else if (*answer) {
                expected.push_back(**answer);
            }
        }
    }
    if (failures.size() != 8 || in_dip != 2) {
        return "expected 8 failed pairs, 2 inside the dip; got " + std::to_string(failures.size()) + ", " +
               std::to_string(in_dip);
    }
    const std::size_t from = recorder.records().size();
    if (vc::intra_close_approaches(members, start, end, threshold).close_approaches != expected) {
        return "the intra report differs from the pair searches";
    }
    std::vector<std::string> lines;
    const auto records = recorder.records();
    for (std::size_t k = from; k < records.size(); ++k) {
        if (records[k].starts_with(target)) lines.push_back(records[k]);
    }
    return velunor::testing::compare_records(lines, failures);
}

TEST(CatalogSieve, ASetFailingBetweenGridSamplesFailsItsRefinedPairsThere) {
    EXPECT_IN_FRESH_PROCESS(dip_between_samples_screen);
}

// The pairs the screen counts within the radius bands, in all and those of the primaries on the
// sieve's grid, are those whose shells meet, pair by pair: 946 low orbits (where most shells meet)
// with a set that decays before the window and so stays off the grid.
std::string band_counts_screen() {
    if (!velunor::core::init_thread_pool(2)) return "the pool was already running";
    const auto& recorder = velunor::testing::install_log_recorder();
    std::vector<Satellite> satellites = subset(VELUNOR_TEST_DATA_DIR "constellation/spacetrack_2013-10-23_leo_every12.tle");
    const std::vector<Satellite> failing = subset(VELUNOR_TEST_DATA_DIR "constellation/spacetrack_2013-10-23_failing.tle");
    satellites.push_back(failing.front());
    const auto start = at(0.0), end = at(3600.0);
    for (Satellite& s : satellites) (void)s.build_ephemeris(start, at(3900.0), kStep, velunor::core::ReferenceFrame::TEME);
    std::vector<vc::ScreenMember> members;
    for (const Satellite& s : satellites) members.push_back({s.id, &s});
    vc::sort_by_key(members);
    for (const double threshold : {1000.0, 3000.0}) {
        std::uint64_t within = 0, within_grid = 0;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const vc::RadiusBound a = vc::screen_radius_bound(*members[i].satellite, start, end);
            for (std::size_t j = i + 1; j < members.size(); ++j) {
                const vc::RadiusBound b = vc::screen_radius_bound(*members[j].satellite, start, end);
                if (!vc::shells_may_meet(a, b, threshold)) continue;
                ++within;
                if (members[i].satellite->ephemeris) ++within_grid;
            }
        }
        const std::size_t from = recorder.records().size();
        (void)vc::intra_close_approaches(members, start, end, threshold);
        const auto records = recorder.records();
        const std::string passed = "INFO velunor::bodies::constellation: " + std::to_string(within) + " of " +
                                   std::to_string(members.size() * (members.size() - 1) / 2) +
                                   " pairs passed radius filter";
        const std::string grid_pairs = " " + std::to_string(within_grid) + " of their ";
        bool passed_seen = false, grid_seen = false;
        for (std::size_t k = from; k < records.size(); ++k) {
            passed_seen = passed_seen || records[k] == passed;
            grid_seen = grid_seen || (records[k].find("Close approach stages") != std::string::npos &&
                                      records[k].find(grid_pairs) != std::string::npos);
        }
        if (!passed_seen || !grid_seen) {
            std::string text = "expected \"" + passed + "\" and" + grid_pairs + "at threshold " +
                               std::to_string(threshold) + "; got:\n";
            for (std::size_t k = from; k < records.size(); ++k) text += records[k] + "\n";
            return text;
        }
    }
    return "";
}

TEST(CatalogSieve, PairsWithinTheRadiusBandsAreCountedAsPairByPair) {
    EXPECT_IN_FRESH_PROCESS(band_counts_screen);
}

}  // namespace test_constellation_sieve
}  // namespace
