// The Horizons vector-table reader. Files are built in a scratch directory from real records of
// tests/data/sun_moon/sun.441 (DE441 geocentric Sun, every 8 days); the records of TDB days 57739
// to 57779 lie inside the finals.1980 excerpt of tests/data/eop, the one of day 57787 past it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "elements/ephemeris/ephemeris.hpp"
#include "eop/eop_tables.hpp"
#include "eop/finals_1980.hpp"
#include "frames/j2000.hpp"
#include "frames/rotations.hpp"
#include "frames_fixtures.hpp"
#include "scratch_dir.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::elements {
namespace {
namespace test_elements_horizons_reader {

using testing::ScratchDir;
using time::ModifiedJulianDate;
using time::TimeSystem;

struct Record {
    std::string date, position, velocity;
    [[nodiscard]] std::string text(const char* eol = "\n") const {
        return date + eol + position + eol + velocity + eol;
    }
};

// The record of the sun.441 excerpt whose Julian date line starts with `jd`.
Record record(const std::string& jd) {
    std::ifstream in(VELUNOR_TEST_DATA_DIR "sun_moon/sun.441");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(jd, 0) == 0) {
            Record r{line, "", ""};
            std::getline(in, r.position);
            std::getline(in, r.velocity);
            return r;
        }
    }
    ADD_FAILURE() << "no record " << jd;
    return {};
}

const Record& day(int mjd) {
    static const std::vector<Record> records = [] {
        std::vector<Record> out;
        for (int d = 57723; d <= 57787; d += 8) out.push_back(record(std::to_string(d + 2400000) + ".5"));
        return out;
    }();
    return records.at(static_cast<std::size_t>((mjd - 57723) / 8));
}

// The J2000 position [km] of a record.
frames::Vector3 day_position(int mjd) {
    std::istringstream in(day(mjd).position);
    frames::Vector3 p{};
    in >> p[0] >> p[1] >> p[2];
    return p;
}

// `id` "sun" holds every position to the Sun's distance; another id reads any position.
Result<Ephemeris, EphemerisReadError> read(const std::string& content, const std::string& id = "sun") {
    ScratchDir dir;
    return Ephemeris::from_horizons_file(dir.write("table.txt", content), id);
}

std::string display_of(const Result<Ephemeris, EphemerisReadError>& result) {
    return result ? std::string("ok") : result.error().display();
}

class HorizonsReader : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testing::load_fixture_tables()); }
};

TEST_F(HorizonsReader, TwoRecordsGiveTemeStatesAtUtcEpochsWithGridAndBounds) {
    const auto e = read("header\n$$SOE\n" + day(57739).text() + day(57747).text() + "$$EOE\ntrailer\n");
    ASSERT_TRUE(e.ok()) << display_of(e);
    ASSERT_EQ(e->states.size(), 2u);
    EXPECT_EQ(e->satellite_id, "sun");
    EXPECT_EQ(e->norad_id, kDefaultNoradId);
    // The knots are the rows as the tabulated conversion makes them (km/day read, km/s stored).
    TabulatedRows rows;
    rows.julian_dates = {2457739.5, 2457747.5};
    rows.positions = {{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}};
    rows.velocities = rows.positions;
    const auto parse3 = [](const std::string& line) {
        frames::Vector3 v{};
        std::sscanf(line.c_str(), "%lf %lf %lf", &v[0], &v[1], &v[2]);
        return v;
    };
    for (std::size_t i = 0; i < 2; ++i) {
        const Record& r = day(i == 0 ? 57739 : 57747);
        rows.positions[i] = parse3(r.position);
        rows.velocities[i] = parse3(r.velocity);
    }
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(e->states[i], **ephemeris::tabulated_row_state(rows, i)) << i;
        EXPECT_EQ(e->states[i].epoch.time_system, TimeSystem::UTC);
        EXPECT_EQ(e->states[i].reference_frame, core::ReferenceFrame::TEME);
    }
    EXPECT_EQ(e->uniform_grid.start_epoch, e->states[0].epoch);
    EXPECT_EQ(e->uniform_grid.step_seconds, 8.0 * 86400.0);
    EXPECT_TRUE(e->uniform_grid.is_uniform);
    ASSERT_TRUE(e->cached_radius_bounds);
    EXPECT_EQ(*e->cached_radius_bounds, *e->compute_radius_bounds());
    ASSERT_TRUE(e->continuous_timeline);
    EXPECT_EQ(e->continuous_timeline->tags_seconds.size(), 2u);
}

TEST_F(HorizonsReader, ScanRulesAndTheirErrors) {
    const std::string r1 = day(57739).text(), r2 = day(57747).text();
    struct Case {
        const char* name;
        std::string content;
        std::string expected;  // "ok" or the display text
    };
    const std::string missing = "Ephemeris file missing $$SOE/$$EOE section";
    const Case cases[] = {
        {"one record", "$$SOE\n" + r1 + "$$EOE\n", missing},
        {"no records", "$$SOE\n$$EOE\n", missing},
        {"end marker before start", "$$EOE\n$$SOE\n" + r1 + r2, missing},
        {"no start marker", r1 + r2, missing},
        {"header and trailer never parsed, blank lines skipped",
         "X Y Z\n1 2\n$$SOE\n\n" + r1 + "\n \t\n" + r2 + "$$EOE\nnot a number\n1 2\n", "ok"},
        {"no end marker", "$$SOE\n" + r1 + r2, "ok"},
        {"markers with blanks and CR LF", " \t$$SOE \r\n" + day(57739).text("\r\n") + r2 + "  $$EOE\r\n", "ok"},
        {"repeated start marker", "$$SOE\n" + r1 + "$$SOE\n" + r2 + "$$EOE\n", "ok"},
        {"labelled position line",
         "$$SOE\n" + day(57739).date + "\n X = 1.0 Y = 2.0 Z = 3.0\n" + day(57739).velocity + "\n" + r2 + "$$EOE\n",
         "Ephemeris record at line 3: the position line does not begin with three numbers (X Y Z, km)"},
        {"date that is no number", "$$SOE\nA.D. 2016-Dec-09\n" + r1 + r2 + "$$EOE\n",
         "Ephemeris record at line 2: the record's first line does not begin with its Julian date (TDB)"},
        {"two components", "$$SOE\n" + day(57739).date + "\n1.0 2.0\n" + day(57739).velocity + "\n" + r2,
         "Ephemeris record at line 3: the position line does not begin with three numbers (X Y Z, km)"},
        {"record cut by the end of the file", "$$SOE\n" + r1 + day(57747).date + "\n" + day(57747).position,
         "Ephemeris record at line 5: the record ends after its position line: it is not whole"},
        {"velocity that is no finite number",
         "$$SOE\n" + day(57739).date + "\n" + day(57739).position + "\nnan nan nan\n" + r2,
         "Ephemeris record at line 4: the velocity component NaN is not a finite number"},
        {"velocity a thousand times too large",
         "$$SOE\n" + day(57739).date + "\n" + day(57739).position + "\n2.6E+09 0 0\n" + r2,
         "Ephemeris record at line 4: the Sun moves at 30092.6 km/s about the Earth's centre, outside 28.5 to 31 "
         "km/s (2462400 to 2678400 km/day)"},
        {"a record missing", "$$SOE\n" + r1 + r2 + day(57763).text(),
         "Ephemeris record at line 8: the epoch JD 2457763.5 is 16 days after JD 2457747.5, where the table's step "
         "is 8 days: a record is missing or out of place"},
        {"two records swapped", "$$SOE\n" + r1 + day(57755).text() + r2 + day(57763).text(),
         "Ephemeris record at line 8: the epoch JD 2457747.5 does not follow JD 2457755.5: the records must ascend"},
        {"a record repeated", "$$SOE\n" + r1 + r1 + r2,
         "Ephemeris record at line 5: the epoch JD 2457739.5 does not follow JD 2457739.5: the records must ascend"},
        {"blank line inside a record", "$$SOE\n" + day(57739).date + "\n\n" + day(57739).position + "\n", "Ephemeris record at line 3: the position line does not begin with three numbers (X Y Z, km)"},
        {"extra tokens ignored",
         "$$SOE\n" + day(57739).date + " x\n" + day(57739).position + " 9 y\n" + day(57739).velocity + " z\n" + r2,
         "ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(display_of(read(c.content)), c.expected) << c.name;
}

TEST_F(HorizonsReader, HeaderFrameChoosesTheAxesOrRefusesTheTable) {
    const std::string records = "$$SOE\n" + day(57739).text() + day(57747).text() + "$$EOE\n";
    // The knots of the rows read on J2000 axes, and on ICRF axes (the rows through the frame bias
    // into J2000 first).
    TabulatedRows j2000;
    j2000.julian_dates = {2457739.5, 2457747.5};
    for (int mjd : {57739, 57747}) {
        frames::Vector3 v{};
        std::sscanf(day(mjd).velocity.c_str(), "%lf %lf %lf", &v[0], &v[1], &v[2]);
        j2000.positions.push_back(day_position(mjd));
        j2000.velocities.push_back(v);
    }
    TabulatedRows icrf = j2000;
    for (auto* vectors : {&icrf.positions, &icrf.velocities}) {
        for (frames::Vector3& r : *vectors) r = frames::multiply(frames::rotations::kFrameBias, r);
    }
    struct Case {
        const char* header;
        const TabulatedRows* axes;  // the rows the knots are, or none for a refusal
        std::string refusal;        // the display text after "Ephemeris file {path}, line "
    };
    const std::string neither = "\" is neither ICRF nor the J2000 mean equator (FK5/J2000); the table's vectors "
                                "would be read on the wrong axes";
    const Case cases[] = {
        {"Output units    : KM-D\n", &j2000, ""},
        {"Reference frame : ICRF\n", &icrf, ""},
        {"Reference frame : ICRF/J2000.0\nCoordinate systm: Earth Mean Equator and Equinox of Reference Epoch\n",
         &icrf, ""},
        {"Reference frame : FK5/J2000.0\n", &j2000, ""},
        {"Reference frame:J2000\r\n", &j2000, ""},
        {"Output units    : KM-D\nReference frame : Ecliptic of J2000.0\n", nullptr,
         "2: Reference frame \"Ecliptic of J2000.0" + neither},
        {"Reference frame : FK4/B1950.0\n", nullptr, "1: Reference frame \"FK4/B1950.0" + neither},
        {"Reference frame : ICRF/J2000.0\nCoordinate systm: Ecliptic and Mean Equinox of Reference Epoch\n", nullptr,
         "2: Coordinate systm \"Ecliptic and Mean Equinox of Reference Epoch" + neither},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::filesystem::path path = dir.write("table.txt", c.header + records);
        const auto e = Ephemeris::from_horizons_file(path, "sun");
        if (c.axes == nullptr) {
            ASSERT_FALSE(e.ok()) << c.header;
            EXPECT_EQ(e.error().kind(), EphemerisReadErrorKind::UnsupportedFrame) << c.header;
            EXPECT_EQ(e.error().display(), "Ephemeris file " + path.string() + ", line " + c.refusal) << c.header;
            continue;
        }
        ASSERT_TRUE(e.ok()) << c.header << display_of(e);
        ASSERT_EQ(e->states.size(), 2u) << c.header;
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(e->states[i], **ephemeris::tabulated_row_state(*c.axes, i)) << c.header << i;
        }
    }
    // The frame bias moves the Sun by about 16 km: the two readings are told apart.
    EXPECT_NE((**ephemeris::tabulated_row_state(j2000, 0)).position,
              (**ephemeris::tabulated_row_state(icrf, 0)).position);
}

TEST_F(HorizonsReader, TableRunsPastTheEndOfEarthOrientationCoverage) {
    std::string content = "$$SOE\n";
    for (int d = 57739; d <= 57787; d += 8) content += day(d).text();
    const auto e = read(content + "$$EOE\n");
    ASSERT_TRUE(e.ok()) << display_of(e);
    // 57739 .. 57779 inside the finals excerpt, 57787 past it: a Sun in TEME needs the precession
    // and nutation of its epoch, no UT1 or polar motion. The table used to end at 57779.
    ASSERT_EQ(e->states.size(), 7u);
    EXPECT_EQ(e->continuous_timeline->tags_seconds.size(), 7u);
    // The 2016-12-31 leap second falls between knots 1 and 2: one step of one second.
    ASSERT_EQ(e->continuous_timeline->leap_steps.size(), 1u);
    EXPECT_EQ(e->continuous_timeline->leap_steps[0].offset_seconds, 1.0);
    // A query at a knot's epoch returns that knot's position.
    for (const CartesianState& knot : e->states) EXPECT_EQ(*e->position_at_epoch(knot.epoch), knot.position);
    const auto finals = eop::finals_1980_table();
    ASSERT_TRUE(finals.ok());
    for (std::size_t k = 0; k < e->states.size(); ++k) {
        const CartesianState& knot = e->states[k];
        const bool covered = eop::finals_1980::lookup(**finals, time::day_count(knot.epoch), false).ok();
        EXPECT_EQ(covered, k < 6) << k;
        // Inside the table the knot is the rotation with the pole offsets, bit for bit as before;
        // past it the rotation with the model's pole, which is within 1 mas of the observed one
        // (zero offsets there were 0.1" off).
        const auto with = frames::j2000::j2000_to_teme_matrix_at(knot.epoch);
        const auto model = frames::j2000::j2000_to_teme_matrix_with_model_pole(knot.epoch);
        ASSERT_TRUE(model.ok());
        const frames::Vector3 j2000 = day_position(57739 + 8 * static_cast<int>(k));
        EXPECT_EQ(knot.position.inner, frames::multiply(covered ? *with : *model, j2000)) << k;
        const frames::Vector3 modelled = frames::multiply(*model, j2000);
        const double chord = std::hypot(modelled[0] - knot.position.inner[0], modelled[1] - knot.position.inner[1],
                                        modelled[2] - knot.position.inner[2]);
        EXPECT_LT(chord / std::hypot(j2000[0], j2000[1], j2000[2]), 1e-3 / 206264.8) << k;
    }
}

TEST_F(HorizonsReader, FirstRecordOutsideEarthOrientationCoverageIsATimeError) {
    // Day 57731 TDB is 23:58:52 UTC of day 57730, just before the excerpt serves lookups: the file
    // is good, the Earth-orientation data is not.
    const auto e = read("$$SOE\n" + day(57731).text() + day(57739).text() + "$$EOE\n");
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().kind(), EphemerisReadErrorKind::Time);
    const ModifiedJulianDate utc =
        *time::to_system(time::from_float_days(57731.0, TimeSystem::TDB), TimeSystem::UTC);
    const auto lookup = eop::finals_1980::lookup(**eop::finals_1980_table(), time::day_count(utc), false);
    ASSERT_FALSE(lookup.ok());
    EXPECT_EQ(e.error().display(), "Ephemeris time error: " + lookup.error().display());
}

TEST_F(HorizonsReader, FileErrorsAreIoErrors) {
    ScratchDir dir;
    const auto missing = Ephemeris::from_horizons_file(dir.path() / "absent.441", "sun");
    EXPECT_EQ(display_of(missing), "I/O error while reading ephemeris: No such file or directory");
    const auto bad = read("$$SOE\n" + day(57739).text() + day(57747).text() + "\xff\xfe\n$$EOE\n");
    EXPECT_EQ(display_of(bad), "I/O error while reading ephemeris: stream did not contain valid UTF-8");
}

TEST_F(HorizonsReader, VelocityIsReadInKilometresPerDay) {
    // 86,400 km/day is 1 km/s before the rotation: with a zero position the TEME velocity is the
    // rotated (1, 0, 0) km/s exactly (no axis drift term on a zero position). A zero position is no
    // Sun's, so the table is read under an id without a distance bound.
    const std::string zero = "0 0 0\n";
    const auto e = read("$$SOE\n" + day(57739).date + "\n" + zero + "86400 0 0\n" + day(57747).text(), "table");
    ASSERT_TRUE(e.ok()) << display_of(e);
    const auto rotated = frames::j2000::to_teme(e->states[0].epoch, {0.0, 0.0, 0.0}, frames::Vector3{1.0, 0.0, 0.0});
    EXPECT_EQ(e->states[0].velocity->inner, *rotated->velocity);
}

}  // namespace test_elements_horizons_reader
}  // namespace
}  // namespace velunor::elements
