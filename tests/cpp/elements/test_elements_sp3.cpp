// The SP3-c writer: the document layout on the GPS week-zero epoch, GPS relabelling across the
// 2016-12-31 leap second (the real tai-utc.dat), the TEME -> ITRF rotation of the records, the
// failures in their order and texts, and the file write through a temporary file that leaves an
// existing file whole when the write fails.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "elements/ephemeris/sp3_writer.hpp"
#include "frames/teme.hpp"
#include "frames_fixtures.hpp"
#include "scratch_dir.hpp"

namespace velunor::elements {
namespace {
namespace test_elements_sp3 {

using core::ReferenceFrame;
using testing::load_fixture_tables;
using testing::ScratchDir;
using time::ModifiedJulianDate;
using time::TimeSystem;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

CartesianState state(ModifiedJulianDate epoch, ReferenceFrame frame, frames::Vector3 r,
                     std::optional<frames::Vector3> v = std::nullopt) {
    CartesianState s;
    s.epoch = epoch;
    s.reference_frame = frame;
    s.position = CartesianVector{r};
    if (v) s.velocity = CartesianVector{*v};
    return s;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string display_of(const Sp3Error& error) { return error.display(); }

// The whole document of one ITRF state at the start of GPS week 0 (1980-01-06 00:00:00 GPS):
// every field follows from the layout rules, none from the code.
TEST(Sp3Writer, GpsWeekZeroDocument) {
    const std::vector<CartesianState> states = {state({44244, 0, TimeSystem::GPS}, ReferenceFrame::ITRF,
                                                      {7000.123456789, -1.5, 2.0}, frames::Vector3{1.0, 7.5, -0.25})};
    const auto text = to_sp3_string(states, "L01");
    ASSERT_TRUE(text.ok()) << display_of(text.error());
    const std::string zeros17 = "  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0";
    const std::string expected =
        "#cV1980  1  6  0  0  0.00000000       1 ORBIT IGS20 FIT  VEL\n"
        "##    0      0.00000000     0.00000000 44244 0.0000000000000\n"
        "+    1   L01  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n" +
        ("+        " + zeros17 + "\n") + ("+        " + zeros17 + "\n") + ("+        " + zeros17 + "\n") +
        ("+        " + zeros17 + "\n") + ("++       " + zeros17 + "\n") + ("++       " + zeros17 + "\n") +
        ("++       " + zeros17 + "\n") + ("++       " + zeros17 + "\n") + ("++       " + zeros17 + "\n") +
        "%c L  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n"
        "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n"
        "%f  1.2500000  1.025000000  0.00000000000  0.000000000000000\n"
        "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000\n"
        "%i    0    0    0    0      0      0      0      0         0\n"
        "%i    0    0    0    0      0      0      0      0         0\n"
        "/* velunor SP3-c export (hand-rolled, dependency-free writer)\n"
        "/* States converted TEME->ITRF (IGS20) per epoch; no resampling\n"
        "/* Positions in km, velocities in dm/s, epochs in GPS time\n"
        "/* Clock fields carry the SP3 bad-value sentinel 999999.999999\n"
        "*  1980  1  6  0  0  0.00000000\n"
        "PL01   7000.123457     -1.500000      2.000000 999999.999999\n"
        "VL01  10000.000000  75000.000000  -2500.000000 999999.999999\n"
        "EOF\n";
    EXPECT_EQ(*text, expected);
    // The header lines before the comments are 60 columns.
    const auto lines = lines_of(*text);
    for (std::size_t i = 0; i < 18; ++i) EXPECT_EQ(lines[i].size(), 60u) << "line " << i + 1;
}

// Week, seconds of week, interval, MJD and day fraction of line 2; GPS week 1928 began on
// 2016-12-18 (MJD 57740), so MJD 57745.5 GPS (2016-12-23 12:00) is day 5.5 of it.
TEST(Sp3Writer, SecondHeaderLineAndVelocitylessRecords) {
    const ModifiedJulianDate first{57745, 43'200 * kNanosPerSecond, TimeSystem::GPS};
    const ModifiedJulianDate second{57745, 43'260 * kNanosPerSecond, TimeSystem::GPS};
    const std::vector<CartesianState> states = {state(first, ReferenceFrame::ITRF, {1.0, 2.0, 3.0}),
                                                state(second, ReferenceFrame::ITRF, {-1.0, -2.0, -3.0})};
    const auto text = to_sp3_string(states, "G07");
    ASSERT_TRUE(text.ok()) << display_of(text.error());
    const auto lines = lines_of(*text);
    EXPECT_EQ(lines[0].substr(0, 39), "#cV2016 12 23 12  0  0.00000000       2");
    EXPECT_EQ(lines[1], "## 1928 475200.00000000    60.00000000 57745 0.5000000000000");
    EXPECT_EQ(lines[22], "*  2016 12 23 12  0  0.00000000");
    EXPECT_EQ(lines[24], "VG07      0.000000      0.000000      0.000000 999999.999999");
    EXPECT_EQ(lines[25], "*  2016 12 23 12  1  0.00000000");
    EXPECT_EQ(lines.back(), "EOF");
    EXPECT_EQ(lines.size(), 22u + 2 * 3 + 1);
}

// UTC epochs become GPS epochs: GPS - UTC is 17 s before 2017-01-01 and 18 s after (tai-utc.dat),
// so 23:59:50 UTC on 2016-12-31 is written on the next day.
TEST(Sp3Writer, RelabelsUtcToGpsAcrossTheLeapSecond) {
    ASSERT_TRUE(load_fixture_tables());
    const ModifiedJulianDate before{57753, 86'390 * kNanosPerSecond, TimeSystem::UTC};
    const ModifiedJulianDate after{57754, 3'600 * kNanosPerSecond, TimeSystem::UTC};
    const std::vector<CartesianState> states = {state(before, ReferenceFrame::ITRF, {7000.0, 0.0, 0.0}),
                                                state(after, ReferenceFrame::ITRF, {7000.0, 0.0, 0.0})};
    const auto text = to_sp3_string(states, "L01");
    ASSERT_TRUE(text.ok()) << display_of(text.error());
    const auto lines = lines_of(*text);
    EXPECT_EQ(lines[0].substr(0, 31), "#cV2017  1  1  0  0  7.00000000");
    EXPECT_EQ(lines[22], "*  2017  1  1  0  0  7.00000000");
    EXPECT_EQ(lines[25], "*  2017  1  1  1  0 18.00000000");
    // The interval is the difference of the two UTC labels, which does not see the inserted second.
    EXPECT_EQ(lines[1].substr(24, 14), " 3610.00000000");
}

// A TEME state is written as the finals-1980 rotation gives it (km, and km/s x 10,000 = dm/s).
TEST(Sp3Writer, RotatesTemeStatesToItrf) {
    ASSERT_TRUE(load_fixture_tables());
    const ModifiedJulianDate epoch{57745, 25'000 * kNanosPerSecond, TimeSystem::UTC};
    const frames::Vector3 r{-6045.0, -3490.0, 2500.0};
    const frames::Vector3 v{-3.457, 6.618, 2.533};
    const auto text = to_sp3_string(std::vector{state(epoch, ReferenceFrame::TEME, r, v)}, "L01");
    ASSERT_TRUE(text.ok()) << display_of(text.error());
    const auto itrf = frames::teme::to_itrf(time::day_count(epoch), r, v);
    ASSERT_TRUE(itrf.ok());
    const auto lines = lines_of(*text);
    const auto field = [](const std::string& line, int k) { return std::stod(line.substr(4 + 14 * k, 14)); };
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(field(lines[23], k), itrf->position[k], 5e-7);
        EXPECT_NEAR(field(lines[24], k), (*itrf->velocity)[k] * 1e4, 5e-7);
    }
    // The state is in ITRF, not in TEME: the rotation moved it by kilometres.
    EXPECT_GT(std::abs(field(lines[23], 0) - r[0]), 1.0);
}

TEST(Sp3Writer, FailuresInTheirOrder) {
    ASSERT_TRUE(load_fixture_tables());
    const ModifiedJulianDate inside{57745, 0, TimeSystem::UTC};
    const ModifiedJulianDate outside{61189, 0, TimeSystem::UTC};
    const auto itrf = state(inside, ReferenceFrame::ITRF, {7000.0, 0.0, 0.0});
    const std::string frame_prefix = "SP3 TEME->ITRF frame conversion failed: ";
    struct Case {
        std::vector<CartesianState> states;
        std::string sat_id;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{itrf}, "L1", "SP3 satellite id must be exactly 3 characters, got \"L1\""},
        {{itrf}, "L001", "SP3 satellite id must be exactly 3 characters, got \"L001\""},
        {{itrf}, "", "SP3 satellite id must be exactly 3 characters, got \"\""},
        {{itrf}, "L\t1\"", "SP3 satellite id must be exactly 3 characters, got \"L\\t1\\\"\""},
        {{}, "L0", "SP3 satellite id must be exactly 3 characters, got \"L0\""},
        {{}, "L01", "Cannot write SP3: ephemeris contains no states"},
        {{itrf, state(inside, ReferenceFrame::J2000, {7000.0, 0.0, 0.0})}, "L01",
         frame_prefix + "SP3 export requires TEME (or ITRF) ephemeris states; got J2000"},
        {{state(inside, ReferenceFrame::PEF, {7000.0, 0.0, 0.0})}, "L01",
         frame_prefix + "SP3 export requires TEME (or ITRF) ephemeris states; got PEF"},
        {{state(outside, ReferenceFrame::TEME, {7000.0, 0.0, 0.0})}, "L01",
         frame_prefix + "Stale or limited finals data in finals.1980 cannot support 61189. MJD must be between "
                        "57731 and 57779, or exactly 57730 or 57780."},
    };
    for (const Case& c : cases) {
        const auto text = to_sp3_string(c.states, c.sat_id);
        ASSERT_FALSE(text.ok()) << c.text;
        EXPECT_EQ(display_of(text.error()), c.text);
    }
}

// Characters, not bytes, are counted; the records then carry the identifier's bytes.
TEST(Sp3Writer, CountsCharactersOfTheIdentifier) {
    const std::string id = "\xC5\x81" "0\xC3\x9F";  // "Ł0ß": three characters, five bytes
    const auto text = to_sp3_string(
        std::vector{state({44244, 0, TimeSystem::GPS}, ReferenceFrame::ITRF, {1.0, 2.0, 3.0})}, id);
    ASSERT_TRUE(text.ok()) << display_of(text.error());
    EXPECT_NE(text->find("\nP" + id + "      1.000000"), std::string::npos);
    EXPECT_NE(text->find("+    1   " + id + "  0"), std::string::npos);
}

std::vector<std::string> directory_names(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Sp3File, WritesTheDocumentAndNothingElse) {
    const ScratchDir dir;
    const std::vector<CartesianState> states = {
        state({44244, 0, TimeSystem::GPS}, ReferenceFrame::ITRF, {1.0, 2.0, 3.0})};
    const std::filesystem::path target = dir.write("orbit.sp3", "old contents");
    ASSERT_TRUE(write_sp3_file(target, states, "L01").ok());
    EXPECT_EQ(testing::read_file(target), *to_sp3_string(states, "L01"));
    EXPECT_EQ(directory_names(dir.path()), std::vector<std::string>{"orbit.sp3"});

    // A document that cannot be built writes nothing: the old file stays, no file appears.
    EXPECT_FALSE(write_sp3_file(target, states, "L1").ok());
    EXPECT_FALSE(write_sp3_file(dir.path() / "other.sp3", states, "L1").ok());
    EXPECT_EQ(testing::read_file(target), *to_sp3_string(states, "L01"));
    EXPECT_EQ(directory_names(dir.path()), std::vector<std::string>{"orbit.sp3"});

    const auto missing = write_sp3_file(dir.path() / "no_such_dir" / "orbit.sp3", states, "L01");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(display_of(missing.error()), "I/O error while writing SP3 file: No such file or directory");
}

// A write that fails part way (here the file-size limit, the way a full disk fails) leaves the old
// file whole: the new text went to a temporary file, which is removed.
TEST(Sp3File, FailedWriteKeepsTheOldFile) {
    const ScratchDir dir;
    const std::filesystem::path target = dir.write("orbit.sp3", "the previous orbit file");
    std::vector<CartesianState> states;
    for (int i = 0; i < 100; ++i) {
        states.push_back(
            state({44244, i * 60 * kNanosPerSecond, TimeSystem::GPS}, ReferenceFrame::ITRF, {1.0, 2.0, 3.0}));
    }

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto written = write_sp3_file(target, states, "L01");
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    ::signal(SIGXFSZ, previous_handler);

    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().kind(), Sp3ErrorKind::Io);
    EXPECT_EQ(display_of(written.error()), "I/O error while writing SP3 file: File too large");
    EXPECT_EQ(testing::read_file(target), "the previous orbit file");
    EXPECT_EQ(directory_names(dir.path()), std::vector<std::string>{"orbit.sp3"});
}

}  // namespace test_elements_sp3
}  // namespace
}  // namespace velunor::elements
