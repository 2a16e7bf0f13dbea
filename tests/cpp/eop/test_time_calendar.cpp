// Calendar breakdown and construction, ISO 8601 text, day of year and local solar time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "test_time_fixtures.hpp"
#include "core/text_parse.hpp"
#include "eop/calendar.hpp"
#include "eop/eop_tables.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::time {
namespace {
namespace test_time_calendar {

using TS = TimeSystem;
constexpr std::int64_t D = kNanosPerDay;
constexpr std::int64_t M = kMaxDays;

TEST(TimeCalendar, IsoTextOfEpochs) {
    const struct {
        ModifiedJulianDate epoch;
        const char* text;
    } cases[] = {
        {{60000, 0, TS::UTC}, "2023-02-25T00:00:00.000000000Z"},
        {{0, 0, TS::TAI}, "1858-11-17T00:00:00.000000000 TAI"},
        {{51544, 43'200'000'000'000, TS::TT}, "2000-01-01T12:00:00.000000000 TT"},
        {{60767, 14'562'419'999'926, TS::UTC}, "2025-04-02T04:02:42.419999926Z"},
        {{60767, 14'562'419'999'926, TS::GPS}, "2025-04-02T04:02:42.419999926 GPS"},
        {{57753, D - 1, TS::UT1}, "2016-12-31T23:59:59.999999999 UT1"},
        // Proleptic Gregorian before the reform too (ISO 8601 and CCSDS): the day before
        // 1582-10-15 is 1582-10-14, the calendar the readers build epochs in.
        {{-100841, 0, TS::UTC}, "1582-10-14T00:00:00.000000000Z"},
        {{-100840, 0, TS::UTC}, "1582-10-15T00:00:00.000000000Z"},
        // 1000-01-01 is JD 2086302.5 (proleptic Gregorian, as Python's date.toordinal counts).
        {{-313698, 0, TS::UTC}, "1000-01-01T00:00:00.000000000Z"},
        // 1 January of year 1 is JDN 1721426.
        {{-678575, 0, TS::UTC}, "0001-01-01T00:00:00.000000000Z"},
        // Outside 0000 to 9999 the ISO 8601 expanded form: a sign and at least four digits, with
        // the true year (dates from Python's datetime shifted by 400-year cycles of 146097 days).
        {{-678942, 0, TS::TDB}, "-0001-12-31T00:00:00.000000000 TDB"},
        {{-700000, 0, TS::UTC}, "-0058-05-06T00:00:00.000000000Z"},
        {{2973484, 0, TS::UTC}, "+10000-01-01T00:00:00.000000000Z"},
        {{100'000'000'000'000, 0, TS::UTC}, "+273790702557-09-23T00:00:00.000000000Z"},
        {{M, D - 1, TS::TT}, "+292277026485-10-20T23:59:59.999999999 TT"},
        {{-M, 0, TS::TAI}, "-292277022769-12-14T00:00:00.000000000 TAI"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_iso(c.epoch), c.text) << debug_text(c.epoch);
}

// The components hold the true year at every epoch, the one the ISO text prints, and build back to
// the epoch; the day of year counts from 1 January of that year (the dates: Python's datetime
// shifted by 400-year cycles of 146097 days).
TEST(TimeCalendar, BreakdownKeepsTheTrueYearAtEveryEpoch) {
    const struct {
        ModifiedJulianDate epoch;
        CalendarComponents fields;
        double day_of_year;
    } cases[] = {
        {{M, D - 1, TS::UTC}, {292'277'026'485, 10, 20, 23, 59, 59, 999'999'999}, 294.0},
        {{-M, 0, TS::UTC}, {-292'277'022'769, 12, 14}, 348.0},
        {{100'000'000'000'000, 0, TS::UTC}, {273'790'702'557, 9, 23}, 266.0},
        {{2973484, 0, TS::UTC}, {10'000, 1, 1}, 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_calendar_components(c.epoch), c.fields) << to_iso(c.epoch);
        EXPECT_EQ(from_calendar_components(c.fields, TS::UTC), c.epoch) << to_iso(c.epoch);
        const auto [yy, day_of_year] = to_yydoy(c.epoch);
        EXPECT_EQ(yy, ((c.fields.year % 100) + 100) % 100) << to_iso(c.epoch);
        EXPECT_NEAR(day_of_year, c.day_of_year, 1e-9) << to_iso(c.epoch);
    }
}

// Every epoch's text reads back to it, the far years included.
TEST(TimeCalendar, IsoTextReadsBackAtEveryYear) {
    const ModifiedJulianDate epochs[] = {
        {M, D - 1, TS::TT},         {-M, 0, TS::TAI},          {100'000'000'000'000, 1, TS::UTC},
        {2973484, 0, TS::GPS},      {2973483, D - 1, TS::UTC}, {-678576, 0, TS::UTC},
        {-678577, D - 1, TS::TDB},  {-700000, 5, TS::UTC},     {-2'000'000'000, 123, TS::UT1},
    };
    for (const auto& epoch : epochs) {
        const auto parsed = from_iso(to_iso(epoch));
        ASSERT_TRUE(parsed.ok()) << to_iso(epoch) << ": " << parsed.error().display();
        EXPECT_EQ(*parsed, epoch) << to_iso(epoch);
    }
}

TEST(TimeCalendar, ComponentsCarryOutOfRangeFields) {
    const struct {
        CalendarComponents fields;
        ModifiedJulianDate expected;
    } cases[] = {
        {{2000, 1, 1, 12, 0, 0, 0}, {51544, 43'200'000'000'000, TS::UTC}},
        {{2000, 13, 1}, {51910, 0, TS::UTC}},             // 2001-01-01
        {{2000, 3, 0}, {51603, 0, TS::UTC}},              // 2000-02-29
        {{2000, 1, 1, 24}, {51545, 0, TS::UTC}},          // midnight of the next day
        {{2023, 2, 31}, {60006, 0, TS::UTC}},             // 2023-03-03
        {{2016, 12, 31, 23, 59, 60, 500'000'000}, {57754, 500'000'000, TS::UTC}},
        {{2000, 1, 1, 0, 0, 0, -1}, {51543, D - 1, TS::UTC}},
        {{std::numeric_limits<std::int32_t>::max(), 1, 1, std::numeric_limits<std::int64_t>::max()}, {M, D - 1, TS::UTC}},
        {{2000, 1, 1, std::numeric_limits<std::int64_t>::min()}, {-M, 0, TS::UTC}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(from_calendar_components(c.fields, TS::UTC), c.expected) << c.fields.year << "-" << c.fields.month;
    }
    // Breakdown and construction are inverse at every date, before the Gregorian reform as after it.
    for (std::int64_t days = -2'000'000; days < 2'000'000; days += 997) {
        const std::int64_t nanoseconds = ((days * 7'777'777'777) % D + D) % D;
        const ModifiedJulianDate canonical{days, nanoseconds, TS::TAI};
        EXPECT_EQ(from_calendar_components(to_calendar_components(canonical), TS::TAI), canonical);
    }
}

TEST(TimeCalendar, FromIsoAcceptsTheDocumentedForms) {
    const ModifiedJulianDate noon{60370, 43'200'000'000'000, TS::UTC};
    const struct {
        const char* text;
        ModifiedJulianDate expected;
    } cases[] = {
        {"2024-03-01T12:00:00Z", noon},
        {"2024-03-01 12:00:00", noon},
        {"2024-03-01T12:00:00 UTC", noon},
        {"  2024-03-01T12:00:00Z\t\n", noon},
        {"\u00a02024-03-01T12:00:00Z\u3000", noon},  // Unicode white space is stripped too
        {"2024-03-01T12:00:00 TT", {60370, 43'200'000'000'000, TS::TT}},
        {"2024-03-01T12:00:00 GPS", {60370, 43'200'000'000'000, TS::GPS}},
        {"2024-03-01T12:00:00 UT1", {60370, 43'200'000'000'000, TS::UT1}},
        {"2024-03-01T12:00:00.5Z", {60370, 43'200'500'000'000, TS::UTC}},
        {"2024-03-01T12:00:00.1234567891Z", {60370, 43'200'123'456'789, TS::UTC}},
        {"2024-03-01T12:00:00.Z", noon},
        {"2024-03-01T12:00:00.5.7Z", {60370, 43'200'500'000'000, TS::UTC}},
        {"2016-12-31T23:59:60.5Z", {57754, 500'000'000, TS::UTC}},
        {"2017-01-01T00:00:00.5Z", {57754, 500'000'000, TS::UTC}},
        {"2023-02-31T00:00:00Z", {60006, 0, TS::UTC}},
        {"+2024-03-01T12:00:00Z", noon},
        {"2025-04-02T04:02:42.419999926 TAI", {60767, 14'562'419'999'926, TS::TAI}},
        {"-0001-01-01T00:00:00Z", {-679306, 0, TS::UTC}},
        {"-0058-05-06T00:00:00Z", {-700000, 0, TS::UTC}},
        {"+10000-01-01T00:00:00 TT", {2973484, 0, TS::TT}},
    };
    for (const auto& c : cases) {
        auto parsed = from_iso(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().display();
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
    // Written text reads back as the same epoch in every system.
    for (TS system : kAllTimeSystems) {
        const ModifiedJulianDate e{60767, 14'562'419'999'926, system};
        EXPECT_EQ(from_iso(to_iso(e)).value(), e);
    }
}

TEST(TimeCalendar, FromIsoRefusesMalformedText) {
    const char* refused[] = {
        "2024-01-01",           "2024-01-01T00:00",
        "2024-01-01t00:00:00Z",  "2024-01-01T00:00:00 utc", "2147483648-01-01T00:00:00Z",
        "2024-01-01T00:00:00  UTC", "2024-01-01T00:00:0x", "2024-01-01T00:00:00.12345678\u00e9Z", "",
        "2024-01-01T00:00:00ZZ",
        // The year is four digits, or a sign and at least four: a short one is no date of the first
        // centuries, a long one without its sign is outside the form.
        "25-11-17T00:00:00Z", "9-1-1T0:0:0Z", "20200-01-01T00:00:00Z", "-001-01-01T00:00:00Z", "+025-11-17T00:00:00Z",
    };
    for (const char* text : refused) {
        auto parsed = from_iso(text);
        ASSERT_FALSE(parsed.ok()) << text;
        const std::string stripped(core::trim_whitespace(text));
        EXPECT_EQ(parsed.error(), eop::EopError(eop::InvalidISOFormat{stripped})) << text;
        EXPECT_EQ(parsed.error().display(), "Invalid ISO 8601 format: " + stripped);
    }
}

// A field out of its range is named after the text.
TEST(TimeCalendar, FromIsoNamesTheFieldOutOfRange) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"  2024-13-01T00:00:00Z \n", "month 13 is outside 1 to 12"},
        {"2024-00-01T00:00:00Z", "month 0 is outside 1 to 12"},
        {"2024-01-00T00:00:00Z", "day 0 is outside 1 to 31"},
        {"2024-01-32T00:00:00Z", "day 32 is outside 1 to 31"},
        {"2024-01-01T24:00:00Z", "hour 24 is outside 0 to 23"},
        {"2024-01-01T00:60:00Z", "minute 60 is outside 0 to 59"},
        {"2024-01-01T00:00:61Z", "second 61 is outside 0 to 60"},
        {"2024-06-30T12:00:60Z", "second 60 outside 23:59, the only minute a leap second ends"},
        {"2016-12-31T23:59:60 TAI", "second 60 in TAI, which has no leap seconds"},
    };
    for (const auto& c : cases) {
        auto parsed = from_iso(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        const std::string stripped(core::trim_whitespace(c.text));
        EXPECT_EQ(parsed.error(), eop::EopError(eop::InvalidISOFormat{stripped, c.reason})) << c.text;
        EXPECT_EQ(parsed.error().display(), "Invalid ISO 8601 format: " + stripped + " (" + c.reason + ")");
    }
    // The reader of a text in a known system names the field the same way.
    EXPECT_EQ(parse_calendar_in("2024-03-01T25:00:00", TS::UTC).error().display(),
              "Invalid ISO 8601 format: 2024-03-01T25:00:00 (hour 25 is outside 0 to 23)");
}

// With the leap-second table loaded, second 60 reads only at the end of a day that has one.
TEST(TimeCalendar, SecondSixtyNeedsALeapSecondOfTheTable) {
    const char* const previous = std::getenv("VELUNOR_ASSET_DIRECTORY");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_TEST_DATA_DIR "eop", 1);
    const bool loaded = eop::leap_second_table().ok();
    if (saved) {
        ::setenv("VELUNOR_ASSET_DIRECTORY", saved->c_str(), 1);
    } else {
        ::unsetenv("VELUNOR_ASSET_DIRECTORY");
    }
    ASSERT_TRUE(loaded);

    const struct {
        const char* text;
        ModifiedJulianDate expected;
    } accepted[] = {
        {"1972-06-30T23:59:60Z", {41499, 0, TS::UTC}},  // the first leap second
        {"2016-12-31T23:59:60.25Z", {57754, 250'000'000, TS::UTC}},
        {"2016-12-31 23:59:60 UTC", {57754, 0, TS::UTC}},
    };
    for (const auto& c : accepted) {
        auto parsed = from_iso(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().display();
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
    EXPECT_EQ(parse_calendar_in("2016-12-31T23:59:60", TS::UTC).value(), (ModifiedJulianDate{57754, 0, TS::UTC}));
    // 2024-06-30 and 1971-12-31 (the step to whole seconds was not a leap second) end without one.
    for (const char* text : {"2024-06-30T23:59:60Z", "1971-12-31T23:59:60Z", "2017-01-01T23:59:60Z"}) {
        auto parsed = from_iso(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(parsed.error().display(), std::string("Invalid ISO 8601 format: ") + text +
                                                " (second 60 on a day that ends without a leap second in the "
                                                "leap-second table)");
    }
}

// from_iso gives exactly what the general reader gives, and the fixed-layout reader, where it
// takes a text at all, the same epoch.
void expect_readers_agree(std::string_view text, std::optional<bool> fixed_layout_expected = std::nullopt) {
    const auto general = detail::from_iso_general(text);
    const auto public_result = from_iso(text);
    const auto fixed = detail::from_iso_fixed_layout(core::trim_whitespace(text));
    const std::string shown = ::testing::PrintToString(std::string(text));
    ASSERT_EQ(public_result.ok(), general.ok()) << shown;
    if (general.ok()) {
        EXPECT_EQ(*public_result, *general) << shown;
    } else {
        EXPECT_EQ(public_result.error(), general.error()) << shown;
        EXPECT_EQ(general.error().kind(), eop::EopErrorKind::InvalidISOFormat) << shown;
        EXPECT_TRUE(general.error().display().starts_with("Invalid ISO 8601 format: " +
                                                          std::string(core::trim_whitespace(text))))
            << shown;
    }
    if (fixed) {
        ASSERT_TRUE(general.ok()) << shown;
        EXPECT_EQ(*fixed, *general) << shown;
    }
    if (fixed_layout_expected) {
        EXPECT_EQ(fixed.has_value(), *fixed_layout_expected) << shown;
    }
}

TEST(TimeCalendar, FromIsoFixedLayoutAgreesWithTheGeneralReader) {
    using namespace std::string_view_literals;
    const struct {
        std::string_view text;
        bool fixed_layout;  // whether the fast reader takes it (else the general reader decides)
    } cases[] = {
        {"2017-01-07T01:00:00.123456Z", true},
        {"2017-01-07T01:00:00Z", true},
        {"2017-01-07T01:00:00", true},
        {"2017-01-07 01:00:00", true},
        {"2017-01-07 01:00:00.5 TT", true},
        {"2017-01-07T01:00:00 UTC", true},
        {"2017-01-07T01:00:00 TAI", true},
        {"2017-01-07T01:00:00.000000001 TT", true},
        {"2017-01-07T01:00:00 UT1", true},
        {"2017-01-07T01:00:00 TDB", true},
        {"2017-01-07T01:00:00 GPS", true},
        {"  2017-01-07T01:00:00Z\t\n", true},
        {"\u00a02017-01-07T01:00:00Z\u3000", true},
        {"\u20282017-01-07T01:00:00 TT\u2000\u0085", true},
        {"2016-12-31T23:59:60.5Z", false},
        {"2016-12-31T23:59:60.999999999Z", false},
        {"2024-03-01T12:00:00.1234567891Z", true},
        {"2024-03-01T12:00:00.123456789999999999999 GPS", true},
        {"2023-02-31T00:00:00Z", true},
        {"2024-04-31T00:00:00Z", true},
        {"0000-01-01T00:00:00Z", true},
        {"9999-12-31T23:59:59.999999999 TDB", true},
        {"2024-03-01T12:00:00.Z", false},
        {"2024-03-01T12:00:00.5.7Z", false},
        {"2024-03-01T12:00:00.-5Z", false},
        {"2024-03-01T12:00:00.+5Z", false},
        {"2024-03-01T12:00:00.123456789\u00e9Z", false},
        {"2024-03-01T12:00:00.12345678\u00e9Z", false},
        {"2024-03-01T12:00:00.1234567\u00e9Z", false},
        {"+2024-03-01T12:00:00Z", false},
        {"2024-+3-01T12:00:00Z", false},
        {"2024-03-01T+1:00:00Z", false},
        {"2024-3-1T1:2:3Z", false},
        {"12024-03-01T12:00:00Z", false},
        {"-2024-03-01T12:00:00Z", false},
        {"2024-13-01T00:00:00Z", false},
        {"2024-00-01T00:00:00Z", false},
        {"2024-01-00T00:00:00Z", false},
        {"2024-01-32T00:00:00Z", false},
        {"2024-01-01T24:00:00Z", false},
        {"2024-01-01T23:60:00Z", false},
        {"2024-01-01T23:59:61Z", false},
        {"2024-01-01t00:00:00Z", false},
        {"2024-01-01T00:00:00 utc", false},
        {"2024-01-01T00:00:00  UTC", false},
        {"2024-01-01T00:00:00UTC", false},
        {"2024-01-01T00:00:00 Z", false},
        {"2024-01-01T00:00:00ZZ", false},
        {"2024-01-01T00:00:00 UT", false},
        {"2024-01-01T00:00:00 TTT", false},
        {"2024-01-01T00:00:00 T", false},
        {"2024-01-01T00:00:00\u00a0TT", false},
        {"2024-01-01 00:00:00T", false},
        {"2024-01-01T00:00:00Z\0"sv, false},
        {"2024-01-01T00:00:0\0Z"sv, false},
        {"2024-01-01T00:00:0x", false},
        {"2024-0/-01T00:00:00Z", false},
        {"2024-01-01T00:00:0:Z", false},
        {"\uff12024-01-01T00:00:00Z", false},
        {"2024-01-01T00:00", false},
        {"2024-01-01", false},
        {"", false},
    };
    for (const auto& c : cases) expect_readers_agree(c.text, c.fixed_layout);

    // Every prefix of each text, and each byte replaced by one that changes its meaning.
    for (const auto& c : cases) {
        const std::string text(c.text);
        for (std::size_t n = 0; n < text.size(); ++n) expect_readers_agree(std::string_view(text).substr(0, n));
        for (std::size_t i = 0; i < text.size(); ++i) {
            for (char replacement : {'0', '9', '/', ':', '-', '+', '.', ' ', 'T', 'Z', '\xc3', '\xa9'}) {
                std::string mutated = text;
                mutated[i] = replacement;
                expect_readers_agree(mutated);
            }
        }
    }
}

TEST(TimeCalendar, DayOfYearAndLocalSolarTime) {
    // 2024-01-01T06:00 UTC at 90 degrees east: a quarter into day 1, local noon.
    const auto east = doy_and_local_solar_time({60310, 21'600'000'000'000, TS::UTC}, 90.0, testing::kFixtureTables);
    ASSERT_TRUE(east.has_value());
    EXPECT_DOUBLE_EQ(east->first, 1.25);
    EXPECT_DOUBLE_EQ(east->second, 12.0);
    const auto west = doy_and_local_solar_time({60310, 0, TS::UTC}, -180.0, testing::kFixtureTables);
    ASSERT_TRUE(west.has_value());
    EXPECT_DOUBLE_EQ(west->second, 12.0);
    // Works on the UTC form: TAI 2024-12-31T12:00:37 is UTC noon of day 366.
    const auto leap_year = doy_and_local_solar_time({60675, 43'237'000'000'000, TS::TAI}, 0.0, testing::kFixtureTables);
    ASSERT_TRUE(leap_year.has_value());
    EXPECT_DOUBLE_EQ(leap_year->first, 366.5);
    // Nothing when the epoch cannot be converted to UTC.
    EXPECT_FALSE(doy_and_local_solar_time({60310, 0, TS::TT}, 0.0, testing::kNoLeapSeconds).has_value());
    EXPECT_EQ(start_of_year_mjd(2000), 51544);
    // 1 January as the calendar builds it, before year -4799 (where the day count's divisions
    // cross zero) and at the far years too.
    for (const std::int64_t year : {-4801LL, -4800LL, -4799LL, -10'001LL, -292'277'022'768LL, 292'277'026'485LL}) {
        EXPECT_EQ(start_of_year_mjd(year), from_calendar_components({year, 1, 1}, TS::UTC).days) << year;
    }
}

}  // namespace test_time_calendar
}  // namespace
}  // namespace velunor::time
