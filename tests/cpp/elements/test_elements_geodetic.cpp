// Geodetic positions, grids and the land raster. The conversions are checked against pyerfa in
// tests/python/test_elements_geodetic.py; here: the z-axis cases, the round trip and its step
// count, the grid axes, refusals and ordering, the compiled raster's bytes and layout, and the
// lookup against the Natural Earth polygons away from coasts (fixture written by
// scripts/gen_land_mask.py from the same polygons the raster came from).
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "elements/geodetic.hpp"
#include "elements/geodetic_grid.hpp"
#include "elements/land_mask.hpp"
#include "elements/land_mask_tables.hpp"
#include "frames_fixtures.hpp"

namespace velunor::elements {
namespace {
namespace test_elements_geodetic {

using geodetic::earth_fixed_to_geodetic;
using geodetic::earth_fixed_to_geodetic_counted;
using geodetic::geodetic_to_earth_fixed;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;
// Degrees to radians as a double. The grid tests use the same factor with exact comparisons, so
// changing its last digit or the order of multiplication breaks them.
constexpr double kDeg = 0.017453292519943295;
// WGS-84 polar radius a(1 - f).
constexpr double kPolarRadius = 6356.752314245179;

// On the rotation axis the longitude is undefined and the iteration is skipped: the latitude is
// set to a pole, the longitude to 0, and the altitude is |z| minus the polar radius. The branch
// applies up to and including 1e-12 km from the axis, which is why 1e-12 takes it and 2e-12 does
// not.
TEST(GeodeticConversion, PointsOnTheAxisTakeThePoleBranch) {
    struct Case {
        CartesianVector position;
        double latitude, altitude;
    };
    // The Earth's centre counts as north, so z = 0 gives +pi/2 and an altitude of -6356.75 km. In
    // the last row the sign of z picks the south pole only; the altitude still comes from |z|,
    // 6400 - 6356.752 = 43.248 km.
    const Case cases[] = {
        {{{0.0, 0.0, 0.0}}, kPi / 2, -kPolarRadius},
        {{{1e-12, 0.0, 7000.0}}, kPi / 2, 7000.0 - kPolarRadius},  // p = 1e-12 km exactly
        {{{0.0, 0.0, -6400.0}}, -kPi / 2, 6400.0 - kPolarRadius},
    };
    for (const Case& c : cases) {
        const auto g = earth_fixed_to_geodetic_counted(c.position);
        EXPECT_EQ(g.coordinates.latitude, c.latitude);
        EXPECT_EQ(g.coordinates.longitude, 0.0);
        EXPECT_NEAR(g.coordinates.altitude, c.altitude, 1e-12);
        // Zero steps proves the branch was taken; an iteration that merely converged on the pole
        // would report more.
        EXPECT_EQ(g.steps, 0);
    }
    // Just off the axis the iteration runs.
    EXPECT_GT(earth_fixed_to_geodetic_counted({{2e-12, 0.0, 7000.0}}).steps, 0);
}

// With z = 0 the latitude must be exactly zero, not just small. The point lies on the negative y
// axis, so the longitude is -pi/2, and the height is measured from the equatorial radius: 7000 -
// 6378.137 = 621.863 km.
TEST(GeodeticConversion, EquatorGivesZeroLatitudeAndRadialHeight) {
    const auto g = earth_fixed_to_geodetic({{0.0, -7000.0, 0.0}});
    EXPECT_EQ(g.latitude, 0.0);
    EXPECT_NEAR(g.longitude, -kPi / 2, 1e-15);
    EXPECT_NEAR(g.altitude, 7000.0 - 6378.137, 1e-12);
}

// The round trip holds the latitude to 1e-12 rad and the height far inside 1e-5 km, within six
// refinement steps, from 5 km below the ellipsoid to 40,000 km above it and up to 1e-4 rad from
// the poles (where the textbook height p / cos(phi) - N would already be off by decimetres).
TEST(GeodeticConversion, RoundTripOverLatitudesAndHeights) {
    const double latitudes[] = {-1.5707, -1.5, -1.0, -0.5, -1e-9, 0.0, 0.3, 0.7853981633974483, 1.2, 1.5, 1.5707};
    const double heights[] = {-5.0, 0.0, 0.001, 10.0, 400.0, 1000.0, 20200.0, 35786.0, 40000.0};
    for (const double lat : latitudes) {
        for (const double h : heights) {
            // Varies the longitude without a third loop. It runs from about -0.57 to 2.57 rad,
            // inside one turn, so the result can be compared directly with no unwrapping.
            const double lon = 1.0 - lat;
            const auto back = earth_fixed_to_geodetic_counted(geodetic_to_earth_fixed(lat, lon, h));
            EXPECT_NEAR(back.coordinates.latitude, lat, 1e-12) << lat << ", " << h;
            EXPECT_NEAR(back.coordinates.longitude, lon, 1e-14) << lat << ", " << h;
            // 1e-9 km is one micrometre.
            EXPECT_NEAR(back.coordinates.altitude, h, 1e-9) << lat << ", " << h;
            EXPECT_LE(back.steps, 6) << lat << ", " << h;
        }
    }
}

// A convergence test is never met by NaN, since ordered comparisons with it are false, so this
// also requires the conversion to return at all instead of looping.
TEST(GeodeticConversion, NonFiniteInputGivesNonFiniteOutput) {
    const auto g = earth_fixed_to_geodetic({{kNaN, 1.0, 1.0}});
    EXPECT_TRUE(std::isnan(g.latitude));
    EXPECT_TRUE(std::isnan(g.altitude));
    const auto p = geodetic_to_earth_fixed(kNaN, 0.0, 0.0);
    EXPECT_TRUE(std::isnan(p.x()) && std::isnan(p.z()));
}

TEST(GeodeticPosition, FreshSitesCarryDistinctVersion4Ids) {
    // 2.0 rad lies past the pole and 7.0 rad past a full turn: the values are kept as given,
    // neither wrapped nor clamped nor refused. Two calls with equal arguments still have to differ
    // in their id.
    const GeodeticPosition a = GeodeticPosition::make(2.0, 7.0, -1.0);
    const GeodeticPosition b = GeodeticPosition::make(2.0, 7.0, -1.0);
    EXPECT_EQ(a.latitude, 2.0);
    EXPECT_EQ(a.longitude, 7.0);
    EXPECT_EQ(a.altitude, -1.0);
    EXPECT_FALSE(a.name.has_value());
    ASSERT_EQ(a.id.size(), 36u);
    // The version digit of a UUID opens its third group: 8 digits, a hyphen, 4 digits and a hyphen
    // put it at index 14.
    EXPECT_EQ(a.id[14], '4');
    EXPECT_NE(a.id, b.id);
}

TEST(GeodeticPosition, FromAnItrfStateNeedsNoFrameChange) {
    const CartesianVector p = geodetic_to_earth_fixed(0.4, -1.1, 12.0);
    // An epoch far outside any Earth-orientation table: an ITRF state still converts.
    const CartesianState state{time::ModifiedJulianDate{10, 0, time::TimeSystem::UTC}, p, std::nullopt,
                               std::nullopt, core::ReferenceFrame::ITRF};
    const auto site = GeodeticPosition::from_cartesian_state(state);
    ASSERT_TRUE(site.ok()) << site.error();
    EXPECT_NEAR(site->latitude, 0.4, 1e-12);
    EXPECT_NEAR(site->longitude, -1.1, 1e-15);
    EXPECT_NEAR(site->altitude, 12.0, 1e-9);
    EXPECT_EQ(site->id.size(), 36u);

    // Only the frame differs from the accepted state. The epoch is still outside the tables, so
    // the expected text also shows that the refusal names the frame and not a failed table lookup.
    CartesianState ric = state;
    ric.reference_frame = core::ReferenceFrame::RIC;
    const auto refused = GeodeticPosition::from_cartesian_state(ric);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Unsupported reference frame transformation from RIC to ITRF");
}

TEST(GeodeticPosition, StateAtEpochInItrfAndTeme) {
    // The TEME half of the test needs Earth-orientation data, so the tables are loaded before any
    // conversion.
    ASSERT_TRUE(testing::load_fixture_tables());
    const GeodeticPosition site = GeodeticPosition::make(0.6, 2.0, 0.3);
    const time::ModifiedJulianDate epoch{57750, 43'200'000'000'000, time::TimeSystem::UTC};
    const auto itrf = geodetic::state_at_epoch(site, epoch, core::ReferenceFrame::ITRF);
    ASSERT_TRUE(itrf.ok());
    // Exact equality: in ITRF the position is the plain conversion, with no rotation that could
    // round it.
    EXPECT_EQ(itrf->position, geodetic_to_earth_fixed(site));
    ASSERT_TRUE(itrf->velocity.has_value());
    // A site is at rest in the Earth-fixed frame. The velocity must be present and zero, because
    // the change to TEME builds the rotation speed on it.
    EXPECT_EQ(*itrf->velocity, CartesianVector{});
    EXPECT_EQ(itrf->epoch, epoch);

    const auto teme = geodetic::state_at_epoch(site, epoch, core::ReferenceFrame::TEME);
    ASSERT_TRUE(teme.ok()) << teme.error();
    // The TEME state must equal, bit for bit, the ITRF state converted at Balanced priority, so a
    // different priority or a separate computation inside state_at_epoch could fail here.
    const auto expected = to_reference_frame(*itrf, core::ReferenceFrame::TEME, frames::PerformancePriority::Balanced);
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(*teme, *expected);
    // The Earth-rotation velocity of a site: |v| = omega * distance from the rotation (TEME z) axis.
    const CartesianVector& p = teme->position;
    // At latitude 0.6 rad the site is about 5,270 km from the axis, which gives roughly 0.384
    // km/s.
    EXPECT_NEAR(magnitude(*teme->velocity), 7.2921158553e-5 * std::hypot(p.x(), p.y()), 1e-12);
}

TEST(GeodeticPosition, SiderealAngleStaysInRange) {
    ASSERT_TRUE(testing::load_fixture_tables());
    const time::ModifiedJulianDate epoch{57760, 1'000'000'000'000, time::TimeSystem::UTC};
    for (const double longitude : {-100.0, -kPi, -1e-300, 0.0, 3.0, 2 * kPi, 1e6}) {
        const auto theta = geodetic::local_sidereal_angle(GeodeticPosition::make(0.0, longitude, 0.0), epoch);
        ASSERT_TRUE(theta.ok());
        EXPECT_GE(*theta, 0.0) << longitude;
        // The upper bound is strict because of rounding: a tiny negative angle plus 2 pi rounds to
        // 2 pi itself, which is outside the half-open range.
        EXPECT_LT(*theta, 2 * kPi) << longitude;
    }
    // An epoch the finals excerpt does not cover fails with the time conversion's error.
    const auto uncovered = geodetic::local_sidereal_angle(GeodeticPosition::make(0.0, 0.0, 0.0),
                                                          time::ModifiedJulianDate{40000, 0, time::TimeSystem::UTC});
    EXPECT_FALSE(uncovered.ok());
}

// ---- grids ----------------------------------------------------------------------------------

TEST(GeodeticGrid, AxisValuesEndOnTheUpperBound) {
    using geodetic_grid::axis_values;
    // The number of steps is round((upper - lower) / step). That many points sit at lower + k *
    // step, and the upper bound itself closes the axis. Here 10 / 3 rounds to 3, giving 0, 3, 6
    // and then 10, so the last gap is 4 wide.
    EXPECT_EQ(axis_values(0, 10, 3), (std::vector<double>{0, 3, 6, 10}));
    EXPECT_EQ(axis_values(0, 10, 4), (std::vector<double>{0, 4, 8, 10}));  // round(2.5) = 3
    EXPECT_EQ(axis_values(-90, 90, 400), (std::vector<double>{90}));      // round(0.45) = 0
    EXPECT_EQ(axis_values(0, 0, 1), (std::vector<double>{0}));
    EXPECT_EQ(axis_values(5, 0, 1), (std::vector<double>{0}));  // negative quotient: the bound alone
    // The quotient overflows to infinity, and converting that to an integer is undefined in C++;
    // the count saturates instead, and the site limit can then refuse it.
    EXPECT_EQ(geodetic_grid::step_count(0, 1, 5e-324), std::numeric_limits<std::uint64_t>::max());
}

// Latitude and longitude pairs in degrees, in the order of the sites. Dividing brings back
// rounding, hence the tolerances in the callers.
std::vector<std::pair<double, double>> degrees_of(const std::vector<GeodeticPosition>& sites) {
    std::vector<std::pair<double, double>> out;
    for (const auto& s : sites) out.emplace_back(s.latitude / kDeg, s.longitude / kDeg);
    return out;
}

TEST(GeodeticGrid, RegularIsRowMajorSouthToNorthWestToEast) {
    const auto sites = GeodeticGrid::regular(-10, 10, -10, 10, 5);
    ASSERT_TRUE(sites.ok());
    ASSERT_EQ(sites->size(), 25u);
    const auto deg = degrees_of(*sites);
    for (std::size_t i = 0; i < 25; ++i) {
        // Latitude is the outer axis and longitude the inner one: site 7 is row 1, column 2, at
        // latitude -5 and longitude 0.
        EXPECT_NEAR(deg[i].first, -10.0 + 5.0 * static_cast<double>(i / 5), 1e-12);
        EXPECT_NEAR(deg[i].second, -10.0 + 5.0 * static_cast<double>(i % 5), 1e-12);
        EXPECT_EQ((*sites)[i].altitude, 0.0);
        // Grid sites carry no id, unlike those from GeodeticPosition::make.
        EXPECT_TRUE((*sites)[i].id.empty());
        EXPECT_FALSE((*sites)[i].name.has_value());
    }
    EXPECT_EQ((*sites)[7].latitude, -5.0 * 0.017453292519943295);
}

// A 90 degree step gives latitudes -90, 0, 90 and longitudes -180, -90, 0, 90. The meridian at
// +180 would repeat the one at -180, so 3 * 4 = 12 sites remain.
TEST(GeodeticGrid, GlobalGridLeavesOutPlus180) {
    const auto sites = GeodeticGrid::global_grid(90);
    ASSERT_TRUE(sites.ok());
    const auto deg = degrees_of(*sites);
    ASSERT_EQ(deg.size(), 12u);
    EXPECT_NEAR(deg.front().first, -90, 1e-12);
    EXPECT_NEAR(deg.front().second, -180, 1e-12);
    EXPECT_NEAR(deg.back().first, 90, 1e-12);
    EXPECT_NEAR(deg.back().second, 90, 1e-12);

    // For latitude 180 / 400 rounds to 0 steps and leaves the upper bound, 90. For longitude 360 /
    // 400 rounds to 1 step, giving -180 and +180, and dropping +180 leaves -180.
    const auto single = GeodeticGrid::global_grid(400);
    ASSERT_TRUE(single.ok());
    ASSERT_EQ(single->size(), 1u);
    EXPECT_EQ((*single)[0].latitude, 90 * 0.017453292519943295);
    EXPECT_EQ((*single)[0].longitude, -180 * 0.017453292519943295);
}

TEST(GeodeticGrid, RefusalTexts) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Result<std::vector<GeodeticPosition>, std::string> result;
        const char* text;
    };
    // The limit applies to the full grid even when only land is wanted: a 1e-4 step over one
    // degree gives 10001 * 10001 = 100020001 sites. A global step of 0.01 gives 18001 * 36000.
    // Where both bound pairs are reversed, the latitude is the one reported.
    const Case cases[] = {
        {GeodeticGrid::global_grid(0.0), "step must be finite and positive, got 0"},
        {GeodeticGrid::global_grid(-0.0), "step must be finite and positive, got -0"},
        {GeodeticGrid::global_grid(-1.0), "step must be finite and positive, got -1"},
        {GeodeticGrid::global_grid(kNaN), "step must be finite and positive, got NaN"},
        {GeodeticGrid::regular(0, 1, 0, 1, inf), "step must be finite and positive, got inf"},
        {GeodeticGrid::regular(0, 1, 0, 1, 1e-4, true), "grid of 100020001 sites exceeds the limit of 100000000 sites"},
        {GeodeticGrid::regular(10, -10, 5, 0, 1), "latitude_max (-10) must be >= latitude_min (10)"},
        {GeodeticGrid::regular(-10, 10, 5, 0, 1), "longitude_max (0) must be >= longitude_min (5)"},
        {GeodeticGrid::regular(-1, 1, 0, 0, 0.5e-8), "grid of 400000001 sites exceeds the limit of 100000000 sites"},
        {GeodeticGrid::global_grid(0.01), "grid of 648036000 sites exceeds the limit of 100000000 sites"},
        // A subnormal step passes validation; its count saturates and is refused before allocating.
        {GeodeticGrid::global_grid(5e-324),
         "grid of 18446744073709551615 sites exceeds the limit of 100000000 sites"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result.ok()) << c.text;
        EXPECT_EQ(c.result.error(), c.text);
    }
}

// A NaN bound passes the order checks; left alone it would give an axis of its other bound only.
TEST(GeodeticGrid, NanBoundsAreRefusedByName) {
    const auto south = GeodeticGrid::regular(kNaN, 0, 0, 0, 1);
    ASSERT_FALSE(south.ok());
    EXPECT_EQ(south.error(), "latitude_min must be finite; got NaN");
    // The land filter would not catch this, since the mask lookup reads a NaN longitude as column
    // 0.
    const auto east = GeodeticGrid::regular(0, 1, 0, kNaN, 1, true);
    ASSERT_FALSE(east.ok());
    EXPECT_EQ(east.error(), "longitude_max must be finite; got NaN");
}

TEST(GeodeticGrid, LandVariantKeepsTheLandSitesInOrder) {
    const auto all = GeodeticGrid::global_grid(1.0);
    const auto land = GeodeticGrid::global_grid(1.0, true);
    ASSERT_TRUE(all.ok() && land.ok());
    // Filtering the full grid here with the same lookup gives the expected list; exact equality
    // demands the same doubles in the same order.
    std::vector<std::pair<double, double>> expected;
    for (const auto& s : *all) {
        if (land_mask::lookup(s.latitude, s.longitude)) expected.emplace_back(s.latitude, s.longitude);
    }
    std::vector<std::pair<double, double>> got;
    for (const auto& s : *land) got.emplace_back(s.latitude, s.longitude);
    EXPECT_EQ(got, expected);
    // Two empty lists would compare equal, so the land share of the 65,160 sites is bounded from
    // both sides.
    EXPECT_GT(got.size(), all->size() / 5);
    EXPECT_LT(got.size(), all->size() / 2);
}

// ---- the land raster ------------------------------------------------------------------------

TEST(LandMask, CompiledRasterIsTheGeneratedOne) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest returns 1 on success and sets length to the digest's size, 32 bytes for SHA-256.
    ASSERT_EQ(EVP_Digest(land_mask::LAND_RASTER.data(), land_mask::LAND_RASTER.size(), digest, &length, EVP_sha256(),
                         nullptr),
              1);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        // Two digits and the terminator fill the buffer. The zero padding matters: a byte of 5
        // must become "05", or the text would shift.
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    // 720 rows of 1440 columns at one bit each: 1,036,800 / 8 bytes.
    EXPECT_EQ(land_mask::LAND_RASTER.size(), 129'600u);
    // A change of a single bit in the raster changes this text, so a regenerated raster needs its
    // new digest here.
    EXPECT_EQ(hex, "5b87058dba704a083edf30f2f4acb2dde805c114ded19f22cd3bcc1f3b930473");
}

// The lookup takes radians; the tests below think in degrees.
bool land_deg(double lat, double lon) { return land_mask::lookup(lat * kDeg, lon * kDeg); }

TEST(LandMask, KnownPlacesAndCellSelection) {
    EXPECT_TRUE(land_deg(-90, 0));     // Antarctica
    // The same point as above, but read from another cell of row 0.
    EXPECT_TRUE(land_deg(-90, 123));
    EXPECT_FALSE(land_deg(90, 0));     // Arctic Ocean
    EXPECT_TRUE(land_deg(0, 20));      // Africa
    EXPECT_FALSE(land_deg(0, -150));   // Pacific
    EXPECT_TRUE(land_deg(48.85, 2.35));    // Paris
    EXPECT_FALSE(land_deg(35, -40));   // Atlantic
    EXPECT_EQ(land_deg(100, 0), land_deg(90, 0));   // clamped
    EXPECT_EQ(land_deg(-100, 0), land_deg(-90, 0));
    // +180 and -180 share column 0, and so do the wraps of whole turns.
    for (const double lat : {-80.1, -70.3, 65.2, 71.0}) {
        EXPECT_EQ(land_deg(lat, 180), land_deg(lat, -180)) << lat;
        EXPECT_EQ(land_deg(lat, 540), land_deg(lat, -180)) << lat;
        EXPECT_EQ(land_deg(lat, 20 - 720), land_deg(lat, 20)) << lat;
    }
    // NaN selects row 0 or column 0 instead of reading out of bounds.
    EXPECT_EQ(land_mask::lookup(kNaN, 0.1), land_mask::lookup(-kPi / 2, 0.1));
    EXPECT_EQ(land_mask::lookup(0.3, kNaN), land_mask::lookup(0.3, -kPi));
    // Infinity cannot be wrapped into a turn, so it falls back to column 0 as NaN does.
    EXPECT_EQ(land_mask::lookup(0.3, std::numeric_limits<double>::infinity()), land_mask::lookup(0.3, -kPi));
}

// Row 719 is the northernmost band: a latitude of exactly 90 reads it, one cell south does not.
TEST(LandMask, BitLayoutMatchesTheRaster) {
    // Reads the raster independently of the lookup: row-major from the south-west corner, the most
    // significant bit of each byte first. Row 1, column 9 is index 1449, so byte 181 shifted right
    // by 6.
    const auto bit = [](std::size_t row, std::size_t column) {
        const std::size_t index = row * 1440 + column;
        return ((land_mask::LAND_RASTER[index / 8] >> (7 - index % 8)) & 1) != 0;
    };
    for (std::size_t row : {0u, 100u, 359u, 500u, 719u}) {
        // Columns 7 and 8 lie on either side of a byte boundary; 0 and 1439 are the ends of a row.
        for (std::size_t column : {0u, 1u, 7u, 8u, 719u, 1000u, 1439u}) {
            // Cells are a quarter degree wide, and the half aims at the centre so that rounding in
            // the radian conversion cannot cross an edge. Row 359 gives -0.125, just south of the
            // equator.
            const double lat = -90.0 + (static_cast<double>(row) + 0.5) / 4.0;
            const double lon = -180.0 + (static_cast<double>(column) + 0.5) / 4.0;
            EXPECT_EQ(land_deg(lat, lon), bit(row, column)) << row << ", " << column;
        }
    }
    // Longitude 100.1 is 280.1 degrees from the western edge; times 4 that is 1120.4, hence column
    // 1120.
    EXPECT_EQ(land_deg(90, 100.1), bit(719, 1120));
}

TEST(LandMask, AgreesWithThePolygonsAwayFromCoasts) {
    std::ifstream file(VELUNOR_TEST_DATA_DIR "land/land_points.csv");
    ASSERT_TRUE(file.good());
    std::string line;
    int checked = 0, land = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        double lat = 0, lon = 0;
        int expected = 0;
        char comma = 0;
        // Each record is latitude, longitude and a 0 or 1 flag; the char takes up the separators.
        // A malformed line stops the test instead of being compared with leftover values.
        ASSERT_TRUE(fields >> lat >> comma >> lon >> comma >> expected) << line;
        EXPECT_EQ(land_deg(lat, lon), expected == 1) << line;
        ++checked;
        // The flag is 0 or 1, so the sum counts the land points.
        land += expected;
    }
    // An empty or shortened fixture would otherwise pass with few comparisons or none.
    EXPECT_EQ(checked, 5000);
    EXPECT_GT(land, 1000);  // both kinds are well represented
    EXPECT_LT(land, 4000);
}

}  // namespace test_elements_geodetic
}  // namespace
}  // namespace velunor::elements
