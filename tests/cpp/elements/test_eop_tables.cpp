// Earth-orientation errors, the finals and leap-second parsers and lookups, and table loading.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fresh_process.hpp"
#include "host_lock_stand_in.hpp"
#include "scratch_dir.hpp"
#include "core/log.hpp"
#include "data/data_directory.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "eop/eop_tables.hpp"
#include "eop/solar_indices.hpp"
#include "eop/space_weather.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::eop {
namespace {
namespace test_eop_tables {

namespace fs = std::filesystem;
using time::TimeSystem;

using velunor::testing::read_file;

std::vector<std::string> fixture_lines(const char* name) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(fs::path(VELUNOR_TEST_DATA_DIR "eop") / name));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The fixture line of one day.
std::string line_of_day(const char* name, std::int64_t mjd) {
    for (const auto& line : fixture_lines(name)) {
        if (line.substr(7, 5) == std::to_string(mjd)) return line;
    }
    ADD_FAILURE() << "no line for " << mjd;
    return {};
}

using velunor::testing::ScratchDir;

// ---- errors ------------------------------------------------------------------------------------

TEST(EopError, DisplayTexts) {
    const struct {
        EopError error;
        const char* text;
    } cases[] = {
        // Without a file name (an error built by hand) the text names none.
        {FinalsIndexOutOfBounds{61000.5, 41684, 60800, ""},
         "Stale or limited finals data cannot support 61000.5. MJD must be between 41685 and 60799, or exactly "
         "41684 or 60800."},
        {FinalsIndexOutOfBounds{61000.0, 41684, 60800, ""},
         "Stale or limited finals data cannot support 61000. MJD must be between 41685 and 60799, or exactly "
         "41684 or 60800."},
        {FinalsIndexOutOfBounds{std::nan(""), -1, 0, ""},
         "Stale or limited finals data cannot support NaN. MJD must be a whole day from -1 to 0."},
        {FinalsIndexOutOfBounds{57742.0, 57730, 57741, "finals.1980"},
         "Stale or limited finals data in finals.1980 cannot support 57742. MJD must be between 57731 and 57740, or "
         "exactly 57730 or 57741."},
        {FinalsIndexOutOfBounds{57733.0, 57730, 57731, "finals.2000"},
         "Stale or limited finals data in finals.2000 cannot support 57733. MJD must be a whole day from 57730 to "
         "57731."},
        {FinalsLineContainsMJDFloat{"L"}, "Finals line L contains an unsupported fractional MJD value"},
        {UnableToParseFinalsFloat{"Polar X", " 0.1x", "L"}, "Unable to parse finals float Polar X  0.1x in line L"},
        {UnableToParseFinalsInt{"MJD", "5154a", "L"}, "Unable to parse finals int MJD 5154a in line L"},
        {UnableToParseLeapSecondFloat{"MJD0", "", "L"}, "Unable to parse leap second float MJD0  in line L"},
        {LeapSecondsEntryNotFound{36934.0, 37300.0},
         "Stale or limited leap seconds data cannot support 36934. Minimum MJD is 37300."},
        {LeapSecondsNotLoaded{}, "Leap seconds data not loaded"},
        {DataFileUnavailable{"finals.1980", "/data/finals.1980", "No such file or directory"},
         "Data file finals.1980 is not available at /data/finals.1980: No such file or directory. Run "
         "velunor.data.load_data_files() first or configure VELUNOR_ASSET_DIRECTORY/VELUNOR_DATA_DIR."},
        {SpaceWeatherIndexOutOfBounds{61000.25, 36112, 61000},
         "Stale or limited space weather data cannot support 61000.25. MJD must be between 36112 and 61000."},
        // Inside the span only a gap of the rows fails a lookup.
        {SpaceWeatherIndexOutOfBounds{60000.25, 36112, 61000},
         "Space weather data has no row near 60000.25: it falls in a gap of the rows, which run from MJD 36112 to "
         "61000 but not close enough around this date to serve it."},
        {UnableToParseSpaceWeatherLine{"a,b"}, "Unable to parse space weather CSV line a,b"},
        {UnableToParseSpaceWeatherRow{"/d/space-weather.csv", 17, "x"}, "Unable to parse /d/space-weather.csv line 17: x"},
        {UnableToParseSpaceWeatherDate{"2024-13-01", "L"}, "Unable to parse space weather date 2024-13-01 in line L"},
        {UnableToParseSpaceWeatherFloat{"F10.7", "abc", "L"}, "Unable to parse space weather float F10.7 abc in line L"},
        {UnsupportedTimeSystemConversion{TimeSystem::TDB, TimeSystem::UT1},
         "Unsupported time system conversion from TDB to UT1"},
        {InvalidISOFormat{"2024-13-01"}, "Invalid ISO 8601 format: 2024-13-01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.text);
        EXPECT_EQ(EopError(c.error).to_message(), c.text);
    }
    // Variant codes follow the declaration order.
    EXPECT_EQ(static_cast<int>(EopError(FinalsIndexOutOfBounds{}).kind()), 0);
    EXPECT_EQ(static_cast<int>(EopError(InvalidISOFormat{}).kind()), 14);
    EXPECT_EQ(variant_name(EopErrorKind::DataFileUnavailable), "DataFileUnavailable");
}

TEST(EopError, DebugTexts) {
    EXPECT_EQ(EopError(LeapSecondsNotLoaded{}).debug(), "LeapSecondsNotLoaded");
    EXPECT_EQ(EopError(FinalsIndexOutOfBounds{61000.0, 41684, 60800, ""}).debug(),
              "FinalsIndexOutOfBounds { mjd: 61000.0, first_mjd: 41684, last_mjd: 60800, file_name: \"\" }");
    EXPECT_EQ(EopError(FinalsIndexOutOfBounds{61000.0, 41684, 60800, "finals.2000"}).debug(),
              "FinalsIndexOutOfBounds { mjd: 61000.0, first_mjd: 41684, last_mjd: 60800, file_name: \"finals.2000\" }");
    EXPECT_EQ(EopError(LeapSecondsEntryNotFound{1e-5, 37300.5}).debug(),
              "LeapSecondsEntryNotFound { utc_mjd: 1e-5, min_mjd: 37300.5 }");
    EXPECT_EQ(EopError(UnableToParseFinalsFloat{"MJD", "5\"x", "a\tb"}).debug(),
              "UnableToParseFinalsFloat { float_name: \"MJD\", float_value: \"5\\\"x\", line: \"a\\tb\" }");
    EXPECT_EQ(EopError(UnsupportedTimeSystemConversion{TimeSystem::UTC, TimeSystem::TT}).debug(),
              "UnsupportedTimeSystemConversion { from: UTC, to: TT }");
    EXPECT_EQ(EopError(UnableToParseSpaceWeatherRow{"p", 3, "l"}).debug(),
              "UnableToParseSpaceWeatherRow { path: \"p\", line_number: 3, line: \"l\" }");
}

// ---- leap seconds ------------------------------------------------------------------------------

TEST(EopLeapSeconds, ParsesPublishedRows) {
    const auto drifting = leap_seconds::parse_line(
        " 1962 JAN  1 =JD 2437665.5  TAI-UTC=   1.8458580 S + (MJD - 37665.) X 0.0011232S");
    ASSERT_TRUE(drifting.ok());
    EXPECT_EQ(*drifting, (LeapSecondRow{37665.0, 1.845858, 37665.0, 0.0011232}));
    const auto fixed = leap_seconds::parse_line(
        " 2017 JAN  1 =JD 2457754.5  TAI-UTC=  37.0       S + (MJD - 41317.) X 0.0      S");
    ASSERT_TRUE(fixed.ok());
    EXPECT_EQ(*fixed, (LeapSecondRow{57754.0, 37.0, 41317.0, 0.0}));

    const auto table = read_leap_second_file(VELUNOR_TEST_DATA_DIR "eop/tai-utc.dat");
    ASSERT_TRUE(table.ok());
    ASSERT_EQ(table->rows.size(), 41u);
    EXPECT_EQ(table->rows.front(), (LeapSecondRow{37300.0, 1.422818, 37300.0, 0.001296}));
    EXPECT_EQ(table->rows.back().start, 57754.0);
}

TEST(EopLeapSeconds, MalformedRowsFailWithTheFieldName) {
    const std::string good = " 1972 JAN  1 =JD 2441317.5  TAI-UTC=  10.0       S + (MJD - 41317.) X 0.0      S";
    const struct {
        std::string line;
        UnableToParseLeapSecondFloat expected;
    } cases[] = {
        {good.substr(0, 40), {"TAI-UTC", "", good.substr(0, 40)}},
        {" 1972 JAN  1 =JD 24413x7.5  TAI-UTC=  10.0       S + (MJD - 41317.) X 0.0      S",
         {"JD", "24413x7.5 ", ""}},
        {" 1972 JAN  1 =JD 2441317.5  TAI-UTC=  10.0       S + (MJD 41317.) X 0.0      S", {"MJD0", "", ""}},
        {" 1972 JAN  1 =JD 2441317.5  TAI-UTC=  10.0       S + (MJD - 41317.)   0.0      S", {"drift rate", "", ""}},
        // Spaces after the unit letter keep the letter inside the number.
        {good + "  ", {"drift rate", "0.0      S  ", ""}},
        // Cut before its unit letter: the drift rate may have lost digits.
        {good.substr(0, good.size() - 1), {"drift rate", "0.0      ", ""}},
    };
    for (const auto& c : cases) {
        const auto row = leap_seconds::parse_line(c.line);
        ASSERT_FALSE(row.ok()) << c.line;
        const auto* error = row.error().get_if<UnableToParseLeapSecondFloat>();
        ASSERT_NE(error, nullptr) << c.line;
        EXPECT_EQ(error->float_name, c.expected.float_name) << c.line;
        EXPECT_EQ(error->float_value, c.expected.float_value) << c.line;
        EXPECT_EQ(error->line, c.line);
    }
}

std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// A damaged copy of the published table is refused, naming the file and the line, where it used
// to load: cut in the middle it gave 16 s for 2026 (true 37 s), reversed or cut to its first line
// 32.38 s (the 1961 drift carried over 65 years), and a row that did not parse was left out.
TEST(EopLeapSeconds, DamagedFilesAreRefused) {
    const std::string text = read_file(VELUNOR_TEST_DATA_DIR "eop/tai-utc.dat");
    const auto lines = fixture_lines("tai-utc.dat");
    ASSERT_EQ(lines.size(), 41u);
    std::vector<std::string> reversed(lines.rbegin(), lines.rend());
    std::vector<std::string> bad_1981 = lines;
    bad_1981[23].replace(38, 4, "2O.0");  // 1981 JUL 1: TAI-UTC 20.0 with a letter O
    std::vector<std::string> repeated = lines;
    repeated.insert(repeated.begin() + 30, lines[29]);
    const struct {
        const char* name;
        std::string text;
        std::string message;  // after "line N: "
    } cases[] = {
        {"cut in the middle", text.substr(0, text.size() / 2),
         "line 21: not a whole row (Unable to parse leap second float TAI-UTC  in line " + lines[20].substr(0, 40) +
             ")"},
        {"cut before the last unit letter", text.substr(0, text.size() - 2),
         "line 41: not a whole row (Unable to parse leap second float drift rate " + std::string("0.0") +
             std::string(6, ' ') + " in line " + lines[40].substr(0, 79) + ")"},
        {"reversed", joined_lines(reversed),
         "line 2: the row starts at MJD 57204, not after the row before it (MJD 57754)"},
        {"a row repeated", joined_lines(repeated),
         "line 31: the row starts at MJD 48257, not after the row before it (MJD 48257)"},
        {"the first line alone", lines[0] + "\n",
         "line 1: the last row gives TAI-UTC 1.422818 s drifting 0.001296 s per day, where a complete table ends in "
         "whole seconds without drift"},
        {"the 1981 row unreadable", joined_lines(bad_1981),
         "line 24: not a whole row (Unable to parse leap second float TAI-UTC " + bad_1981[23].substr(37, 12) +
             " in line " + bad_1981[23] + ")"},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        const fs::path path = dir.write("tai-utc.dat", c.text);
        const auto loaded = read_leap_second_file(path);
        ASSERT_FALSE(loaded.ok()) << c.name;
        EXPECT_EQ(loaded.error(), EopError(DataFileUnavailable{"tai-utc.dat", path.string(), c.message, true})) << c.name;
        const auto parsed = leap_seconds::parse_text(c.text);
        ASSERT_FALSE(parsed.ok()) << c.name;
        EXPECT_EQ(parsed.error(), EopError(DataFileUnavailable{"tai-utc.dat", "<in-memory text>", c.message, true}))
            << c.name;
    }

    // Line ends, blank lines, a byte-order mark and a last line without its line feed are no damage.
    const auto reference = leap_seconds::parse_text(text).value();
    ASSERT_EQ(reference.rows.size(), 41u);
    std::string crlf;
    for (const auto& line : lines) crlf += line + "\r\n\r\n   \n";
    for (const std::string& intact : {crlf, "\xEF\xBB\xBF" + text, text.substr(0, text.size() - 1)}) {
        const auto loaded = read_leap_second_file(dir.write("tai-utc.dat", intact));
        ASSERT_TRUE(loaded.ok()) << loaded.error().display();
        EXPECT_EQ(loaded->rows, reference.rows);
    }
    // A file without rows is refused by name: every UTC conversion would otherwise fail without it.
    const fs::path blank = dir.write("tai-utc.dat", "\n  \n");
    EXPECT_EQ(read_leap_second_file(blank).error(),
              EopError(DataFileUnavailable{"tai-utc.dat", blank.string(), "the file holds no rows of TAI-UTC", true}));
}

TEST(EopLeapSeconds, LookupByBinarySearch) {
    const std::vector<LeapSecondRow> rows = {
        {37300.0, 1.422818, 37300.0, 0.001296},
        {41317.0, 10.0, 41317.0, 0.0},
        {57754.0, 37.0, 41317.0, 0.0},
    };
    const struct {
        double mjd;
        std::int64_t nanos;
    } cases[] = {
        {37300.0, 1'422'818'000},          // a row whose reference day is its start gives its offset
        {37400.0, 1'552'418'000},          // ... plus 100 days of drift, rounded to the nanosecond
        {41316.999999, 6'628'849'999},     // just below a row uses the row before
        {41317.0, 10'000'000'000},
        {57753.99, 10'000'000'000},
        {57754.0, 37'000'000'000},
        {1e9, 37'000'000'000},             // no upper limit
    };
    for (const auto& c : cases) {
        const auto offset = leap_seconds::lookup(rows, c.mjd);
        ASSERT_TRUE(offset.ok()) << c.mjd;
        EXPECT_EQ(*offset, c.nanos) << c.mjd;
    }
    EXPECT_EQ(leap_seconds::lookup(rows, 37299.5).error(), EopError(LeapSecondsEntryNotFound{37299.5, 37300.0}));
    EXPECT_EQ(leap_seconds::lookup({}, 50000.0).error(), EopError(LeapSecondsNotLoaded{}));
    const auto nan = leap_seconds::lookup(rows, std::nan(""));
    ASSERT_FALSE(nan.ok());
    EXPECT_NE(nan.error().get_if<LeapSecondsEntryNotFound>(), nullptr);
}

// ---- finals ------------------------------------------------------------------------------------

TEST(EopFinals, LineParsersConvertUnits) {
    const std::string line = line_of_day("finals.2000", 57754);
    const auto parsed = finals_2000::parse_line(line);
    ASSERT_TRUE(parsed.ok()) << parsed.error().display();
    EXPECT_EQ(parsed->mjd, 57754);
    const auto fields = finals_2000::to_fields(parsed->values);
    EXPECT_DOUBLE_EQ(fields.ut1_utc, 591'282'100.0);  // 0.5912821 s
    EXPECT_DOUBLE_EQ(fields.ut1_utc_error, 0.0000077);
    EXPECT_DOUBLE_EQ(fields.polar_x, 0.080504 * 4.848136811095359e-6);
    EXPECT_DOUBLE_EQ(fields.polar_x_error, 0.000028);
    EXPECT_DOUBLE_EQ(fields.polar_y, 0.263145 * 4.848136811095359e-6);
    EXPECT_DOUBLE_EQ(fields.dx, (0.012 * 0.001) * 4.848136811095359e-6);
    EXPECT_DOUBLE_EQ(fields.dy_error, 0.018);

    const auto nutation = finals_1980::parse_line(line_of_day("finals.1980", 57754));
    ASSERT_TRUE(nutation.ok());
    const auto f80 = finals_1980::to_fields(nutation->values);
    EXPECT_DOUBLE_EQ(f80.delta_psi, (-99.064 * 0.001) * 4.848136811095359e-6);
    EXPECT_DOUBLE_EQ(f80.delta_epsilon_error, 0.018);
}

TEST(EopFinals, LineParserFailures) {
    const std::string line = line_of_day("finals.1980", 57754);
    std::string blank_psi = line;
    blank_psi.replace(97, 9, 9, ' ');
    const auto no_psi = finals_1980::parse_line(blank_psi);
    ASSERT_FALSE(no_psi.ok());
    EXPECT_EQ(no_psi.error(), EopError(UnableToParseFinalsFloat{"Delta Psi", "         ", blank_psi}));
    // The same blank column is optional in the 2000A layout.
    const auto optional = finals_2000::parse_line(blank_psi);
    ASSERT_TRUE(optional.ok());
    EXPECT_EQ(finals_2000::to_fields(optional->values).dx, 0.0);
    const auto short_line = finals_2000::parse_line(line.substr(0, 100));  // ends inside the dX column
    ASSERT_TRUE(short_line.ok());
    EXPECT_EQ(finals_2000::to_fields(short_line->values).dx, 0.0);

    std::string fractional = line;
    fractional.replace(7, 8, "57754.50");
    EXPECT_EQ(finals_1980::parse_line(fractional).error(), EopError(FinalsLineContainsMJDFloat{fractional}));
    std::string bad_int = line;
    bad_int.replace(7, 8, "5.7754e4");  // a whole float, but not an integer in its first five bytes
    EXPECT_EQ(finals_1980::parse_line(bad_int).error(), EopError(UnableToParseFinalsInt{"MJD", "5.775", bad_int}));
    std::string bad_polar = line;
    bad_polar[20] = 'x';
    EXPECT_EQ(finals_1980::parse_line(bad_polar).error(),
              EopError(UnableToParseFinalsFloat{"Polar X", bad_polar.substr(18, 9), bad_polar}));
    // UT1-UTC is checked before polar motion.
    std::string bad_both = bad_polar;
    bad_both[60] = 'x';
    EXPECT_EQ(finals_1980::parse_line(bad_both).error().get_if<UnableToParseFinalsFloat>()->float_name, "UT1-UTC");
}

TEST(EopFinals, WholeTextParsers) {
    const auto lines = fixture_lines("finals.2000");
    std::string gap = lines[0] + "\n" + lines[1] + "\n" + lines[3] + "\n";
    EXPECT_EQ(finals_2000::parse_text(gap).error(),
              EopError(FinalsIndexOutOfBounds{57733.0, 57730, 57731, "finals.2000"}));

    // Short and unparseable lines are skipped in 2000A; a bad full-width line fails 1980.
    std::string mixed = "header\n" + lines[0] + "\n" + lines[1].substr(0, 20) + std::string(80, ' ') + "\n" + lines[1];
    const auto skipped = finals_2000::parse_text(mixed);
    ASSERT_TRUE(skipped.ok());
    EXPECT_EQ(skipped->first_mjd, 57730);
    EXPECT_EQ(skipped->last_mjd, 57731);

    const auto lines80 = fixture_lines("finals.1980");
    std::string bad = lines80[0] + "\n" + lines80[1];
    bad[bad.size() - 187 + 60] = '?';
    EXPECT_NE(finals_1980::parse_text(bad).error().get_if<UnableToParseFinalsFloat>(), nullptr);
    // Prediction rows without nutation (shorter than 134 bytes once trimmed) keep their polar
    // motion and UT1-UTC, with zero dPsi/dEps; the last row with nutation is remembered.
    const auto trimmed = finals_1980::parse_text(lines80[0] + "\n" + lines80[1].substr(0, 79) + std::string(60, ' '));
    ASSERT_TRUE(trimmed.ok());
    ASSERT_EQ(trimmed->rows.size(), 2u);
    EXPECT_EQ(trimmed->last_offsets_mjd, 57730);
    EXPECT_EQ(finals_1980::to_fields(trimmed->rows[1]).delta_psi, 0.0);
    EXPECT_EQ(finals_1980::to_fields(trimmed->rows[1]).ut1_utc,
              finals_1980::to_fields(finals_1980::parse_text(lines80[1]).value().rows[0]).ut1_utc);

    EXPECT_EQ(finals_2000::parse_text("").value().last_mjd, -1);
    EXPECT_EQ(finals_1980::parse_text("").value().last_mjd, 0);
}

TEST(EopFinals, LookupExactDaysAndInterpolation) {
    const auto table = read_finals_2000_file(VELUNOR_TEST_DATA_DIR "eop/finals.2000").value();
    ASSERT_EQ(table.first_mjd, 57730);
    ASSERT_EQ(table.last_mjd, 57780);

    // Whole days return the stored row, errors included whatever the flag.
    const auto first = finals_2000::lookup(table, 57730.0, false).value();
    EXPECT_EQ(first, finals_2000::to_fields(table.rows.front()));
    EXPECT_EQ(finals_2000::lookup(table, 57780.0).value(), finals_2000::to_fields(table.rows.back()));
    for (double outside : {57729.0, 57781.0, 57730.5, 57779.5, std::nan("")}) {
        EXPECT_EQ(finals_2000::lookup(table, outside).error().kind(), EopErrorKind::FinalsIndexOutOfBounds) << outside;
    }

    // Halfway between two days the cubic weights are -1/16, 9/16, 9/16, -1/16.
    const auto& r = table.rows;
    const std::size_t i = 57740 - 57730;
    const auto half = finals_2000::lookup(table, 57740.5, /*include_errors=*/true).value();
    const double expected_ut1 = -r[i - 1][0] / 16 + 9 * r[i][0] / 16 + 9 * r[i + 1][0] / 16 - r[i + 2][0] / 16;
    EXPECT_NEAR(half.ut1_utc, expected_ut1, 1e-6);
    const double expected_error = -r[i - 1][1] / 16 + 9 * r[i][1] / 16 + 9 * r[i + 1][1] / 16 - r[i + 2][1] / 16;
    EXPECT_NEAR(half.ut1_utc_error, expected_error, 1e-15);
    EXPECT_EQ(finals_2000::lookup(table, 57740.5, false).value().ut1_utc_error, 0.0);
    const double expected_x = -r[i - 1][2] / 16 + 9 * r[i][2] / 16 + 9 * r[i + 1][2] / 16 - r[i + 2][2] / 16;
    EXPECT_NEAR(half.polar_x, expected_x, 1e-18);

    // The cubic reproduces a smooth column far better than the day-to-day change: UT1-UTC moves
    // ~1 ms per day, the 4-point value sits within 20 us of the straight line at midday.
    EXPECT_NEAR(half.ut1_utc, (r[i][0] + r[i + 1][0]) / 2, 20'000.0);

    // Across the leap second (UT1-UTC steps from -0.408 s to +0.591 s between days 57753 and
    // 57754) each epoch keeps the regime of its own UTC day instead of a cubic overshoot.
    const auto before = finals_2000::lookup(table, 57753.5).value().ut1_utc;
    const auto after = finals_2000::lookup(table, 57754.5).value().ut1_utc;
    EXPECT_NEAR(before, (r[57753 - 57730][0] + r[57754 - 57730][0] - 1e9) / 2, 20'000.0);
    EXPECT_NEAR(after, (r[57754 - 57730][0] + r[57755 - 57730][0]) / 2, 20'000.0);

    EXPECT_EQ(finals_2000::lookup(Finals2000{}, 0.0).error(),
              EopError(FinalsIndexOutOfBounds{0.0, 0, -1, "finals.2000"}));
    EXPECT_EQ(finals_1980::lookup(Finals1980{}, 0.0).error(),
              EopError(FinalsIndexOutOfBounds{0.0, 0, 0, "finals.1980"}));
}

// Day counts that probe a table lookup: every day and odd fractions of it from beyond one end of
// the table to beyond the other, neighbours of the whole days, and values no table holds.
std::vector<double> probe_days(const Finals2000& table) {
    std::vector<double> days;
    const auto first = static_cast<double>(table.first_mjd);
    const auto last = static_cast<double>(table.last_mjd);
    for (double d = first - 4.0; d <= last + 4.0; d += 1.0) {
        for (double f : {0.0, 1e-9, 0.125, 0.3, 0.5, 0.7131, 0.999999999}) days.push_back(d + f);
        days.push_back(std::nextafter(d, -1e9));
        days.push_back(std::nextafter(d, 1e9));
    }
    const double inf = std::numeric_limits<double>::infinity();
    for (double d : {-inf, inf, std::nan(""), -1e300, 1e300, -0x1p52 - 2.0, 0x1p52 + 2.0, 0.0, -0.0}) {
        days.push_back(d);
    }
    return days;
}

TEST(EopFinals, Ut1UtcAloneMatchesTheFullLookup) {
    const auto table = read_finals_2000_file(VELUNOR_TEST_DATA_DIR "eop/finals.2000").value();
    ASSERT_EQ(table.first_mjd, 57730);
    ASSERT_EQ(table.last_mjd, 57780);
    // The same rows on days around zero, where truncation and floor part for negative days.
    const Finals2000 around_zero{table.rows, -25, 25};
    const Finals2000 empty{};

    for (const Finals2000* t : {&table, &around_zero, &empty}) {
        std::vector<double> days = probe_days(*t);
        // Within two days of the leap second (day 57754 of the file), where column 0 takes out
        // the 1 s step.
        const double leap = static_cast<double>(t->first_mjd + 24);
        for (double d = leap - 2.0; d <= leap + 2.0; d += 1.0 / 96.0) days.push_back(d);
        for (double mjd : days) {
            const auto full = finals_2000::lookup(*t, mjd);
            const auto alone = finals_2000::ut1_utc_at(*t, mjd);
            ASSERT_EQ(alone.ok(), full.ok()) << mjd;
            if (full.ok()) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(*alone), std::bit_cast<std::uint64_t>(full->ut1_utc)) << mjd;
            } else {
                // Compared as text too, since a NaN day never equals itself.
                EXPECT_EQ(alone.error().kind(), full.error().kind()) << mjd;
                EXPECT_EQ(alone.error().debug(), full.error().debug()) << mjd;
                if (!std::isnan(mjd)) {
                    EXPECT_EQ(alone.error(), full.error()) << mjd;
                }
            }
        }
    }
}

TEST(EopFinals, TablePositionFollowsFloorAndCeil) {
    const auto table = read_finals_2000_file(VELUNOR_TEST_DATA_DIR "eop/finals.2000").value();
    const Finals2000 around_zero{table.rows, -25, 25};
    for (const Finals2000* t : {&table, &around_zero}) {
        for (double mjd : probe_days(*t)) {
            const auto at = finals_detail::locate(t->rows, t->first_mjd, t->last_mjd, mjd);
            // The days the lookup is defined on, saturated as it does (a NaN day reads as day 0).
            const std::int64_t lower = finals_detail::saturating_i64(std::floor(mjd));
            const std::int64_t upper = finals_detail::saturating_i64(std::ceil(mjd));
            if (lower == upper && t->first_mjd <= lower && lower <= t->last_mjd) {
                ASSERT_TRUE(at.has_value()) << mjd;
                EXPECT_TRUE(at->exact) << mjd;
                EXPECT_EQ(static_cast<std::int64_t>(at->index), lower - t->first_mjd) << mjd;
            } else if (lower < upper && t->first_mjd < lower && upper < t->last_mjd) {
                ASSERT_TRUE(at.has_value()) << mjd;
                EXPECT_FALSE(at->exact) << mjd;
                EXPECT_EQ(static_cast<std::int64_t>(at->index), lower - 1 - t->first_mjd) << mjd;
            } else {
                EXPECT_FALSE(at.has_value()) << mjd;
            }
        }
    }
}

// Both readers require one row per day, in order: a line left out or repeated would shift every
// later day onto another day's values (0.2 to 0.9 m in ITRF for a few lines of finals.1980).
TEST(EopFinals, MissingOrRepeatedDaysAreRefused) {
    for (const char* name : {"finals.1980", "finals.2000"}) {
        const auto lines = fixture_lines(name);
        ASSERT_EQ(lines.size(), 51u);  // days 57730 .. 57780
        std::vector<std::string> missing = lines;
        missing.erase(missing.begin() + 10, missing.begin() + 15);  // 57740 .. 57744
        std::vector<std::string> repeated = lines;
        repeated.insert(repeated.begin() + 23, lines.begin() + 20, lines.begin() + 23);  // 57750 .. 57752 again
        const struct {
            std::vector<std::string> lines;
            std::size_t line_number;
            std::int64_t day;
            std::int64_t before;
        } cases[] = {{missing, 11, 57745, 57739}, {repeated, 24, 57750, 57752}};
        ScratchDir dir;
        for (const auto& c : cases) {
            const std::string text = joined_lines(c.lines);
            const fs::path path = dir.write(name, text);
            const auto loaded = std::string(name) == "finals.1980" ? read_finals_1980_file(path).error()
                                                                   : read_finals_2000_file(path).error();
            EXPECT_EQ(loaded, EopError(DataFileUnavailable{
                                  name, path.string(),
                                  "line " + std::to_string(c.line_number) + ": day " + std::to_string(c.day) +
                                      " does not follow day " + std::to_string(c.before) +
                                      ": the rows must run day by day, without a day missing or repeated",
                                  true}))
                << name << " " << c.line_number;
            // The in-memory parse that validates a download reports the break as the lookup would.
            const auto parsed = std::string(name) == "finals.1980" ? finals_1980::parse_text(text).error()
                                                                   : finals_2000::parse_text(text).error();
            EXPECT_EQ(parsed, EopError(FinalsIndexOutOfBounds{static_cast<double>(c.day), 57730, c.before, name}))
                << name;
        }
    }
}

TEST(EopFinals, TablesWithGapsNeverReadPastTheRows) {
    // The readers refuse a gap; a table built with one anyway must still answer inside its rows
    // and fail beyond them rather than read past the end.
    const auto lines = fixture_lines("finals.1980");
    Finals1980 table;
    for (std::size_t k : {0, 1, 3, 4}) table.rows.push_back(finals_1980::parse_line(lines[k]).value().values);
    table.first_mjd = 57730;
    table.last_mjd = 57734;
    EXPECT_TRUE(finals_1980::lookup(table, 57733.0).ok());
    EXPECT_EQ(finals_1980::lookup(table, 57734.0).error().kind(), EopErrorKind::FinalsIndexOutOfBounds);
    // The cached stencil runs past the rows too, and is refused naming the table's file.
    FinalsStencilCache cache;
    EXPECT_EQ(finals_1980::lookup_cached(table, 57732.5, cache).error(),
              EopError(FinalsIndexOutOfBounds{57732.5, 57730, 57734, "finals.1980"}));
}

TEST(EopFinals, CachedLookupMatchesTheDirectOne) {
    const auto table = read_finals_1980_file(VELUNOR_TEST_DATA_DIR "eop/finals.1980").value();
    FinalsStencilCache cache;
    for (double mjd = 57731.0; mjd < 57779.0; mjd += 0.0625) {
        const auto cached = finals_1980::lookup_cached(table, mjd, cache);
        const auto direct = finals_1980::lookup(table, mjd, mjd == std::floor(mjd));
        ASSERT_TRUE(cached.ok() && direct.ok()) << mjd;
        EXPECT_EQ(*cached, *direct) << mjd;
    }
    EXPECT_EQ(finals_1980::lookup_cached(table, 57730.5, cache).error().kind(), EopErrorKind::FinalsIndexOutOfBounds);
}

// A table that ends early refuses a day past its end naming the file it was read from, as the
// loader called it, on every lookup path.
TEST(EopFinals, RefusalsNameTheFileOfTheTable) {
    const auto refusal = [](const std::string& file_name) {
        return "Stale or limited finals data in " + file_name +
               " cannot support 57741.25. MJD must be between 57731 and 57740, or exactly 57730 or 57741.";
    };
    ScratchDir dir;
    for (const char* name : {"finals.1980", "finals.2000"}) {
        auto lines = fixture_lines(name);
        lines.resize(12);  // days 57730 .. 57741
        const fs::path path = dir.write(std::string(name) + ".short", joined_lines(lines));
        // The published name, and another one a caller reading its own file gives the loader.
        for (const std::string& loader_name : {std::string(name), "eop-" + std::string(name).substr(7) + ".txt"}) {
            SCOPED_TRACE(loader_name);
            if (std::string(name) == "finals.1980") {
                const auto table = read_finals_1980_file(path, loader_name).value();
                EXPECT_EQ(table.file_name, loader_name);
                EXPECT_EQ(finals_1980::lookup(table, 57741.25).error().display(), refusal(loader_name));
                FinalsStencilCache cache;
                EXPECT_EQ(finals_1980::lookup_cached(table, 57741.25, cache).error().display(), refusal(loader_name));
            } else {
                const auto table = read_finals_2000_file(path, loader_name).value();
                EXPECT_EQ(finals_2000::lookup(table, 57741.25).error().display(), refusal(loader_name));
                EXPECT_EQ(finals_2000::ut1_utc_at(table, 57741.25).error().display(), refusal(loader_name));
            }
        }
    }
    // Without a loader the tables keep the published names.
    EXPECT_EQ(finals_1980::parse_text("").value().file_name, "finals.1980");
    EXPECT_EQ(finals_2000::parse_text("").value().file_name, "finals.2000");
}

// ---- loading -----------------------------------------------------------------------------------

TEST(EopLoading, LineEndingsAndMissingFinalLineFeed) {
    const std::string original = read_file(VELUNOR_TEST_DATA_DIR "eop/finals.2000");
    std::string crlf;
    for (char c : original) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    crlf.pop_back();
    crlf.pop_back();  // no line end after the last line
    ScratchDir dir;
    const auto from_crlf = read_finals_2000_file(dir.write("finals.2000", crlf)).value();
    const auto reference = read_finals_2000_file(VELUNOR_TEST_DATA_DIR "eop/finals.2000").value();
    EXPECT_EQ(from_crlf.rows, reference.rows);
    EXPECT_EQ(from_crlf.last_mjd, reference.last_mjd);

    // Lines that span the 8 KiB read buffer of the leap-second reader, behind a long blank line.
    const std::string leap = read_file(VELUNOR_TEST_DATA_DIR "eop/tai-utc.dat");
    const auto shifted = read_leap_second_file(dir.write("tai-utc.dat", std::string(7000, ' ') + "\n" + leap)).value();
    EXPECT_EQ(shifted.rows, leap_seconds::parse_text(leap).value().rows);
}

// Every table file may start with a UTF-8 byte-order mark, which is not part of its first line.
template <class Read>
void expect_byte_order_mark_skipped(const char* name, Read read) {
    ScratchDir dir;
    const std::string text = read_file(fs::path(VELUNOR_TEST_DATA_DIR "eop") / name);
    const auto plain = read(dir.write(name, text));
    const auto marked = read(dir.write(name, "\xEF\xBB\xBF" + text));
    ASSERT_TRUE(plain.ok()) << name;
    ASSERT_TRUE(marked.ok()) << name << ": " << marked.error().display();
    EXPECT_EQ(marked->rows, plain->rows) << name;
}

TEST(EopLoading, ByteOrderMarkIsSkipped) {
    expect_byte_order_mark_skipped("finals.1980", [](const fs::path& p) { return read_finals_1980_file(p); });
    expect_byte_order_mark_skipped("finals.2000", [](const fs::path& p) { return read_finals_2000_file(p); });
    expect_byte_order_mark_skipped("tai-utc.dat", [](const fs::path& p) { return read_leap_second_file(p); });
    expect_byte_order_mark_skipped("space-weather.csv", [](const fs::path& p) { return read_space_weather_file(p); });
    expect_byte_order_mark_skipped("SOLFSMY.TXT", [](const fs::path& p) { return read_solfsmy_file(p); });
    expect_byte_order_mark_skipped("DTCFILE.TXT", [](const fs::path& p) { return read_dtc_file(p); });
}

// The display text of a read's error, or "loaded".
template <class Result>
std::string text_of(const Result& result) {
    return result.ok() ? std::string("loaded") : result.error().display();
}

// Every reader of a managed data file takes only a regular file: a FIFO in the data directory is
// refused at once (it used to block the reader for ever) and so is a link to a device (a link to
// /dev/zero was read until memory ran out). Run in a process of its own, whose alarm and data
// limit end a reader that blocks or keeps reading. AddressSanitizer reserves its shadow memory as
// data and cannot start under the limit; there the alarm alone ends a reader that keeps reading.
std::string managed_readers_refuse_special_files() {
    ::alarm(30);
#ifndef __SANITIZE_ADDRESS__
    const rlimit data{rlim_t{2} << 30, rlim_t{2} << 30};
    ::setrlimit(RLIMIT_DATA, &data);
#endif
    ScratchDir dir;
    const fs::path fifo = dir.path() / "fifo";
    const fs::path zero = dir.path() / "zero";
    if (::mkfifo(fifo.c_str(), 0600) != 0) return "mkfifo failed";
    fs::create_symlink("/dev/zero", zero);
    const struct {
        const char* name;
        std::string (*read)(const fs::path&);
    } readers[] = {
        {"finals.1980", [](const fs::path& p) { return text_of(read_finals_1980_file(p)); }},
        {"finals.2000", [](const fs::path& p) { return text_of(read_finals_2000_file(p)); }},
        {"tai-utc.dat", [](const fs::path& p) { return text_of(read_leap_second_file(p)); }},
        {"space-weather.csv", [](const fs::path& p) { return text_of(read_space_weather_file(p)); }},
        {"SOLFSMY.TXT", [](const fs::path& p) { return text_of(read_solfsmy_file(p)); }},
        {"DTCFILE.TXT", [](const fs::path& p) { return text_of(read_dtc_file(p)); }},
    };
    std::string failures;
    for (const auto& reader : readers) {
        for (const auto& [path, what] : {std::pair{fifo, "a FIFO"}, std::pair{zero, "a character device"}}) {
            const std::string expected = "Data file " + std::string(reader.name) + " is not available at " +
                                         path.string() + ": not a regular file but " + what +
                                         ". Run velunor.data.load_data_files() first or configure "
                                         "VELUNOR_ASSET_DIRECTORY/VELUNOR_DATA_DIR.";
            const std::string got = reader.read(path);
            if (got != expected) failures += std::string(reader.name) + ": " + got + "\n";
        }
    }
    // The Sun and Moon tables' reader.
    for (const auto& [path, what] : {std::pair{fifo, "a FIFO"}, std::pair{zero, "a character device"}}) {
        const auto read = elements::Ephemeris::from_horizons_file(path, "sun");
        const std::string expected = "I/O error while reading ephemeris: not a regular file but " + std::string(what);
        if (read.ok() || read.error().display() != expected) {
            failures += "horizons: " + (read.ok() ? std::string("loaded") : read.error().display()) + "\n";
        }
    }
    return failures;
}

TEST(EopLoading, ManagedReadersRefuseSpecialFiles) { EXPECT_IN_FRESH_PROCESS(managed_readers_refuse_special_files); }

TEST(EopLoading, UnreadableFilesAreDataFileUnavailable) {
    ScratchDir dir;
    const auto missing = read_finals_1980_file(dir.path() / "finals.1980");
    ASSERT_FALSE(missing.ok());
    const auto* unavailable = missing.error().get_if<DataFileUnavailable>();
    ASSERT_NE(unavailable, nullptr);
    EXPECT_EQ(unavailable->filename, "finals.1980");
    EXPECT_EQ(unavailable->path, (dir.path() / "finals.1980").string());
    EXPECT_EQ(unavailable->message, "No such file or directory");

    const auto lines = fixture_lines("tai-utc.dat");
    const auto invalid = read_leap_second_file(dir.write("tai-utc.dat", lines[0] + "\n\xff\xfe\n" + lines[1] + "\n"));
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error().get_if<DataFileUnavailable>()->message, "stream did not contain valid UTF-8");

    const auto directory = read_finals_2000_file(dir.path());
    ASSERT_FALSE(directory.ok());
    EXPECT_EQ(directory.error().kind(), EopErrorKind::DataFileUnavailable);
}

TEST(EopLoading, TableCellLoadsOnceAndRetriesWhenTheFileAppears) {
    ScratchDir dir;
    TableCell<LeapSecondTable> cell;
    int stored = 0;
    const auto get = [&] {
        return cell.get_or_load(
            "tai-utc.dat", [&] { return dir.path() / "tai-utc.dat"; },
            [](const fs::path& path) { return read_leap_second_file(path); }, [&] { ++stored; });
    };
    EXPECT_EQ(get().error().kind(), EopErrorKind::DataFileUnavailable);
    EXPECT_EQ(cell.peek(), nullptr);

    const std::string text = read_file(VELUNOR_TEST_DATA_DIR "eop/tai-utc.dat");
    dir.write("tai-utc.dat", text);
    const auto loaded = get();
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ((*loaded)->rows.size(), 41u);

    // A later change on disk does not reach the loaded table.
    dir.write("tai-utc.dat", "");
    EXPECT_EQ(get().value(), *loaded);
    EXPECT_EQ(stored, 1);
}

// A failed load is remembered for its file: until the file changes, the data directory moves or
// the failures are forgotten, a call returns the same error without reading the file again.
TEST(EopLoading, FailedLoadsAreRememberedUntilTheFileChanges) {
    ScratchDir dir;
    ScratchDir other;
    fs::path directory = dir.path();
    const fs::path path = dir.path() / "tai-utc.dat";
    TableCell<LeapSecondTable> cell;
    int reads = 0;
    const auto get = [&] {
        return cell.get_or_load(
            "tai-utc.dat", [&] { return directory / "tai-utc.dat"; },
            [&](const fs::path& file) {
                ++reads;
                return read_leap_second_file(file);
            },
            [] {});
    };
    const std::string text = read_file(VELUNOR_TEST_DATA_DIR "eop/tai-utc.dat");
    const std::string damaged = text.substr(0, text.size() / 2);
    const struct {
        const char* step;
        std::function<void()> change;
        int reads;
        bool loads;
    } steps[] = {
        {"missing", [] {}, 1, false},
        {"still missing", [] {}, 1, false},
        {"appears, damaged", [&] { dir.write("tai-utc.dat", damaged); }, 2, false},
        {"unchanged", [] {}, 2, false},
        {"grows", [&] { dir.write("tai-utc.dat", damaged + "\n"); }, 3, false},
        {"touched", [&] { fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5)); }, 4, false},
        {"failures forgotten", [] { forget_failed_loads(); }, 5, false},
        {"another directory", [&] { directory = other.path(); }, 6, false},
        {"the first directory again", [&] { directory = dir.path(); }, 7, false},
        {"removed", [&] { fs::remove(path); }, 8, false},
        {"still removed", [] {}, 8, false},
        {"written whole", [&] { dir.write("tai-utc.dat", text); }, 9, true},
        {"loaded", [] {}, 9, true},
    };
    std::optional<EopError> previous;
    int previous_reads = 0;
    for (const auto& step : steps) {
        step.change();
        const auto table = get();
        EXPECT_EQ(table.ok(), step.loads) << step.step;
        EXPECT_EQ(reads, step.reads) << step.step;
        if (table.ok()) continue;
        // A remembered failure is the same error.
        if (reads == previous_reads && previous) {
            EXPECT_EQ(table.error(), *previous) << step.step;
        }
        previous = table.error();
        previous_reads = reads;
    }
}

// One WARN record per remembered failure, however often the table is asked for.
std::string failed_load_is_logged_once() {
    const auto& recorder = testing::install_log_recorder();
    ScratchDir dir;
    dir.write("tai-utc.dat", fixture_lines("tai-utc.dat")[0] + "\n");
    TableCell<LeapSecondTable> cell;
    std::optional<EopError> error;
    for (int k = 0; k < 3; ++k) {
        auto table = cell.get_or_load(
            "tai-utc.dat", [&] { return dir.path() / "tai-utc.dat"; },
            [](const fs::path& file) { return read_leap_second_file(file); }, [] {});
        if (table.ok()) return std::string("loaded");
        error = table.error();
    }
    return testing::compare_records(recorder.records(),
                                    {"WARN velunor::eop: tai-utc.dat could not be loaded: " + error->display() +
                                     " (not read again until the file changes or data files are loaded again)"});
}

TEST(EopLoading, FailedLoadIsLoggedOnce) { EXPECT_IN_FRESH_PROCESS(failed_load_is_logged_once); }

TEST(EopLoading, ConcurrentCallersShareOneLoad) {
    ScratchDir dir;
    dir.write("finals.2000", read_file(VELUNOR_TEST_DATA_DIR "eop/finals.2000"));
    TableCell<Finals2000> cell;
    std::atomic<int> loads{0};
    std::vector<const Finals2000*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            auto table = cell.get_or_load(
                "finals.2000", [&] { return dir.path() / "finals.2000"; },
                [&](const fs::path& path) {
                    ++loads;
                    return read_finals_2000_file(path);
                },
                [] {});
            seen[t] = table.ok() ? *table : nullptr;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(loads.load(), 1);
    for (const auto* table : seen) EXPECT_EQ(table, seen[0]);
    ASSERT_NE(seen[0], nullptr);
}

// Loads a cell on a thread of its own with `inside_load` running under the cell's lock and, once
// that load has begun, looks the cell up while holding the host lock; "" when the lookup gets the
// loaded table.
std::string table_lookup_during_load(void (*inside_load)()) {
    TableCell<int> cell;
    return testing::wait_during_hold(
        [&](std::latch& loading) {
            static_cast<void>(cell.get_or_load(
                "table", [] { return fs::path("/nonexistent/table"); },
                [&](const fs::path&) -> Result<int, EopError> {
                    loading.count_down();
                    inside_load();
                    return 7;
                },
                [] {}));
        },
        [&]() -> std::string {
            const auto table = cell.get_or_load(
                "table", [] { return fs::path("/nonexistent/table"); },
                [](const fs::path&) -> Result<int, EopError> { return 8; }, [] {});
            if (!table) return table.error().display();
            return **table == 7 ? "" : "the lookup loaded the table again";
        });
}

// The loader logs while it holds the cell's lock; the record must not leave before the lock is
// released, or the loader would wait for the host lock that the waiting caller holds.
std::string load_records_leave_after_the_cell_lock() {
    static testing::HostLogger logger;
    if (log::install_process_logger(&logger) != log::InstallResult::Installed) return "a logger was installed";
    log::set_max_level(log::MaxLevel::Info);
    const std::string failure = table_lookup_during_load(
        [] { VELUNOR_LOG(log::Level::Warn, "velunor::eop", "{} data rows parsed, {} skipped", 9, 1); });
    if (!failure.empty()) return failure;
    return testing::compare_records(logger.records(), {"9 data rows parsed, 1 skipped"});
}

// Whatever the loader needs the host lock for, a caller that waits for the load gives it up first.
std::string waiting_caller_gives_up_the_host_lock() {
    core::install_host_lock_hooks(&testing::kHostHooks);
    return table_lookup_during_load([] { const std::lock_guard host(testing::g_host); });
}

TEST(EopLoading, LoadRecordsLeaveAfterTheCellLock) { EXPECT_IN_FRESH_PROCESS(load_records_leave_after_the_cell_lock); }

TEST(EopLoading, WaitingCallerGivesUpTheHostLock) { EXPECT_IN_FRESH_PROCESS(waiting_caller_gives_up_the_host_lock); }

// Restores environment variables on scope exit.
class EnvGuard {
public:
    explicit EnvGuard(std::vector<std::string> names) : names_(std::move(names)) {
        for (const auto& name : names_) {
            const char* value = std::getenv(name.c_str());
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~EnvGuard() {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (saved_[i]) {
                ::setenv(names_[i].c_str(), saved_[i]->c_str(), 1);
            } else {
                ::unsetenv(names_[i].c_str());
            }
        }
    }

private:
    std::vector<std::string> names_;
    std::vector<std::optional<std::string>> saved_;
};

TEST(EopLoading, DataFilePathPrefersTheAssetDirectory) {
    EnvGuard guard({"VELUNOR_ASSET_DIRECTORY", "VELUNOR_DATA_DIR"});
    ::setenv("VELUNOR_ASSET_DIRECTORY", "/assets", 1);
    ::setenv("VELUNOR_DATA_DIR", "/data", 1);
    EXPECT_EQ(data_file_path("finals.1980"), fs::path("/assets/finals.1980"));
    ::unsetenv("VELUNOR_ASSET_DIRECTORY");
    EXPECT_EQ(data_file_path("tai-utc.dat"), fs::path("/data/tai-utc.dat"));
    ::setenv("VELUNOR_DATA_DIR", "", 1);
    EXPECT_EQ(data_file_path("finals.2000"), fs::path("finals.2000"));
    ::unsetenv("VELUNOR_DATA_DIR");
    EXPECT_EQ(data_file_path("finals.2000"), data::resolve_data_dir() / "finals.2000");
}

// The process-wide tables, read from tests/data/eop (the data directory every test that needs
// the process-wide tables points at).
TEST(EopLoading, ProcessWideTablesFromTheDataDirectory) {
    EnvGuard guard({"VELUNOR_ASSET_DIRECTORY"});
    ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_TEST_DATA_DIR "eop", 1);
    const auto leap = leap_second_table();
    ASSERT_TRUE(leap.ok()) << leap.error().display();
    EXPECT_EQ((*leap)->rows.size(), 41u);
    const auto finals = finals_2000_table();
    ASSERT_TRUE(finals.ok()) << finals.error().display();
    EXPECT_EQ((*finals)->first_mjd, 57730);
    const auto finals80 = finals_1980_table();
    ASSERT_TRUE(finals80.ok()) << finals80.error().display();
    EXPECT_EQ(finals_2000_table().value(), *finals);

    // Each successful load recorded its instant once; a second recording keeps the first.
    for (const char* name : {"finals.1980", "finals.2000", "tai-utc.dat"}) {
        const auto first = data::table_loaded_at(name);
        ASSERT_TRUE(first.has_value()) << name;
        EXPECT_FALSE(data::record_table_loaded(name, *first + std::chrono::hours(1)));
        EXPECT_EQ(data::table_loaded_at(name), first);
    }
    EXPECT_TRUE(finals_2000::values_at(57754.0).ok());
    FinalsStencilCache cache;
    EXPECT_TRUE(finals_1980::lookup_cached(57754.25, cache).ok());

    // The default conversions go through these tables.
    const auto tai = time::to_system({57754, 0, TimeSystem::UTC}, TimeSystem::TAI);
    ASSERT_TRUE(tai.ok());
    EXPECT_EQ(tai->nanoseconds, 37'000'000'000);
}

}  // namespace test_eop_tables
}  // namespace
}  // namespace velunor::eop
