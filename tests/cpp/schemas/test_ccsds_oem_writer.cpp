// The OEM writers: the exact KVN and XML texts of a small message (blank lines, number forms,
// labels, escaping), the refusals in their order, the rows of a large segment formatted on the
// pool, and messages read back through the readers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "schemas/ccsds/oem.hpp"
#include "schemas/ccsds/oem_writer.hpp"

namespace velunor::schemas::ccsds {
namespace {
namespace test_ccsds_oem_writer {

using core::ReferenceFrame;
using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;
using time::TimeSystem;

// Builds one small message in memory, writes it as KVN and as XML, and compares the results with
// texts spelled out line by line. The sample function supplies a fresh message to the tests, which
// change a field or two and then look at either the text or the failure. The covariance helper and
// the two triangle tables share one index order, so the numbers stored and the numbers expected
// stay paired. The last test closes the loop by reading the written texts back and comparing whole
// messages.
constexpr std::int64_t kSecond = 1'000'000'000;

// A successful result gives a fixed text instead of an error, so a refusal that does not happen
// shows up as a plain text mismatch and error() is not called on a result that holds a value.
template <class T>
std::string failure_of(const Result<T, CcsdsError>& result) {
    return result ? std::string("(no failure)") : result.error().display();
}

// The last line gets its line break too, so an expected text must end in exactly one break after
// its last entry. An empty entry becomes a blank line.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Leaving out the last argument gives a state without acceleration, which is written with six
// numbers after the epoch; with it the row has nine.
CartesianState state(ModifiedJulianDate epoch, CartesianVector r, CartesianVector v, ReferenceFrame frame,
                     std::optional<CartesianVector> a = std::nullopt) {
    CartesianState s;
    s.epoch = epoch;
    s.position = r;
    s.velocity = v;
    s.acceleration = a;
    s.reference_frame = frame;
    return s;
}

// The 21 lower-triangle values of the sample covariance and their exponent forms. The last one
// needs an eighth digit: 1.234568E6 would read back as 1234568.
const double kTriangle[21] = {1e-6, -2.5e-7, 0.0, 4e-6, 5e-6, 6e-6, 7e-6, 8e-6, 9e-6, 1e-5, 1.1e-5,
                              1.2e-5, 1.3e-5, 1.4e-5, 1.5e-5, 1.6e-5, 1.7e-5, 1.8e-5, 1.9e-5, 2e-5, 1234567.5};
const char* const kTriangleText[21] = {"1.000000E-6", "-2.500000E-7", "0.000000E0",  "4.000000E-6", "5.000000E-6",
                                       "6.000000E-6", "7.000000E-6", "8.000000E-6",  "9.000000E-6", "1.000000E-5",
                                       "1.100000E-5", "1.200000E-5", "1.300000E-5",  "1.400000E-5", "1.500000E-5",
                                       "1.600000E-5", "1.700000E-5", "1.800000E-5",  "1.900000E-5", "2.000000E-5",
                                       "1.2345675E6"};
// Keywords in the order of the triangle, row by row: row r, column c (from zero) stands at
// r(r+1)/2 + c. Row 4, column 0 is therefore entry 10, CY_DOT_X.
const char* const kCovarianceKeywords[21] = {
    "CX_X",     "CY_X",     "CY_Y",     "CZ_X",         "CZ_Y",         "CZ_Z",     "CX_DOT_X",
    "CX_DOT_Y", "CX_DOT_Z", "CX_DOT_X_DOT", "CY_DOT_X", "CY_DOT_Y",     "CY_DOT_Z", "CY_DOT_X_DOT",
    "CY_DOT_Y_DOT", "CZ_DOT_X", "CZ_DOT_Y", "CZ_DOT_Z", "CZ_DOT_X_DOT", "CZ_DOT_Y_DOT", "CZ_DOT_Z_DOT"};

// Fills the lower triangle from kTriangle and mirrors it. Size 3 uses the first six values and
// gives the matrix that is too small; size 7 leaves the seventh row and column at zero.
estimation::CovarianceMatrix covariance(estimation::CovarianceType type, std::size_t size = 6) {
    estimation::CovarianceMatrix c;
    c.matrix = estimation::DenseMatrix::zero(size, size);
    c.covariance_type = type;
    std::size_t k = 0;
    for (std::size_t r = 0; r < 6 && r < size; ++r) {
        // k runs on across the rows and is not reset, so row 3 starts at kTriangle[6], which is
        // 7e-6.
        for (std::size_t col = 0; col <= r; ++col, ++k) {
            c.matrix(r, col) = kTriangle[k];
            c.matrix(col, r) = kTriangle[k];
        }
    }
    return c;
}

// Two segments: one with a state of each row kind and a relative covariance record, one empty.
OEM sample() {
    // Day 60370 is 2024-03-01, the date in the expected texts.
    const ModifiedJulianDate t0{60370, 0, TimeSystem::UTC};
    OEM m;
    m.header.message_version = "2.0";
    // The ampersand tells the two writers apart: KVN must carry it unchanged, XML must write it as
    // &amp;.
    m.header.comments = {"made & tested"};
    m.header.creation_date = t0;
    m.header.originator = "ORIG";
    m.header.message_id = "M1";
    m.header.classification = "secret";

    OEMSegment a;
    a.metadata.comments = {"c1"};
    a.metadata.object_name = "SAT";
    a.metadata.object_id = "2024-001A";
    a.metadata.center_name = "EARTH";
    a.metadata.reference_frame = ReferenceFrame::J2000;
    a.metadata.time_system = TimeSystem::UTC;
    a.metadata.start_time = t0;
    a.metadata.useable_start_time = ModifiedJulianDate{60370, 30 * kSecond, TimeSystem::UTC};
    // 60.5 s after midnight, written 00:01:00.500. The second state uses this same epoch, so the
    // last row and STOP_TIME agree.
    a.metadata.stop_time = ModifiedJulianDate{60370, 60 * kSecond + kSecond / 2, TimeSystem::UTC};
    a.metadata.interpolation = OEMInterpolation{InterpolationMethod::Hermite, 5};
    // The first state has no acceleration and the second has one, so both row forms occur in one
    // segment. The z coordinate -0.0 checks that the sign of a zero survives as -0.000000.
    a.states = {state(t0, {{7000, -0.5, 0}}, {{0, 7.5, 1}}, ReferenceFrame::J2000),
                state(a.metadata.stop_time, {{7000, -0.5, -0.0}}, {{0, 7.5, 1}}, ReferenceFrame::J2000,
                      CartesianVector{{0, 0, -0.0098}})};
    // covariance_frame_name is not set here, so the label RTN in the expected texts has to come
    // from the relative covariance type.
    a.covariance_records = {{t0, covariance(estimation::CovarianceType::relative()), {}}};

    // This segment has no states and no covariance. It shows that a writer still gives its
    // metadata, and that the optional fields left unset produce no lines.
    OEMSegment b;
    b.metadata.object_name = "EMPTY";
    b.metadata.object_id = "X";
    b.metadata.center_name = "EARTH";
    b.metadata.reference_frame = ReferenceFrame::GCRS;
    // An epoch with nanoseconds is written with nine decimals, while whole milliseconds get three.
    // Both forms appear in this segment.
    b.metadata.ref_frame_epoch = ModifiedJulianDate{60370, 123'456'789, TimeSystem::TAI};
    b.metadata.time_system = TimeSystem::TAI;
    b.metadata.start_time = ModifiedJulianDate{60370, 0, TimeSystem::TAI};
    b.metadata.stop_time = ModifiedJulianDate{60370, 0, TimeSystem::TAI};
    m.segments = {a, b};
    return m;
}

TEST(OemKvnWriter, WritesTheWholeText) {
    // Blank lines are part of the text compared: one before each META_START, one after each
    // META_STOP, and one on either side of the covariance block.
    std::vector<std::string> lines = {
        "CCSDS_OEM_VERS = 2.0",
        "COMMENT made & tested",
        "CREATION_DATE = 2024-03-01T00:00:00.000",
        "ORIGINATOR = ORIG",
        "MESSAGE_ID = M1",
        "CLASSIFICATION = secret",
        "",
        "META_START",
        "COMMENT c1",
        "OBJECT_NAME = SAT",
        "OBJECT_ID = 2024-001A",
        "CENTER_NAME = EARTH",
        "REF_FRAME = EME2000",
        "TIME_SYSTEM = UTC",
        "START_TIME = 2024-03-01T00:00:00.000",
        "USEABLE_START_TIME = 2024-03-01T00:00:30.000",
        "STOP_TIME = 2024-03-01T00:01:00.500",
        "INTERPOLATION = HERMITE",
        "INTERPOLATION_DEGREE = 5",
        "META_STOP",
        "",
        "2024-03-01T00:00:00.000 7000.000000 -0.500000 0.000000 0.000000000 7.500000000 1.000000000",
        "2024-03-01T00:01:00.500 7000.000000 -0.500000 -0.000000 0.000000000 7.500000000 1.000000000 "
        "0.000000000000 0.000000000000 -0.009800000000",
        "",
        "COVARIANCE_START",
        "EPOCH = 2024-03-01T00:00:00.000",
        "COV_REF_FRAME = RTN",
    };
    // The covariance as the six rows of the lower triangle, numbers one blank apart.
    for (int row = 1, k = 0; row <= 6; ++row) {
        std::string line;
        for (int column = 0; column < row; ++column, ++k) {
            // The blank goes before the later numbers of a row, so no row ends in one. Row 1 is
            // the single number 1.000000E-6.
            line += (column > 0 ? " " : "") + std::string(kTriangleText[k]);
        }
        lines.push_back(line);
    }
    // The empty segment ends with META_STOP and its blank line, with no data rows and no
    // COVARIANCE_START.
    for (const char* line : {"COVARIANCE_STOP", "", "META_START", "OBJECT_NAME = EMPTY", "OBJECT_ID = X",
                             "CENTER_NAME = EARTH", "REF_FRAME = GCRF",
                             "REF_FRAME_EPOCH = 2024-03-01T00:00:00.123456789",
                             "TIME_SYSTEM = TAI", "START_TIME = 2024-03-01T00:00:00.000",
                             "STOP_TIME = 2024-03-01T00:00:00.000", "META_STOP", ""}) {
        lines.push_back(line);
    }
    // The assertion stops the test on a refusal and prints the reason, so the result is
    // dereferenced only when it holds a text.
    const auto text = sample().to_kvn();
    ASSERT_TRUE(text) << failure_of(text);
    EXPECT_EQ(*text, joined(lines));
}

TEST(OemXmlWriter, WritesTheWholeDocument) {
    // The numbers have the same digits as in KVN, but the units move into attributes and each
    // vector component gets its own element. The header order differs as well: the classification
    // precedes the creation date.
    std::vector<std::string> lines = {
        R"(<?xml version="1.0" encoding="UTF-8"?>)",
        R"(<oem id="CCSDS_OEM_VERS" version="2.0">)",
        "  <header>",
        "    <COMMENT>made &amp; tested</COMMENT>",
        "    <CLASSIFICATION>secret</CLASSIFICATION>",
        "    <CREATION_DATE>2024-03-01T00:00:00.000</CREATION_DATE>",
        "    <ORIGINATOR>ORIG</ORIGINATOR>",
        "    <MESSAGE_ID>M1</MESSAGE_ID>",
        "  </header>",
        "  <body>",
        "    <segment>",
        "      <metadata>",
        "        <COMMENT>c1</COMMENT>",
        "        <OBJECT_NAME>SAT</OBJECT_NAME>",
        "        <OBJECT_ID>2024-001A</OBJECT_ID>",
        "        <CENTER_NAME>EARTH</CENTER_NAME>",
        "        <REF_FRAME>EME2000</REF_FRAME>",
        "        <TIME_SYSTEM>UTC</TIME_SYSTEM>",
        "        <START_TIME>2024-03-01T00:00:00.000</START_TIME>",
        "        <USEABLE_START_TIME>2024-03-01T00:00:30.000</USEABLE_START_TIME>",
        "        <STOP_TIME>2024-03-01T00:01:00.500</STOP_TIME>",
        "        <INTERPOLATION>HERMITE</INTERPOLATION>",
        "        <INTERPOLATION_DEGREE>5</INTERPOLATION_DEGREE>",
        "      </metadata>",
        "      <data>",
        "        <stateVector>",
        "          <EPOCH>2024-03-01T00:00:00.000</EPOCH>",
        R"(          <X units="km">7000.000000</X>)",
        R"(          <Y units="km">-0.500000</Y>)",
        R"(          <Z units="km">0.000000</Z>)",
        R"(          <X_DOT units="km/s">0.000000000</X_DOT>)",
        R"(          <Y_DOT units="km/s">7.500000000</Y_DOT>)",
        R"(          <Z_DOT units="km/s">1.000000000</Z_DOT>)",
        "        </stateVector>",
        "        <stateVector>",
        "          <EPOCH>2024-03-01T00:01:00.500</EPOCH>",
        R"(          <X units="km">7000.000000</X>)",
        R"(          <Y units="km">-0.500000</Y>)",
        R"(          <Z units="km">-0.000000</Z>)",
        R"(          <X_DOT units="km/s">0.000000000</X_DOT>)",
        R"(          <Y_DOT units="km/s">7.500000000</Y_DOT>)",
        R"(          <Z_DOT units="km/s">1.000000000</Z_DOT>)",
        R"(          <X_DDOT units="km/s**2">0.000000000000</X_DDOT>)",
        R"(          <Y_DDOT units="km/s**2">0.000000000000</Y_DDOT>)",
        R"(          <Z_DDOT units="km/s**2">-0.009800000000</Z_DDOT>)",
        "        </stateVector>",
        "        <covarianceMatrix>",
        "          <EPOCH>2024-03-01T00:00:00.000</EPOCH>",
        "          <COV_REF_FRAME>RTN</COV_REF_FRAME>",
    };
    // The same k picks the keyword and its number, which ties the element order to the triangle
    // order. These elements carry no units attribute.
    for (int k = 0; k < 21; ++k) {
        lines.push_back(std::string("          <") + kCovarianceKeywords[k] + ">" + kTriangleText[k] + "</" +
                        kCovarianceKeywords[k] + ">");
    }
    // A segment without states or covariance gives a self-closed data element; the element itself
    // is not left out.
    for (const char* line :
         {"        </covarianceMatrix>", "      </data>", "    </segment>", "    <segment>", "      <metadata>",
          "        <OBJECT_NAME>EMPTY</OBJECT_NAME>", "        <OBJECT_ID>X</OBJECT_ID>",
          "        <CENTER_NAME>EARTH</CENTER_NAME>", "        <REF_FRAME>GCRF</REF_FRAME>",
          "        <REF_FRAME_EPOCH>2024-03-01T00:00:00.123456789</REF_FRAME_EPOCH>",
          "        <TIME_SYSTEM>TAI</TIME_SYSTEM>", "        <START_TIME>2024-03-01T00:00:00.000</START_TIME>",
          "        <STOP_TIME>2024-03-01T00:00:00.000</STOP_TIME>", "      </metadata>", "      <data/>",
          "    </segment>", "  </body>", "</oem>"}) {
        lines.push_back(line);
    }
    const auto text = sample().to_xml();
    ASSERT_TRUE(text) << failure_of(text);
    EXPECT_EQ(*text, joined(lines));
}

TEST(OemWriters, HeaderOnlyAndEmptyMessages) {
    OEM m = sample();
    // Without segments the KVN text ends right after the header lines, with no blank line behind
    // them.
    m.segments.clear();
    m.header.comments.clear();
    m.header.message_id.reset();
    // In KVN the classification follows the originator when there is no message id; in XML it
    // comes first, where the schema puts it.
    EXPECT_EQ(*m.to_kvn(), "CCSDS_OEM_VERS = 2.0\nCREATION_DATE = 2024-03-01T00:00:00.000\nORIGINATOR = ORIG\n"
                           "CLASSIFICATION = secret\n");
    const auto xml = m.to_xml();
    ASSERT_TRUE(xml);
    EXPECT_NE(xml->find("  <header>\n    <CLASSIFICATION>secret</CLASSIFICATION>\n    <CREATION_DATE>"),
              std::string::npos)
        << *xml;
    // The body element is written even when there is nothing to put in it, here in its self-closed
    // form.
    EXPECT_NE(xml->find("  </header>\n  <body/>\n</oem>\n"), std::string::npos) << *xml;
    m.header.classification.reset();
    EXPECT_EQ(*m.to_kvn(), "CCSDS_OEM_VERS = 2.0\nCREATION_DATE = 2024-03-01T00:00:00.000\nORIGINATOR = ORIG\n");
}

// Both writers refuse the same things in the same order: the segment frame, then per record the
// covariance label, then its size.
TEST(OemWriters, Refusals) {
    const struct {
        // A plain function pointer is enough because the lambdas capture nothing; each one edits
        // the message it is handed.
        void (*change)(OEM&);
        std::string message;
    } cases[] = {
        {[](OEM& m) { m.segments[1].metadata.reference_frame = ReferenceFrame::PEF; },
         R"(unsupported reference frame "PEF")"},
        {[](OEM& m) { m.segments[0].metadata.reference_frame = ReferenceFrame::RIC; },
         R"(unsupported reference frame "RIC")"},
        {[](OEM& m) {
             // This matrix has the full 6x6 size, so the label is the sole reason for the refusal.
             m.segments[0].covariance_records[0].covariance = covariance(estimation::CovarianceType::equinoctial());
         },
         R"(unsupported reference frame "EQUINOCTIAL")"},
        {[](OEM& m) {
             // A covariance type can carry the number of a reference frame. With PEF it is refused
             // with the same text as a segment in that frame.
             m.segments[0].covariance_records[0].covariance.covariance_type =
                 estimation::CovarianceType{static_cast<std::uint8_t>(ReferenceFrame::PEF)};
         },
         R"(unsupported reference frame "PEF")"},
        {[](OEM& m) {
             // The label is fine here, so the check gets as far as the size and reports the 3 it
             // found.
             m.segments[0].covariance_records[0].covariance = covariance(estimation::CovarianceType::relative(), 3);
         },
         "inconsistent covariance: covariance must be at least 6x6, got 3"},
        {[](OEM& m) {
             // Label and size are both wrong. The label is named, which pins the order of the two
             // checks.
             m.segments[0].covariance_records[0].covariance = covariance(estimation::CovarianceType::equinoctial(), 3);
         },
         R"(unsupported reference frame "EQUINOCTIAL")"},
    };
    for (const auto& c : cases) {
        // A fresh sample per case keeps one change from leaking into the next, and both writers
        // are asked about the same message.
        OEM m = sample();
        c.change(m);
        EXPECT_EQ(failure_of(m.to_kvn()), c.message);
        EXPECT_EQ(failure_of(m.to_xml()), c.message);
    }
    // A 7x7 covariance writes its leading 6x6 block.
    OEM m = sample();
    // Its seventh row and column are zeros. If they were written, the text would gain numbers and
    // differ from the one of the 6x6 sample.
    m.segments[0].covariance_records[0].covariance = covariance(estimation::CovarianceType::relative(), 7);
    EXPECT_EQ(*m.to_kvn(), *sample().to_kvn());
}

// A stored text holding a line break would forge KVN lines of its own: the KVN writer refuses it
// and writes nothing, whichever text it is. XML carries such a text as it is.
TEST(OemKvnWriter, RefusesMultiLineTexts) {
    const struct {
        void (*change)(OEM&);
        // The raw strings hold a backslash and an n, not a line break: the failure text shows the
        // refused value escaped and so stays on one line.
        std::string message;
    } cases[] = {
        {[](OEM& m) { m.header.originator = "ME\nMESSAGE_ID = FORGED"; },
         R"(invalid value "ME\nMESSAGE_ID = FORGED" for ORIGINATOR: KVN values must be single-line)"},
        {[](OEM& m) { m.header.comments.push_back("one\ntwo"); },
         R"(invalid value "one\ntwo" for COMMENT: KVN values must be single-line)"},
        {[](OEM& m) { m.header.classification = "secret\r"; },
         R"(invalid value "secret\r" for CLASSIFICATION: KVN values must be single-line)"},
        {[](OEM& m) { m.header.message_version = "2.0\nX = 1"; },
         R"(invalid value "2.0\nX = 1" for CCSDS_OEM_VERS: KVN values must be single-line)"},
        {[](OEM& m) { m.segments[1].metadata.comments = {"\nMETA_STOP"}; },
         R"(invalid value "\nMETA_STOP" for COMMENT: KVN values must be single-line)"},
        {[](OEM& m) { m.segments[1].metadata.center_name = "EARTH\nREF_FRAME = TEME"; },
         R"(invalid value "EARTH\nREF_FRAME = TEME" for CENTER_NAME: KVN values must be single-line)"},
        // The first refusal in writing order is the one reported.
        {[](OEM& m) {
             // The object id is changed first, yet the message id is reported, because the header
             // is written before the segments.
             m.segments[0].metadata.object_id = "A\nB";
             m.header.message_id = "C\nD";
         },
         R"(invalid value "C\nD" for MESSAGE_ID: KVN values must be single-line)"},
    };
    for (const auto& c : cases) {
        OEM m = sample();
        c.change(m);
        EXPECT_EQ(failure_of(m.to_kvn()), c.message);
        // XML has no line structure that such a text could break, so the same message must still
        // be written there.
        EXPECT_TRUE(m.to_xml());
    }
    // A line break read from XML is white space that the reader makes one blank: it never reaches
    // the KVN text as a line of its own.
    OEM forged = sample();
    // The originator tries to add a MESSAGE_ID line. It goes through XML first, since the KVN
    // writer would refuse it as it stands.
    forged.header.originator = "ME\nMESSAGE_ID = FORGED";
    const auto read = OEM::from_xml(*forged.to_xml());
    ASSERT_TRUE(read) << failure_of(read);
    EXPECT_EQ(read->header.originator, "ME MESSAGE_ID = FORGED");
    // After the XML reader has turned the break into a blank, the value is a single line and the
    // KVN writer accepts it.
    const auto back = OEM::from_kvn(read->to_kvn().value());
    ASSERT_TRUE(back) << failure_of(back);
    EXPECT_EQ(back->header.originator, "ME MESSAGE_ID = FORGED");
    // The message id must still be the one of the sample and not the text FORGED from the
    // originator.
    EXPECT_EQ(back->header.message_id, read->header.message_id);
}

// From 512 states the rows are formatted on the pool; the text is the one of the rows in order.
TEST(OemKvnWriter, LargeSegmentKeepsRowOrder) {
    OEM m = sample();
    // One segment without covariance makes the state rows the end of the text, which the
    // comparison below relies on when it takes everything after META_STOP.
    m.segments.resize(1);
    m.segments[0].covariance_records.clear();
    std::vector<CartesianState>& states = m.segments[0].states;
    states.clear();
    // 700 states lie above the 512 from which the pool is used. A smaller count would not reach
    // the code under test.
    for (int i = 0; i < 700; ++i) {
        // Every state differs in epoch and position, so a swapped pair of rows cannot go
        // unnoticed. A third of them have an acceleration, which makes the row lengths uneven.
        states.push_back(state({60370, i * kSecond, TimeSystem::UTC}, {{7000.0 + i, -i * 0.5, i * 1e-7}},
                               {{0, 7.5, 1}}, ReferenceFrame::J2000,
                               i % 3 == 0 ? std::optional(CartesianVector{{1e-3, 0, 0}}) : std::nullopt));
    }
    const auto text = m.to_kvn();
    ASSERT_TRUE(text);
    std::string expected_rows;
    // The expected text comes from formatting one state after another with the single-row
    // function, so it does not depend on how the work is split.
    for (const CartesianState& s : states) expected_rows += oem::format_state_row(s) + "\n";
    const std::string start = "META_STOP\n\n";
    const auto at = text->find(start);
    ASSERT_NE(at, std::string::npos);
    // Comparing the whole rest of the text also catches a missing last row or extra text after it.
    EXPECT_EQ(text->substr(at + start.size()), expected_rows);
    // 2e-7 km has no six-decimal form that reads back, and is below the plain-digit range.
    EXPECT_EQ(oem::format_state_row(states[2]),
              "2024-03-01T00:00:02.000 7002.000000 -1.000000 2.000000E-7 0.000000000 7.500000000 1.000000000");
}

TEST(OemWriters, ReadBackGivesTheSameMessage) {
    OEM m = sample();
    // Every number is written with digits that read back exactly (1234567.5 among them); a message
    // read keeps the frame names it was read with, here the ones written for the sample.
    m.segments[0].metadata.reference_frame_name = "EME2000";
    // The reader fills the name fields from the text, while sample() leaves them empty. Without
    // these assignments the comparison of whole messages would fail on the names alone.
    m.segments[0].covariance_records[0].covariance_frame_name = "RTN";
    m.segments[1].metadata.reference_frame_name = "GCRF";
    const auto kvn = m.to_kvn();
    ASSERT_TRUE(kvn);
    const auto from_kvn = OEM::from_kvn(*kvn);
    ASSERT_TRUE(from_kvn) << failure_of(from_kvn);
    // Compares whole messages, so a field that is dropped or rounded on the way out or in fails
    // here.
    EXPECT_EQ(*from_kvn, m);
    const auto xml = m.to_xml();
    ASSERT_TRUE(xml);
    const auto from_xml = OEM::from_xml(*xml);
    ASSERT_TRUE(from_xml) << failure_of(from_xml);
    // The XML reader lays all data lines before the covariance block, as the writer orders them.
    EXPECT_EQ(*from_xml, m);
}

}  // namespace test_ccsds_oem_writer
}  // namespace
}  // namespace velunor::schemas::ccsds
