// Time-scale conversions, checked against astropy/pyerfa (independent peers) and against the
// published behaviour around the 2016-12-31 leap second and the pre-1972 drifting rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "test_time_fixtures.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::time {
namespace {
namespace test_time_conversions {

using testing::kFixtureTables;
using testing::kNoFinals;
using testing::kNoLeapSeconds;
using TS = TimeSystem;
constexpr std::int64_t D = kNanosPerDay;
constexpr std::int64_t M = kMaxDays;

ModifiedJulianDate convert(const ModifiedJulianDate& e, TS target, const ConversionTables& tables = kFixtureTables) {
    auto result = to_system(e, target, tables);
    EXPECT_TRUE(result.ok()) << debug_text(e) << " -> " << name(target) << ": "
                             << (result.ok() ? "" : result.error().display());
    return result.ok() ? *result : ModifiedJulianDate{};
}

// Signed nanoseconds between two epochs of the same system (small differences only).
std::int64_t nanos_between(const ModifiedJulianDate& a, const ModifiedJulianDate& b) {
    return (a.days - b.days) * D + (a.nanoseconds - b.nanoseconds);
}

// Reference values: astropy 8.0.3 Time(iso, scale='utc', precision=9).tai.isot / .tt.isot, the
// ISO texts turned into (MJD, ns of day).
TEST(TimeConversions, UtcToTaiAndTtMatchAstropy) {
    const struct {
        std::int64_t utc_days, utc_ns, tai_days, tai_ns, tt_days, tt_ns;
    } cases[] = {
        {37300, 0, 37300, 1422818000, 37300, 33606818000},                                // 1961-01-01
        {38820, 0, 38820, 3716594000, 38820, 35900594000},                                // 1965-03-01
        {39887, 0, 39887, 6185682000, 39887, 38369682000},                                // 1968-02-01
        {41316, 0, 41316, 9889650000, 41316, 42073650000},                                // 1971-12-31
        {41317, 0, 41317, 10000000000, 41317, 42184000000},                               // 1972-01-01
        {51344, 49510123456789, 51344, 49542123456789, 51344, 49574307456789},            // 1999-06-15T13:45:10.123456789
        {57753, 86399500000000, 57754, 35500000000, 57754, 67684000000},                  // 2016-12-31T23:59:59.5
        {57754, 500000000, 57754, 37500000000, 57754, 69684000000},                       // 2017-01-01T00:00:00.5
        {60370, 43200000000000, 60370, 43237000000000, 60370, 43269184000000},            // 2024-03-01T12:00:00
    };
    for (const auto& c : cases) {
        const ModifiedJulianDate utc{c.utc_days, c.utc_ns, TS::UTC};
        EXPECT_EQ(convert(utc, TS::TAI), (ModifiedJulianDate{c.tai_days, c.tai_ns, TS::TAI})) << debug_text(utc);
        EXPECT_EQ(convert(utc, TS::TT), (ModifiedJulianDate{c.tt_days, c.tt_ns, TS::TT})) << debug_text(utc);
        // GPS is TAI - 19 s by definition.
        EXPECT_EQ(nanos_between(convert(utc, TS::GPS), ModifiedJulianDate{c.tai_days, c.tai_ns, TS::GPS}),
                  -19'000'000'000);
    }
    // UTC 2017-01-01T00:00:00 is GPS 2017-01-01T00:00:18.
    EXPECT_EQ(convert({57754, 0, TS::UTC}, TS::GPS), (ModifiedJulianDate{57754, 18'000'000'000, TS::GPS}));
}

// astropy 8.0.3 Time(iso, scale='tai', precision=9).utc.isot outside the leap second.
TEST(TimeConversions, TaiToUtcMatchesAstropyOutsideLeapSeconds) {
    const struct {
        std::int64_t tai_days, tai_ns, utc_days, utc_ns;
    } cases[] = {
        {57754, 35500000000, 57753, 86399500000000},     // TAI 2017-01-01T00:00:35.5
        {57754, 38000000000, 57754, 1000000000},         // TAI 2017-01-01T00:00:38
        {51344, 49542123456789, 51344, 49510123456789},  // TAI 1999-06-15T13:45:42.123456789
        {39887, 6185682000, 39887, 0},                   // TAI 1968-02-01T00:00:06.185682
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convert({c.tai_days, c.tai_ns, TS::TAI}, TS::UTC), (ModifiedJulianDate{c.utc_days, c.utc_ns, TS::UTC}));
    }
}

TEST(TimeConversions, TaiInsideTheLeapSecondMapsToTheNextUtcDay) {
    // A UTC epoch cannot name 23:59:60; both halves of the inserted second land on 00:00:00.5.
    const ModifiedJulianDate expected{57754, 500'000'000, TS::UTC};
    EXPECT_EQ(convert({57754, 36'500'000'000, TS::TAI}, TS::UTC), expected);
    EXPECT_EQ(convert({57754, 37'500'000'000, TS::TAI}, TS::UTC), expected);
    EXPECT_EQ(convert(expected, TS::TAI), (ModifiedJulianDate{57754, 37'500'000'000, TS::TAI}));
    // The first instant of the inserted second and the last before it.
    EXPECT_EQ(convert({57754, 36'000'000'000, TS::TAI}, TS::UTC), (ModifiedJulianDate{57754, 0, TS::UTC}));
    EXPECT_EQ(convert({57754, 35'999'999'999, TS::TAI}, TS::UTC), (ModifiedJulianDate{57753, D - 1, TS::UTC}));
}

// TAI - UTC of the drifting rows (1961 to 1971) against pyerfa 2.0.1.5 erfa.dat(y, m, d, fd), which
// evaluates the drift at the fraction of the UTC day; the way back must land on the same UTC epoch,
// also in the nanoseconds on either side of a midnight where TAI - UTC is raised.
TEST(TimeConversions, DriftingRowsFollowTheDriftWithinTheDay) {
    const struct {
        std::int64_t utc_days, utc_ns;
        double tai_minus_utc;
    } cases[] = {
        {37300, 0, 1.422818},                             // 1961-01-01T00:00:00
        {37511, 64800000000000, 1.6972459999999998},      // 1961-07-31T18:00:00
        {38334, 0, 2.6972788000000003},                   // 1963-11-01T00:00:00, TAI-UTC raised 0.1 s
        {38334, 1, 2.6972788000000003},                   // 1963-11-01T00:00:00.000000001
        {38334, 23400000000000, 2.697583000000003},       // 1963-11-01T06:30:00
        {38820, 43200000000000, 3.717242},                // 1965-03-01T12:00:00
        {38941, D - 1, 3.874706},                         // 1965-06-30T23:59:59.999999999
        {38942, 0, 3.9747060000000003},                   // 1965-07-01T00:00:00, TAI-UTC raised 0.1 s
        {38942, 1, 3.9747060000000003},                   // 1965-07-01T00:00:00.000000001
        {39886, 86399800000000, 6.2856819939999955},      // 1968-01-31T23:59:59.8
        {39887, 0, 6.185682},                             // 1968-02-01T00:00:00
        {40008, 86340000000000, 6.501904199999994},       // 1968-06-01T23:59:00
        {40723, 11655926535897, 8.352943677796073},       // 1970-05-17T03:14:15.926535897
        {41316, 86399900000000, 9.892241996999998},       // 1971-12-31T23:59:59.9
        {41316, D - 1, 9.892242},                         // 1971-12-31T23:59:59.999999999
    };
    for (const auto& c : cases) {
        const ModifiedJulianDate utc{c.utc_days, c.utc_ns, TS::UTC};
        const ModifiedJulianDate tai = convert(utc, TS::TAI);
        const ModifiedJulianDate same_clock{c.utc_days, c.utc_ns, TS::TAI};
        EXPECT_NEAR(static_cast<double>(nanos_between(tai, same_clock)), c.tai_minus_utc * 1e9, 1.0) << debug_text(utc);
        EXPECT_EQ(convert(tai, TS::UTC), utc) << debug_text(utc);
        EXPECT_EQ(convert(convert(utc, TS::TT), TS::UTC), utc) << debug_text(utc);
    }
}

// Every TAI instant near 0h of a row of 1961 to 1972 has a UTC label that maps back to it, except
// the instants of a raised step (TAI - UTC raised at 0h, so that no UTC label reaches them), which
// take the new day as inside an inserted second. The guesses of the conversion alternate across
// midnight there and must not stop on the wrong day. Rows: 1961-08-01 and 1968-02-01 lower
// TAI - UTC, 1963-11-01 to 1965-09-01 and 1972-01-01 raise it, 1962, 1964 and 1966 change the rate.
TEST(TimeConversions, TaiNearEveryDriftingRowStartMapsBackOrLiesInsideARaisedStep) {
    const std::int64_t starts[] = {37512, 37665, 38334, 38395, 38486, 38639, 38761,
                                   38820, 38942, 39004, 39126, 39887, 41317};
    std::vector<std::int64_t> offsets;
    for (std::int64_t k = -300; k <= 300; ++k) offsets.push_back(k);
    for (std::int64_t k = -250; k <= 250; ++k) offsets.push_back(k * 1'000'037);
    for (const std::int64_t day : starts) {
        const ModifiedJulianDate midnight = convert({day, 0, TS::UTC}, TS::TAI);
        const ModifiedJulianDate last_before = convert({day - 1, D - 1, TS::UTC}, TS::TAI);
        // TAI instants strictly between the old day's last nanosecond and the new day's 0h.
        const std::int64_t raised = nanos_between(midnight, last_before) - 1;
        for (const std::int64_t offset : offsets) {
            const ModifiedJulianDate tai =
                ModifiedJulianDate::from_parts(midnight.days, midnight.nanoseconds + offset, TS::TAI);
            const ModifiedJulianDate utc = convert(tai, TS::UTC);
            if (offset < 0 && -offset <= raised) {
                EXPECT_EQ(utc.days, day) << debug_text(tai);
            } else {
                EXPECT_EQ(convert(utc, TS::TAI), tai) << debug_text(tai) << " -> " << debug_text(utc);
            }
        }
    }
}

// The series against pyerfa 2.0.1.5 erfa.dtdb(jd, 0.0, 0, 0, 0, 0) (geocentric observer); same
// published terms and summation order, so agreement is to rounding of the sines.
TEST(TimeConversions, TdbSeriesMatchesPyerfa) {
    const struct {
        double jd, seconds;
    } cases[] = {
        {2451545.0, -9.930719894379447e-05}, {2460371.0, 0.0013674701248090036}, {2433282.5, -7.069829559472634e-05},
        {2488069.5, -8.994766298524835e-05}, {2415020.0, -3.3321740101873485e-05},
    };
    for (const auto& c : cases) EXPECT_NEAR(tdb_minus_tt_seconds(c.jd), c.seconds, 1e-15) << c.jd;
}

// astropy 8.0.3 Time(iso, scale='tt', precision=9).tdb.isot; +-1 ns for the peer's own rounding.
TEST(TimeConversions, TtToTdbMatchesAstropy) {
    const struct {
        std::int64_t tt_days, tt_ns, tdb_days, tdb_ns;
    } cases[] = {
        {51544, 43200000000000, 51544, 43199999900693},  // 2000-01-01T12:00:00
        {60370, 43200000000000, 60370, 43200001367470},  // 2024-03-01T12:00:00
        {57754, 0, 57753, 86399999950480},               // 2017-01-01T00:00:00
        {33433, 0, 33433, 909507},                       // 1950-06-01T00:00:00
        {88069, 10800123456789, 88069, 10800123370422},  // 2100-01-01T03:00:00.123456789
    };
    for (const auto& c : cases) {
        const ModifiedJulianDate tdb = convert({c.tt_days, c.tt_ns, TS::TT}, TS::TDB);
        EXPECT_EQ(tdb.time_system, TS::TDB);
        EXPECT_LE(std::llabs(nanos_between(tdb, {c.tdb_days, c.tdb_ns, TS::TDB})), 1) << c.tt_days;
    }
}

TEST(TimeConversions, TdbRoundTripsToTheNanosecond) {
    // 200 years in steps of 36.5 days plus an odd nanosecond offset, so many rounding positions
    // of the series are visited.
    for (std::int64_t k = 0; k < 2000; ++k) {
        const ModifiedJulianDate tt = ModifiedJulianDate::from_parts(15020 + k * 36 + k / 2, k * 43'210'987'654'321 % D, TS::TT);
        const ModifiedJulianDate tdb = convert(tt, TS::TDB);
        EXPECT_LE(std::llabs(nanos_between(tdb, tt)), 1'700'000);  // |TDB - TT| < 1.7 ms
        EXPECT_EQ(convert(tdb, TS::TT), tt) << debug_text(tt);
    }
}

// astropy 8.0.3 Time(iso, scale='utc').ut1 with its own (newer) IERS-A table and linear
// interpolation; the published UT1-UTC values have since been revised by a few microseconds,
// hence 50 us.
TEST(TimeConversions, UtcToUt1MatchesAstropyWithin50Microseconds) {
    const struct {
        std::int64_t utc_days, utc_ns, ut1_days, ut1_ns;
    } cases[] = {
        {57754, 0, 57754, 591287000},                          // 2017-01-01T00:00:00
        {57742, 0, 57741, 86399603444800},                     // 2016-12-20T00:00:00
        {57763, 21600000000000, 57763, 21600578237550},        // 2017-01-10T06:00:00
        {57747, 64800000000000, 57747, 64799596647375},        // 2016-12-25T18:00:00
        // Stencils that straddle the 2016-12-31 leap second, where UT1-UTC steps by 1 s.
        {57752, 64800000000000, 57752, 64799592444875},        // 2016-12-30T18:00:00
        {57753, 43200000000000, 57753, 43199591758655},        // 2016-12-31T12:00:00
        {57754, 43200000000000, 57754, 43200590752100},        // 2017-01-01T12:00:00
        {57755, 21600000000000, 57755, 21600589907125},        // 2017-01-02T06:00:00
    };
    for (const auto& c : cases) {
        const ModifiedJulianDate ut1 = convert({c.utc_days, c.utc_ns, TS::UTC}, TS::UT1);
        EXPECT_LE(std::llabs(nanos_between(ut1, {c.ut1_days, c.ut1_ns, TS::UT1})), 50'000) << c.utc_days;
    }
    // On a whole day the stored row is used as is: 0.5912821 s in the 2017-01-01 row.
    EXPECT_EQ(convert({57754, 0, TS::UTC}, TS::UT1), (ModifiedJulianDate{57754, 591'282'100, TS::UT1}));
}

TEST(TimeConversions, EveryPairRoundTrips) {
    const ModifiedJulianDate base{57760, 31'415'926'535'897, TS::UTC};
    for (TS from : kAllTimeSystems) {
        const ModifiedJulianDate start = convert(base, from);
        for (TS to : kAllTimeSystems) {
            const ModifiedJulianDate there = convert(start, to);
            EXPECT_EQ(there.time_system, to);
            const ModifiedJulianDate back = convert(there, from);
            // UT1 and TDB steps round a table or series value, which may move the fixed point
            // of the inverse by a nanosecond.
            EXPECT_LE(std::llabs(nanos_between(back, start)), 1) << name(from) << " -> " << name(to);
            // Composition: going through UTC first lands within a nanosecond of the direct route.
            EXPECT_LE(std::llabs(nanos_between(there, convert(convert(start, TS::UTC), to))), 1)
                << name(from) << " -> " << name(to);
        }
    }
    // The constant steps are exact inverses.
    const ModifiedJulianDate tt{60000, 123, TS::TT}, gps{60000, 456, TS::GPS};
    EXPECT_EQ(convert(convert(tt, TS::TAI, kNoLeapSeconds), TS::TT, kNoLeapSeconds), tt);
    EXPECT_EQ(convert(convert(gps, TS::TAI, kNoLeapSeconds), TS::GPS, kNoLeapSeconds), gps);
    EXPECT_EQ(convert(tt, TS::GPS, kNoLeapSeconds), (ModifiedJulianDate{59999, D + 123 - 51'184'000'000, TS::GPS}));
}

TEST(TimeConversions, SameSystemIsACopyEvenWhenNotCanonical) {
    for (const ModifiedJulianDate e : {ModifiedJulianDate{5, -7, TS::UT1}, ModifiedJulianDate{M, D - 1, TS::UTC},
                                       ModifiedJulianDate{-M, 0, TS::TDB}}) {
        EXPECT_EQ(convert(e, e.time_system, kNoFinals), e);
    }
    // Offsets at the range ends saturate.
    EXPECT_EQ(convert({M, D - 1, TS::UTC}, TS::TAI), (ModifiedJulianDate{M, D - 1, TS::TAI}));
    EXPECT_EQ(convert({-M, 0, TS::TAI}, TS::GPS), (ModifiedJulianDate{-M, 0, TS::GPS}));
}

TEST(TimeConversions, MissingTablesFailOnlyTheRoutesThatNeedThem) {
    const ModifiedJulianDate at{57760, 0, TS::UTC};
    for (TS from : kAllTimeSystems) {
        for (TS to : kAllTimeSystems) {
            const ModifiedJulianDate start = convert(at, from);
            const bool needs_leap = from != to && (from == TS::UTC || to == TS::UTC || from == TS::UT1 || to == TS::UT1) &&
                                    !((from == TS::UTC && to == TS::UT1) || (from == TS::UT1 && to == TS::UTC));
            const bool needs_finals = from != to && (from == TS::UT1 || to == TS::UT1);
            auto without_leap = to_system(start, to, kNoLeapSeconds);
            EXPECT_EQ(without_leap.ok(), !needs_leap) << name(from) << " -> " << name(to);
            if (!without_leap.ok()) {
                EXPECT_EQ(without_leap.error(), testing::missing_file("tai-utc.dat"));
            }
            auto without_finals = to_system(start, to, kNoFinals);
            EXPECT_EQ(without_finals.ok(), !needs_finals) << name(from) << " -> " << name(to);
        }
    }
}

TEST(TimeConversions, TableCoverageErrors) {
    // Before the first leap row (1961-01-01, MJD 37300): the fractional day count is reported.
    auto early = to_system({36934, 43'200'000'000'000, TS::UTC}, TS::TAI, kFixtureTables);
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error(), eop::EopError(eop::LeapSecondsEntryNotFound{36934.5, 37300.0}));
    EXPECT_EQ(early.error().display(),
              "Stale or limited leap seconds data cannot support 36934.5. Minimum MJD is 37300.");

    // The excerpt covers MJD 57730..57780: whole end days answer, fractional days within one
    // day of either end do not.
    for (double mjd : {57730.0, 57780.0, 57731.25, 57778.75}) {
        auto ok = to_system(ModifiedJulianDate::from_parts(static_cast<std::int64_t>(mjd),
                                                           static_cast<std::int64_t>((mjd - std::floor(mjd)) * 8.64e13), TS::UTC),
                            TS::UT1, kFixtureTables);
        EXPECT_TRUE(ok.ok()) << mjd;
    }
    for (double mjd : {57729.0, 57781.0, 57730.5, 57779.5}) {
        const auto utc = ModifiedJulianDate::from_parts(static_cast<std::int64_t>(mjd),
                                                        static_cast<std::int64_t>((mjd - std::floor(mjd)) * 8.64e13), TS::UTC);
        auto failed = to_system(utc, TS::UT1, kFixtureTables);
        ASSERT_FALSE(failed.ok()) << mjd;
        EXPECT_EQ(failed.error(), eop::EopError(eop::FinalsIndexOutOfBounds{mjd, 57730, 57780, "finals.2000"}));
    }

    // An empty leap-second table.
    static const eop::LeapSecondTable empty;
    const ConversionTables no_rows{[]() -> Result<const eop::LeapSecondTable*, eop::EopError> { return &empty; },
                                   &testing::fixture_finals_source};
    auto not_loaded = to_system({57760, 0, TS::TAI}, TS::UTC, no_rows);
    ASSERT_FALSE(not_loaded.ok());
    EXPECT_EQ(not_loaded.error().display(), "Leap seconds data not loaded");
}

}  // namespace test_time_conversions
}  // namespace
}  // namespace velunor::time
