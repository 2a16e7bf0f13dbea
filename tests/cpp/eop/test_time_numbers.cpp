// Float-day constructors, year/day-of-year forms, sidereal time, span units and the epoch hash.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_time_fixtures.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::time {
namespace {
namespace test_time_numbers {

using TS = TimeSystem;
constexpr std::int64_t D = kNanosPerDay;
constexpr std::int64_t M = kMaxDays;

TEST(TimeNumbers, FloatDayRule) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double mjd;
        ModifiedJulianDate expected;
    } cases[] = {
        {std::nan(""), {0, 0, TS::TAI}},
        {inf, {M, D - 1, TS::TAI}},
        {-inf, {-M, 0, TS::TAI}},
        {-0.25, {-1, 64'800'000'000'000, TS::TAI}},
        {51544.5, {51544, 43'200'000'000'000, TS::TAI}},
        {1e15, {M, D - 1, TS::TAI}},
        // A fraction that rounds up to a whole day carries into the next day.
        {std::nextafter(1.0, 0.0), {1, 0, TS::TAI}},
        {106751991167300.5, {M, 43'200'000'000'000, TS::TAI}},
        {106751991167301.0, {M, D - 1, TS::TAI}},
    };
    for (const auto& c : cases) EXPECT_EQ(from_float_days(c.mjd, TS::TAI), c.expected) << c.mjd;
    EXPECT_EQ(from_saal_ds50(1.0, TS::UTC), (ModifiedJulianDate{33282, 0, TS::UTC}));
    EXPECT_EQ(from_gps_seconds(0.0), (ModifiedJulianDate{44244, 0, TS::GPS}));
    EXPECT_EQ(from_gps_seconds(86400.0 * 7.5), (ModifiedJulianDate{44251, 43'200'000'000'000, TS::GPS}));
}

// The nearest nanosecond to the exact value of each double (Python fractions.Fraction); the offset
// to MJD is added in whole days, never to the float.
TEST(TimeNumbers, FloatCountsKeepTheirFraction) {
    const struct {
        ModifiedJulianDate got, expected;
    } cases[] = {
        {from_gps_seconds(1.4e9), {60447, 60'800'000'000'000, TS::GPS}},  // 2024-05-17T16:53:20 GPS
        {from_gps_seconds(1.4e9 + 0.123456789), {60447, 60'800'123'456'717, TS::GPS}},
        {from_gps_seconds(1234567890.987654321), {58532, 84'690'987'654'209, TS::GPS}},
        {from_gps_seconds(-0.5), {44243, 86'399'500'000'000, TS::GPS}},
        {from_year_doy(2024, 137.703703703, TS::UTC), {60446, 60'799'999'939'200, TS::UTC}},
        {from_year_doy(2024, 366.999999999, TS::UTC), {60675, 86'399'999'913'601, TS::UTC}},
        {from_saal_ds50(27144.70370370371, TS::UTC), {60425, 60'800'000'000'687, TS::UTC}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << debug_text(c.expected);
}

TEST(TimeNumbers, YearAndDayOfYear) {
    EXPECT_EQ(from_year_doy(2000, 1.0, TS::UTC), (ModifiedJulianDate{51544, 0, TS::UTC}));
    EXPECT_EQ(from_year_doy(2024, 366.5, TS::UTC), (ModifiedJulianDate{60675, 43'200'000'000'000, TS::UTC}));
    EXPECT_EQ(from_year_doy(2024, 0.5, TS::UTC), (ModifiedJulianDate{60309, 43'200'000'000'000, TS::UTC}));
    EXPECT_GT(from_year_doy(std::numeric_limits<std::int32_t>::min(), 1.0, TS::UTC).days, -M);

    const auto noon = to_yydoy({51544, 43'200'000'000'000, TS::TT});
    EXPECT_EQ(noon.first, 0);
    EXPECT_DOUBLE_EQ(noon.second, 1.5);
    const auto late = to_yydoy({60675, 43'200'000'000'000, TS::UTC});
    EXPECT_EQ(late.first, 24);
    EXPECT_DOUBLE_EQ(late.second, 366.5);
    EXPECT_EQ(to_yydoy({-678944, 0, TS::UTC}).first, 99);  // year -1
    EXPECT_DOUBLE_EQ(julian_centuries_past_j2000({88069, 43'200'000'000'000, TS::TT}), 1.0);
}

// pyerfa 2.0.1.5 erfa.gmst82(2400000.5 + day, fraction): the same two-part arrangement, so within
// 1e-13 rad (20 µas; a one-double Julian date lost up to 2 mas).
TEST(TimeNumbers, GreenwichAngleMatchesPyerfa) {
    // At T = 0 the angle is the polynomial's constant term: 67310.54841 s of sidereal time.
    EXPECT_NEAR(std::fmod(67310.54841 * 7.27220521664304e-5, 6.283185307179586), 4.8949612128, 1e-9);
    const struct {
        ModifiedJulianDate ut1;
        double radians;
    } cases[] = {
        {{51544, 43'200'000'000'000, TS::UT1}, 4.894961212823059},
        {{60000, 21'600'000'000'000, TS::UT1}, 4.273409991493416},
        {{57754, 0, TS::UT1}, 1.759954247921776},
        {{44244, 64'800'000'000'000, TS::UT1}, 0.27019916568279},
        {{69000, 10'666'666'569'600, TS::UT1}, 1.2216334026663276},
        {{33282, 0, TS::UT1}, 1.7466502665269985},
        {{61526, 51'840'000'000'000, TS::UT1}, 1.3140797279648666},
    };
    for (const auto& c : cases) {
        const auto angle = greenwich_angle(c.ut1, testing::kNoFinals);  // already UT1: no table
        ASSERT_TRUE(angle.ok());
        EXPECT_NEAR(*angle, c.radians, 1e-13) << debug_text(c.ut1);
    }
    // Any other system goes through UT1 and fails like the conversion does.
    EXPECT_EQ(greenwich_angle({57754, 0, TS::UTC}, testing::kNoFinals).error(), testing::missing_file("finals.2000"));
    const auto via_utc = greenwich_angle({57754, 0, TS::UTC}, testing::kFixtureTables);
    ASSERT_TRUE(via_utc.ok());
    EXPECT_NEAR(*via_utc, *greenwich_angle({57754, 591'282'100, TS::UT1}, testing::kNoFinals), 1e-15);
}

// Reference: CPython 3.11 hash() of the 16 bytes struct.pack('<qq', days, ns) with
// PYTHONHASHSEED=0 (SipHash-1-3 with zero keys, -1 mapped to -2).
TEST(TimeNumbers, EpochHashIsSipHash13OfDaysAndNanoseconds) {
    const struct {
        std::int64_t days, nanoseconds, hash;
    } cases[] = {
        {60000, 0, 3383304882258143093},
        {1, 0, -8559946577813192710},
        {0, 0, 8556445246977061536},
        {-1, 86399999999999, 1560974833675277422},
        {51544, 43200000000000, 6260957471644983947},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(epoch_hash({c.days, c.nanoseconds, TS::UTC}), c.hash) << c.days;
        EXPECT_EQ(epoch_hash({c.days, c.nanoseconds, TS::GPS}), c.hash) << c.days;
    }
}

TEST(TimeNumbers, SpanUnits) {
    EXPECT_DOUBLE_EQ(in_seconds({0, -5}), -5e-9);
    EXPECT_DOUBLE_EQ(in_seconds({1, 500'000'000}), 86400.5);
    EXPECT_DOUBLE_EQ(in_minutes({1, 0}), 1440.0);
    EXPECT_DOUBLE_EQ(in_hours({-1, 43'200'000'000'000}), -12.0);
    EXPECT_DOUBLE_EQ(in_days({-1, 43'200'000'000'000}), -0.5);
    EXPECT_DOUBLE_EQ(in_centuries({36525, 0}), 1.0);
    // The day part saturates in the second-based forms instead of overflowing.
    EXPECT_EQ(in_seconds({1'000'000'000'000'000'000, 7}),
              7e-9 + static_cast<double>(std::numeric_limits<std::int64_t>::max()));
    EXPECT_TRUE(std::isfinite(in_hours({std::numeric_limits<std::int64_t>::min(), 0})));
}

// A span of more than a day becomes seconds in one rounding: the nearest double to its exact
// value, which the sum of the rounded fraction and the day's seconds missed by an ulp for these.
// Past 2^53 ns the whole seconds stay exact.
TEST(TimeNumbers, SecondsOfLongSpansRoundOnce) {
    struct Case {
        TimeSpan span;
        double seconds;
    };
    const Case cases[] = {
        {{1, 74'598'953'352'608}, 160998.953352608},
        {{2, 35'092'347'866'949}, 207892.347866949},
        {{10, 52'967'109'444'617}, 916967.109444617},
        {{100, 60'710'942'434'703}, 8700710.942434704},
        {{-2, 58'687'407'158'134}, -114112.592841866},
        {{1000, 250'000'000}, 86400000.25},
        {{-40000, 7'000'000'000}, -3455999993.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(in_seconds(c.span), c.seconds) << c.span.days << " d " << c.span.nanoseconds << " ns";
    }
}

// Whole seconds, minutes, hours, days and centuries come back exactly as stated. 15 s, 60 s and
// 120 s are among the values a product with 1e-9 misses by one step.
TEST(TimeNumbers, WholeUnitsReadWhole) {
    constexpr std::int64_t kSecond = 1'000'000'000;
    struct Case {
        TimeSpan span;
        double seconds, minutes, hours;
    };
    const Case cases[] = {
        {{0, 15 * kSecond}, 15.0, 0.25, 15.0 / 3600.0},
        {{0, 60 * kSecond}, 60.0, 1.0, 1.0 / 60.0},
        {{0, 120 * kSecond}, 120.0, 2.0, 1.0 / 30.0},
        {{0, 3600 * kSecond}, 3600.0, 60.0, 1.0},
        {{0, 86399 * kSecond}, 86399.0, 86399.0 / 60.0, 86399.0 / 3600.0},
        {{1, 60 * kSecond}, 86460.0, 1441.0, 86460.0 / 3600.0},
        {{-1, 86340 * kSecond}, -60.0, -1.0, -1.0 / 60.0},
        {{0, -60 * kSecond}, -60.0, -1.0, -1.0 / 60.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(in_seconds(c.span), c.seconds) << c.span.days << " d " << c.span.nanoseconds << " ns";
        EXPECT_EQ(in_minutes(c.span), c.minutes) << c.span.days << " d " << c.span.nanoseconds << " ns";
        EXPECT_EQ(in_hours(c.span), c.hours) << c.span.days << " d " << c.span.nanoseconds << " ns";
    }
    EXPECT_EQ(in_days({7, 0}), 7.0);
    EXPECT_EQ(in_days({0, 43'200 * kSecond}), 0.5);
    EXPECT_EQ(in_centuries({73'050, 0}), 2.0);
}

}  // namespace test_time_numbers
}  // namespace
}  // namespace velunor::time
