// The JB2008 solar-index tables: SOLFSMY.TXT and DTCFILE.TXT line parsers, whole-text parsers,
// loaders and lookups, on the published excerpts in tests/data/eop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "data/data_directory.hpp"
#include "eop/solar_indices.hpp"
#include "scratch_dir.hpp"

namespace velunor::eop {
namespace {
namespace test_eop_solar_indices {

namespace fs = std::filesystem;
using velunor::testing::ScratchDir;

const fs::path kEopDir = VELUNOR_TEST_DATA_DIR "eop";

using velunor::testing::read_file;

std::vector<std::string> lines_of(const char* name) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(kEopDir / name));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The published line of a day of 1997.
std::string line_of_1997(const char* name, int day_of_year) {
    for (const auto& line : lines_of(name)) {
        std::istringstream tokens(line);
        std::string first, second, third;
        tokens >> first >> second >> third;
        const std::string day = first == "DTC" ? third : second;
        if ((first == "1997" || second == "1997") && day == std::to_string(day_of_year)) return line;
    }
    ADD_FAILURE() << "no line for day " << day_of_year;
    return {};
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// 1997-001 as published: JD 2450450.0, F10 72.4, F81c 78.0, S10 74.0, S81c 79.2, M10 65.4,
// M81c 73.8, Y10 61.9, Y81c 70.7, then the source flags 1B11.
const std::string kSolfsmy1997001 =
    "  1997   1   2450450.0  72.4  78.0  74.0  79.2  65.4  73.8  61.9  70.7  1B11";

TEST(SolarIndexLines, SolfsmyOutcomes) {
    ASSERT_EQ(lines_of("SOLFSMY.TXT")[4], kSolfsmy1997001);
    const auto row = solar_indices::parse_solfsmy_line(kSolfsmy1997001);
    ASSERT_TRUE(row.ok() && row->has_value());
    EXPECT_EQ((*row)->day, 50449);  // 1997-01-01
    EXPECT_EQ((*row)->values, (SolarIndices{72.4, 78.0, 74.0, 79.2, 65.4, 73.8, 61.9, 70.7}));

    // Skipped lines: blank, white space only, comments (also the published header lines).
    for (const std::string& line : {std::string(), std::string(" \t "), lines_of("SOLFSMY.TXT")[0],
                                    std::string("   # YYYY DDD")}) {
        const auto skipped = solar_indices::parse_solfsmy_line(line);
        ASSERT_TRUE(skipped.ok()) << line;
        EXPECT_FALSE(skipped->has_value()) << line;
    }

    const std::string short_line = "  1997   1   2450450.0  72.4";
    const std::string bad_value = "  1997   1   2450450.0  72.4  x  74.0  79.2  65.4  73.8  61.9  70.7  1B11";
    const std::string bad_year = "  19x7   1   2450450.0  72.4  78.0  74.0  79.2  65.4  73.8  61.9  70.7  1B11";
    const std::string early = "  1956  61   2450450.0  72.4  78.0  74.0  79.2  65.4  73.8  61.9  70.7  1B11";
    const std::string late = "  2101  61   2450450.0  72.4  78.0  74.0  79.2  65.4  73.8  61.9  70.7  1B11";
    const std::string day_zero = "  1997   0   2450450.0  72.4  78.0  74.0  79.2  65.4  73.8  61.9  70.7  1B11";
    const std::string day_367 = "  1997 367   2450450.0  72.4  78.0  74.0  79.2  65.4  73.8  61.9  70.7  1B11";
    const std::pair<std::string, EopError> failures[] = {
        {short_line, UnableToParseSpaceWeatherLine{"missing F81c: " + short_line}},
        {bad_value, UnableToParseSpaceWeatherFloat{"F81c", "x", bad_value}},
        {bad_year, UnableToParseSpaceWeatherFloat{"YEAR", "19x7", bad_year}},
        {early, UnableToParseSpaceWeatherDate{"1956-061", early}},
        {late, UnableToParseSpaceWeatherDate{"2101-061", late}},
        {day_zero, UnableToParseSpaceWeatherDate{"1997-000", day_zero}},
        {day_367, UnableToParseSpaceWeatherDate{"1997-367", day_367}},
    };
    for (const auto& [line, error] : failures) {
        EXPECT_EQ(solar_indices::parse_solfsmy_line(line).error(), error) << line;
    }

    // Day 366 of a common year is 1 January of the next; 2024 day 61 is 1 March (a leap year).
    EXPECT_EQ(solar_indices::mjd_from_year_doy(2023, 366, "").value(), 60310);
    EXPECT_EQ(solar_indices::mjd_from_year_doy(2024, 61, "").value(), 60370);
}

TEST(SolarIndexLines, DtcOutcomes) {
    const std::string real = line_of_1997("DTCFILE.TXT", 135);
    const auto row = solar_indices::parse_dtc_line(real);
    ASSERT_TRUE(row.ok() && row->has_value());
    EXPECT_EQ((*row)->day, 50583);  // 1997-135 = 1997-05-15
    EXPECT_EQ((*row)->hours[0], 74.0);
    EXPECT_EQ((*row)->hours[8], 75.0);
    EXPECT_EQ((*row)->hours[23], 170.0);

    for (const std::string& line : {"DTCX" + real.substr(3), "# " + real, std::string("   ")}) {
        const auto skipped = solar_indices::parse_dtc_line(line);
        ASSERT_TRUE(skipped.ok()) << line;
        EXPECT_FALSE(skipped->has_value()) << line;
    }

    const std::string hours_23 = real.substr(0, real.rfind(' '));  // the last hourly value cut off
    ASSERT_EQ(real.substr(0, 21), "DTC 1997 135   74  74");
    const std::string bad_hour_1 = "DTC 1997 135   74  7x" + real.substr(21);
    const std::string no_day = "DTC 1997";
    const std::string late = "DTC 2101" + real.substr(8);
    const std::pair<std::string, EopError> failures[] = {
        {hours_23, UnableToParseSpaceWeatherLine{"DTC row missing hour 23: " + hours_23}},
        {bad_hour_1, UnableToParseSpaceWeatherLine{"DTC row missing hour 1: " + bad_hour_1}},
        {no_day, UnableToParseSpaceWeatherLine{"missing DOY: " + no_day}},
        {late, UnableToParseSpaceWeatherDate{"2101-135", late}},
    };
    for (const auto& [line, error] : failures) {
        EXPECT_EQ(solar_indices::parse_dtc_line(line).error(), error) << line;
    }
}

TEST(SolarIndexText, FirstBadLineFailsAndRowsAreSorted) {
    const std::vector<std::string> lines = lines_of("SOLFSMY.TXT");
    const auto table = solar_indices::parse_solfsmy_text(joined(lines));
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(table->rows.size(), 200u);
    EXPECT_EQ(table->first_day, 50449);
    EXPECT_EQ(table->last_day, 50648);

    // The same rows backwards in time (comments and all) look up the same.
    const std::vector<std::string> backwards(lines.rbegin(), lines.rend());
    const auto reversed = solar_indices::parse_solfsmy_text(joined(backwards));
    ASSERT_TRUE(reversed.ok());
    EXPECT_EQ(reversed->rows, table->rows);
    EXPECT_EQ(reversed->day_index, table->day_index);
    for (double x : {50449.0, 50500.5, 50648.0, 50700.0}) {
        EXPECT_EQ(solar_indices::lookup(*reversed, x).value(), solar_indices::lookup(*table, x).value()) << x;
    }

    // Unlike the space-weather table, one bad line fails the whole text.
    std::vector<std::string> broken = lines;
    broken[50] = broken[50].substr(0, 30);
    EXPECT_EQ(solar_indices::parse_solfsmy_text(joined(broken)).error(),
              EopError(UnableToParseSpaceWeatherLine{"missing F81c: " + broken[50]}));

    // Of two rows of one day, the later in the file is found.
    const std::string first = line_of_1997("SOLFSMY.TXT", 100);
    const std::string second = line_of_1997("SOLFSMY.TXT", 108);
    const std::string relabelled = "  1997 100" + second.substr(10);
    const auto twice = solar_indices::parse_solfsmy_text(first + "\n" + relabelled + "\n");
    ASSERT_TRUE(twice.ok());
    EXPECT_EQ(solar_indices::lookup(*twice, 50548.0).value().f10, 70.1);  // day 108's F10
}

TEST(SolarIndexLookup, BlendsHoldsAndFails) {
    // The published rows of days 100 (F10 77.6, Y81c 72.4) and 108 (F10 70.1, Y81c 73.6) alone:
    // eight days apart, 104 is halfway.
    const auto table = solar_indices::parse_solfsmy_text(line_of_1997("SOLFSMY.TXT", 100) + "\n" +
                                                         line_of_1997("SOLFSMY.TXT", 108) + "\n");
    ASSERT_TRUE(table.ok());
    ASSERT_EQ(table->first_day, 50548);
    const auto half = solar_indices::lookup(*table, 50552.0);
    ASSERT_TRUE(half.ok());
    EXPECT_DOUBLE_EQ(half->f10, (77.6 + 70.1) / 2);
    EXPECT_DOUBLE_EQ(half->y81c, (72.4 + 73.6) / 2);
    EXPECT_EQ(solar_indices::lookup(*table, 50548.0).value().f10, 77.6);

    // After the last day its values hold; before the first day nothing.
    EXPECT_EQ(solar_indices::lookup(*table, 50557.0).value(), solar_indices::lookup(*table, 50556.0).value());
    EXPECT_EQ(solar_indices::lookup(*table, 60000.0).value().f10, 70.1);
    EXPECT_EQ(solar_indices::lookup(*table, 50547.0).error(),
              EopError(SpaceWeatherIndexOutOfBounds{50547.0, 50548, 50556}));
    EXPECT_EQ(solar_indices::lookup(SolarIndexTable{}, 50000.0).error(),
              EopError(SpaceWeatherIndexOutOfBounds{50000.0, 0, 0}));

    // Rows 16 days apart: inside the gap neither search window reaches a row on both sides.
    const auto wide = solar_indices::parse_solfsmy_text(line_of_1997("SOLFSMY.TXT", 100) + "\n" +
                                                        line_of_1997("SOLFSMY.TXT", 116) + "\n");
    ASSERT_TRUE(wide.ok());
    for (double x : {50552.0, 50557.5}) EXPECT_FALSE(solar_indices::lookup(*wide, x).ok()) << x;
}

TEST(SolarIndexLookup, DtcHours) {
    const auto table = read_dtc_file(kEopDir / "DTCFILE.TXT");
    ASSERT_TRUE(table.ok()) << table.error().display();
    ASSERT_EQ(table->first_day, 50449);
    ASSERT_EQ(table->last_day, 50648);  // 1997-200: hour 0 is 44, hour 23 is 60
    // 1997-135 (MJD 50583): hours 6, 7, 8 are 65, 65, 75 and hour 23 is 170; hour 0 of 1997-136 is 163.
    const double d = 50583.0;
    const std::pair<double, double> cases[] = {
        {d, 74.0},
        {d + 0.25, 65.0},
        {d + 0.3125, 70.0},  // hour 7.5
        {d + 23.5 / 24, (170.0 + 163.0) / 2},
        {50648.0 + 23.5 / 24, 60.0},  // no next day: hour 23 held
        {50648.99, 60.0},
        {50649.0, 44.0},  // after the last day: hour 0 of the last row
        {70000.0, 44.0},
    };
    // An MJD near 50,000 resolves 7e-12 day (2e-10 h); at dTc slopes of a few K/h that is 1e-9 K.
    for (const auto& [x, dtc] : cases) EXPECT_NEAR(solar_indices::dtc_at(*table, x).value(), dtc, 1e-8) << x;
    EXPECT_EQ(solar_indices::dtc_at(*table, 50448.5).error(),
              EopError(SpaceWeatherIndexOutOfBounds{50448.5, 50449, 50648}));

    // A day missing from the file fails, although the days around it are present.
    std::vector<std::string> lines = lines_of("DTCFILE.TXT");
    lines.erase(lines.begin() + 134);  // 1997-135
    const auto holed = solar_indices::parse_dtc_text(joined(lines));
    ASSERT_TRUE(holed.ok());
    EXPECT_FALSE(solar_indices::dtc_at(*holed, d + 0.5).ok());
    EXPECT_TRUE(solar_indices::dtc_at(*holed, d - 0.5).ok());
}

TEST(SolarIndexFiles, LoadersAndProcessWideTables) {
    const auto solfsmy = read_solfsmy_file(kEopDir / "SOLFSMY.TXT");
    ASSERT_TRUE(solfsmy.ok()) << solfsmy.error().display();
    EXPECT_EQ(solfsmy->rows.size(), 200u);

    ScratchDir dir;
    const auto missing = read_dtc_file(dir.path() / "DTCFILE.TXT");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().get_if<DataFileUnavailable>()->filename, "DTCFILE.TXT");
    std::vector<std::string> lines = lines_of("SOLFSMY.TXT");
    lines[10] = "  2101" + lines[10].substr(6);
    // The line that does not read is named by its number as well as quoted.
    const auto bad_year = read_solfsmy_file(dir.write("SOLFSMY.TXT", joined(lines)));
    ASSERT_FALSE(bad_year.ok());
    const auto* refusal = bad_year.error().get_if<DataFileUnavailable>();
    ASSERT_NE(refusal, nullptr) << bad_year.error().display();
    EXPECT_TRUE(refusal->message.starts_with("line 11: Unable to parse space weather date 2101-")) << refusal->message;

    const char* saved = std::getenv("VELUNOR_ASSET_DIRECTORY");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("VELUNOR_ASSET_DIRECTORY", kEopDir.c_str(), 1);
    const auto table = solfsmy_table();
    const auto dtc = dtc_table();
    if (previous) {
        ::setenv("VELUNOR_ASSET_DIRECTORY", previous->c_str(), 1);
    } else {
        ::unsetenv("VELUNOR_ASSET_DIRECTORY");
    }
    ASSERT_TRUE(table.ok() && dtc.ok());
    EXPECT_EQ(solfsmy_table().value(), *table);
    EXPECT_EQ(solar_indices::lookup(50500.25).value(), solar_indices::lookup(**table, 50500.25).value());
    EXPECT_EQ(solar_indices::dtc_at(50583.3125).value(), 70.0);
    EXPECT_TRUE(data::table_loaded_at("SOLFSMY.TXT").has_value());
    EXPECT_TRUE(data::table_loaded_at("DTCFILE.TXT").has_value());
}

}  // namespace test_eop_solar_indices
}  // namespace
}  // namespace velunor::eop
