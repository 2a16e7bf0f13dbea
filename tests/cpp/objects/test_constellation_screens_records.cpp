// The screens on Constellation records: threshold and window checked before anything changes,
// the cache refreshed without purging (a member that cannot be propagated stays a member and is
// left out of the screen), and the vs-one screens' test of a cache outside TEME.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "elements/tle/tle.hpp"
#include "objects/constellation/screens_constellation.hpp"
#include "time/modified_julian_date.hpp"

namespace vc = velunor::bodies::constellation;
namespace ve = velunor::elements;
namespace vt = velunor::time;
using velunor::bodies::Constellation;
using velunor::bodies::Satellite;
using velunor::gpu::DevicePreference;

namespace {
namespace test_constellation_screens_records {

// Day number from which at() counts. The element sets in catalog() have epochs 26150.26 to
// 26150.63, day 150 of 2026 and so this same day, which keeps the propagation spans short.
constexpr std::int64_t kDay = 61190;  // 2026-05-30

// Seconds are rounded to whole nanoseconds after midnight UTC: at(600.0) passes 600'000'000'000.
// Negative arguments are used too, as at(-600.0) for a window that ends before it starts.
vt::ModifiedJulianDate at(double seconds) {
    return vt::ModifiedJulianDate::from_parts(kDay, std::llround(seconds * 1e9), vt::TimeSystem::UTC);
}

// The id is set to the name explicitly because the reports identify satellites by id, and the
// tests compare those strings.
Satellite from_lines(const char* name, const char* line1, const char* line2) {
    Satellite satellite = Satellite::from_tle(ve::TLE::from_lines(line1, line2, name).value());
    satellite.id = name;
    return satellite;
}

// STARLINK-1039 and STARLINK-1557 pass within 7 km at 02:04:38 UTC; STARLINK-1114 stays away from
// both (tests/data/constellation/starlink_2026-05-30_first260.tle), and LOST has no orbit at all.
Constellation catalog() {
    Constellation c = Constellation::create("screens");
    // STARLINK-1557 goes in before STARLINK-1039, yet the screen is expected to report 1039 as the
    // primary, so a report that followed insertion order would fail the test.
    c.add_satellite("STARLINK-1557",
                    from_lines("STARLINK-1557", "1 46034U 20055H   26150.26053401  .00007349  00000+0  25988-3 0  9991",
                               "2 46034  53.1600 107.8224 0001242  88.1763 271.9380 15.30213627321354"));
    c.add_satellite("STARLINK-1039",
                    from_lines("STARLINK-1039", "1 44744U 19074AH  26150.40294257  .00039408  00000+0  14332-2 0  9999",
                               "2 44744  53.0589 197.6402 0003669  15.3719 344.7390 15.27890210360828"));
    c.add_satellite("STARLINK-1114",
                    from_lines("STARLINK-1114", "1 44927U 20001P   26150.62548892  .00103466  00000+0  10531-2 0  9998",
                               "2 44927  53.0416 291.7423 0002618 336.8745  23.2150 15.64354363352865"));
    // Only the id is filled in. With no element set and no arc there is nothing to propagate,
    // which makes this the member that fails in each screen.
    Satellite lost;
    lost.id = "LOST";
    c.add_satellite("LOST", lost);
    return c;
}

TEST(ConstellationScreens, RefreshKeepsMembersThatFailAndLeavesThemOut) {
    Constellation c = catalog();
    // A null second constellation screens the catalog against itself. The window runs to 04:00, so
    // it holds the 02:04:38 approach (7478 s), and the 10 km threshold lies above its distance.
    auto report = vc::get_ca_report_vs_many(c, nullptr, at(0.0), at(14400.0), 10.0, DevicePreference::CPU);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->close_approaches.size(), 1u);
    EXPECT_EQ(report->close_approaches[0].primary_id, "STARLINK-1039");
    EXPECT_EQ(report->close_approaches[0].secondary_id, "STARLINK-1557");
    // Three members that propagate plus LOST: a refresh that purged failures would leave 3.
    EXPECT_EQ(c.satellites.size(), 4u);
    EXPECT_TRUE(c.find("LOST") != nullptr);
    // The screen's 300 s working cache is its own: members and description are as before it.
    EXPECT_FALSE(c.ephemeris_cache_start);
    EXPECT_FALSE(c.ephemeris_cache_end);
    for (const auto& [key, member] : c.satellites) EXPECT_EQ(member.ephemeris, nullptr) << key;

    // Two separate catalogs, so that membership can be checked on both sides of a cross screen.
    // Only success and the member counts are tested here, not the events found.
    Constellation fresh = catalog();
    Constellation partner = catalog();
    auto cross = vc::get_proximity_report_vs_many(fresh, &partner, at(0.0), at(600.0), 10.0, DevicePreference::CPU);
    ASSERT_TRUE(cross);
    EXPECT_EQ(fresh.satellites.size(), 4u);
    EXPECT_EQ(partner.satellites.size(), 4u);

    Constellation current = catalog();
    Constellation future = catalog();
    // Both sides hold the same element sets, so a matched pair has zero separation and zero
    // velocity change. The last threshold is 0.0 so that such a zero change still counts as an
    // event; the four shared keys less LOST give three.
    auto maneuvers = vc::get_maneuver_events(current, future, at(0.0), at(600.0), 1.0, 0.0, DevicePreference::CPU);
    ASSERT_TRUE(maneuvers);
    // Every member that propagates meets its own copy: one zero change each.
    EXPECT_EQ(maneuvers->maneuvers.size(), 3u);
    EXPECT_EQ(current.satellites.size(), 4u);
    EXPECT_EQ(future.satellites.size(), 4u);
}

TEST(ConstellationScreens, BadThresholdOrWindowChangesNothing) {
    struct Case {
        double threshold;
        double end;
        const char* text;
    };
    // Each case spoils one input only: the bad thresholds come with a valid 600 s window, and the
    // reversed window comes with a valid threshold, so the expected text shows which check refused
    // the call.
    for (const Case& bad : {Case{NAN, 600.0, "distance_threshold must be finite and non-negative, got NaN"},
                            Case{INFINITY, 600.0, "distance_threshold must be finite and non-negative, got inf"},
                            Case{1.0, -600.0, "start epoch must be <= end epoch"}}) {
        // Built anew for each case, so a change made in one case cannot carry over into the next.
        Constellation c = catalog();
        Constellation other = catalog();
        auto ca = vc::get_ca_report_vs_many(c, &other, at(0.0), at(bad.end), bad.threshold, DevicePreference::CPU);
        ASSERT_FALSE(ca);
        EXPECT_EQ(ca.error().display(), bad.text);
        // Run on one constellation alone, while the calls before and after it take both, so the
        // refusal is tested with and without a second side.
        auto prox = vc::get_proximity_report_vs_many(c, nullptr, at(0.0), at(bad.end), bad.threshold,
                                                     DevicePreference::CPU);
        ASSERT_FALSE(prox);
        auto man = vc::get_maneuver_events(c, other, at(0.0), at(bad.end), bad.threshold, 1.0, DevicePreference::CPU);
        ASSERT_FALSE(man);
        // Checked after all three calls, on both sides: neither the cache description nor a
        // member's arc may appear when the arguments are refused.
        for (const Constellation* side : {&c, &other}) {
            EXPECT_FALSE(side->ephemeris_cache_start);
            for (const auto& [key, member] : side->satellites) EXPECT_FALSE(member.ephemeris) << key;
        }
    }
}

TEST(ConstellationScreens, CacheOutsideTemeIsToldByItsDescriptionOrItsArcs) {
    Constellation c = catalog();
    // A new catalog has neither a cache description nor arcs, so there is nothing that could lie
    // outside TEME.
    EXPECT_FALSE(vc::cache_outside_teme_for_window(c, at(0.0), at(600.0)));
    c.set_cache_grid(at(0.0), at(600.0), vt::TimeSpan{0, 60'000'000'000}, velunor::core::ReferenceFrame::ITRF);
    // The window ends exactly where the grid does, and this still counts as covered: 600 s is
    // inside, 700 s is not.
    EXPECT_TRUE(vc::cache_outside_teme_for_window(c, at(0.0), at(600.0)));
    EXPECT_FALSE(vc::cache_outside_teme_for_window(c, at(0.0), at(700.0)));  // the window is not covered
    // Same grid and step as the ITRF case, so the frame alone turns the answer to false.
    c.set_cache_grid(at(0.0), at(600.0), vt::TimeSpan{0, 60'000'000'000}, velunor::core::ReferenceFrame::TEME);
    EXPECT_FALSE(vc::cache_outside_teme_for_window(c, at(0.0), at(600.0)));
}

}  // namespace test_constellation_screens_records
}  // namespace
