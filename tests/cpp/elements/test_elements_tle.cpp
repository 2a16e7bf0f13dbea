// The two-line element set reader and writer: field grammar, every failure text, Alpha-5
// catalogue numbers, and real catalogue sets checked field by field against python-sgp4.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/uuid.hpp"
#include "elements/tle/tle.hpp"
#include "elements/tle/tle_format.hpp"
#include "elements/tle/tle_parser.hpp"
#include "eop/calendar.hpp"

#include <fmt/format.h>

namespace velunor::elements {
namespace {
namespace test_elements_tle {

// Vallado's SGP4 verification set for 00005 (tests/data/tle/SGP4-VER.TLE), with its checksums.
constexpr std::string_view kLine1 = "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753";
// Columns 53-63 hold the mean motion, 64-68 the revolution number 41366 and 69 the checksum 7,
// with no blank between them.
constexpr std::string_view kLine2 = "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667";

// The line with the text written over it from the 1-based column `first`.
std::string with_columns(std::string_view line, std::size_t first, std::string_view text) {
    // The replacement has the length of the text, so the line keeps its length and later columns
    // stay in place; a two-byte character covers two columns. The checksum is not recomputed,
    // which is harmless here because the reader accepts wrong ones.
    std::string out(line);
    out.replace(first - 1, text.size(), text);
    return out;
}

// A line pair that is accepted by mistake gives the text "<no error>", so the comparison fails
// with a readable difference instead of dereferencing a value as an error.
std::string read_error(std::string_view line1, std::string_view line2) {
    const auto tle = TLE::from_lines(line1, line2);
    return tle ? std::string("<no error>") : tle.error().display();
}

TEST(TleReader, ReadsTheVerificationSet) {
    const auto tle = TLE::from_lines(kLine1, kLine2, "TEME example");
    ASSERT_TRUE(tle) << tle.error().display();
    EXPECT_EQ(tle->satellite_number, 5u);
    EXPECT_EQ(tle->name, "TEME example");
    EXPECT_EQ(tle->classification, core::Classification::Unclassified);
    // The designator keeps the blanks that fill its eight columns; callers that want the bare text
    // must trim it, as the catalogue test does.
    EXPECT_EQ(tle->international_designator, "58002B  ");
    EXPECT_EQ(tle->ephemeris_type, 0);
    // Columns 65-68 hold " 475"; the 3 that follows directly is the checksum and not part of the
    // number.
    EXPECT_EQ(tle->element_set_number, 475u);
    EXPECT_EQ(tle->revolution_number, 41366u);
    EXPECT_EQ(tle->force_terms.mean_motion_dot, 0.00000023);
    EXPECT_EQ(tle->force_terms.mean_motion_dot_dot, 0.0);
    // The field " 28098-4" has an implied decimal point before its digits: 0.28098 x 10^-4.
    EXPECT_DOUBLE_EQ(tle->force_terms.b_term, 0.28098e-4);
    // Type 0 has no column for this term, so it must be absent and not zero.
    EXPECT_FALSE(tle->force_terms.agom.has_value());
    const KeplerianState& state = tle->keplerian_state;
    const KeplerianElements& e = state.keplerian_elements;
    EXPECT_EQ(state.keplerian_type, KeplerianType::MeanKozaiGP);
    EXPECT_EQ(state.mu, 398600.8);
    // The seven digits stand behind an implied decimal point: 1859667 means 0.1859667.
    EXPECT_EQ(e.eccentricity, 1859667 * 1e-7);
    EXPECT_EQ(e.inclination, 34.2682 * 0.017453292519943295);
    // 2000 day 179.78495062: MJD 51544 + 178 days and the fraction of day. The epoch passes
    // through a fractional MJD near 51722, whose last bit is 7e-12 day (0.6 us).
    EXPECT_EQ(state.epoch.days, 51722);
    // The tolerance of 1000 ns is just above the 0.6 us step of the fractional MJD, so an exact
    // comparison would be wrong here.
    EXPECT_NEAR(static_cast<double>(state.epoch.nanoseconds), 0.78495062 * 8.64e13, 1e3);
    EXPECT_EQ(state.epoch.time_system, time::TimeSystem::UTC);
}

TEST(TleReader, FailureTexts) {
    const std::string l1(kLine1);
    const std::string l2(kLine2);
    // The message is the complete expected text. Most messages quote the offending line, so it is
    // built from the same with_columns call as the input.
    struct Case {
        std::string line1, line2, message;
    };
    // Each row damages one thing in an otherwise valid pair. 68 columns are required, so the
    // checksum may be absent but nothing before it. Most messages quote the trimmed field, while
    // the exponent fields are quoted with their blanks. A two-byte character that straddles the
    // end of a field, such as columns 7-8, makes that field count as missing. Columns 45-52 are
    // named after the ephemeris type: mean motion dot dot by default, agom for type 4, outgassing
    // for type 6.
    const std::vector<Case> cases = {
        {" " + l1, l2, "TLE line numbers must start with '1' and '2', got:\n  line1:  " + l1 + "\n  line2: " + l2},
        {l1, "", "TLE line numbers must start with '1' and '2', got:\n  line1: " + l1 + "\n  line2: "},
        {l1.substr(0, 60), l2, "TLE line1 is too short to parse (len=60, need 68): " + l1.substr(0, 60)},
        {l1, l2.substr(0, 67), "TLE line2 is too short to parse (len=67, need 68): " + l2.substr(0, 67)},
        {with_columns(l1, 19, "x0"), l2,
         "Unable to parse TLE epoch year (got 'x0') in line: " + with_columns(l1, 19, "x0")},
        {with_columns(l1, 19, "-1"), l2,
         "Unable to parse TLE epoch year (got '-1') in line: " + with_columns(l1, 19, "-1")},
        {with_columns(l1, 21, "179.7849506z"), l2,
         "Unable to parse TLE epoch day-of-year (got '179.7849506z') in line: " + with_columns(l1, 21, "179.7849506z")},
        {with_columns(l1, 21, "000.50000000"), l2, "TLE epoch day-of-year must be >= 1"},
        {with_columns(l1, 3, "     "), l2, "TLE satellite number is empty in line: " + with_columns(l1, 3, "     ")},
        {with_columns(l1, 3, "I0005"), l2,
         "Invalid Alpha-5 satellite number leading character (got 'I0005') in line: " + with_columns(l1, 3, "I0005")},
        {with_columns(l1, 3, "o0005"), l2,
         "Invalid Alpha-5 satellite number leading character (got 'o0005') in line: " + with_columns(l1, 3, "o0005")},
        {with_columns(l1, 3, "A00x5"), l2,
         "Unable to parse Alpha-5 satellite number (got 'A00x5') in line: " + with_columns(l1, 3, "A00x5")},
        {with_columns(l1, 3, "B    "), l2,
         "Unable to parse Alpha-5 satellite number (got 'B') in line: " + with_columns(l1, 3, "B    ")},
        {with_columns(l1, 3, "-0005"), l2,
         "Unable to parse TLE satellite number (got '-0005') in line: " + with_columns(l1, 3, "-0005")},
        {with_columns(l1, 7, "\xc3\xa9"), l2,
         "TLE missing satellite number in line: " + with_columns(l1, 7, "\xc3\xa9")},
        {with_columns(l1, 8, " "), l2, "classification code is empty"},
        {with_columns(l1, 8, "X"), l2, "unrecognized classification code 'X'; expected one of 'U', 'C', 'S'"},
        {with_columns(l1, 8, "x"), l2, "unrecognized classification code 'X'; expected one of 'U', 'C', 'S'"},
        // A character across a field's edge lands on the blank column beside it.
        {with_columns(l1, 8, "\xc3\xa9"), l2,
         "TLE line1 column 9 between the classification and the international designator must be blank in line: " +
             with_columns(l1, 8, "\xc3\xa9")},
        {with_columns(l1, 17, "\xc3\xa9"), l2,
         "TLE line1 column 18 between the international designator and the epoch year must be blank in line: " +
             with_columns(l1, 17, "\xc3\xa9")},
        {with_columns(l1, 63, "x"), l2,
         "Unable to parse TLE ephemeris type (got 'x') in line: " + with_columns(l1, 63, "x")},
        {with_columns(l1, 65, "  -1"), l2,
         "Unable to parse TLE element set number (got '-1') in line: " + with_columns(l1, 65, "  -1")},
        {l1, with_columns(l2, 64, "     "),
         "Unable to parse TLE revolution number (got '') in line: " + with_columns(l2, 64, "     ")},
        {l1, with_columns(l2, 9, " 34.26x2"),
         "Unable to parse TLE inclination (got '34.26x2') in line: " + with_columns(l2, 9, " 34.26x2")},
        {l1, with_columns(l2, 18, "        "),
         "Unable to parse TLE ascending node (got '') in line: " + with_columns(l2, 18, "        ")},
        {l1, with_columns(l2, 27, "-859667"),
         "Unable to parse TLE eccentricity (got '-859667') in line: " + with_columns(l2, 27, "-859667")},
        {l1, with_columns(l2, 27, "18.9667"),
         "Unable to parse TLE eccentricity (got '18.9667') in line: " + with_columns(l2, 27, "18.9667")},
        {l1, with_columns(l2, 35, "331.76x4"),
         "Unable to parse TLE argument of periapsis (got '331.76x4') in line: " + with_columns(l2, 35, "331.76x4")},
        {l1, with_columns(l2, 44, " 19.3.64"),
         "Unable to parse TLE mean anomaly (got '19.3.64') in line: " + with_columns(l2, 44, " 19.3.64")},
        {l1, with_columns(l2, 53, "10.8241915x"),
         "Unable to parse mean motion from TLE line: " + with_columns(l2, 53, "10.8241915x")},
        {l1, with_columns(l2, 53, " 0.00000000"),
         "0 mean motion from TLE line must be positive: " + with_columns(l2, 53, " 0.00000000")},
        {l1, with_columns(l2, 53, "-1.50000000"),
         "-1.5 mean motion from TLE line must be positive: " + with_columns(l2, 53, "-1.50000000")},
        {with_columns(l1, 34, "          "), l2,
         "Unable to parse TLE mean motion dot (got '') in line: " + with_columns(l1, 34, "          ")},
        {with_columns(l1, 45, " 0000x-0"), l2,
         "Unable to parse TLE mean motion dot dot (got ' 0000x-0') in line: " + with_columns(l1, 45, " 0000x-0")},
        {with_columns(l1, 45, " 00000-x"), l2,
         "Unable to parse TLE mean motion dot dot (got ' 00000-x') in line: " + with_columns(l1, 45, " 00000-x")},
        {with_columns(l1, 54, "2.80.8-4"), l2, "Unable to parse TLE b term"},
        {with_columns(l1, 54, "\xc3\xa9" "098-4 "), l2,
         "TLE b term contains non-ASCII characters (got '\xc3\xa9" "098-4 ') in line: " +
             with_columns(l1, 54, "\xc3\xa9" "098-4 ")},
        {with_columns(l1, 20, "\xc3\xa9"), l2, "TLE missing epoch year in line: " + with_columns(l1, 20, "\xc3\xa9")},
        {with_columns(l1, 53, "\xc3\xa9" "8098-4"), l2,
         "TLE line1 column 53 between the mean motion dot dot and the b term must be blank in line: " +
             with_columns(l1, 53, "\xc3\xa9" "8098-4")},
        {with_columns(with_columns(l1, 63, "4"), 45, " 1x000-2"), l2,
         "Unable to parse TLE agom (got ' 1x000-2') in line: " +
             with_columns(with_columns(l1, 63, "4"), 45, " 1x000-2")},
        {with_columns(with_columns(l1, 63, "6"), 45, "0.0x0000"), l2,
         "Unable to parse TLE outgassing (got '0.0x0000') in line: " +
             with_columns(with_columns(l1, 63, "6"), 45, "0.0x0000")},
    };
    // Both lines are streamed into the failure output because the table has no row names.
    for (const Case& c : cases) EXPECT_EQ(read_error(c.line1, c.line2), c.message) << c.line1 << "\n" << c.line2;
}

TEST(TleReader, LineEndsAndChecksumColumn) {
    const std::string l1(kLine1);
    const std::string l2(kLine2);
    // The unaltered pair is the standard that all variants below must reproduce.
    const auto reference = TLE::from_lines(l1, l2);
    ASSERT_TRUE(reference);
    // Column 69 and whatever follows it have no influence on the result, so a wrong checksum is
    // read without an error. Code that needs the checksum verified must do so itself.
    for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
             {l1 + " \r\n", l2 + "\r"},                         // trailing blanks, CR and LF
             {l1.substr(0, 68), l2.substr(0, 68)},              // no checksum
             {l1.substr(0, 68) + "0", l2.substr(0, 68) + "9"},  // wrong checksums
             {l1 + " XYZ", l2 + "     0.00      4320.0"},        // an annotation after column 69
         }) {
        const auto tle = TLE::from_lines(a, b);
        ASSERT_TRUE(tle) << tle.error().display();
        // State and force terms are compared instead of the whole sets, because each read gives a
        // new random id.
        EXPECT_EQ(tle->keplerian_state, reference->keplerian_state);
        EXPECT_EQ(tle->force_terms, reference->force_terms);
    }
}

TEST(TleReader, EpochYearsAndDays) {
    struct Case {
        std::string_view columns;  // 19-32
        std::int64_t days;
        std::int64_t nanoseconds;
    };
    // MJD of 1 January 0h: 2056 is 71998, 1957 is 35839, 2000 is 51544; day 366.5 of 2000 is MJD 51909.5.
    for (const Case& c : {Case{"56001.00000000", 71998, 0}, Case{"57001.00000000", 35839, 0},
                          Case{"00001.50000000", 51544, 43'200'000'000'000},
                          Case{"00366.50000000", 51909, 43'200'000'000'000}}) {
        const auto tle = TLE::from_lines(with_columns(kLine1, 19, c.columns), kLine2);
        ASSERT_TRUE(tle) << tle.error().display();
        EXPECT_EQ(tle->keplerian_state.epoch.days, c.days) << c.columns;
        EXPECT_EQ(tle->keplerian_state.epoch.nanoseconds, c.nanoseconds) << c.columns;
    }
    // A day past the year's last would run into a later year: refused.
    EXPECT_FALSE(TLE::from_lines(with_columns(kLine1, 19, "00367.00000000"), kLine2));
    // The last instant of a leap year rounds to the next year's first, written as such.
    auto last = TLE::from_lines(kLine1, kLine2);
    ASSERT_TRUE(last);
    // 100000 ns is about 1.2e-9 day, less than half of the eighth decimal (1e-8 day), so the day
    // of year rounds from 366.99999999884 to 367. The writer has to carry that into the next year,
    // since the reader refuses day 367.
    last->keplerian_state.epoch = {51909, 86'400'000'000'000 - 100'000, time::TimeSystem::UTC};  // 23:59:59.9999
    EXPECT_EQ(last->line1().value().substr(18, 14), "01001.00000000");
    // 2057 would be written as 57 and read back a century earlier: it is refused.
    auto tle = TLE::from_lines(kLine1, kLine2);
    ASSERT_TRUE(tle);
    // 2056 is a leap year that starts at MJD 71998, so 71998 + 366 = 72364 is the first day out of
    // reach.
    tle->keplerian_state.epoch = {72364, 0, time::TimeSystem::UTC};  // 2057-01-01
    EXPECT_EQ(tle->line1().error().display(), "TLE epoch year must be within 1957 to 2056, got 2057");
}

TEST(TleReader, SatelliteNumbers) {
    // The written form can differ from the one read, for example in a sign, the letter case or the
    // padding, so it is listed separately.
    struct Case {
        std::string_view columns;
        std::uint32_t number;
        std::string_view written;
    };
    for (const Case& c : {Case{"25544", 25544, "25544"}, Case{"+2554", 2554, " 2554"}, Case{"A0000", 100000, "A0000"},
                          Case{"a0001", 100001, "A0001"}, Case{"H9999", 179999, "H9999"},
                          Case{"J0000", 180000, "J0000"}, Case{"N9999", 229999, "N9999"},
                          Case{"P0000", 230000, "P0000"}, Case{"Z9999", 339999, "Z9999"},
                          Case{"99999", 99999, "99999"}}) {
        // The number has to be changed in both lines, or the pair would be refused for carrying
        // different catalogue numbers.
        const auto tle = TLE::from_lines(with_columns(kLine1, 3, c.columns), with_columns(kLine2, 3, c.columns));
        ASSERT_TRUE(tle) << tle.error().display();
        EXPECT_EQ(tle->satellite_number, c.number) << c.columns;
        const auto line1 = tle->line1();
        const auto line2 = tle->line2();
        ASSERT_TRUE(line1 && line2);
        EXPECT_EQ(line1->substr(2, 5), c.written);
        EXPECT_EQ(line2->substr(2, 5), c.written);
    }
    // Zero is refused where it is read; numbers past Z9999 cannot be written.
    const std::string zero_line1 = with_columns(kLine1, 3, "00000");
    auto zero = TLE::from_lines(zero_line1, with_columns(kLine2, 3, "00000"));
    ASSERT_FALSE(zero);
    // The message quotes the columns as they stand, zeros included, and not the parsed 0.
    EXPECT_EQ(zero.error().display(), "TLE satellite number must be > 0 (got '00000') in line: " + zero_line1);
    auto tle = TLE::from_lines(kLine1, kLine2);
    ASSERT_TRUE(tle);
    // The members can be changed freely after reading, so the writer checks the range again. Both
    // line1() and line2() write the number, and each must refuse on its own.
    tle->satellite_number = 0;
    EXPECT_EQ(tle->line1().error().display(), "NORAD ID must be > 0 and < 340000, got 0");
    // Z9999 is 33 x 10000 + 9999 = 339999, so 340000 is the first number without a spelling.
    tle->satellite_number = 340000;
    EXPECT_EQ(tle->line2().error().display(), "NORAD ID must be > 0 and < 340000, got 340000");
}

TEST(TleReader, LinesWithDifferentCatalogueNumbersAreRefused) {
    // Line 2 of another set (its number alone changed) would lend that set's elements to line 1's.
    auto mixed = TLE::from_lines(kLine1, with_columns(kLine2, 3, "48274"));
    ASSERT_FALSE(mixed);
    // The message prints parsed numbers and not columns, so "00005" appears as 5.
    const auto number = TLE::from_lines(kLine1, kLine2)->satellite_number;
    EXPECT_EQ(mixed.error().display(),
              fmt::format("TLE line 1 and line 2 carry different catalogue numbers ({}, 48274)", number));
}

TEST(TleWriter, EpochsOutsideTheTwoDigitYearsAreRefused) {
    auto tle = TLE::from_lines(kLine1, kLine2);
    ASSERT_TRUE(tle);
    // 2056-12-31 and 1957-01-01 are the last and first days the year columns name.
    for (const std::int64_t days : {time::from_calendar_components({2056, 12, 31, 12}, time::TimeSystem::UTC).days,
                                    time::from_calendar_components({1957, 1, 1}, time::TimeSystem::UTC).days}) {
        // Only the day is taken from the calendar date and the time is set to 0 h, so the 12 h
        // given for 2056-12-31 plays no part.
        tle->keplerian_state.epoch = {days, 0, time::TimeSystem::UTC};
        const auto line1 = tle->line1();
        ASSERT_TRUE(line1);
        // The century is not stored in the lines, so only reading them back shows that the year
        // survived: 1957 is written as 57 and must not return as 2057.
        const auto back = TLE::from_lines(*line1, *tle->line2());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->keplerian_state.epoch.days, days);
    }
    // Written with two digits, each of these would come back as a different year: 2090 as 1990,
    // 1956 as 2056 and 2057 as 1957.
    for (const std::int32_t year : {2090, 1956, 2057}) {
        tle->keplerian_state.epoch = time::from_calendar_components({year, 1, 1}, time::TimeSystem::UTC);
        EXPECT_EQ(tle->line1().error().display(),
                  fmt::format("TLE epoch year must be within 1957 to 2056, got {}", year));
    }
}

TEST(TleReader, ExponentFields) {
    // The text read, its value, and the normalised text the writer makes from that value, which
    // need not be the text that was read.
    struct Case {
        std::string_view field;
        double value;
        std::string_view written;
    };
    // A field is a sign, five digits behind an implied point, and a signed one-digit exponent. "
    // 01234-5" is 0.01234 x 10^-5 = 1.234e-7, which is written with a nonzero first digit as
    // 0.12340 x 10^-6. Zero and a blank field both come back as " 00000-0", and a plus sign comes
    // back as a blank.
    for (const Case& c : {Case{" 12345-3", 1.2345e-4, " 12345-3"}, Case{" 01234-5", 1.234e-7, " 12340-6"},
                          Case{"+00000+0", 0.0, " 00000-0"}, Case{"        ", 0.0, " 00000-0"},
                          Case{"-11606-4", -1.1606e-5, "-11606-4"}, Case{" 10000+1", 1.0, " 10000+1"}}) {
        // The field is put into a whole line because the parser takes 1-based, inclusive column
        // numbers, here 54 to 61.
        const auto value = parse_tle_exponent_field(with_columns(kLine1, 54, c.field), 54, 61, "b term");
        ASSERT_TRUE(value) << c.field;
        EXPECT_DOUBLE_EQ(*value, c.value) << c.field;
        EXPECT_EQ(format_tle_exponent_field(*value), c.written) << c.field;
    }
    // Written as zero: out of the field's reach or not finite.
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    // One exponent digit is the limit: 1e-11 is 0.1 x 10^-10 and 1e9 is 0.1 x 10^10, and both
    // would need two. The writer gives zero here and reports no error.
    for (const double x : {1e-11, 1e9, kNan, -std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(format_tle_exponent_field(x), " 00000-0") << x;
    }
    // The mantissa rounds up into the next decade.
    EXPECT_EQ(format_tle_exponent_field(0.0000999999999), " 10000-3");
}

TEST(TleWriter, RateFields) {
    struct Case {
        double value;
        std::string_view written;
    };
    // The zero before the decimal point is dropped, and a blank takes its sign's place for
    // positive values. Negative zero is written without a minus, which would otherwise also add 1
    // to the checksum.
    for (const Case& c : {Case{0.00000023, " .00000023"}, Case{-0.00000084, "-.00000084"}, Case{-0.0, " .00000000"},
                          Case{1.5, "1.50000000"}, Case{-1.5, "-1.50000000"}, Case{12.25, "12.25000000"}}) {
        EXPECT_EQ(format_tle_rate_field(c.value), c.written) << c.value;
    }
}

TEST(TleWriter, ChecksumCountsDigitsAndMinusSigns) {
    const std::string line = finish_tle_line(std::string(kLine1.substr(0, 68)));
    // The first 68 columns alone must give back the checksum 3 that the published line carries.
    EXPECT_EQ(line, kLine1);
    // The line is padded to 68 columns first. The checksum is the last digit of the sum of all
    // digits, with each minus counting 1: 1 + 1 + 9 + 1 = 12 gives 2.
    EXPECT_EQ(finish_tle_line("1 -9-"), "1 -9-" + std::string(63, ' ') + "2");
    // Text past column 68 is cut before the sum is taken: 68 ones give 68, hence 8, where 70 would
    // have given 0.
    EXPECT_EQ(finish_tle_line(std::string(70, '1')), std::string(68, '1') + "8");
}

TEST(TleReader, EphemerisTypesSelectTheTheory) {
    struct Case {
        std::string_view code;
        KeplerianType type;
        double mu;
    };
    // The type selects both the theory and the gravitational constant. Codes 1, 5 and 7 and a
    // blank behave like 0, while 4 and 6 take 398600.4415 in place of 398600.8. Mixing the two
    // constants would shift the semi-major axis, which is derived from the mean motion.
    for (const Case& c : {Case{" ", KeplerianType::MeanKozaiGP, 398600.8},
                          Case{"0", KeplerianType::MeanKozaiGP, 398600.8},
                          Case{"1", KeplerianType::MeanKozaiGP, 398600.8},
                          Case{"2", KeplerianType::MeanBrouwerGP, 398600.8},
                          Case{"3", KeplerianType::MeanKozaiPPT3, 398600.8},
                          Case{"4", KeplerianType::MeanBrouwerXP, 398600.4415},
                          Case{"5", KeplerianType::MeanKozaiGP, 398600.8},
                          Case{"6", KeplerianType::Osculating, 398600.4415},
                          Case{"7", KeplerianType::MeanKozaiGP, 398600.8}}) {
        // A decimal zero in columns 45-52 reads under every layout (the outgassing term of type 6).
        const auto tle = TLE::from_lines(with_columns(with_columns(kLine1, 63, c.code), 45, " 0.00000"), kLine2);
        ASSERT_TRUE(tle) << tle.error().display();
        EXPECT_EQ(tle->keplerian_state.keplerian_type, c.type) << c.code;
        EXPECT_EQ(tle->keplerian_state.mu, c.mu) << c.code;
        // Revolutions per day become radians per second: x 2 pi / 86400. The axis then follows
        // from mu = n^2 a^3, so the same line gives a different axis for each of the two
        // constants.
        const double n = 10.82419157 * 6.283185307179586 / 86400.0;
        EXPECT_EQ(tle->keplerian_state.keplerian_elements.semi_major_axis, std::cbrt(c.mu / (n * n))) << c.code;
        // A blank type is stored as 0 and written as "0", so it is the one code that does not come
        // back as it was read.
        if (c.code != " ") {
            EXPECT_EQ(tle->line1()->substr(62, 1), c.code);  // written as stored
        }
        // Codes 1, 5 and 7 share MeanKozaiGP with 0, so the way back from the theory to a code can
        // only be checked for the codes listed here.
        if (c.code == "0" || c.code == "2" || c.code == "3" || c.code == "4" || c.code == "6") {
            EXPECT_EQ(tle_ephemeris_type(c.type), tle->ephemeris_type);
        }
    }
}

TEST(TleReader, ForceTermsOfTypesFourAndSix) {
    // Type 4: the area-to-mass term in decimal or exponent form.
    for (const std::string_view agom : {"  0.0012", " 12000-2"}) {
        // Both spellings give 0.0012: as a plain decimal, and as 0.12000 x 10^-2.
        const std::string line1 = with_columns(with_columns(kLine1, 63, "4"), 45, agom);
        const auto tle = TLE::from_lines(line1, kLine2);
        ASSERT_TRUE(tle) << tle.error().display();
        EXPECT_DOUBLE_EQ(tle->force_terms.agom.value(), 0.0012);
        EXPECT_EQ(tle->force_terms.mean_motion_dot, 0.00000023);
        // Under type 4 these columns hold the area-to-mass term, so the second derivative must
        // stay zero and not receive the same number.
        EXPECT_EQ(tle->force_terms.mean_motion_dot_dot, 0.0);
        // The writer uses the exponent form even when the decimal form was read.
        EXPECT_EQ(tle->line1()->substr(44, 8), " 12000-2");
    }
    // Type 6: the b term over ten columns (last eight used), the outgassing term in decimal.
    const std::string line1 =
        with_columns(with_columns(with_columns(with_columns(kLine1, 63, "6"), 34, "   12345-4"), 45, " 0.00123"), 54,
                     " 11000-1");
    const auto tle = TLE::from_lines(line1, kLine2);
    ASSERT_TRUE(tle) << tle.error().display();
    // The b term is taken from columns 34-43, where other types keep the first derivative: 0.12345
    // x 10^-4 = 1.2345e-5. That derivative has no place in this layout and is zero.
    EXPECT_DOUBLE_EQ(tle->force_terms.b_term, 1.2345e-5);
    EXPECT_EQ(tle->force_terms.mean_motion_dot, 0.0);
    // The outgassing value is stored in mean_motion_dot_dot, so the meaning of that member depends
    // on the ephemeris type.
    EXPECT_EQ(tle->force_terms.mean_motion_dot_dot, 0.00123);
    // Columns 54-61 now carry this term instead of the b term: 0.11000 x 10^-1 = 0.011.
    EXPECT_DOUBLE_EQ(tle->force_terms.agom.value(), 0.011);
    // The comparison starts at column 8 because the catalogue number is written with blanks where
    // the input has zeros, and it ends at column 68, before the checksum.
    EXPECT_EQ(tle->line1()->substr(7, 61), line1.substr(0, 68).replace(34, 2, "  ").substr(7));
}

TEST(TleReader, BlankFields) {
    // Designator, ephemeris type and element set number are blanked together; these fields may be
    // empty, whereas a blank revolution number or angle is an error.
    const std::string line1 = with_columns(with_columns(with_columns(kLine1, 10, "        "), 63, " "), 65, "    ");
    const std::string line2 = with_columns(kLine2, 27, "       ");
    const auto tle = TLE::from_lines(line1, line2);
    ASSERT_TRUE(tle) << tle.error().display();
    EXPECT_EQ(tle->international_designator, "        ");
    EXPECT_EQ(tle->ephemeris_type, 0);
    // A blank element set number is read as 99999, more digits than the four columns can hold, so
    // it is written as 9999 below.
    EXPECT_EQ(tle->element_set_number, 99999u);
    EXPECT_EQ(tle->keplerian_state.keplerian_elements.eccentricity, 0.0);
    const auto written = tle->line1();
    ASSERT_TRUE(written);
    // The blank designator is kept as blanks in memory and gets its placeholder only when it is
    // written.
    EXPECT_EQ(written->substr(9, 8), "99999A  ");
    EXPECT_EQ(written->substr(62, 6), "0 9999");
}

// A positive mean motion below the line's last decimal (here one whose rad/s value underflows to
// zero, an infinite axis) would be written back as 0: it is refused, as a NaN one is.
TEST(TleReader, MeanMotionsTheLineCannotCarryAreRefused) {
    // All four texts are read as numbers, exponent form, nan and inf included, so it is the range
    // check and not the parser that has to refuse them.
    for (const std::string_view text : {"     1e-320", "       1e-9", "        nan", "        inf"}) {
        const std::string line2 = with_columns(kLine2, 53, text);
        const auto tle = TLE::from_lines(kLine1, line2);
        ASSERT_FALSE(tle) << text;
        // Only the first 23 characters are compared, because the rest of the message may differ
        // between the four texts.
        EXPECT_EQ(tle.error().display().substr(0, 23), "TLE mean motion must be") << tle.error().display();
    }
    // 0.00000001 is one unit of the last decimal the line has, the lowest value that survives
    // being written.
    const auto smallest = TLE::from_lines(kLine1, with_columns(kLine2, 53, " 0.00000001"));
    ASSERT_TRUE(smallest) << smallest.error().display();
    EXPECT_EQ(smallest->line2()->substr(52, 11), " 0.00000001");
}

// An angle just below 360 degrees is written as 0, never as "360.0000", and reads back.
TEST(TleWriter, AngleJustBelowFullTurnIsWrittenAsZero) {
    auto tle = TLE::from_lines(kLine1, kLine2);
    ASSERT_TRUE(tle);
    // With four decimals 359.99996 rounds to 360.0000, so reducing the angle to below 360 degrees
    // is not enough: the rounded value has to be brought back to 0 as well.
    tle->keplerian_state.keplerian_elements.mean_anomaly = 359.99996 * 0.017453292519943295;
    // The same trap from the other side: -0.00004 degrees must come out neither with a minus sign
    // nor as 360.0000.
    tle->keplerian_state.keplerian_elements.ascending_node = -0.00004 * 0.017453292519943295;
    const auto line2 = tle->line2();
    ASSERT_TRUE(line2);
    EXPECT_EQ(line2->substr(43, 8), "  0.0000");
    EXPECT_EQ(line2->substr(17, 8), "  0.0000");
    const auto again = TLE::from_lines(*tle->line1(), *line2);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(again->keplerian_state.keplerian_elements.mean_anomaly, 0.0);
}

TEST(TleWriter, NonAsciiDesignatorStillGivesSixtyNineBytes) {
    auto tle = TLE::from_lines(kLine1, kLine2);
    ASSERT_TRUE(tle);
    // The eighth byte falls inside a two-byte character.
    tle->international_designator = "a\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
    // The designator has nine bytes: "a" and four two-byte characters, the last of them in bytes 8
    // and 9. Cutting at eight bytes splits that character, yet the columns after it must not move.
    const auto line1 = tle->line1();
    ASSERT_TRUE(line1);
    EXPECT_EQ(line1->size(), 69u);
    // The catalogue number is padded with blanks, so 5 fills columns 3-7 as "    5", and the
    // classification stays in column 8.
    EXPECT_EQ(line1->substr(0, 9), "1     5U ");
}

TEST(TleReader, IdsAreFreshVersionFourUuids) {
    const auto a = TLE::from_lines(kLine1, kLine2);
    const auto b = TLE::from_lines(kLine1, kLine2);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->id, b->id);
    // The generator is called directly as well, so the ids of element sets and its own output must
    // have the same form.
    for (const std::string& id : {a->id, b->id, core::random_uuid()}) {
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t i = 0; i < id.size(); ++i) {
            if (i == 8 || i == 13 || i == 18 || i == 23) {
                EXPECT_EQ(id[i], '-');
            } else {
                EXPECT_TRUE((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f')) << id;
            }
        }
        // The 15th character is the UUID version. The 20th carries the variant, whose two top bits
        // are 10, which leaves 8, 9, a or b.
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
    }
}

// ---- real catalogues -----------------------------------------------------------------------------

struct PeerSet {
    // One row of the peer's results. The members stand in the order of the file's columns, and
    // read_peer_sets() reads them in that order.
    std::string file;
    std::uint32_t satnum = 0;
    std::string classification, designator;
    int epochyr = 0;
    // The Julian date comes in two parts because a single double near 2.45 million resolves only
    // about 5e-10 day (40 us).
    double jd = 0, jd_fraction = 0, ndot = 0, nddot = 0, bstar = 0;
    int ephtype = 0;
    std::uint32_t elnum = 0;
    double inclo = 0, nodeo = 0, ecco = 0, argpo = 0, mo = 0, no_kozai = 0;
    std::uint32_t revnum = 0;
};

std::vector<PeerSet> read_peer_sets() {
    std::ifstream in(std::string(VELUNOR_TEST_DATA_DIR) + "tle/peer_fields.txt");
    std::vector<PeerSet> sets;
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and comment lines starting with # are not rows. Counting them would shift
        // the pairing of rows with element sets.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        PeerSet s;
        fields >> s.file >> s.satnum >> s.classification >> s.designator >> s.epochyr >> s.jd >> s.jd_fraction >>
            s.ndot >> s.nddot >> s.bstar >> s.ephtype >> s.elnum >> s.inclo >> s.nodeo >> s.ecco >> s.argpo >> s.mo >>
            s.no_kozai >> s.revnum;
        // Extraction splits at white space, so a blank designator would make all later fields slip
        // by one. The file writes "-" for it, which is turned back into an empty text here.
        if (s.designator == "-") s.designator.clear();
        sets.push_back(s);
    }
    return sets;
}

struct LinePair {
    std::string line1, line2;
};

// Every line starting "1 " followed by one starting "2 ", line ends and trailing blanks removed.
std::vector<LinePair> read_line_pairs(const std::string& file) {
    std::ifstream in(std::string(VELUNOR_TEST_DATA_DIR) + "tle/" + file);
    std::vector<std::string> lines;
    std::string line;
    // Columns 1-69: the verification file carries its run's start, stop and step after them.
    while (std::getline(in, line)) lines.emplace_back(trim_tle_line_end(line).substr(0, 69));
    std::vector<LinePair> pairs;
    // Writing the bound as i + 1 < size avoids size - 1, which would wrap around to a huge number
    // for an empty file. Name lines and comments match neither prefix and are passed over.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].starts_with("1 ") && lines[i + 1].starts_with("2 ")) pairs.push_back({lines[i], lines[i + 1]});
    }
    return pairs;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

// Peer: python-sgp4 2.27 Satrec.twoline2rv (tests/data/tle/peer_fields.py). Angles are both
// degrees x pi/180 of the same text; the peer's rates are rev/day^n over (1440/2pi)*1440^n.
TEST(TleCatalogue, MatchesPythonSgp4FieldByField) {
    const std::vector<PeerSet> peer = read_peer_sets();
    // A data file that cannot be opened reads as no rows, and the loop below would then pass
    // without checking anything.
    ASSERT_GT(peer.size(), 250u);
    std::map<std::string, std::vector<LinePair>> files;
    // Counts the sets used so far in each file. A peer row names its file but not its position, so
    // the nth row of a file belongs to the nth pair of lines in it.
    std::map<std::string, std::size_t> next;
    // Revolutions per day in one radian per minute, about 229.18.
    constexpr double kXpdotp = 1440.0 / 6.283185307179586;
    for (const PeerSet& s : peer) {
        if (!files.contains(s.file)) files[s.file] = read_line_pairs(s.file);
        const std::vector<LinePair>& pairs = files[s.file];
        // The subscript creates the counter at zero on the first use, and the postfix increment
        // yields the index before it counts up.
        const std::size_t index = next[s.file]++;
        ASSERT_LT(index, pairs.size()) << s.file;
        const LinePair& pair = pairs[index];
        SCOPED_TRACE(pair.line1 + "\n" + pair.line2);
        const auto tle = TLE::from_lines(pair.line1, pair.line2);
        ASSERT_TRUE(tle) << tle.error().display();
        EXPECT_EQ(tle->satellite_number, s.satnum);
        // The enumerator's value is the index into "UCS", so this relies on the order
        // Unclassified, Confidential, Secret; reordering the enumeration breaks it.
        EXPECT_EQ(std::string(1, "UCS"[static_cast<int>(tle->classification)]), s.classification);
        EXPECT_EQ(trimmed(tle->international_designator), s.designator);
        EXPECT_EQ(tle->ephemeris_type, s.ephtype);
        EXPECT_EQ(tle->element_set_number, s.elnum);
        EXPECT_EQ(tle->revolution_number, s.revnum);
        const KeplerianState& state = tle->keplerian_state;
        const KeplerianElements& e = state.keplerian_elements;
        // The peer rounds the epoch's day fraction to 8 decimals, the text's own precision; the
        // two epochs agree to well under that (1e-9 day = 86 us).
        const double whole = static_cast<double>(state.epoch.days) + 2400000.5 - s.jd;
        const double fraction = static_cast<double>(state.epoch.nanoseconds) / 8.64e13 - s.jd_fraction;
        EXPECT_NEAR(whole + fraction, 0.0, 1e-9);
        // Same text times the same constants: equal to the last bit or one unit of rounding.
        EXPECT_DOUBLE_EQ(e.inclination, s.inclo);
        EXPECT_DOUBLE_EQ(e.ascending_node, s.nodeo);
        EXPECT_DOUBLE_EQ(e.argument_of_periapsis, s.argpo);
        EXPECT_DOUBLE_EQ(e.mean_anomaly, s.mo);
        EXPECT_DOUBLE_EQ(e.eccentricity, s.ecco);
        EXPECT_DOUBLE_EQ(tle->force_terms.b_term, s.bstar);
        // The peer holds rad/min^2, so rev/day^2 is divided by the factor and once more by 1440
        // minutes. The small absolute term leaves a tolerance above zero when the derivative
        // itself is zero.
        EXPECT_NEAR(tle->force_terms.mean_motion_dot / (kXpdotp * 1440.0), s.ndot, 1e-15 * std::fabs(s.ndot) + 1e-30);
        EXPECT_NEAR(tle->force_terms.mean_motion_dot_dot / (kXpdotp * 1440.0 * 1440.0), s.nddot,
                    1e-15 * std::fabs(s.nddot) + 1e-35);
        // The peer's Kozai mean motion (rad/min) through the same cube root with WGS-72 mu.
        const double n = s.no_kozai / 60.0;
        // The tolerance is relative: the peer's value has gone through a change of units and back,
        // which costs a few last bits.
        EXPECT_NEAR(e.semi_major_axis, std::cbrt(398600.8 / (n * n)), 1e-12 * e.semi_major_axis);
    }
    // The counters must end at the number of pairs, or some sets at the end of a file would have
    // had no peer row and gone unchecked.
    for (const auto& [file, pairs] : files) EXPECT_EQ(next[file], pairs.size()) << file;
}

// The input in the writer's canonical spelling: numbers padded with blanks where catalogues often
// pad with zeros ("00005", "034.2538"), zero exponent fields as " 00000-0", exponent 0 with a plus
// sign, a blank designator as "99999A  " and a blank ephemeris type as 0; columns 1-68 only.
std::string canonical(std::string line, bool second) {
    // This drops the checksum, which finish_tle_line() computes anew after the changes, and pads a
    // shorter line.
    line.resize(68, ' ');
    std::vector<std::pair<std::size_t, std::size_t>> fields = {{3, 7}};
    // Column ranges are 1-based and inclusive. The eccentricity in columns 27-33 is left out on
    // purpose: its leading zeros follow an implied decimal point and are part of the value.
    if (second) fields.insert(fields.end(), {{9, 16}, {18, 25}, {35, 42}, {44, 51}, {53, 63}});
    for (const auto& [first, last] : fields) {
        for (std::size_t i = first - 1; i + 1 < last && line[i] == '0'; ++i) {
            // A zero is blanked only if a digit follows, so the one before a decimal point stays:
            // "034.2538" becomes " 34.2538" and "000.5000" becomes "  0.5000".
            if (line[i + 1] < '0' || line[i + 1] > '9') break;
            line[i] = ' ';
        }
    }
    if (!second) {
        for (const std::size_t first : {45u, 54u}) {
            std::string field = line.substr(first - 1, 8);
            // The zero mantissa has to be tested first: its canonical form keeps "-0", which the
            // next branch would turn into "+0".
            if (field.substr(1, 5) == "00000") {
                field = " 00000-0";
            } else if (field.substr(6) == "-0") {
                field[6] = '+';
            }
            if (field[0] == '+') field[0] = ' ';
            line.replace(first - 1, 8, field);
        }
        if (line.substr(9, 8) == "        ") line.replace(9, 8, "99999A  ");
        if (line[62] == ' ') line[62] = '0';
    }
    return line;
}

// Reading and writing back reproduces every real set's columns 1-68 in that spelling and
// recomputes column 69; a set already canonical (checksum included) comes back unchanged.
TEST(TleCatalogue, RealSetsRoundTrip) {
    std::size_t compared = 0;
    std::size_t unchanged = 0;
    for (const std::string file : {"SGP4-VER.TLE", "spacetrack_2013-10-23_first200.tle", "stations_2026-05-30.tle"}) {
        for (const LinePair& pair : read_line_pairs(file)) {
            const auto tle = TLE::from_lines(pair.line1, pair.line2);
            ASSERT_TRUE(tle) << tle.error().display();
            const auto line1 = tle->line1();
            const auto line2 = tle->line2();
            ASSERT_TRUE(line1 && line2);
            // The expected text is derived from the input and not from the parsed set, so an error
            // in the reader cannot hide behind a matching one in the writer.
            const std::string expected1 = finish_tle_line(canonical(pair.line1, false));
            const std::string expected2 = finish_tle_line(canonical(pair.line2, true));
            EXPECT_EQ(*line1, expected1) << file;
            EXPECT_EQ(*line2, expected2) << file;
            // This counts the sets whose spelling and checksum were already canonical, where the
            // writer has to return the input itself.
            if (expected1 == pair.line1.substr(0, 69) && expected2 == pair.line2.substr(0, 69)) {
                EXPECT_EQ(*line1 + *line2, pair.line1.substr(0, 69) + pair.line2.substr(0, 69));
                ++unchanged;
            }
            const auto again = TLE::from_lines(*line1, *line2);
            ASSERT_TRUE(again);
            // Exact equality is required: one pass through reader and writer must not change a
            // single bit, or repeated saving would let the elements drift.
            EXPECT_EQ(again->keplerian_state, tle->keplerian_state);
            EXPECT_EQ(again->force_terms, tle->force_terms);
            ++compared;
        }
    }
    // These two counts keep the test from passing on empty data files, and from passing with no
    // set that comes back unchanged.
    EXPECT_GT(compared, 250u);
    EXPECT_GT(unchanged, 0u);
}

}  // namespace test_elements_tle
}  // namespace
}  // namespace velunor::elements
