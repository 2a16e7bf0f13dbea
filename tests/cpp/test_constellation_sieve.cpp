// The time sieve of the catalog screen (members on one grid screened together) against the
// two-satellite search pair by pair, called directly and through the screen (which takes the sieve
// where it pays): 330 sets of the 2013-10-23 Space-Track snapshot (LEO, MEO, HEO and GEO, with 41 pairs
// that come within 10 km), cached at 300 s, at thresholds from 10 km to 2,500 km, where balls of
// every size and most pairs of the catalog meet. A member on a grid offset by 150 s and one
// without a cache take the pair-by-pair paths beside it.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bodies/constellation/close_approach_sieve.hpp"
#include "bodies/constellation/screens.hpp"
#include "bodies/satellite/pair_search.hpp"
#include "elements/tle/tle.hpp"
#include "time/modified_julian_date.hpp"

namespace vc = velunor::bodies::constellation;
namespace ve = velunor::elements;
namespace vt = velunor::time;
namespace vs = velunor::bodies::satellite;
using velunor::bodies::Satellite;
using velunor::events::CloseApproach;

namespace {

constexpr std::int64_t kDay = 56588;  // 2013-10-23
constexpr vt::TimeSpan kStep{0, 300'000'000'000};

vt::ModifiedJulianDate at(double seconds) {
    return vt::ModifiedJulianDate::from_parts(kDay, std::llround(seconds * 1e9), vt::TimeSystem::UTC);
}

std::vector<Satellite> subset() {
    std::ifstream in(VELUNOR_TEST_DATA_DIR "constellation/spacetrack_2013-10-23_screen_subset.tle");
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
                auto answer = vs::get_close_approach(a, b, start, end, threshold);
                if (answer && *answer) {
                    expected.push_back(**answer);
                    if (group.in_group[i] && group.in_group[j]) expected_grouped.push_back(**answer);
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

}  // namespace
