// The TLE catalog: catalogue-number keys, look-ups, and the element-set file reader (grouping of
// two- and three-line blocks, every grouping failure, failure precedence, real catalogue files).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "catalogs/tle_catalog.hpp"
#include "core/text_parse.hpp"
#include "elements/tle/tle_parser.hpp"
#include "scratch_dir.hpp"

namespace velunor::catalogs {
namespace {
namespace test_catalogs_tle_catalog {

using elements::TLE;
using velunor::testing::ScratchDir;

// Real sets: Vallado's 00005 verification set and the ISS of the 2026-05-30 stations file.
constexpr std::string_view kA1 = "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753";
constexpr std::string_view kA2 = "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667";
constexpr std::string_view kB1 = "1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998";
constexpr std::string_view kB2 = "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014";

std::string lines(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) {
        out += part;
        out += '\n';
    }
    return out;
}

std::string read_error(const std::string& text) {
    const auto catalog = TLECatalog::from_tle_text(text);
    return catalog ? std::string("<no error>") : catalog.error().display();
}

TLE tle(std::string_view line1, std::string_view line2) { return TLE::from_lines(line1, line2).value(); }

std::string file_text(const std::string& name) {
    std::ifstream in(std::string(VELUNOR_TEST_DATA_DIR) + "tle/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- keys and look-ups --------------------------------------------------------------------------

TEST(TleCatalogKeys, SatelliteIdFromNoradId) {
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {0, "0"},           {5, "5"},           {25544, "25544"},   {99999, "99999"},   {100000, "A0000"},
        {100001, "A0001"},  {179999, "H9999"},  {180000, "J0000"},  {229999, "N9999"},  {230000, "P0000"},
        {339999, "Z9999"},  {340000, "340000"}, {4294967295u, "4294967295"},
    };
    for (const auto& [n, key] : cases) EXPECT_EQ(satellite_id_from_norad_id(n), key) << n;
}

TEST(TleCatalogKeys, KeysSortByBytes) {
    TLECatalog catalog;
    for (const char* key : {"9", "A0001", "10", "25544", "", "a", "1"}) catalog.insert(key, tle(kA1, kA2));
    EXPECT_EQ(catalog.keys(), (std::vector<std::string>{"", "1", "10", "25544", "9", "A0001", "a"}));
}

TEST(TleCatalogLookup, InsertReplacesAndReturnsTheOldSet) {
    TLECatalog catalog;
    EXPECT_FALSE(catalog.insert("x", tle(kA1, kA2)));
    const auto old = catalog.insert("x", tle(kB1, kB2));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->satellite_number, 5u);
    EXPECT_EQ(catalog.count(), 1u);
    EXPECT_EQ(catalog.get("x")->satellite_number, 25544u);
    EXPECT_EQ(catalog.add_tle(tle(kB1, kB2)), "25544");
    EXPECT_EQ(catalog.count(), 2u);
    EXPECT_FALSE(catalog.remove("y"));
    EXPECT_EQ(catalog.remove("x")->satellite_number, 25544u);
    EXPECT_FALSE(catalog.contains("x"));
}

TEST(TleCatalogLookup, ByNoradIdDirectThenScan) {
    TLECatalog catalog;
    EXPECT_FALSE(catalog.get_by_norad_id(25544));
    TLE labelled = tle(kB1, kB2);
    labelled.id = "under a label";
    catalog.insert("ISS", labelled);
    EXPECT_EQ(catalog.get_by_norad_id(25544)->id, "under a label");  // found by the scan
    TLE canonical = tle(kB1, kB2);
    canonical.id = "under its number";
    catalog.insert("25544", canonical);
    for (int i = 0; i < 20; ++i) catalog.insert("other" + std::to_string(i), labelled);
    EXPECT_EQ(catalog.get_by_norad_id(25544)->id, "under its number");  // the canonical key wins
    // A key that looks canonical but holds another number is passed over.
    catalog.insert("5", tle(kB1, kB2));
    EXPECT_FALSE(catalog.get_by_norad_id(5));
    EXPECT_FALSE(catalog.get_by_norad_id(6));
}

// ---- grouping -----------------------------------------------------------------------------------

TEST(TleCatalogReader, TwoAndThreeLineBlocksWithNames) {
    const auto catalog = TLECatalog::from_tle_text(lines({
        "0 ISS (ZARYA)  ", kB1, kB2,  //
        "", "   ", "\t",              // blank lines are skipped
        kA1, kA2,
    }));
    ASSERT_TRUE(catalog) << catalog.error().display();
    EXPECT_EQ(catalog->count(), 2u);
    EXPECT_FALSE(catalog->name);
    EXPECT_EQ(catalog->keys(), (std::vector<std::string>{"25544", "5"}));
    EXPECT_EQ(catalog->get("25544")->name, "ISS (ZARYA)");
    EXPECT_FALSE(catalog->get("5")->name);
}

TEST(TleCatalogReader, NameLineForms) {
    const std::vector<std::pair<std::string_view, std::string>> cases = {
        {"0 ISS (ZARYA)", "ISS (ZARYA)"}, {"0", "0"}, {"0ABC", "0ABC"}, {"  ISS  ", "ISS"}, {"0  X", "X"},
        {"ISS\u00a0", "ISS"},  // trailing Unicode white space
        // A line beginning with 1 that does not begin as a line 1 does (no catalogue number).
        {"1HOPSAT", "1HOPSAT"}, {"1 HOPSAT", "1 HOPSAT"},
    };
    for (const auto& [line, name] : cases) {
        const auto catalog = TLECatalog::from_tle_text(lines({line, kB1, kB2}));
        ASSERT_TRUE(catalog) << line << ": " << catalog.error().display();
        EXPECT_EQ(catalog->get("25544")->name, name) << line;
    }
}

TEST(TleCatalogReader, LineEndsAndByteOrderMark) {
    const std::string crlf = std::string(kA1) + "  \r\n" + std::string(kA2) + "\r\n";
    EXPECT_EQ(TLECatalog::from_tle_text(crlf)->count(), 1u);
    // No final line feed.
    EXPECT_EQ(TLECatalog::from_tle_text(std::string(kA1) + "\n" + std::string(kA2))->count(), 1u);
    // A byte-order mark is not part of the first name or line.
    const auto marked = TLECatalog::from_tle_text("\xEF\xBB\xBFISS\n" + lines({kB1, kB2}));
    ASSERT_TRUE(marked) << marked.error().display();
    EXPECT_EQ(marked->get("25544")->name, "ISS");
    EXPECT_EQ(TLECatalog::from_tle_text("\xEF\xBB\xBF" + lines({kA1, kA2}))->count(), 1u);
}

TEST(TleCatalogReader, GroupingFailures) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {lines({kA1}), "Incomplete TLE at line 1"},
        {lines({kA1, kB1, kB2}), "Expected line2 at line 2"},
        {lines({kA1, kA2, kB1, "ISS"}), "Expected line2 at line 4"},
        {lines({"ISS", kB1}), "Incomplete 3LE at line 1"},
        {lines({"", "  ", "ISS", "", kB1}), "Incomplete 3LE at line 3"},  // blank lines are counted
        {lines({"ISS"}), "Incomplete 3LE at line 1"},
        {lines({"ISS", kB2, kB1}), "Invalid 3LE block starting at line 1"},
        {lines({kA1, kA2, "ISS", kB1, "NAME", kB2}), "Invalid 3LE block starting at line 3"},
        {lines({" " + std::string(kA1), " " + std::string(kA2), kB1}), "Invalid 3LE block starting at line 1"},
        // A line 2 without its line 1 is never taken for the next set's name.
        {lines({kA2, kB1, kB2}), "Expected line1 before line2 at line 1"},
        {lines({kA1, kA2, kA2, kB1, kB2}), "Expected line1 before line2 at line 3"},
        {lines({"ISS", kB1, kB2, kA2}), "Expected line1 before line2 at line 4"},
        {"\xff\n", "stream did not contain valid UTF-8 (byte offset 0)"},
        // A line 1 cut short is not the name of the pair after it, even where its line 2 is missing.
        {lines({kA1.substr(0, 40), kB1, kB2}),
         "Truncated TLE line1 without its line2 at line 1 (len=40, need 68): " + std::string(kA1.substr(0, 40))},
        {lines({kA1, kA2, "", kB1.substr(0, 6), "ISS", kB1, kB2}),
         "Truncated TLE line1 without its line2 at line 4 (len=6, need 68): 1 2554"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(read_error(text), message) << text;
}

TEST(TleCatalogReader, ParseFailuresComeFirstInBlockOrder) {
    const std::string bad_epoch = std::string(kA1).replace(20, 12, "000.50000000");
    // The second block fails to read and the fourth is malformed: the read failure is reported.
    EXPECT_EQ(read_error(lines({kA1, kA2, bad_epoch, kA2, kB1, kB2, "ISS", kB1})),
              "TLE epoch day-of-year must be >= 1 (the TLE at line 3)");
    // Of two failing blocks, the first.
    const std::string bad_mean_motion = std::string(kB2).replace(52, 11, "      0.0  ");
    EXPECT_EQ(read_error(lines({kB1, bad_mean_motion, bad_epoch, kA2})),
              "0 mean motion from TLE line must be positive: " + std::string(bad_mean_motion) +
                  " (line 2 of the TLE, at line 2)");
    // A fault of line 2 names line 2, blank lines counted; one of line 1 names line 1.
    const std::string bad_separator = std::string(kA1).replace(8, 1, "X");
    EXPECT_EQ(read_error(lines({"NAME", kB1, "", bad_mean_motion})),
              "0 mean motion from TLE line must be positive: " + std::string(bad_mean_motion) +
                  " (line 2 of the TLE, at line 4)");
    EXPECT_EQ(read_error(lines({"", bad_separator, "", kA2})),
              "TLE line1 column 9 between the classification and the international designator must be blank in "
              "line: " +
                  bad_separator + " (the TLE at line 2)");
}

TEST(TleCatalogReader, LinesOfTwoDifferentSetsAreRefused) {
    EXPECT_EQ(read_error(lines({kA1, kA2, kB1, kA2})),
              "Satellite number 5 of line2 does not match 25544 of line1 in the TLE at line 3");
    EXPECT_EQ(read_error(lines({"ISS", kB1, kA2})),
              "Satellite number 5 of line2 does not match 25544 of line1 in the TLE at line 2");
    // The same number written differently is the same number.
    const std::string padded = std::string(kA2).replace(2, 5, "    5");
    EXPECT_EQ(read_error(lines({kA1, padded})), "<no error>");
}

TEST(TleCatalogReader, LaterDuplicateReplacesEarlier) {
    const std::string later = std::string(kB1).replace(64, 4, " 123");
    const auto catalog = TLECatalog::from_tle_text(lines({"FIRST", kB1, kB2, kA1, kA2, "SECOND", later, kB2}));
    ASSERT_TRUE(catalog) << catalog.error().display();
    EXPECT_EQ(catalog->count(), 2u);
    EXPECT_EQ(catalog->get("25544")->name, "SECOND");
    EXPECT_EQ(catalog->get("25544")->element_set_number, 123u);
}

TEST(TleCatalogReader, EmptyTextIsAnEmptyCatalog) {
    for (const char* text : {"", "\n\n", " \r\n\t\n"}) {
        const auto catalog = TLECatalog::from_tle_text(text);
        ASSERT_TRUE(catalog);
        EXPECT_EQ(catalog->count(), 0u);
    }
}

// ---- files --------------------------------------------------------------------------------------

TEST(TleCatalogFile, NamedByThePathAsGiven) {
    ScratchDir dir;
    const std::string blank = dir.write("blank.tle", "\n  \n\r\n").string();
    const auto empty = TLECatalog::from_tle_file(blank);
    ASSERT_TRUE(empty) << empty.error().display();
    EXPECT_EQ(empty->count(), 0u);
    EXPECT_EQ(empty->name, blank);
}

TEST(TleCatalogFile, FileFailures) {
    ScratchDir dir;
    EXPECT_EQ(TLECatalog::from_tle_file((dir.path() / "missing.tle").string()).error().display(),
              "No such file or directory");
    EXPECT_EQ(TLECatalog::from_tle_file(dir.path().string()).error().display(), "Is a directory");
    const std::string latin1 = dir.write("latin1.tle", "CAF\xc9\n" + lines({kA1, kA2})).string();
    EXPECT_EQ(TLECatalog::from_tle_file(latin1).error().display(),
              latin1 + ": stream did not contain valid UTF-8 (line 1, byte offset 3)");
    // Lone carriage returns end lines in the count too.
    const std::string mac = dir.write("mac.tle", std::string(kA1) + "\r" + std::string(kA2) + "\rCAF\xc9\r").string();
    EXPECT_EQ(TLECatalog::from_tle_file(mac).error().display(),
              mac + ": stream did not contain valid UTF-8 (line 3, byte offset 143)");
    // The system would stop at the NUL and open another file.
    const std::string good = dir.write("good.tle", lines({kA1, kA2})).string();
    EXPECT_EQ(TLECatalog::from_tle_file(good + std::string(1, '\0') + "x").error().display(),
              "file name contained an unexpected NUL byte");
    EXPECT_TRUE(TLECatalog::from_tle_file(good));
}

// Every set of the files, read independently by the element-set reader, is in the catalog under
// its number's key, with the name of its name line.
void expect_file_matches_its_sets(const std::string& name, bool named, std::size_t expected_count) {
    const auto catalog = TLECatalog::from_tle_file(std::string(VELUNOR_TEST_DATA_DIR) + "tle/" + name);
    ASSERT_TRUE(catalog) << catalog.error().display();
    EXPECT_EQ(catalog->count(), expected_count);
    std::vector<std::string> file_lines;
    core::for_each_line(file_text(name), [&](std::string_view line) {
        file_lines.emplace_back(elements::trim_tle_line_end(line));
        return true;
    });
    const std::size_t step = named ? 3 : 2;
    std::size_t seen = 0;
    for (std::size_t i = 0; i + step <= file_lines.size(); i += step) {
        const std::string& l1 = file_lines[i + step - 2];
        const std::string& l2 = file_lines[i + step - 1];
        const TLE expected = tle(l1, l2);
        const auto stored = catalog->get(satellite_id_from_norad_id(expected.satellite_number));
        ASSERT_TRUE(stored) << l1;
        EXPECT_EQ(stored->line1().value(), expected.line1().value());
        EXPECT_EQ(stored->line2().value(), expected.line2().value());
        EXPECT_EQ(stored->keplerian_state, expected.keplerian_state);
        if (named) {
            EXPECT_EQ(stored->name, std::string(core::trim_whitespace(file_lines[i])));
        } else {
            EXPECT_FALSE(stored->name);
        }
        ++seen;
    }
    EXPECT_EQ(seen, expected_count);
}

TEST(TleCatalogFile, RealCatalogues) {
    // 200 two-line sets of the 2013 Space-Track snapshot, 25 three-line CelesTrak sets with CRLF.
    expect_file_matches_its_sets("spacetrack_2013-10-23_first200.tle", false, 200);
    expect_file_matches_its_sets("stations_2026-05-30.tle", true, 25);
}

TEST(TleCatalogFile, VerificationFileStopsAtItsCommentLines) {
    // SGP4-VER.TLE opens with two comment lines: the first is taken as a name line, whose
    // block the second breaks.
    const auto catalog = TLECatalog::from_tle_file(std::string(VELUNOR_TEST_DATA_DIR) + "tle/SGP4-VER.TLE");
    ASSERT_FALSE(catalog);
    EXPECT_EQ(catalog.error().display(),
              std::string(VELUNOR_TEST_DATA_DIR) + "tle/SGP4-VER.TLE: Invalid 3LE block starting at line 1");
}

}  // namespace test_catalogs_tle_catalog
}  // namespace
}  // namespace velunor::catalogs
