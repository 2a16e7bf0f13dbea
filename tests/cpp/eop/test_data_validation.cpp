// The content check of downloaded managed files: published bodies are accepted (and load), and
// every rejection text comes from a body that shows its fault.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "eop/validation.hpp"
#include "eop/finals_1980.hpp"
#include "eop/finals_2000.hpp"
#include "scratch_dir.hpp"

namespace velunor::data {
namespace {
namespace test_data_validation {

namespace fs = std::filesystem;

const fs::path kData = VELUNOR_TEST_DATA_DIR;

using velunor::testing::read_file;

std::vector<std::string> lines_of(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// A line with the characters from `at` replaced by `text`.
std::string with(std::string line, std::size_t at, const std::string& text) {
    line.replace(at, text.size(), text);
    return line;
}

TEST(Validation, PublishedBodiesAreAccepted) {
    const std::pair<const char*, const char*> bodies[] = {
        {"finals.1980", "eop/finals.1980"},     {"finals.2000", "eop/finals.2000"},
        {"finals.1980", "downloads/finals.1980"}, {"finals.2000", "downloads/finals.2000"},
        {"tai-utc.dat", "eop/tai-utc.dat"},     {"space-weather.csv", "eop/space-weather.csv"},
        {"SOLFSMY.TXT", "eop/SOLFSMY.TXT"},     {"DTCFILE.TXT", "eop/DTCFILE.TXT"},
        {"sun.441", "downloads/sun.441"},       {"moon.441", "downloads/moon.441"},
    };
    for (const auto& [name, fixture] : bodies) {
        const std::string body = read_file(kData / fixture);
        ASSERT_FALSE(body.empty()) << fixture;
        EXPECT_EQ(validate_download(name, body), std::nullopt) << fixture;
    }
}

// The published finals files end in prediction rows without nutation (or without any values)
// and in date-only rows blank-padded to the full width. The tables skip those rows, and so does
// the check; every row the tables read is checked.
TEST(Validation, FinalsRulesFollowTheTableReaders) {
    const auto tail80 = lines_of(kData / "downloads/finals.1980");
    ASSERT_EQ(tail80.back().size(), 187u);  // 27 919 61667.00 followed by blanks
    const auto table80 = eop::finals_1980::parse_text(joined(tail80));
    ASSERT_TRUE(table80.ok());
    // Polar motion and UT1-UTC run on after the last row with nutation; the date-only rows are skipped.
    EXPECT_EQ(table80->last_mjd, 61617);
    EXPECT_EQ(table80->last_offsets_mjd, 61328);
    const auto table2000 = eop::finals_2000::parse_text(read_file(kData / "downloads/finals.2000"));
    ASSERT_TRUE(table2000.ok());
    EXPECT_EQ(table2000->last_mjd, 61638);

    // Lines the readers skip are skipped here too, wherever they are; a body of nothing else has
    // no records.
    const auto lines80 = lines_of(kData / "eop/finals.1980");
    const auto lines2000 = lines_of(kData / "eop/finals.2000");
    std::vector<std::string> cut80;
    for (const auto& line : lines80) cut80.push_back(line.substr(0, 78));  // no nutation columns
    EXPECT_EQ(validate_download("finals.1980", joined(cut80)), "response contains no usable records");
    // Rows that stop inside the nutation columns were cut.
    std::vector<std::string> cut120;
    for (const auto& line : lines80) cut120.push_back(line.substr(0, 120));
    EXPECT_EQ(validate_download("finals.1980", joined(cut120)),
              "line 1: the row stops at byte 120, inside its celestial-pole offsets (bytes 97 to 134): it was cut");
    EXPECT_EQ(validate_download("finals.2000", joined({lines2000[0].substr(0, 20)})),
              "response contains no usable records");
    EXPECT_EQ(validate_download("finals.2000", joined({lines2000[0], lines2000[1].substr(0, 12)})), std::nullopt);
    EXPECT_EQ(validate_download("finals.1980", joined({lines80[0].substr(0, 12), lines80[0]})), std::nullopt);

    // finals.2000 skips a line whose columns do not read (as the reader does); inside the data the
    // day it leaves out fails the table, at the end it only shortens it.
    const std::string fractional = with(lines2000[2], 12, ".50");  // MJD 57732.50
    const std::string bad_ut1 = with(lines2000[2], 60, "x");
    const std::string blank_pm = with(lines2000[2], 18, std::string(9, ' '));
    for (const std::string& odd : {fractional, bad_ut1, blank_pm}) {
        EXPECT_EQ(validate_download("finals.2000", joined({lines2000[0], lines2000[1], odd})), std::nullopt) << odd;
        EXPECT_EQ(validate_download("finals.2000", joined({lines2000[0], lines2000[1], odd, lines2000[3]})),
                  "Stale or limited finals data in finals.2000 cannot support 57733. MJD must be a whole day from "
                  "57730 to 57731.")
            << odd;
    }

    // finals.1980 fails on any line it reads that does not parse: the check names the fault.
    const struct {
        std::string line;
        const char* rejection;
    } faults[] = {
        {with(lines80[2], 12, ".50"), "non-daily EOP epoch"},
        {with(lines80[2], 60, "x"), "invalid numeric field"},
        {with(lines80[2], 18, std::string(9, ' ')), "invalid numeric field"},  // blank polar motion
        {with(lines80[2], 7, "5773x"), "invalid numeric field"},
    };
    for (const auto& fault : faults) {
        EXPECT_EQ(validate_download("finals.1980", joined({lines80[0], fault.line, lines80[3]})), fault.rejection)
            << fault.line;
        EXPECT_FALSE(eop::finals_1980::parse_text(fault.line).ok()) << fault.line;
    }
    // A NaN reads as a float, but a value of the table must be a finite number: the reader refuses
    // the line by its number, the download check as an invalid field.
    const std::string nan_psi = with(lines80[2], 97, "      nan");
    const auto nan_table = eop::finals_1980::parse_text(nan_psi);
    ASSERT_FALSE(nan_table.ok());
    EXPECT_EQ(nan_table.error(), eop::EopError(eop::DataFileUnavailable{"finals.1980", "<in-memory text>",
                                                                        "line 1: Delta Psi nan mas is not a finite number", true}));
    EXPECT_EQ(validate_download("finals.1980", joined({lines80[0], nan_psi})), "invalid numeric field");
    EXPECT_EQ(validate_download("finals.2000", joined({lines2000[0], with(lines2000[1], 58, "       inf")})),
              "invalid numeric field");
}

TEST(Validation, TextAndAsciiChecksComeFirst) {
    const std::string good = read_file(kData / "eop/tai-utc.dat");
    const std::pair<std::string, const char*> cases[] = {
        {"", "expected complete ASCII text lines"},
        {good.substr(0, good.size() - 1), "expected complete ASCII text lines"},  // no final line feed
        {good + "caf\xc3\xa9\n", "expected complete ASCII text lines"},          // UTF-8, not ASCII
        {good + std::string("a\0b\n", 4), "expected complete ASCII text lines"},
        {good + "\xc8\n", "response is not UTF-8 text"},  // a lone lead byte
        {"\xff", "response is not UTF-8 text"},          // before the missing line feed is noticed
    };
    for (const auto& [body, rejection] : cases) {
        for (const char* name : {"tai-utc.dat", "sun.441", "no-such-file"}) {
            EXPECT_EQ(validate_download(name, body), rejection) << name << ": " << body;
        }
    }
    EXPECT_EQ(validate_download("no-such-file", " \n\n\t\n"), "response contains no usable records");
    EXPECT_EQ(validate_download("no-such-file", "\nx\n"), "unknown managed format");
    EXPECT_EQ(validate_download("TAI-UTC.DAT", good), "unknown managed format");  // names match byte for byte
}

TEST(Validation, LeapSecondRules) {
    const auto lines = lines_of(kData / "eop/tai-utc.dat");
    const std::pair<std::string, const char*> cases[] = {
        {lines[0].substr(0, 30), "truncated record"},
        {with(lines[0], 20, "x"), "invalid numeric field"},       // JD
        {with(lines[0], 40, "x"), "invalid numeric field"},       // TAI-UTC
        {lines[0].substr(0, 50), "Leap seconds data not loaded"},  // numbers, but no drift term: no row
    };
    for (const auto& [line, rejection] : cases) {
        EXPECT_EQ(validate_download("tai-utc.dat", joined({lines[1], line})), rejection) << line;
    }
}

TEST(Validation, SpaceWeatherRules) {
    const auto lines = lines_of(kData / "eop/space-weather.csv");
    std::vector<std::string> crlf_free;
    for (auto line : lines) crlf_free.push_back(line.substr(0, line.size() - 1));
    const std::string& header = crlf_free[0];
    const std::string& row = crlf_free[1];  // 2026-03-06, F10.7_DATA_TYPE (cell 26) OBS
    const auto cell_start = [&](std::size_t cell) {
        std::size_t at = 0;
        for (std::size_t k = 0; k < cell; ++k) at = row.find(',', at) + 1;
        return at;
    };
    const std::string lower_type = row.substr(0, cell_start(26)) + "obs" + row.substr(cell_start(26) + 3);
    const std::string bad_number = row.substr(0, cell_start(23)) + "8x" + row.substr(cell_start(23) + 2);  // ISN
    const std::string empty_cp = row.substr(0, cell_start(21)) + row.substr(cell_start(22) - 1);  // CP blank
    const std::string bad_date = "2026-13-06" + row.substr(10);
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"", "  "}, "missing space-weather header"},
        {{"date,BSRN,ND," + header.substr(13), row}, "unexpected space-weather header"},
        {{"DATE,BSRN,ND,KP1", row}, "unexpected space-weather header"},
        {{header, row.substr(0, row.rfind(','))}, "truncated CSV row"},
        {{header, lower_type}, "invalid flux source"},
        {{header, bad_number}, "invalid numeric field"},
        {{header}, "response contains no usable records"},
        {{header, bad_date},
         "Unable to parse <in-memory CSV> line 2: 2026-13-06,2626,10,10,23,17,10,20,10,10,30,130,4,9,6,4,7,4,4,15,7,"
         "0.3,1,82,142.8,140.6,OBS,130.3,144.9,128.3,140.8"},
    };
    for (const auto& [body, rejection] : cases) {
        EXPECT_EQ(validate_download("space-weather.csv", joined(body)), rejection) << joined(body);
    }
    // An empty value in a numeric column is accepted (the monthly predictions have many).
    EXPECT_EQ(validate_download("space-weather.csv", joined({"", header, empty_cp, crlf_free.back()})), std::nullopt);
}

TEST(Validation, SolarIndexRules) {
    const auto solfsmy = lines_of(kData / "eop/SOLFSMY.TXT");
    const auto dtc = lines_of(kData / "eop/DTCFILE.TXT");
    const std::string& row = solfsmy[4];  // 1997-001
    const std::pair<std::pair<const char*, std::string>, std::string> cases[] = {
        {{"SOLFSMY.TXT", joined({solfsmy[0], solfsmy[1], solfsmy[3]})}, "response contains no usable records"},
        {{"SOLFSMY.TXT", joined({row.substr(0, row.rfind(' '))})}, "partial SOLFSMY row"},
        {{"SOLFSMY.TXT", joined({row + " extra"})}, "partial SOLFSMY row"},
        {{"SOLFSMY.TXT", joined({with(row, 24, "x")})}, "invalid numeric field"},
        {{"SOLFSMY.TXT", joined({with(row, 2, "2101")})},
         "Unable to parse space weather date 2101-001 in line " + with(row, 2, "2101")},
        {{"DTCFILE.TXT", joined({"dtc" + dtc[0].substr(3)})}, "partial DTC row"},
        {{"DTCFILE.TXT", joined({dtc[0].substr(0, dtc[0].rfind(' '))})}, "partial DTC row"},
        {{"DTCFILE.TXT", joined({with(dtc[0], 18, "x")})}, "invalid numeric field"},
        {{"DTCFILE.TXT", joined({"# comment", with(dtc[0], 4, "1956")})},
         "Unable to parse space weather date 1956-001 in line " + with(dtc[0], 4, "1956")},
    };
    for (const auto& [input, rejection] : cases) {
        EXPECT_EQ(validate_download(input.first, input.second), rejection) << input.second;
    }
}

TEST(Validation, HorizonsRules) {
    // The first three records of the Sun table.
    const auto lines = lines_of(kData / "downloads/sun.441");
    std::size_t soe = 0;
    while (lines[soe] != "$$SOE") ++soe;
    const std::vector<std::string> r1(lines.begin() + soe + 1, lines.begin() + soe + 4);
    const std::vector<std::string> r2(lines.begin() + soe + 4, lines.begin() + soe + 7);
    const auto body = [](std::vector<std::vector<std::string>> records, std::string before = "$$SOE",
                         std::string after = "$$EOE") {
        std::vector<std::string> all = {"header text", before};
        for (const auto& record : records) all.insert(all.end(), record.begin(), record.end());
        all.push_back(after);
        all.push_back("trailer $$SOE text");
        return joined(all);
    };
    const std::vector<std::string> four = {r2[0], r2[1] + "  1.0E+00", r2[2]};
    const std::vector<std::string> word = {r2[0], r2[1], with(r2[2], 3, "x")};
    const std::vector<std::string> bad_epoch = {"JD2451545.5 = A.D.", r2[1], r2[2]};
    const std::vector<std::string> partial = {r2[0], r2[1]};
    const std::pair<std::string, const char*> cases[] = {
        {body({r1, r2}), nullptr},
        {body({r1, {""}, r2}), nullptr},  // blank lines are skipped
        {"$$EOE\n" + joined(r1) + joined(r2) + "$$SOE\n", "missing Horizons section"},
        {joined(r1) + joined(r2), "missing Horizons section"},
        {body({r1, r1}), "unordered Horizons epochs"},
        {body({r2, r1}), "unordered Horizons epochs"},
        {body({r1}), "expected at least two Horizons records"},
        {body({r1, four}), "expected three vector components"},
        {body({r1, word}), "invalid numeric field"},
        {body({r1, bad_epoch}), "invalid numeric field"},
        {body({r1, partial}), "partial Horizons record"},
    };
    for (const auto& [text, rejection] : cases) {
        const auto result = validate_horizons(text);
        if (rejection) {
            EXPECT_EQ(result, rejection) << text;
        } else {
            EXPECT_EQ(result, std::nullopt) << text;
        }
        // These are Sun records: as the Moon's table their distance rejects them.
        EXPECT_EQ(validate_download("sun.441", text), result);
    }
    EXPECT_EQ(validate_download("moon.441", body({r1, r2})),
              "line 4: the Moon is 147104360 km from the Earth's centre, outside 356000 to 407000 km");
    // A record missing from a table of daily records, and a Sun moving a thousand times too fast.
    const std::vector<std::string> r4(lines.begin() + soe + 10, lines.begin() + soe + 13);
    const auto gap = validate_download("sun.441", body({r1, r2, r4}));
    ASSERT_TRUE(gap.has_value());
    EXPECT_TRUE(gap->starts_with("line 9: the epoch JD ") && gap->ends_with(
                    " is 2 days after JD " + r2[0].substr(0, r2[0].find(".5")) +
                    ".5, where the table's step is 1 days: a record is missing or out of place"))
        << *gap;
    EXPECT_EQ(validate_download("sun.441", body({r1, {r2[0], r2[1], "2.6E+09 0 0"}})),
              "line 8: the Sun moves at 30092.6 km/s about the Earth's centre, outside 28.5 to 31 km/s (2462400 to "
              "2678400 km/day)");
    // One digit damaged inside the distance bounds (X 1,000,000 km off): the record departs from
    // the state its neighbours predict, named by its line; so does a reversed velocity.
    const std::vector<std::string> r3(lines.begin() + soe + 7, lines.begin() + soe + 10);
    const auto numbers = [](const std::string& line) {
        std::istringstream in(line);
        std::array<double, 3> v{};
        in >> v[0] >> v[1] >> v[2];
        return v;
    };
    const auto text = [](const std::array<double, 3>& v) {
        return fmt::format(" {:22.15E} {:22.15E} {:22.15E}", v[0], v[1], v[2]);
    };
    std::array<double, 3> shifted = numbers(r2[1]);
    shifted[0] += 1e6;
    const auto moved = validate_download("sun.441", body({r1, {r2[0], text(shifted), r2[2]}, r3}));
    ASSERT_TRUE(moved.has_value());
    EXPECT_TRUE(moved->starts_with("line 7: the position [")) << *moved;
    EXPECT_TRUE(std::regex_search(*moved, std::regex(" km lies (999999|1000000)\\.\\d km from the "))) << *moved;
    EXPECT_NE(moved->find(" km that the neighbouring records' positions and velocities put it at, where a 1-day "
                          "step allows "), std::string::npos) << *moved;
    std::array<double, 3> reversed = numbers(r3[2]);
    for (double& v : reversed) v = -v;
    const auto turned = validate_download("sun.441", body({r1, r2, {r3[0], r3[1], text(reversed)}, r4}));
    ASSERT_TRUE(turned.has_value());
    EXPECT_TRUE(turned->starts_with("line 11: the velocity [-")) << *turned;
    EXPECT_EQ(validate_download("sun.441", body({r1, r2, r3, r4})), std::nullopt);
}

// The whole published files (IERS finals since 1973 with their predictions, the leap seconds,
// Celestrak space weather since 1957 with its predicted months, the JB2008 indices, DE441 Sun and
// Moon) pass the download check with its physical bounds, when the shared data lie beside the
// repository.
TEST(Validation, TheWholePublishedFilesAreAccepted) {
    fs::path shared;
    for (const fs::path candidate : {kData / "../../../../shared/data", fs::path("/work/shared/data")}) {
        if (fs::is_regular_file(candidate / "eop/finals.all")) {
            shared = candidate;
            break;
        }
    }
    if (shared.empty()) GTEST_SKIP() << "the published files of shared/data are not beside the repository";
    const std::pair<const char*, const char*> files[] = {
        {"finals.1980", "eop/finals.all"},
        {"finals.2000", "eop/finals2000A.all"},
        {"tai-utc.dat", "leap_seconds/tai-utc.dat"},
        {"space-weather.csv", "space_weather/SW-All.csv"},
        {"space-weather.csv", "space_weather/SW-Last5Years.csv"},
        {"SOLFSMY.TXT", "jb2008_indices/SOLFSMY.TXT"},
        {"DTCFILE.TXT", "jb2008_indices/DTCFILE.TXT"},
        {"sun.441", "sun_moon/sun.441"},
        {"moon.441", "sun_moon/moon.441"},
    };
    for (const auto& [name, file] : files) {
        EXPECT_EQ(validate_download(name, read_file(shared / file)), std::nullopt) << file;
    }
}

// A body whose values read but cannot be physical is rejected at its line, as the loaders refuse
// the file; the published bodies pass (PublishedBodiesAreAccepted).
TEST(Validation, ValuesOutsideTheirPhysicalBoundsAreRejectedByLine) {
    const auto finals80 = lines_of(kData / "eop/finals.1980");
    const auto finals2000 = lines_of(kData / "eop/finals.2000");
    const auto weather = lines_of(kData / "eop/space-weather.csv");
    const auto solfsmy = lines_of(kData / "eop/SOLFSMY.TXT");
    const auto dtc = lines_of(kData / "eop/DTCFILE.TXT");
    const auto replaced = [](std::vector<std::string> lines, std::size_t index, const std::string& old_text,
                             const std::string& new_text) {
        const std::size_t at = lines[index].find(old_text);
        EXPECT_NE(at, std::string::npos) << old_text;
        if (at != std::string::npos) lines[index].replace(at, old_text.size(), new_text);
        return joined(lines);
    };
    const auto columns = [](std::vector<std::string> lines, std::size_t index, std::size_t at, const std::string& text) {
        lines[index] = with(lines[index], at, text);
        return joined(lines);
    };
    const struct {
        const char* file;
        std::string body;
        const char* rejection;
    } cases[] = {
        {"finals.1980", columns(finals80, 9, 58, "  99.99000"), "line 10: UT1-UTC 99.99000 s is outside ±0.9 s"},
        {"finals.1980", columns(finals80, 11, 18, " 1.500000"), "line 12: Polar X 1.500000\" is outside ±1\""},
        {"finals.1980", columns(finals80, 4, 97, " 1500.000"),
         "line 5: Delta Psi 1500.000 mas is not within 50 mas of the IAU 1980 correction expected on MJD 57734 "
         "(-92.6 mas); is this the IAU 2000A file (dX, dY)?"},
        // The IAU 2000A rows under the IAU 1980 name, and the other way round.
        {"finals.1980", joined(finals2000),
         "line 1: Delta Psi -0.008 mas is not within 50 mas of the IAU 1980 correction expected on MJD 57730 "
         "(-92.5 mas); is this the IAU 2000A file (dX, dY)?"},
        {"finals.2000", joined(finals80), "line 1: dX -99.965 mas is outside ±20 mas"},
        // Half a second of UT1-UTC from one day to the next is no leap second.
        {"finals.1980", columns(finals80, 19, 58, "-0.0000000"),
         "line 20: UT1-UTC changes by 0.4035526 s from MJD 57748 to MJD 57749, where a day changes it by a few "
         "milliseconds (at most 0.01 s), and a leap second by one whole second besides"},
        {"finals.1980", columns(finals80, 4, 68, "-0.0000072"), "line 5: UT1-UTC error -0.0000072 s is negative"},
        {"finals.2000", columns(finals2000, 9, 58, "      -1.2"), "line 10: UT1-UTC -1.2 s is outside ±0.9 s"},
        {"space-weather.csv", replaced(weather, 4, ",128.4,126.5,OBS,", ",128.4,-500,OBS,"),
         "line 5: F10.7_ADJ -500 sfu is not above 0 sfu"},
        {"space-weather.csv", replaced(weather, 8, ",67,22,1.1,", ",999,22,1.1,"), "line 9: AP8 999 is outside 0 to 400"},
        {"space-weather.csv", replaced(weather, 2, "2026-03-07,2626,11,40,", "2026-03-07,2626,11,99,"),
         "line 3: KP1 99 is Kp 9.9, outside 0 to 9 (the file gives Kp in tenths)"},
        {"tai-utc.dat", replaced(lines_of(kData / "eop/tai-utc.dat"), 40, "=JD 2457754.5", "=JD 2457654.5"),
         "line 41: the row's date 2017 JAN  1 is MJD 57754, but its Julian date 2457654.5 is MJD 57654"},
        {"SOLFSMY.TXT", replaced(solfsmy, 5, "2450451.0  72.1", "2450451.0  -5.0"),
         "line 6: F10 -5 sfu is outside 0 to 1000 sfu"},
        {"DTCFILE.TXT", replaced(dtc, 1, "DTC 1997   2   31", "DTC 1997   2 9999"),
         "line 2: dTc of hour 0 9999 K is outside 0 to 1000 K"},
        // Inside the bounds, but far above or below both neighbouring days.
        {"SOLFSMY.TXT", replaced(solfsmy, 5, "2450451.0  72.1", "2450451.0 999.0"),
         "line 6: F10 999 sfu is 13.6 times above its neighbouring days (72.4 and 73.3 sfu); no published day "
         "departs from both neighbours by more than 3 times: the value is damaged"},
        {"space-weather.csv", replaced(weather, 4, ",128.4,126.5,OBS,", ",8.4,126.5,OBS,"),
         "line 5: F10.7_OBS 8.4 sfu is 15.1 times below its neighbouring days (134.5 and 126.9 sfu); no published "
         "day departs from both neighbours by more than 10 times: the value is damaged"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validate_download(c.file, c.body), c.rejection) << c.file << ": " << c.rejection;
    }
}

TEST(Validation, FixedField) {
    const struct {
        const char* line;
        std::size_t start, end;
        std::optional<double> value;
        const char* rejection;
    } cases[] = {
        {"  1.5  ", 0, 7, 1.5, nullptr},
        {"x -2.5e3", 1, 8, -2500.0, nullptr},
        {"abc", 0, 4, {}, "truncated record"},
        {"abcdef", 4, 3, {}, "truncated record"},
        {"      ", 0, 6, {}, "invalid numeric field"},
        {" nan  ", 0, 6, {}, "invalid numeric field"},
        {" inf  ", 0, 6, {}, "invalid numeric field"},
        {"1e999", 0, 5, {}, "invalid numeric field"},
        {"12 34", 0, 5, {}, "invalid numeric field"},
    };
    for (const auto& c : cases) {
        const auto result = fixed_field(c.line, c.start, c.end);
        if (c.value) {
            EXPECT_EQ(result.value(), *c.value) << c.line;
        } else {
            EXPECT_EQ(result.error(), c.rejection) << c.line;
        }
    }
}

// What a valid body may replace: never a copy that runs further, and a finals table only when it
// reaches today. The excerpt tests/data/sun_moon/finals.1980 runs from MJD 57165 to 57795.
TEST(Validation, CoverageOfTheBodyAgainstThePresentCopyAndToday) {
    const std::string finals = read_file(kData / "sun_moon" / "finals.1980");
    const std::vector<std::string> rows = lines_of(kData / "sun_moon" / "finals.1980");
    const std::string half = joined(std::vector<std::string>(rows.begin(), rows.begin() + rows.size() / 2));
    ASSERT_EQ(last_covered_day("finals.1980", finals), 57795);
    const std::int64_t half_last = *last_covered_day("finals.1980", half);
    EXPECT_EQ(half_last, 57165 + static_cast<std::int64_t>(rows.size() / 2) - 1);

    EXPECT_EQ(coverage_refusal("finals.1980", finals, finals, 57795), std::nullopt);
    EXPECT_EQ(coverage_refusal("finals.1980", finals, std::nullopt, 57700), std::nullopt);
    EXPECT_EQ(coverage_refusal("finals.1980", half, finals, 50000),
              "response ends at MJD " + std::to_string(half_last) + " (" + mjd_date_text(half_last) +
                  "), before the present copy, which runs to MJD 57795 (2017-02-11); keeping the present copy");
    EXPECT_EQ(coverage_refusal("finals.1980", finals, std::nullopt, 57796),
              "response ends at MJD 57795 (2017-02-11), before today (MJD 57796, 2017-02-12); a current finals.1980 "
              "runs past today");
    // A present copy that does not load is no reference.
    EXPECT_EQ(coverage_refusal("finals.1980", half, std::string("garbage\n"), 50000), std::nullopt);

    // The leap-second table need not reach today, but must not lose its last row.
    const std::string leap = read_file(kData / "eop" / "tai-utc.dat");
    const std::string shorter = leap.substr(0, leap.rfind('\n', leap.size() - 2) + 1);
    EXPECT_EQ(coverage_refusal("tai-utc.dat", leap, std::nullopt, 61391), std::nullopt);
    EXPECT_EQ(coverage_refusal("tai-utc.dat", shorter, leap, 61391),
              "response ends at MJD 57204 (2015-07-01), before the present copy, which runs to MJD 57754 "
              "(2017-01-01); keeping the present copy");
    EXPECT_EQ(mjd_date_text(61391), "2026-12-17");
    EXPECT_EQ(mjd_date_text(0), "1858-11-17");
}

}  // namespace test_data_validation
}  // namespace
}  // namespace velunor::data
