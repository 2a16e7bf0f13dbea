// The OEM readers: the real examples in tests/data/ccsds/oem (what they hold, and the forms of
// them this reader refuses, with the exact texts), the keyword rules and failures of the KVN
// assembly, the covariance blocks, the XML layout and the choice between the encodings.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "schemas/ccsds/oem.hpp"

namespace velunor::schemas::ccsds {
namespace {
namespace test_ccsds_oem_reader {

using core::ReferenceFrame;
using time::ModifiedJulianDate;
using time::TimeSystem;

// A file that cannot be opened gives an empty string: from_kvn then reports a missing
// CCSDS_OEM_VERS and from_xml a missing '<', so either of those texts in a fixture test points at
// the path first. Binary mode keeps the line ends of the examples as they are.
std::string fixture(const std::string& name) {
    std::ifstream file(std::string(VELUNOR_TEST_DATA_DIR) + "ccsds/oem/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Turns a result into one comparable text. A read that succeeds where a failure was expected gives
// a placeholder equal to none of the tables' texts, so the case fails instead of asking a good
// result for its error.
template <class T>
std::string failure_of(const Result<T, CcsdsError>& result) {
    return result ? std::string("(no failure)") : result.error().display();
}

// Changes the first occurrence only, so "META_STOP" in kMessage is the line that ends the
// metadata. A pattern that is not found records a failure and returns the text unchanged; it is
// EXPECT and not ASSERT because an ASSERT cannot leave a function that returns a value. An edit to
// kMessage therefore cannot leave a case testing the unaltered message unnoticed.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

ModifiedJulianDate utc(std::int64_t days, std::int64_t nanoseconds) { return {days, nanoseconds, TimeSystem::UTC}; }

// A complete message of one segment: header lines 1-3, META_START on line 5.
const std::string kMessage =
    "CCSDS_OEM_VERS = 2.0\n"
    "CREATION_DATE = 2024-03-01T00:00:00\n"
    "ORIGINATOR = TEST\n"
    "\n"
    "META_START\n"
    "OBJECT_NAME = SAT\n"
    "OBJECT_ID = 2024-001A\n"
    "CENTER_NAME = EARTH\n"
    "REF_FRAME = EME2000\n"
    "TIME_SYSTEM = UTC\n"
    "START_TIME = 2024-03-01T00:00:00\n"
    "STOP_TIME = 2024-03-01T00:01:00\n"
    "META_STOP\n"
    "\n"
    "2024-03-01T00:00:00 7000 0 0 0 7.5 1\n"
    "2024-03-01T00:01:00 7000 450 60 -0.5 7.5 1 0 0 -0.0098\n";

// The 21 covariance lines of one record, values 1 .. 21.
std::string covariance_values() {
    // Order matters: this is the lower triangle row by row, so element (r, c) with c ≤ r stands at
    // index r(r + 1)/2 + c and gets that index plus 1. For (5, 3) that is 15 + 3 = 18,
    // CZ_DOT_X_DOT, with the value 19, which the tests below rely on.
    static const char* const kKeywords[] = {"CX_X",     "CY_X",     "CY_Y",         "CZ_X",         "CZ_Y",
                                            "CZ_Z",     "CX_DOT_X", "CX_DOT_Y",     "CX_DOT_Z",     "CX_DOT_X_DOT",
                                            "CY_DOT_X", "CY_DOT_Y", "CY_DOT_Z",     "CY_DOT_X_DOT", "CY_DOT_Y_DOT",
                                            "CZ_DOT_X", "CZ_DOT_Y", "CZ_DOT_Z",     "CZ_DOT_X_DOT", "CZ_DOT_Y_DOT",
                                            "CZ_DOT_Z_DOT"};
    std::string out;
    for (int i = 0; i < 21; ++i) out += std::string(kKeywords[i]) + " = " + std::to_string(i + 1) + "\n";
    return out;
}

TEST(OemKvnReader, ReadsTheShortRealExample) {
    const auto oem = OEM::from_kvn(fixture("OEMExample4.txt"));
    ASSERT_TRUE(oem) << failure_of(oem);
    EXPECT_EQ(oem->header.message_version, "2.0");
    EXPECT_EQ(oem->header.originator, "NASA/JPL");
    // 17:22:31 is 62,551 s. The LL suffix makes the last product 64 bits wide; the sum in brackets
    // is a small int, but 62,551 × 10^9 is far beyond 32 bits.
    EXPECT_EQ(oem->header.creation_date, utc(50391, (17 * 3600 + 22 * 60 + 31) * 1'000'000'000LL));
    EXPECT_FALSE(oem->header.message_id);
    ASSERT_EQ(oem->segments.size(), 1u);
    const OEMSegment& segment = oem->segments[0];
    const OEMMetadata& m = segment.metadata;
    EXPECT_EQ(m.object_name, "MARS GLOBAL SURVEYOR");
    EXPECT_EQ(m.object_id, "1996-062A");
    EXPECT_EQ(m.center_name, "MARS");
    EXPECT_EQ(m.reference_frame, ReferenceFrame::J2000);
    EXPECT_EQ(m.time_system, TimeSystem::UTC);
    // 2002-12-18 is MJD 52626.
    EXPECT_EQ(m.start_time, utc(52626, 43'200'331'000'000LL));
    // 43,320.331 s is 12:02:00.331, two minutes after the start time; the fraction of a second
    // must survive in the nanosecond count.
    EXPECT_EQ(m.useable_stop_time, utc(52626, 43'320'331'000'000LL));
    EXPECT_EQ(m.interpolation, OEMInterpolation(InterpolationMethod::Hermite, 1));
    EXPECT_TRUE(m.comments.empty());  // the comments after META_STOP belong to the data section
    ASSERT_EQ(segment.states.size(), 3u);
    const elements::CartesianState& last = segment.states[2];
    EXPECT_EQ(last.epoch, utc(52626, 43'320'331'000'000LL));
    // Exact comparison of doubles: the decimal text must be read to the same double that the
    // compiler makes of the literal, so a reader that is off in the last bit fails here.
    EXPECT_EQ(last.position.inner, (std::array<double, 3>{2776.033, -336.859, -2008.682}));
    EXPECT_EQ(last.velocity->inner, (std::array<double, 3>{5.63678, -2.33951, -1.94687}));
    EXPECT_FALSE(last.acceleration);
    EXPECT_EQ(last.reference_frame, ReferenceFrame::J2000);
    EXPECT_TRUE(segment.covariance_records.empty());
}

TEST(OemXmlReader, ReadsTheRealXmlExample) {
    // Puts EME2000 in the place of the first ITRF1997. That is the covariance frame, as the check
    // on covariance_type below shows, where EME2000 is read as J2000.
    const std::string text = replaced(fixture("OEMExample3.xml"), "ITRF1997", "EME2000");
    const auto oem = OEM::from_xml(text);
    ASSERT_TRUE(oem) << failure_of(oem);
    EXPECT_EQ(oem->header.message_version, "3.0");
    EXPECT_EQ(oem->header.comments, std::vector<std::string>{"OEM WITH OPTIONAL ACCELERATIONS"});
    EXPECT_EQ(oem->header.message_id, "OEM 201113719185");
    ASSERT_EQ(oem->segments.size(), 1u);
    const OEMSegment& segment = oem->segments[0];
    EXPECT_EQ(segment.metadata.interpolation, OEMInterpolation(InterpolationMethod::Hermite, 7));
    ASSERT_EQ(segment.states.size(), 4u);
    EXPECT_EQ(segment.states[0].acceleration->inner, (std::array<double, 3>{0.008, 0.001, -0.159}));
    ASSERT_EQ(segment.covariance_records.size(), 1u);
    const estimation::CovarianceMatrix& c = segment.covariance_records[0].covariance;
    EXPECT_EQ(c.covariance_type, estimation::CovarianceType{static_cast<std::uint8_t>(ReferenceFrame::J2000)});
    EXPECT_EQ(c.matrix(1, 0), 0.722);
    // The message gives an element below the diagonal once and the reader writes it to both
    // places, so code may read either triangle.
    EXPECT_EQ(c.matrix(0, 1), 0.722);
    EXPECT_EQ(c.matrix(5, 5), 0.991);
    EXPECT_EQ(c.matrix(3, 5), 0.435);  // CZ_DOT_X_DOT
}

TEST(OemKvnReader, ReadsSegmentsStatesAndCovarianceBlocks) {
    // The first segment has its covariance block between state lines, the second has no data at
    // all. The second also writes its values in lower case, with a sign or as a day of the year,
    // and each must be read like the plain form.
    const std::string text = kMessage + "COVARIANCE_START\nEPOCH = 2024-03-01T00:00:00\nCOV_REF_FRAME = RSW\n" +
                             covariance_values() + "COVARIANCE_STOP\n" +
                             // a state after the block is still read (at STOP_TIME, as states may not lie past it)
                             "2024-03-01T00:01:00 1 2 3 4 5 6\n"
                             "META_START\nOBJECT_NAME = TWO\nOBJECT_ID = X\nCENTER_NAME = earth\n"
                             "REF_FRAME = itrf93\nTIME_SYSTEM = tdb\nINTERPOLATION = lagrange\n"
                             "INTERPOLATION_DEGREE = +7\nSTART_TIME = 2024-061T00:00:00\n"
                             "STOP_TIME = 2024-061T00:00:00\nCOMMENT kept\nMETA_STOP\n";
    const auto oem = OEM::from_kvn(text);
    ASSERT_TRUE(oem) << failure_of(oem);
    ASSERT_EQ(oem->segments.size(), 2u);
    const OEMSegment& first = oem->segments[0];
    ASSERT_EQ(first.states.size(), 3u);
    // A line of an epoch and six numbers has no acceleration, one with nine numbers has; the two
    // kinds may be mixed within a segment.
    EXPECT_FALSE(first.states[0].acceleration);
    ASSERT_TRUE(first.states[1].acceleration);
    EXPECT_EQ(first.states[1].acceleration->inner[2], -0.0098);
    ASSERT_EQ(first.covariance_records.size(), 1u);
    const auto& c = first.covariance_records[0].covariance;
    // RSW here and RTN in the other tests are both read as the one relative type, which follows
    // the orbit and is not one of the named reference frames.
    EXPECT_EQ(c.covariance_type, estimation::CovarianceType::relative());
    for (int r = 0; r < 6; ++r) EXPECT_EQ(c.matrix(5, r), 16 + r);
    EXPECT_FALSE(first.metadata.interpolation);

    const OEMSegment& second = oem->segments[1];
    // The year of the realization is dropped: itrf93 becomes plain ITRF, as ITRF1997 does in the
    // conversion tests.
    EXPECT_EQ(second.metadata.reference_frame, ReferenceFrame::ITRF);
    EXPECT_EQ(second.metadata.time_system, TimeSystem::TDB);
    // Day 61 of 2024 is 31 + 29 + 1, that is 1 March, MJD 60370, the same day as the calendar
    // dates of kMessage. The epoch carries the TDB of its own segment.
    EXPECT_EQ(second.metadata.start_time, (ModifiedJulianDate{60370, 0, TimeSystem::TDB}));
    EXPECT_EQ(second.metadata.interpolation, OEMInterpolation(InterpolationMethod::Lagrange, 7));
    EXPECT_EQ(second.metadata.comments, std::vector<std::string>{"kept"});
    EXPECT_TRUE(second.states.empty());
    // A time system belongs to one segment; the TDB of the second must not reach back into the
    // first.
    EXPECT_EQ(first.states[0].epoch.time_system, TimeSystem::UTC);
}

TEST(OemKvnReader, CovarianceBlockRules) {
    const std::string record_a = "EPOCH = 2024-03-01T00:00:00\nCOV_REF_FRAME = EME2000\n" + covariance_values();
    const std::string record_b = "EPOCH = 2024-03-01T01:00:00\nCOV_REF_FRAME = TEME\n" + covariance_values();
    // Two records in one block; the block may end with the text.
    auto two = OEM::from_kvn(kMessage + "COVARIANCE_START\n" + record_a + record_b);
    ASSERT_TRUE(two) << failure_of(two);
    ASSERT_EQ(two->segments[0].covariance_records.size(), 2u);
    // 01:00 lies after the segment's STOP_TIME of 00:01 and is still accepted: the bound that
    // holds for states is not applied to covariance epochs.
    EXPECT_EQ(two->segments[0].covariance_records[1].epoch, utc(60370, 3'600'000'000'000LL));
    // A second block replaces the first one's records.
    auto replaced_block = OEM::from_kvn(kMessage + "COVARIANCE_START\n" + record_a + record_b +
                                        "COVARIANCE_STOP\nCOVARIANCE_START\n" + record_b + "COVARIANCE_STOP\n");
    ASSERT_TRUE(replaced_block) << failure_of(replaced_block);
    // The first block held two records, so a count of 1 shows that nothing of it was kept; joining
    // the blocks would give 3.
    ASSERT_EQ(replaced_block->segments[0].covariance_records.size(), 1u);
    EXPECT_EQ(replaced_block->segments[0].covariance_records[0].covariance.covariance_type,
              estimation::CovarianceType{static_cast<std::uint8_t>(ReferenceFrame::TEME)});
}

// The CCSDS 502.0-B row form of a covariance record: after EPOCH and an optional COV_REF_FRAME,
// six rows of 1 to 6 numbers, the lower triangle, with blank and comment lines anywhere between.
TEST(OemKvnReader, CovarianceRows) {
    // Counting up through the rows ties each number to its place: element (r, c) is r(r + 1)/2 + c
    // + 1, so row 3, column 1, counted from 0, is 6 + 1 + 1 = 8.
    const std::string rows =
        "1\n"
        "\n"
        "2 3\n"
        "COMMENT between rows\n"
        "4 5 6\n"
        "7 8 9 10\n"
        "11 12 13 14 15\n"
        "\n"
        "16 17 18 19 20 21\n";
    // The second record follows the sixth row directly with a new EPOCH and no COV_REF_FRAME.
    // Together with the RTN of the first this shows that a frame is not inherited from the record
    // before.
    const std::string text = kMessage + "COVARIANCE_START\nEPOCH = 2024-03-01T00:00:00\nCOV_REF_FRAME = RTN\n\n" +
                             rows + "EPOCH = 2024-03-01T01:00:00\n" + rows + "COVARIANCE_STOP\n";
    const auto oem = OEM::from_kvn(text);
    ASSERT_TRUE(oem) << failure_of(oem);
    const auto& records = oem->segments[0].covariance_records;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].covariance.covariance_type, estimation::CovarianceType::relative());
    // Without its own COV_REF_FRAME a record is in the segment's REF_FRAME (EME2000 here).
    EXPECT_EQ(records[1].covariance.covariance_type,
              estimation::CovarianceType{static_cast<std::uint8_t>(ReferenceFrame::J2000)});
    EXPECT_EQ(records[1].epoch, utc(60370, 3'600'000'000'000LL));
    for (const OEMCovarianceRecord& record : records) {
        // k is not reset per row and moves on with c, so it walks the 21 numbers in the order of
        // the text. The mirrored element is compared with the same k.
        int k = 1;
        for (int r = 0; r < 6; ++r) {
            for (int c = 0; c <= r; ++c, ++k) {
                EXPECT_EQ(record.covariance.matrix(r, c), k) << r << "," << c;
                EXPECT_EQ(record.covariance.matrix(c, r), k) << r << "," << c;
            }
        }
    }
    // The keyword form defaults its frame alike, here to a TEME segment's frame.
    const auto keywords = OEM::from_kvn(replaced(kMessage, "REF_FRAME = EME2000", "REF_FRAME = TEME") +
                                       "COVARIANCE_START\nEPOCH = 2024-03-01T00:00:00\n" + covariance_values());
    ASSERT_TRUE(keywords) << failure_of(keywords);
    EXPECT_EQ(keywords->segments[0].covariance_records[0].covariance.covariance_type,
              estimation::CovarianceType{static_cast<std::uint8_t>(ReferenceFrame::TEME)});
    EXPECT_EQ(keywords->segments[0].covariance_records[0].covariance.matrix(5, 3), 19);
}

// Each failure of the assembly, with its exact text (kMessage has META_START on line 5 and its
// data lines on lines 15 and 16).
TEST(OemKvnReader, FailuresAndTheirTexts) {
    const std::string header = "CCSDS_OEM_VERS = 2.0\nCREATION_DATE = 2024-03-01T00:00:00\nORIGINATOR = T\n";
    const std::string covariance = kMessage + "COVARIANCE_START\n";  // line 17
    const std::string record = covariance + "EPOCH = 2024-03-01T00:00:00\n";
    const std::string five_rows = "1\n2 3\n4 5 6\n7 8 9 10\n11 12 13 14 15\n";
    // The version is matched as text, so "2" and "2.00" are refused. Some cases hold two faults
    // and pin the order of the checks: a repeated MESSAGE_ID is reported before the missing
    // ORIGINATOR, and a missing TIME_SYSTEM before a missing OBJECT_NAME. A data line is judged by
    // its number of fields, epoch included, so five numbers give 6 and seven give 8. Numbers must
    // be finite, and the Fortran form 1.0d0 is refused. A covariance row before EPOCH is an
    // unexpected line, while a covariance keyword there has its own text.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", R"(missing required field "CCSDS_OEM_VERS" in oem header block)"},
        {replaced(kMessage, "= 2.0", "= 4.0"), R"(unsupported OEM version "4.0")"},
        {replaced(kMessage, "= 2.0", "= 2"), R"(unsupported OEM version "2")"},
        {replaced(kMessage, "= 2.0", "= 2.00"), R"(unsupported OEM version "2.00")"},
        {replaced(kMessage, "ORIGINATOR = TEST\n", "MESSAGE_ID = A\nMESSAGE_ID = B\n"),
         R"(KVN syntax error on line 4: duplicated keyword "MESSAGE_ID" (line: "MESSAGE_ID = B"))"},
        {replaced(kMessage, "ORIGINATOR = TEST\n", ""), R"(missing required field "ORIGINATOR" in oem header block)"},
        {replaced(kMessage, "CREATION_DATE = 2024-03-01T00:00:00", "CREATION_DATE = abc"),
         R"(invalid value "abc" for CREATION_DATE: epoch must contain a date/time 'T' separator)"},
        {header, R"(missing required field "META_START" in oem block)"},
        {header + "META_START\n", R"(missing required field "META_STOP" in oem segment block)"},
        {replaced(replaced(kMessage, "TIME_SYSTEM = UTC\n", ""), "OBJECT_NAME = SAT\n", ""),
         R"(missing required field "TIME_SYSTEM" in oem metadata block)"},
        {replaced(kMessage, "OBJECT_NAME = SAT\n", ""),
         R"(missing required field "OBJECT_NAME" in oem metadata block)"},
        {replaced(kMessage, "STOP_TIME = 2024-03-01T00:01:00\n", ""),
         R"(missing required field "STOP_TIME" in oem metadata block)"},
        {replaced(kMessage, "REF_FRAME = EME2000", "REF_FRAME = PEF"), R"(unsupported reference frame "PEF")"},
        {replaced(kMessage, "TIME_SYSTEM = UTC", "TIME_SYSTEM = GMT"), R"(unsupported time system "GMT")"},
        {replaced(kMessage, "META_STOP", "INTERPOLATION = SPLINE\nMETA_STOP"),
         R"(invalid value "SPLINE" for INTERPOLATION: expected LINEAR, LAGRANGE, or HERMITE)"},
        {replaced(kMessage, "META_STOP", "INTERPOLATION = HERMITE\nINTERPOLATION_DEGREE = -1\nMETA_STOP"),
         R"(invalid value "-1" for INTERPOLATION_DEGREE: expected a non-negative integer)"},
        {kMessage + "X = 1\n",
         R"(KVN syntax error on line 17: unexpected keyword in OEM data section (expected a state row or COVARIANCE_START) (line: "X"))"},
        {kMessage + "2024-03-01T00:02:00 1 2 3 4 5\n",
         R"(KVN syntax error on line 17: state row must have 7 or 10 fields, got 6 (line: "2024-03-01T00:02:00 1 2 3 4 5"))"},
        {kMessage + "2024-03-01T00:02:00 1 2 3 4 5 6 7\n",
         R"(KVN syntax error on line 17: state row must have 7 or 10 fields, got 8 (line: "2024-03-01T00:02:00 1 2 3 4 5 6 7"))"},
        {kMessage + "2024-03-01T00:02:00 1 2 3 4 5 1.0d0\n",
         R"(invalid value "1.0d0" for state row component: expected a floating-point number)"},
        {kMessage + "2024-03-01T00:02:00 1 2 3 4 5 nan\n",
         R"(invalid value "nan" for state row component: value must be finite)"},
        {covariance + "CX_X = 1\n",
         R"(KVN syntax error on line 18: covariance value before its record EPOCH (line: "COVARIANCE"))"},
        {covariance + "EPOCH = 2024-03-01T00:00:00\nMETA_START\n",
         R"(KVN syntax error on line 19: unexpected line in COVARIANCE block (line: "META_START"))"},
        {covariance + "EPOCH = 2024-03-01T00:00:00\nCOV_REF_FRAME = RTN\n" +
             replaced(covariance_values(), "CZ_DOT_Z_DOT = 21\n", ""),
         R"(missing required field "C*_*" in oem covariance record block)"},
        {covariance + "EPOCH = 2024-03-01T00:00:00\nCOV_REF_FRAME = TOD\n", R"(unsupported reference frame "TOD")"},
        {covariance + "EPOCH = 2024-03-01T00:00:00\nCOV_REF_FRAME = RTN\nCX_X = x\n",
         R"(invalid value "x" for CX_X: expected a floating-point number)"},
        // Covariance rows (the record's EPOCH on line 18, its first row on line 19).
        {record + "1 2\n", R"(KVN syntax error on line 19: covariance row 1 must have 1 values, got 2 (line: "1 2"))"},
        {record + "1\n2 3\n4 5\n",
         R"(KVN syntax error on line 21: covariance row 3 must have 3 values, got 2 (line: "4 5"))"},
        {record + five_rows + "16 17 18 19 20 21 22\n",
         R"(KVN syntax error on line 24: covariance row 6 must have 6 values, got 7 (line: "16 17 18 19 20 21 22"))"},
        {record + "1\n2 x\n", R"(invalid value "x" for CY_Y: expected a floating-point number)"},
        {record + five_rows + "16 17 18 19 20 inf\n", R"(invalid value "inf" for CZ_DOT_Z_DOT: value must be finite)"},
        {record + five_rows + "COVARIANCE_STOP\n", R"(missing required field "C*_*" in oem covariance record block)"},
        {record + five_rows + "16 17 18 19 20 21\n1\n",
         R"(KVN syntax error on line 25: unexpected line in COVARIANCE block (line: "1"))"},
        {covariance + "1\n", R"(KVN syntax error on line 18: unexpected line in COVARIANCE block (line: "1"))"},
        {record + "1\nMETA_STOP\n",
         R"(KVN syntax error on line 20: unexpected line in COVARIANCE block (line: "META_STOP"))"},
        // An epoch error names the keyword being read; a state row's epoch is its EPOCH.
        {replaced(kMessage, "START_TIME = 2024-03-01T00:00:00", "START_TIME = 2024-03-01"),
         R"(invalid value "2024-03-01" for START_TIME: epoch must contain a date/time 'T' separator)"},
        {replaced(kMessage, "STOP_TIME = 2024-03-01T00:01:00", "STOP_TIME = 20240301T000100"),
         R"(invalid value "20240301T000100" for STOP_TIME: epoch date is neither calendar (YYYY-MM-DD) )"
         R"(nor day-of-year (YYYY-DOY))"},
        {replaced(kMessage, "META_STOP", "USEABLE_START_TIME = x-1T00:00:00\nMETA_STOP"),
         R"(invalid value "x-1T00:00:00" for USEABLE_START_TIME: day-of-year epoch has a non-integer year)"},
        {replaced(kMessage, "META_STOP", "USEABLE_STOP_TIME = 2024-0x1T00:00:00\nMETA_STOP"),
         R"(invalid value "2024-0x1T00:00:00" for USEABLE_STOP_TIME: )"
         R"(day-of-year epoch has a non-integer day-of-year)"},
        {replaced(kMessage, "META_STOP", "REF_FRAME_EPOCH = now\nMETA_STOP"),
         R"(invalid value "now" for REF_FRAME_EPOCH: epoch must contain a date/time 'T' separator)"},
        {covariance + "EPOCH = 2024-03-01\n",
         R"(invalid value "2024-03-01" for EPOCH: epoch must contain a date/time 'T' separator)"},
        {kMessage + "2024-03-01 1 2 3 4 5 6\n",
         R"(invalid value "2024-03-01" for EPOCH: epoch must contain a date/time 'T' separator)"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_of(OEM::from_kvn(c.text)), c.message) << c.text;
}

TEST(OemKvnReader, KeywordRules) {
    // Lower-case keywords, a header keyword outside the table, units and blank lines pass.
    const std::string text = replaced(replaced(kMessage, "CCSDS_OEM_VERS", "ccsds_oem_vers"), "ORIGINATOR = TEST",
                                      "ORIGINATOR = TEST\nMESSAGE_FOR = X\n\nCLASSIFICATION = public, test-data");
    const auto oem = OEM::from_kvn(text);
    ASSERT_TRUE(oem) << failure_of(oem);
    EXPECT_EQ(oem->header.classification, "public, test-data");
    // INTERPOLATION_DEGREE alone gives no interpolation; INTERPOLATION alone gives degree 0.
    const auto degree_only = OEM::from_kvn(replaced(kMessage, "META_STOP", "INTERPOLATION_DEGREE = 7\nMETA_STOP"));
    ASSERT_TRUE(degree_only);
    // The 7 is dropped without an error; a degree is kept only beside a method.
    EXPECT_FALSE(degree_only->segments[0].metadata.interpolation);
    const auto method_only = OEM::from_kvn(replaced(kMessage, "META_STOP", "INTERPOLATION = hermite\nMETA_STOP"));
    ASSERT_TRUE(method_only);
    EXPECT_EQ(method_only->segments[0].metadata.interpolation, OEMInterpolation(InterpolationMethod::Hermite, 0));
    // A first segment without META_STOP takes the second's metadata into its own block.
    const std::string second_segment = kMessage.substr(kMessage.find("\nMETA_START"));
    const std::string two = replaced(kMessage, "META_STOP\n", "") + second_segment;
    EXPECT_EQ(failure_of(OEM::from_kvn(two)),
              R"(KVN syntax error on line 18: duplicated keyword "OBJECT_NAME" (line: "OBJECT_NAME = SAT"))");
}

TEST(OemXmlReader, StructureFailuresAndLayout) {
    // Complete but minimal: start and stop time are both the epoch of the state vector below, so
    // that state lies just inside the span, and a case can take out one element and fail for that
    // reason alone.
    const std::string metadata =
        "<metadata><OBJECT_NAME>S</OBJECT_NAME><OBJECT_ID>I</OBJECT_ID><CENTER_NAME>EARTH</CENTER_NAME>"
        "<REF_FRAME>TEME</REF_FRAME><TIME_SYSTEM>UTC</TIME_SYSTEM><START_TIME>2024-03-01T00:00:00</START_TIME>"
        "<STOP_TIME>2024-03-01T00:00:00</STOP_TIME></metadata>";
    const std::string header =
        "<header><CREATION_DATE>2024-03-01T00:00:00</CREATION_DATE><ORIGINATOR>O</ORIGINATOR></header>";
    // version is the whole attribute with its leading space, since it is pasted straight behind
    // the root name. The root is message and not oem, and from_xml accepts it when the version is
    // there.
    auto document = [&](const std::string& version, const std::string& segments) {
        return "<message" + version + ">" + header + "<body>" + segments + "</body></message>";
    };
    // Each component has its own value, 1 to 6, so the line text in an error message shows the
    // order in which the reader joined the elements.
    const std::string vector7 =
        "<stateVector><EPOCH>2024-03-01T00:00:00</EPOCH><X>1</X><Y>2</Y><Z>3</Z><X_DOT>4</X_DOT><Y_DOT>5</Y_DOT>"
        "<Z_DOT>6</Z_DOT></stateVector>";
    std::string matrix = "<covarianceMatrix><EPOCH>2024-03-01T00:00:00</EPOCH><COV_REF_FRAME>RTN</COV_REF_FRAME>";
    for (const char* name : {"CX_X", "CY_X", "CY_Y", "CZ_X", "CZ_Y", "CZ_Z", "CX_DOT_X", "CX_DOT_Y", "CX_DOT_Z",
                             "CX_DOT_X_DOT", "CY_DOT_X", "CY_DOT_Y", "CY_DOT_Z", "CY_DOT_X_DOT", "CY_DOT_Y_DOT",
                             "CZ_DOT_X", "CZ_DOT_Y", "CZ_DOT_Z", "CZ_DOT_X_DOT", "CZ_DOT_Y_DOT", "CZ_DOT_Z_DOT"}) {
        matrix += std::string("<") + name + ">1</" + name + ">";
    }
    matrix += "</covarianceMatrix>";

    // Any root name; a covariance matrix before the states and two matrices give one block of two
    // records after the data lines; a segment without data has no states; units change nothing.
    const auto oem = OEM::from_xml(document(" version=\"2.0\"",
                                            "<segment>" + metadata + "<data>" + matrix +
                                                replaced(vector7, "<X>1</X>", "<X units=\"m\">1</X>") + matrix +
                                                "</data></segment><segment>" + metadata + "</segment>"));
    ASSERT_TRUE(oem) << failure_of(oem);
    ASSERT_EQ(oem->segments.size(), 2u);
    EXPECT_EQ(oem->segments[0].states.size(), 1u);
    // The units attribute is ignored and not applied: 1 with m stays 1.0 and is not scaled.
    EXPECT_EQ(oem->segments[0].states[0].position.inner[0], 1.0);
    EXPECT_EQ(oem->segments[0].covariance_records.size(), 2u);
    EXPECT_TRUE(oem->segments[1].states.empty());

    const std::string segment = "<segment>" + metadata + "<data>" + vector7 + "</data></segment>";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"<oem><header/><body/></oem>", "XML syntax error at offset 0: <oem> missing version attribute"},
        {"<oem version=\"2.0\"><body/></oem>", "XML syntax error at offset 0: OEM missing <header>"},
        {"<oem version=\"2.0\">" + header + "</oem>", "XML syntax error at offset 0: OEM missing <body>"},
        {document(" version=\"2.0\"", "<segment/>"), "XML syntax error at offset 0: OEM segment missing <metadata>"},
        {document(" version=\"2.0\"", replaced(segment, "<Y_DOT>5</Y_DOT>", "")),
         "XML syntax error at offset 0: <stateVector> missing <Y_DOT>"},
        {document(" version=\"2.0\"",
                  replaced(segment, "<Z_DOT>6</Z_DOT>", "<Z_DOT>6</Z_DOT><X_DDOT>1</X_DDOT><Y_DDOT>1</Y_DDOT>")),
         "XML syntax error at offset 0: <stateVector> missing <Z_DDOT>"},
        {document(" version=\"4.0\"", segment), R"(unsupported OEM version "4.0")"},
        {document(" version=\" 2.0\"", segment), R"(unsupported OEM version " 2.0")"},
        {document(" version=\"2.0\"", ""), R"(missing required field "META_START" in oem block)"},
        {document(" version=\"2.0\"", replaced(segment, "OBJECT_NAME>S</OBJECT_NAME", "object_name>S</object_name")),
         R"(missing required field "OBJECT_NAME" in oem metadata block)"},
        {document(" version=\"2.0\"", replaced(segment, "<X>1</X>", "<X>1 1</X>")),
         R"(KVN syntax error on line 0: state row must have 7 or 10 fields, got 8 (line: "2024-03-01T00:00:00 1 1 2 3 4 5 6"))"},
        {document(" version=\"2.0\"", replaced(segment, "<EPOCH>2024-03-01T00:00:00</EPOCH>", "<EPOCH/>")),
         R"(KVN syntax error on line 0: state row must have 7 or 10 fields, got 6 (line: " 1 2 3 4 5 6"))"},
        {"<oem version=\"2.0\"><header><CCSDS_OEM_VERS>2.0</CCSDS_OEM_VERS></header><body/></oem>",
         R"(KVN syntax error on line 0: duplicated keyword "CCSDS_OEM_VERS" (line: "CCSDS_OEM_VERS = 2.0"))"},
        {"", "XML syntax error at offset 0: expected '<' to start an element"},
    };
    // from_xml is called directly, so the empty text is an XML error; through from_str_any the
    // same text is read as KVN and gives another one.
    for (const auto& c : cases) EXPECT_EQ(failure_of(OEM::from_xml(c.text)), c.message) << c.text;
}

// The combined-instantiation root <ndm> around one <oem>, whose version attribute may then be
// left out; and elements marked nil, which are absent.
TEST(OemXmlReader, NdmRootAndNilElements) {
    // Nil elements stand at several levels, from a header field to a whole segment, spelled both
    // xsi:nil and nil. The lone X_DDOT is the sharp case: counted as present it would leave an
    // incomplete acceleration, just as a nil stateVector counted as present would lack its EPOCH.
    const std::string oem_body =
        "<header><CREATION_DATE>2024-03-01T00:00:00</CREATION_DATE><ORIGINATOR>O</ORIGINATOR>"
        "<MESSAGE_ID xsi:nil=\"true\"/><COMMENT nil=\"true\"/></header>"
        "<body><segment><metadata><OBJECT_NAME>S</OBJECT_NAME><OBJECT_ID>I</OBJECT_ID>"
        "<CENTER_NAME>EARTH</CENTER_NAME><REF_FRAME>TEME</REF_FRAME><TIME_SYSTEM>UTC</TIME_SYSTEM>"
        "<START_TIME>2024-03-01T00:00:00</START_TIME><USEABLE_START_TIME xsi:nil=\"true\"/>"
        "<STOP_TIME>2024-03-01T00:00:00</STOP_TIME></metadata><data>"
        "<stateVector><EPOCH>2024-03-01T00:00:00</EPOCH><X>1</X><Y>2</Y><Z>3</Z><X_DOT>4</X_DOT><Y_DOT>5</Y_DOT>"
        "<Z_DOT>6</Z_DOT><X_DDOT xsi:nil=\"true\"/></stateVector>"
        "<stateVector xsi:nil=\"true\"/><covarianceMatrix xsi:nil=\"true\"/>"
        "</data></segment><segment xsi:nil=\"true\"/></body>";
    const std::string ns = " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
    // Without an attribute inside ndm the version is taken as 2.0; one that is given wins, here
    // 3.0 and 1.0. The omm element beside the oem is passed over.
    const struct {
        std::string text;
        std::string version;
    } reads[] = {
        {"<ndm" + ns + "><oem>" + oem_body + "</oem></ndm>", "2.0"},
        {"<ndm" + ns + "><omm/><oem version=\"3.0\">" + oem_body + "</oem></ndm>", "3.0"},
        {"<oem" + ns + " version=\"1.0\">" + oem_body + "</oem>", "1.0"},
    };
    for (const auto& c : reads) {
        const auto oem = OEM::from_str_any(c.text);
        ASSERT_TRUE(oem) << failure_of(oem) << c.text;
        EXPECT_EQ(oem->header.message_version, c.version);
        EXPECT_FALSE(oem->header.message_id);
        EXPECT_TRUE(oem->header.comments.empty());
        // The body holds a second, nil segment; a count of 1 shows that it was skipped and not
        // turned into an empty segment.
        ASSERT_EQ(oem->segments.size(), 1u);
        EXPECT_FALSE(oem->segments[0].metadata.useable_start_time);
        ASSERT_EQ(oem->segments[0].states.size(), 1u);
        EXPECT_FALSE(oem->segments[0].states[0].acceleration);
        EXPECT_TRUE(oem->segments[0].covariance_records.empty());
    }
    // Leaving out the version is allowed only inside ndm: the same body in a bare oem fails. These
    // texts do not declare the xsi prefix, yet xsi:nil works, so the attribute does not depend on
    // the namespace declaration. A nil X is dropped even with the text 1 inside it. An ndm with
    // nothing but omm is treated like an empty one.
    const struct {
        std::string text;
        std::string message;
    } failures[] = {
        {"<ndm/>", "XML syntax error at offset 0: <ndm> holds no <oem>"},
        {"<ndm><omm version=\"2.0\"/></ndm>", "XML syntax error at offset 0: <ndm> holds no <oem>"},
        {"<ndm><oem>" + oem_body + "</oem><oem>" + oem_body + "</oem></ndm>",
         "XML syntax error at offset 0: <ndm> holds more than one <oem>"},
        {"<ndm><oem version=\"4.0\">" + oem_body + "</oem></ndm>", R"(unsupported OEM version "4.0")"},
        {"<oem>" + oem_body + "</oem>", "XML syntax error at offset 0: <oem> missing version attribute"},
        // A nil value is no value: the stateVector lacks it.
        {"<ndm><oem>" + replaced(oem_body, "<X>1</X>", "<X xsi:nil=\"true\">1</X>") + "</oem></ndm>",
         "XML syntax error at offset 0: <stateVector> missing <X>"},
        {"<ndm><oem>" + replaced(oem_body, "<ORIGINATOR>O</ORIGINATOR>", "<ORIGINATOR nil=\"true\"/>") + "</oem></ndm>",
         R"(missing required field "ORIGINATOR" in oem header block)"},
    };
    for (const auto& c : failures) EXPECT_EQ(failure_of(OEM::from_xml(c.text)), c.message) << c.text;
}

TEST(OemTextDispatch, ChoosesTheEncodingByTheFirstCharacter) {
    // The UTF-8 byte-order mark, three bytes that would otherwise be taken as the start of the
    // first keyword or hide the '<'.
    const std::string bom = "\xEF\xBB\xBF";
    const std::string xml = replaced(fixture("OEMExample3.xml"), "ITRF1997", "EME2000");
    // Two marks, then blanks and a line break: all are skipped before the first character is
    // judged. Only success is checked here; what the text holds is covered by the XML test above.
    EXPECT_TRUE(OEM::from_str_any(bom + bom + " \n\t" + xml));
    EXPECT_TRUE(OEM::from_str_any(bom + kMessage));
    EXPECT_EQ(failure_of(OEM::from_str_any("")), R"(missing required field "CCSDS_OEM_VERS" in oem header block)");
    // A text that is not XML after its byte-order mark is read as KVN.
    EXPECT_EQ(failure_of(OEM::from_str_any(bom + " x <")),
              R"(missing required field "CCSDS_OEM_VERS" in oem header block)");
}

}  // namespace test_ccsds_oem_reader
}  // namespace
}  // namespace velunor::schemas::ccsds
