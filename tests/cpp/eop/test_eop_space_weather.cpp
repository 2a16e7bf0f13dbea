// The space-weather table: the row parser and its defaults, the whole-text parse and the file
// load with their log records, the lookup, and the preload of the four common tables.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/data_directory.hpp"
#include "eop/eop_tables.hpp"
#include "eop/space_weather.hpp"
#include "fresh_process.hpp"
#include "scratch_dir.hpp"

namespace velunor::eop {
namespace {
namespace test_eop_space_weather {

namespace fs = std::filesystem;
using velunor::testing::ScratchDir;

const fs::path kEopDir = VELUNOR_TEST_DATA_DIR "eop";

using velunor::testing::read_file;

// The lines of the CelesTrak excerpt without their CRLF line ends.
std::vector<std::string> fixture_lines() {
    std::vector<std::string> lines;
    const std::string text = read_file(kEopDir / "space-weather.csv");
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

const std::string& header() {
    static const std::string line = fixture_lines()[0];
    return line;
}

// 2026-03-06 as published: KP 10,23,17,10,20,10,10,30 (sum 130), AP 4,9,6,4,7,4,4,15, AP_AVG 7,
// F10.7_OBS 142.8, F10.7_ADJ 140.6, F10.7_OBS_CENTER81 130.3, F10.7_ADJ_CENTER81 128.3.
const std::string& real_row() {
    static const std::string line = fixture_lines()[1];
    return line;
}

// The real row with some cells replaced (and its cell count changed by `keep_cells`).
std::string with_cells(const std::vector<std::pair<std::size_t, std::string>>& changes,
                       std::optional<std::size_t> keep_cells = std::nullopt) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    const std::string& line = real_row();
    while (true) {
        const std::size_t comma = line.find(',', start);
        cells.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    for (const auto& [cell, text] : changes) cells.at(cell) = text;
    if (keep_cells) cells.resize(*keep_cells);
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + cells[i];
    return out;
}

// The real row moved to `date`, with AP_AVG `ap_avg` and blank 3-hourly Ap (which then follow it).
std::string row_on(const std::string& date, const std::string& ap_avg = "7") {
    std::vector<std::pair<std::size_t, std::string>> changes = {{0, date}, {20, ap_avg}};
    for (std::size_t cell = 12; cell < 20; ++cell) changes.push_back({cell, ""});
    return with_cells(changes);
}

std::string csv(const std::vector<std::string>& rows) {
    std::string text = header() + "\n";
    for (const auto& row : rows) text += row + "\n";
    return text;
}

// ---- rows --------------------------------------------------------------------------------------

TEST(SpaceWeatherRow, PublishedRowKeepsAdjustedAndObservedFlux) {
    const auto row = space_weather::parse_row(real_row());
    ASSERT_TRUE(row.ok()) << row.error().display();
    EXPECT_EQ(row->day, 61105);  // 2026-03-06 (Python datetime: 20563 days after 1970-01-01 = MJD 40587)
    const SpaceWeatherFields& f = row->fields;
    EXPECT_EQ(f.kp_sum, 130.0);
    EXPECT_EQ(f.ap_avg, 7.0);
    EXPECT_EQ((std::vector<double>{f.ap1, f.ap2, f.ap3, f.ap4, f.ap5, f.ap6, f.ap7, f.ap8}),
              (std::vector<double>{4, 9, 6, 4, 7, 4, 4, 15}));
    EXPECT_EQ(f.f107, 140.6);
    EXPECT_EQ(f.f107a, 128.3);
    EXPECT_EQ(f.f107_obs, 142.8);
    EXPECT_EQ(f.f107a_obs, 130.3);
}

// The field list the Python record is bound from: the twelve public fields in their order, each
// reading its own member; the observed flux stays in the core.
TEST(SpaceWeatherRow, DescribedFieldsAreThePublicTwelve) {
    static_assert(core::field_count_v<SpaceWeatherFields> == 12);
    std::string text;
    core::write_record_debug_text(text, space_weather::parse_row(real_row()).value().fields, {});
    EXPECT_EQ(text,
              "SpaceWeatherFields { ap_avg: 7.0, ap1: 4.0, ap2: 9.0, ap3: 6.0, ap4: 4.0, ap5: 7.0, ap6: 4.0, "
              "ap7: 4.0, ap8: 15.0, f107: 140.6, f107a: 128.3, kp_sum: 130.0 }");
}

TEST(SpaceWeatherRow, BlankCellsTakeTheirDefaults) {
    const std::string blank;
    const std::vector<std::pair<std::size_t, std::string>> no_ap = {
        {12, blank}, {13, blank}, {14, blank}, {15, blank}, {16, blank}, {17, blank}, {18, blank}, {19, blank}};
    struct Case {
        std::vector<std::pair<std::size_t, std::string>> changes;
        SpaceWeatherFields expected;  // only the members named in `check`
        std::vector<double SpaceWeatherFields::*> check;
    };
    using F = SpaceWeatherFields;
    std::vector<std::pair<std::size_t, std::string>> all_blank = no_ap;
    all_blank.push_back({20, blank});
    std::vector<std::pair<std::size_t, std::string>> three_ap = no_ap;
    three_ap[0].second = "2";
    three_ap[1].second = "5";
    three_ap[2].second = "11";
    three_ap.push_back({20, blank});
    const Case cases[] = {
        // No Ap at all: the documented quiet-day value.
        {all_blank, F{.ap_avg = 4, .ap1 = 4, .ap2 = 4, .ap8 = 4}, {&F::ap_avg, &F::ap1, &F::ap2, &F::ap8}},
        // AP_AVG blank: the mean of the present bins, which also fills the blank bins.
        {three_ap,
         F{.ap_avg = 6, .ap1 = 2, .ap2 = 5, .ap3 = 11, .ap4 = 6, .ap8 = 6},
         {&F::ap_avg, &F::ap1, &F::ap2, &F::ap3, &F::ap4, &F::ap8}},
        // AP_AVG present wins over the bins; blank bins take it.
        {{{12, blank}, {20, "9"}}, F{.ap_avg = 9, .ap1 = 9, .ap2 = 9}, {&F::ap_avg, &F::ap1, &F::ap2}},
        {{{25, blank}, {29, blank}}, F{.f107 = 150, .f107a = 150}, {&F::f107, &F::f107a}},
        {{{25, "120.5"}, {29, blank}}, F{.f107 = 120.5, .f107a = 120.5}, {&F::f107, &F::f107a}},
        {{{24, blank}, {27, blank}}, F{.f107_obs = 150, .f107a_obs = 150}, {&F::f107_obs, &F::f107a_obs}},
        {{{24, " 99.5 "}, {27, blank}}, F{.f107_obs = 99.5, .f107a_obs = 99.5}, {&F::f107_obs, &F::f107a_obs}},
        // Kp: blank cells count 0.
        {{{3, "30"}, {4, "27"}, {5, blank}, {6, "40"}, {7, "33"}, {8, "20"}, {9, "17"}, {10, "13"}},
         F{.kp_sum = 180},
         {&F::kp_sum}},
    };
    for (const Case& c : cases) {
        const std::string line = with_cells(c.changes);
        const auto row = space_weather::parse_row(line);
        ASSERT_TRUE(row.ok()) << line << ": " << row.error().display();
        for (const auto member : c.check) EXPECT_EQ(row->fields.*member, c.expected.*member) << line;
    }
}

TEST(SpaceWeatherRow, CellCount) {
    EXPECT_TRUE(space_weather::parse_row(real_row()).ok());  // 31 cells as published
    EXPECT_TRUE(space_weather::parse_row(with_cells({}, 30)).ok());
    const std::string short_row = with_cells({}, 29);
    EXPECT_EQ(space_weather::parse_row(short_row).error(), EopError(UnableToParseSpaceWeatherLine{short_row}));
}

TEST(SpaceWeatherRow, Dates) {
    // MJDs checked with Python's datetime.date (days since 1858-11-17).
    const std::pair<const char*, std::int64_t> good[] = {
        {"2024-02-30", 60370}, {"2024-03-01", 60370}, {"2000-01-01", 51544},
        {"+2024-03-01", 60370}, {"1858-11-17", 0},     {"2024-12-31", 60675},
    };
    for (const auto& [date, mjd] : good) {
        const auto row = space_weather::parse_row(with_cells({{0, date}}));
        ASSERT_TRUE(row.ok()) << date << ": " << row.error().display();
        EXPECT_EQ(row->day, mjd) << date;
    }
    for (const char* date : {"2024-13-01", "2024-1-x", "2024/01/01", "2024-00-10", "2024-01-32", "2024-01-01-01",
                             "2024--01", " 2024-01-01", "", "10000-01-01"}) {
        const std::string line = with_cells({{0, date}});
        EXPECT_EQ(space_weather::parse_row(line).error(), EopError(UnableToParseSpaceWeatherDate{date, line}))
            << date;
    }
    EXPECT_EQ(space_weather::mjd_from_ymd(2000, 1, 1), 51544);
    EXPECT_EQ(space_weather::mjd_from_ymd(1957, 10, 1), 36112);
}

TEST(SpaceWeatherRow, FloatErrorsNameTheFirstBadCell) {
    struct Case {
        std::vector<std::pair<std::size_t, std::string>> changes;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {{{5, "x"}}, "KP_SUM", "x"},
        {{{15, " 1.2.3 "}}, "AP", "1.2.3"},
        {{{20, "7a"}}, "AP_AVG", "7a"},
        {{{25, "nan"}}, "F10.7_ADJ", "nan"},
        {{{29, "inf"}}, "F10.7_ADJ_CENTER81", "inf"},
        {{{24, "--1"}}, "F10.7_OBS", "--1"},
        {{{27, "."}}, "F10.7_OBS_CENTER81", "."},
        // The order of the checks: Kp before Ap before the flux; the adjusted flux before the observed.
        {{{25, "a"}, {12, "b"}}, "AP", "b"},
        {{{24, "a"}, {29, "b"}}, "F10.7_ADJ_CENTER81", "b"},
    };
    for (const Case& c : cases) {
        const std::string line = with_cells(c.changes);
        const auto row = space_weather::parse_row(line);
        ASSERT_FALSE(row.ok()) << line;
        EXPECT_EQ(row.error(), EopError(UnableToParseSpaceWeatherFloat{c.name, c.value, line}));
    }
}

// ---- whole text and file -----------------------------------------------------------------------

TEST(SpaceWeatherText, HeaderBlankLinesAndMalformedRows) {
    const std::string a = row_on("2024-01-01", "5");
    const std::string b = row_on("2024-01-02", "6");
    const std::string bad = with_cells({{0, "2024-01-03"}, {13, "x"}});

    const auto table = space_weather::parse_text(header() + "\r\n\r\n" + a + "\r\n  \n" + b);
    ASSERT_TRUE(table.ok());
    ASSERT_EQ(table->rows.size(), 2u);
    EXPECT_EQ(table->rows[1].fields.ap_avg, 6.0);

    // The first line is the header whatever it holds.
    const auto headless = space_weather::parse_text(a + "\n" + b + "\n");
    ASSERT_TRUE(headless.ok());
    ASSERT_EQ(headless->rows.size(), 1u);
    EXPECT_EQ(headless->rows[0].day, 60311);

    // A text without data rows would leave the models on their defaults unannounced: refused.
    for (const std::string& empty : {std::string(), header(), header() + "\n\n"}) {
        const auto none = space_weather::parse_text(empty);
        ASSERT_FALSE(none.ok());
        EXPECT_EQ(none.error(), EopError(DataFileUnavailable{"space-weather.csv", "<in-memory CSV>",
                                                             "the file holds no data rows", true}));
    }

    // A malformed row fails the text, named by its line number (header and blank lines counted):
    // stepped over, its day would read as the blend of its neighbours.
    const auto partial = space_weather::parse_text(csv({a, bad, b}));
    ASSERT_FALSE(partial.ok());
    EXPECT_EQ(partial.error(), EopError(UnableToParseSpaceWeatherRow{"<in-memory CSV>", 3, bad}));
    const auto only_bad = space_weather::parse_text(header() + "\n\n" + bad + "\n" + with_cells({}, 3) + "\n");
    EXPECT_EQ(only_bad.error(), EopError(UnableToParseSpaceWeatherRow{"<in-memory CSV>", 3, bad}));
}

TEST(SpaceWeatherText, MalformedRowsAreLoggedWithTheirReason) {
    EXPECT_IN_FRESH_PROCESS([] {
        const auto& recorder = velunor::testing::install_log_recorder();
        log::set_max_level(log::MaxLevel::Debug);
        const std::string bad = with_cells({{0, "2024-01-02"}, {13, "x"}});
        const std::string text = csv({row_on("2024-01-01"), bad, row_on("2024-01-03")});
        if (space_weather::parse_text(text).ok()) return std::string("parse passed");
        ScratchDir dir;
        const fs::path path = dir.write("space-weather.csv", text);
        if (read_space_weather_file(path).ok()) return std::string("load passed");
        const std::string row_error = "Unable to parse space weather float AP x in line " + bad;
        return velunor::testing::compare_records(
            recorder.records(),
            {
                "DEBUG velunor::eop::space_weather: Unable to parse <in-memory CSV> line 3: " + bad + " (" +
                    row_error + ")",
                "DEBUG velunor::eop::space_weather: Unable to parse " + path.string() + " line 3: " + bad + " (" +
                    row_error + ")",
            });
    });
}

// Where a file leaves Ap or a flux blank (the monthly predictions at the end of a Celestrak file give
// F10.7 alone), the lookup uses a stand-in: a file load says so for each such row at DEBUG and once
// at INFO; the whole-text parse (the download check's one-row texts) says nothing.
// The records of a file load whose rows leave Ap or the fluxes blank, against those expected.
std::string stand_in_records() {
    const auto& recorder = velunor::testing::install_log_recorder();
    log::set_max_level(log::MaxLevel::Debug);
    std::vector<std::pair<std::size_t, std::string>> flux_only = {{0, "2024-01-02"}};
    for (std::size_t cell = 3; cell <= 20; ++cell) flux_only.push_back({cell, ""});
    const std::string text =
        csv({row_on("2024-01-01"), with_cells(flux_only), with_cells({{0, "2024-01-03"}, {24, ""}, {25, ""}})});
    if (!space_weather::parse_text(text).ok()) return "parse failed";
    ScratchDir dir;
    const fs::path path = dir.write("space-weather.csv", text);
    if (!read_space_weather_file(path).ok()) return "load failed";
    const std::string at = "space-weather.csv at " + path.string();
    return velunor::testing::compare_records(
        recorder.records(),
        {
            "DEBUG velunor::eop::space_weather: " + at + " line 3 (2024-01-02): no Ap (Ap 4 stands in)",
            "DEBUG velunor::eop::space_weather: " + at +
                " line 4 (2024-01-03): no F10.7_ADJ (150 sfu stands in), no F10.7_OBS (150 sfu stands in)",
            "INFO velunor::eop::space_weather: " + at +
                ": 2 of 3 rows leave indices blank, the first on line 3 (2024-01-02); on their days the lookup uses "
                "Ap 4 for a blank Ap and 150 sfu for a blank F10.7, and the monthly predictions' Ap and Kp are absent",
        });
}

TEST(SpaceWeatherText, StandInsForBlankIndicesAreNotedByTheFileLoad) { EXPECT_IN_FRESH_PROCESS(stand_in_records); }

TEST(SpaceWeatherFile, LoadsThePublishedExcerpt) {
    const auto table = read_space_weather_file(kEopDir / "space-weather.csv");
    ASSERT_TRUE(table.ok()) << table.error().display();
    EXPECT_EQ(table->rows.size(), 300u);
    EXPECT_EQ(table->first_day, 61105);  // 2026-03-06
    EXPECT_EQ(table->last_day, 66793);   // 2041-10-01, the last monthly prediction
    EXPECT_EQ(table->day_index.size(), 66793u - 61105u + 1u);
    // The same text through the in-memory parser gives the same table.
    const auto parsed = space_weather::parse_text(read_file(kEopDir / "space-weather.csv"));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->rows, table->rows);

    // 2026-08-01, a monthly prediction: no Kp or Ap published (absent, NaN), flux only.
    const auto monthly = space_weather::lookup(*table, 61253.0);
    ASSERT_TRUE(monthly.ok());
    EXPECT_TRUE(std::isnan(monthly->ap_avg));
    EXPECT_TRUE(std::isnan(monthly->ap5));
    EXPECT_TRUE(std::isnan(monthly->kp_sum));
    EXPECT_EQ(monthly->f107, 123.4);
    EXPECT_EQ(monthly->f107a, 124.1);
    EXPECT_EQ(monthly->f107_obs, 119.8);
    EXPECT_EQ(monthly->f107a_obs, 120.7);
    EXPECT_EQ(table->last_ap_day, 61221);  // 2026-06-30, the last daily prediction
    EXPECT_EQ(table->source, (kEopDir / "space-weather.csv").string());
    // Between the last observed day (2026-05-16: AP_AVG 31, F10.7_ADJ 111.5) and the first
    // predicted one (AP_AVG 16, F10.7_ADJ 105.0).
    const auto blended = space_weather::lookup(*table, 61176.75);
    ASSERT_TRUE(blended.ok());
    EXPECT_DOUBLE_EQ(blended->ap_avg, 31.0 + 0.75 * (16.0 - 31.0));
    EXPECT_DOUBLE_EQ(blended->f107, 111.5 + 0.75 * (105.0 - 111.5));
    EXPECT_DOUBLE_EQ(blended->f107_obs, 109.0 + 0.75 * (102.7 - 109.0));

    ScratchDir dir;
    const auto missing = read_space_weather_file(dir.path() / "space-weather.csv");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().get_if<DataFileUnavailable>()->filename, "space-weather.csv");
}

// ---- lookup ------------------------------------------------------------------------------------

SpaceWeatherTable table_of(const std::vector<std::string>& rows) {
    auto table = space_weather::parse_text(csv(rows));
    EXPECT_TRUE(table.ok());
    return std::move(table).value();
}

TEST(SpaceWeatherLookup, ExactDaysBlendsAndGaps) {
    // Rows on 60000, 60001, 60002 and 60005 (2023-02-25 .. 2023-03-02) with AP_AVG 10, 20, 30, 60.
    const SpaceWeatherTable table = table_of({row_on("2023-02-25", "10"), row_on("2023-02-26", "20"),
                                              row_on("2023-02-27", "30"), row_on("2023-03-02", "60")});
    ASSERT_EQ(table.first_day, 60000);
    ASSERT_EQ(table.last_day, 60005);
    struct Case {
        double mjd;
        std::optional<double> ap_avg;  // none: out of bounds
    };
    const Case cases[] = {
        {60001.0, 20.0},   {60001.25, 22.5}, {60003.5, 45.0},  // falls back to 60002, w = 0.5 toward 60005
        {60000.0, 10.0},   {60005.0, 60.0},                     // the first and last days exactly
        {60005.001, {}},   {60005.5, {}},     {59999.9, {}},
    };
    for (const Case& c : cases) {
        const auto fields = space_weather::lookup(table, c.mjd);
        if (c.ap_avg) {
            ASSERT_TRUE(fields.ok()) << c.mjd;
            EXPECT_DOUBLE_EQ(fields->ap_avg, *c.ap_avg) << c.mjd;
            EXPECT_DOUBLE_EQ(fields->ap4, *c.ap_avg) << c.mjd;
        } else {
            EXPECT_EQ(fields.error(), EopError(SpaceWeatherIndexOutOfBounds{c.mjd, 60000, 60005})) << c.mjd;
        }
    }
    EXPECT_FALSE(space_weather::lookup(table, std::nan("")).ok());

    // Rows 7 days apart blend, 8 days apart do not.
    const SpaceWeatherTable week = table_of({row_on("2023-02-25", "10"), row_on("2023-03-04", "80")});
    EXPECT_DOUBLE_EQ(space_weather::lookup(week, 60003.5).value().ap_avg, 45.0);
    // Daily rows 8 days apart are rows lost from the file: the text is refused at the later row.
    const auto gap = space_weather::parse_text(csv({row_on("2023-02-25", "10"), row_on("2023-03-05", "90")}));
    ASSERT_FALSE(gap.ok());
    EXPECT_EQ(gap.error().get_if<DataFileUnavailable>()->message,
              "line 3: the row's day (MJD 60008) comes 8 days after the row of line 2 (MJD 60000): the days between "
              "are missing, where a daily row follows at most 7 days after the one before");
}

// The monthly predictions of the CelesTrak excerpt (tests/data/eop/space-weather.csv, cut from
// CelesTrak's SW-All.csv): the daily predictions end on 2026-06-30 (MJD 61221; AP_AVG 5, F10.7_OBS
// 113.2, F10.7_ADJ 117.0, F10.7_OBS_CENTER81 120.5, F10.7_ADJ_CENTER81 124.3), the monthly ones run
// 2026-08-01 (61253; 119.8, 123.4, 120.7, 124.1), 2026-09-01 (61284; 119.1, 121.3, 120.2, 122.3) ...
// 2041-10-01 (66793). Between them the flux is the line between the two rows; Ap and Kp are absent.
TEST(SpaceWeatherLookup, MonthlyPredictionsBridgeTheirFlux) {
    const auto table = read_space_weather_file(kEopDir / "space-weather.csv");
    ASSERT_TRUE(table.ok()) << table.error().display();
    struct Case {
        const char* what;
        double mjd;
        double f107;  // F10.7_ADJ expected by hand; the other fluxes follow the same weight
        double f107_obs;
        double f107a_obs;
        std::optional<double> ap_avg;  // none: absent (NaN)
    };
    const Case cases[] = {
        {"daily prediction 2026-06-15", 61206.0, 127.0, 123.1, 118.9, 5.0},
        {"last daily row, noon", 61221.5, 117.0 + 0.5 / 32 * (123.4 - 117.0), 113.2 + 0.5 / 32 * (119.8 - 113.2),
         120.5 + 0.5 / 32 * (120.7 - 120.5), std::nullopt},
        {"2026-07-15, last daily to first monthly", 61236.0, 117.0 + 15.0 / 32 * (123.4 - 117.0),
         113.2 + 15.0 / 32 * (119.8 - 113.2), 120.5 + 15.0 / 32 * (120.7 - 120.5), std::nullopt},
        {"monthly row 2026-09-01", 61284.0, 121.3, 119.1, 120.2, std::nullopt},
        {"2026-08-15 12:00, between monthly rows", 61267.5, 123.4 + 14.5 / 31 * (121.3 - 123.4),
         119.8 + 14.5 / 31 * (119.1 - 119.8), 120.7 + 14.5 / 31 * (120.2 - 120.7), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto fields = space_weather::lookup(*table, c.mjd);
        ASSERT_TRUE(fields.ok()) << c.what << ": " << fields.error().display();
        EXPECT_NEAR(fields->f107, c.f107, 1e-12) << c.what;
        EXPECT_NEAR(fields->f107_obs, c.f107_obs, 1e-12) << c.what;
        EXPECT_NEAR(fields->f107a_obs, c.f107a_obs, 1e-12) << c.what;
        if (c.ap_avg) {
            EXPECT_EQ(fields->ap_avg, *c.ap_avg) << c.what;
        } else {
            for (const double ap : {fields->ap_avg, fields->ap1, fields->ap8, fields->kp_sum}) {
                EXPECT_TRUE(std::isnan(ap)) << c.what;
            }
        }
    }
    // Past the last monthly row: refused as before.
    EXPECT_EQ(space_weather::lookup(*table, 66794.0).error(),
              EopError(SpaceWeatherIndexOutOfBounds{66794.0, 61105, 66793}));
}

TEST(SpaceWeatherLookup, OnlyAMonthlyRowAfterIsBridged) {
    const auto monthly = [](const std::string& date) {
        std::vector<std::pair<std::size_t, std::string>> changes = {{0, date}, {26, "PRM"}};
        for (std::size_t cell = 3; cell <= 20; ++cell) changes.push_back({cell, ""});
        return with_cells(changes);
    };
    // A daily row on 2024-01-01 (MJD 60310), monthly rows on 02-01 (60341) and 04-15 (60415, 74 days
    // later: more than kMonthlyBridgeDays, rows lost).
    const SpaceWeatherTable table = table_of({row_on("2024-01-01", "9"), monthly("2024-02-01"), monthly("2024-04-15")});
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_TRUE(table.rows[1].monthly);
    EXPECT_FALSE(table.rows[0].monthly);
    EXPECT_EQ(table.last_ap_day, 60310);
    const auto bridged = space_weather::lookup(table, 60320.0);
    ASSERT_TRUE(bridged.ok());
    EXPECT_DOUBLE_EQ(bridged->f107, 140.6);  // the same flux at both ends
    EXPECT_TRUE(std::isnan(bridged->ap_avg));
    EXPECT_EQ(space_weather::lookup(table, 60380.0).error(),
              EopError(SpaceWeatherIndexOutOfBounds{60380.0, 60310, 60415}));
    // The parsed row and the table agree, absent indices equal to absent ones.
    const auto row = space_weather::parse_row(monthly("2024-02-01"));
    ASSERT_TRUE(row.ok());
    EXPECT_EQ(row->fields, table.rows[1].fields);
    EXPECT_TRUE(std::isnan(row->fields.ap4));
    // Daily rows keep the quiet-day stand-in for a blank Ap.
    EXPECT_EQ(table.rows[0].fields.ap4, 9.0);
}

TEST(SpaceWeatherLookup, DuplicatesAndDescendingFiles) {
    // Of two rows of one day the later one is found.
    const SpaceWeatherTable twice = table_of({row_on("2023-02-25", "10"), row_on("2023-02-25", "11")});
    EXPECT_EQ(space_weather::lookup(twice, 60000.0).value().ap_avg, 11.0);

    // A file in descending date order reads like the same rows ascending.
    const std::vector<std::string> ascending = {row_on("2023-02-25", "10"), row_on("2023-02-26", "20"),
                                                row_on("2023-02-27", "30"), row_on("2023-03-02", "60")};
    const std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
    const SpaceWeatherTable up = table_of(ascending);
    const SpaceWeatherTable down = table_of(descending);
    EXPECT_EQ(down.rows, up.rows);
    EXPECT_EQ(down.first_day, 60000);
    EXPECT_EQ(down.last_day, 60005);
    for (double x : {60000.0, 60001.25, 60003.5, 60005.0}) {
        EXPECT_EQ(space_weather::lookup(down, x).value(), space_weather::lookup(up, x).value()) << x;
    }
}

// ---- preload -----------------------------------------------------------------------------------

TEST(Preload, RunsAllFourAtOnceAndReportsTheFirstFailureInOrder) {
    struct Case {
        // A failing load returns FinalsIndexOutOfBounds with this first_mjd, to tell the loads apart.
        std::array<std::optional<std::int64_t>, 4> fail;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {{std::nullopt, std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
        {{std::nullopt, 1, 2, std::nullopt}, 1},
        {{std::nullopt, std::nullopt, std::nullopt, 3}, 3},
        {{0, 1, 2, 3}, 0},
    };
    for (const Case& c : cases) {
        std::mutex mutex;
        std::condition_variable all_started;
        int started = 0;
        std::atomic<int> overlapped{0};
        std::atomic<int> finished{0};
        const auto load = [&](std::size_t i) {
            return [&, i]() -> Status<EopError> {
                {
                    // Each load waits (a bounded time) for the other three to have started.
                    std::unique_lock lock(mutex);
                    ++started;
                    all_started.notify_all();
                    if (all_started.wait_for(lock, std::chrono::seconds(10), [&] { return started == 4; })) {
                        ++overlapped;
                    }
                }
                ++finished;
                if (c.fail[i]) return Err{EopError(FinalsIndexOutOfBounds{0.0, *c.fail[i], 0})};
                return Unit{};
            };
        };
        const auto l0 = load(0), l1 = load(1), l2 = load(2), l3 = load(3);
        const std::array<core::FunctionRef<Status<EopError>()>, 4> loads = {l0, l1, l2, l3};
        const Status<EopError> status = preload_detail::run_all(loads);
        EXPECT_EQ(finished.load(), 4);
        EXPECT_EQ(overlapped.load(), 4);
        if (c.expected) {
            ASSERT_FALSE(status.ok());
            EXPECT_EQ(status.error().get_if<FinalsIndexOutOfBounds>()->first_mjd, *c.expected);
        } else {
            EXPECT_TRUE(status.ok());
        }
    }
}

TEST(Preload, AnExceptionIsRethrownAfterAllLoadsEnded) {
    std::atomic<int> finished{0};
    const auto failing = [&]() -> Status<EopError> {
        ++finished;
        return Err{EopError(LeapSecondsNotLoaded{})};
    };
    const auto throwing = [&]() -> Status<EopError> {
        ++finished;
        throw std::runtime_error("load fault");
    };
    const auto slow = [&]() -> Status<EopError> {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ++finished;
        return Unit{};
    };
    const std::array<core::FunctionRef<Status<EopError>()>, 4> loads = {failing, slow, throwing, slow};
    try {
        (void)preload_detail::run_all(loads);
        ADD_FAILURE() << "the fault was not passed on";
    } catch (const std::runtime_error& fault) {
        EXPECT_STREQ(fault.what(), "load fault");
        EXPECT_EQ(finished.load(), 4);
    }
}

// Only the loads whose table is not in memory run: none at all when every table is there, a lone
// one on the calling thread (no thread started for a check of a recorded failure), two or more on
// threads of their own; the result is still the first failure in load order.
TEST(Preload, RunsOnlyTheTablesNotInMemory) {
    struct Case {
        std::array<bool, 4> in_memory;
        std::array<bool, 4> fail;
        std::array<bool, 4> expect_run;
        bool expect_calling_thread;  // every load that ran, ran on the calling thread
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {{true, true, true, true}, {false, true, false, false}, {false, false, false, false}, true, std::nullopt},
        {{true, true, false, true}, {false, false, true, false}, {false, false, true, false}, true, 2},
        {{false, true, true, true}, {false, false, false, false}, {true, false, false, false}, true, std::nullopt},
        {{false, true, false, true}, {false, false, true, false}, {true, true, true, true}, false, 2},
    };
    for (const Case& c : cases) {
        const std::thread::id caller = std::this_thread::get_id();
        std::array<std::atomic<bool>, 4> ran{};
        std::atomic<bool> elsewhere{false};
        const auto load = [&](std::size_t i) {
            return [&, i]() -> Status<EopError> {
                ran[i] = true;
                if (std::this_thread::get_id() != caller) elsewhere = true;
                // A table in memory answers with success, as the process-wide getters do.
                if (c.fail[i] && !c.in_memory[i]) return Err{EopError(FinalsIndexOutOfBounds{0.0, std::int64_t(i), 0})};
                return Unit{};
            };
        };
        const auto l0 = load(0), l1 = load(1), l2 = load(2), l3 = load(3);
        const std::array<core::FunctionRef<Status<EopError>()>, 4> loads = {l0, l1, l2, l3};
        const Status<EopError> status = preload_detail::run_pending(loads, c.in_memory);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(ran[i].load(), c.expect_run[i]) << "load " << i;
        EXPECT_EQ(!elsewhere.load(), c.expect_calling_thread);
        if (c.expected) {
            ASSERT_FALSE(status.ok());
            EXPECT_EQ(status.error().get_if<FinalsIndexOutOfBounds>()->first_mjd, *c.expected);
        } else {
            EXPECT_TRUE(status.ok());
        }
    }
}

// The process-wide tables, from tests/data/eop like every test of the process-wide tables.
TEST(Preload, ProcessWideTablesFromTheDataDirectory) {
    const char* saved = std::getenv("VELUNOR_ASSET_DIRECTORY");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("VELUNOR_ASSET_DIRECTORY", kEopDir.c_str(), 1);
    const Status<EopError> status = preload_tables();
    ASSERT_TRUE(status.ok()) << status.error().display();
    const auto table = space_weather_table();
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(space_weather_table().value(), *table);
    EXPECT_EQ((*table)->first_day, 61105);
    EXPECT_TRUE(data::table_loaded_at("space-weather.csv").has_value());
    EXPECT_EQ(space_weather::lookup(61105.0).value(), (*table)->rows[0].fields);
    EXPECT_TRUE(leap_second_table().ok());
    if (previous) {
        ::setenv("VELUNOR_ASSET_DIRECTORY", previous->c_str(), 1);
    } else {
        ::unsetenv("VELUNOR_ASSET_DIRECTORY");
    }
}

TEST(Preload, MissingFilesFailInTheOrderOfTheLoads) {
    EXPECT_IN_FRESH_PROCESS([] {
        ScratchDir dir;
        for (const char* name : {"finals.1980", "space-weather.csv"}) dir.write(name, read_file(kEopDir / name));
        ::setenv("VELUNOR_ASSET_DIRECTORY", dir.path().c_str(), 1);
        const auto file_of = [](const Status<EopError>& status) -> std::string {
            if (status.ok()) return "success";
            const auto* unavailable = status.error().get_if<DataFileUnavailable>();
            return unavailable ? unavailable->filename : status.error().display();
        };
        // tai-utc.dat and finals.2000 both missing: the leap-second table's error.
        if (const auto first = file_of(preload_tables()); first != "tai-utc.dat") return "first: " + first;
        // Once tai-utc.dat is there, finals.2000 is the one that fails; the others are now loaded.
        dir.write("tai-utc.dat", read_file(kEopDir / "tai-utc.dat"));
        if (const auto second = file_of(preload_tables()); second != "finals.2000") return "second: " + second;
        if (space_weather_table().value()->rows.size() != 300) return std::string("space weather not loaded");
        dir.write("finals.2000", read_file(kEopDir / "finals.2000"));
        if (const auto third = file_of(preload_tables()); third != "success") return "third: " + third;
        return std::string();
    });
}

}  // namespace test_eop_space_weather
}  // namespace
}  // namespace velunor::eop
