// The cache check in front of the catalog-wide association: the recorded frame, else each arc's
// first state, must be TEME (checked before coverage), and every member's arc must span the range,
// its ends included.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "estimation/constellation/association_reports.hpp"
#include "elements/ephemeris/ephemeris.hpp"

namespace velunor::bodies {
namespace {
namespace test_constellation_association {

using core::ReferenceFrame;
using time::ModifiedJulianDate;
using time::TimeSystem;

// Nanoseconds in one hour, held in 64 bits because 21 of them already come to 7.56e13. The span
// below runs from 21:00 to 03:00 across midnight, so its end has the smaller nanosecond count and
// only a comparison that takes the day first puts the two in order.
constexpr std::int64_t kHour = 3'600'000'000'000;
const ModifiedJulianDate kFirst{61190, 21 * kHour, TimeSystem::UTC};
const ModifiedJulianDate kLast{61191, 3 * kHour, TimeSystem::UTC};

// Two knots are enough here, since the check looks at the frame of the first state and at the ends
// of the arc. The frame is stamped on both states. Passing the same epoch twice gives an arc of
// zero length, which the short-arc case uses.
std::shared_ptr<const elements::Ephemeris> arc(ReferenceFrame frame, ModifiedJulianDate first = kFirst,
                                               ModifiedJulianDate last = kLast) {
    auto e = std::make_shared<elements::Ephemeris>();
    for (const auto& epoch : {first, last}) {
        e->states.push_back({epoch, {42164.0, 0.0, 0.0}, elements::CartesianVector{0.0, 3.07, 0.0}, std::nullopt, frame});
    }
    return e;
}

struct Case {
    const char* what;
    // When empty, the frame is judged from the arcs themselves; when set, it decides alone, even
    // against arcs that say otherwise.
    std::optional<ReferenceFrame> recorded;
    std::vector<std::shared_ptr<const elements::Ephemeris>> arcs;  // one member each; null: no arc
    ModifiedJulianDate start;
    ModifiedJulianDate end;
    // Empty means the cache is accepted; otherwise the whole text must match.
    std::optional<std::string> failure;
};

TEST(ConstellationAssociation, CacheCheck) {
    const std::string range = "2026-05-30T21:00:00.000000000Z to 2026-05-31T03:00:00.000000000Z";
    const std::string teme =
        "constellation ephemeris cache is not in TEME; association requires TEME states (re-cache with "
        "ReferenceFrame::TEME over " + range + ")";
    // One nanosecond past the last knot, the smallest possible overshoot. The nine decimals in the
    // message are what make it visible.
    const ModifiedJulianDate late{61191, 3 * kHour + 1, TimeSystem::UTC};
    // The same numbers as kFirst, but as an instant tens of seconds earlier. A check that
    // converted to UTC would find this start outside the arc and refuse it.
    const ModifiedJulianDate in_tai{61190, 21 * kHour, TimeSystem::TAI};
    // Rows with two faults fix the order of the checks: wrong frame plus short arc must give the
    // frame text. In the row with three null arcs the fourth member covers the range, so the count
    // in the message is of failing members, not of all four.
    const std::vector<Case> cases = {
        {"ends included", std::nullopt, {arc(ReferenceFrame::TEME), arc(ReferenceFrame::TEME)}, kFirst, kLast,
         std::nullopt},
        {"recorded ITRF, covering", ReferenceFrame::ITRF, {arc(ReferenceFrame::TEME)}, kFirst, kLast, teme},
        {"one arc in ITRF", std::nullopt, {arc(ReferenceFrame::TEME), arc(ReferenceFrame::ITRF)}, kFirst, kLast,
         teme},
        {"wrong frame and short", std::nullopt, {arc(ReferenceFrame::ITRF, kFirst, kFirst)}, kFirst, kLast, teme},
        {"three without arcs", ReferenceFrame::TEME, {nullptr, nullptr, nullptr, arc(ReferenceFrame::TEME)}, kFirst,
         kLast, "3 satellites missing valid ephemeris cache bounds for association range " + range},
        {"one nanosecond short", std::nullopt, {arc(ReferenceFrame::TEME)}, kFirst, late,
         "1 satellites missing valid ephemeris cache bounds for association range 2026-05-30T21:00:00.000000000Z "
         "to 2026-05-31T03:00:00.000000001Z"},
        // Epochs compare field by field: the same day and time in TAI lies after the UTC knot.
        {"start in another system", std::nullopt, {arc(ReferenceFrame::TEME)}, in_tai, kLast, std::nullopt},
        {"empty constellation", std::nullopt, {}, kFirst, kLast, std::nullopt},
        {"empty constellation, ITRF", ReferenceFrame::ITRF, {}, kFirst, kLast, teme},
    };
    for (const Case& c : cases) {
        Constellation k = Constellation::new_unnamed();
        for (std::size_t i = 0; i < c.arcs.size(); ++i) {
            Satellite s;
            s.ephemeris = c.arcs[i];
            k.add_satellite("m" + std::to_string(i), s);
        }
        k.ephemeris_cache_frame = c.recorded;
        const auto failure = constellation::validate_association_cache(k, c.start, c.end);
        // Comparing the optionals covers acceptance and the exact text in one step; the label
        // tells which row failed.
        EXPECT_EQ(failure, c.failure) << c.what;
    }
}

// The only member has no ephemeris, which the cache check would report as missing. Success with an
// empty result therefore shows that an empty batch returns before that check.
TEST(ConstellationAssociation, EmptyBatchNeedsNoCache) {
    Constellation k = Constellation::new_unnamed();
    k.add_satellite("bare", Satellite{});
    const auto empty = constellation::association_reports(k, {}, gpu::DevicePreference::GPU);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

}  // namespace test_constellation_association
}  // namespace
}  // namespace velunor::bodies
