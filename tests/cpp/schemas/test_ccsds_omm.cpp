// The Orbit Mean-Elements Message: reading the published examples (tests/data/ccsds) in KVN
// and XML, every reader failure text, the exact KVN and XML texts written, and the conversions to
// and from two-line element sets (a real element set comes back as the same two lines).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "elements/tle/tle.hpp"
#include "schemas/ccsds/omm.hpp"
#include "schemas/ccsds/xml.hpp"

namespace velunor::schemas::ccsds {
namespace {
namespace test_ccsds_omm {

// Reads messages from fixture files, usually after replacing a piece of their text, and checks the
// fields, the failure text or the text written back. The small helpers carry this: one loads a
// file, one edits it, and others read or write while recording a failure without ending the test.
// Most failure cases sit in tables of one change and one expected message, applied to a fresh copy
// of a valid input. The last group converts element sets to messages and back, and pins the order
// in which the way back makes its checks.
constexpr double kDeg = 0.017453292519943295;

// The directory macro has to end in a slash, since none is added here. Binary mode keeps line ends
// and byte-order marks as they are in the file. A file that cannot be opened gives an empty text,
// and the failure then shows up in the reader.
std::string fixture(const std::string& name) {
    std::ifstream file(std::string(VELUNOR_TEST_DATA_DIR) + "ccsds/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The text with every occurrence of a piece replaced; the piece must be there.
std::string replaced(std::string text, std::string_view piece, std::string_view by) {
    // A piece that is not there records a failure, so an edit that has stopped matching its
    // fixture cannot pass silently as an unchanged text.
    auto at = text.find(piece);
    EXPECT_NE(at, std::string::npos) << piece;
    while (at != std::string::npos) {
        text.replace(at, piece.size(), by);
        // The search goes on behind the inserted text. Otherwise a replacement that contains the
        // piece, such as a COMMENT line put before ORIGINATOR, would be found again without end.
        at = text.find(piece, at + by.size());
    }
    return text;
}

// Written covariance values keep seven significant digits; everything else must be equal.
void expect_same_message(OMM read_back, OMM written, std::string_view what) {
    // An assertion in a helper leaves only the helper; the calling test runs on. The texts passed
    // in as what tell which message failed.
    ASSERT_EQ(read_back.covariance.has_value(), written.covariance.has_value()) << what;
    if (written.covariance) {
        const auto& a = read_back.covariance->matrix.values;
        const auto& b = written.covariance->matrix.values;
        ASSERT_EQ(a.size(), b.size()) << what;
        // The tolerance is relative, 5e-7 of the written value: half a unit in the seventh digit
        // of a number like 1.000000. For a written zero it is zero, so that entry must come back
        // exactly.
        for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], std::fabs(b[i]) * 5e-7) << what;
        EXPECT_EQ(read_back.covariance->covariance_type, written.covariance->covariance_type) << what;
        // With the covariance compared and removed from both, the equality below covers the rest
        // of the message. The messages were passed by value, so the caller's are not changed.
        read_back.covariance.reset();
        written.covariance.reset();
    }
    EXPECT_EQ(read_back, written) << what;
}

// Gives a marker text for a success, so a case that should fail but does not is reported as a
// mismatch.
template <class R>
std::string error_of(const R& result) {
    return result ? std::string("<no error>") : result.error().display();
}

// For texts that are expected to be valid, in either encoding. A failure is recorded and a default
// message returned, so the caller can use the result without checking it.
OMM read(const std::string& text) {
    auto omm = OMM::from_str_any(text);
    EXPECT_TRUE(omm) << error_of(omm);
    return omm ? std::move(omm).value() : OMM{};
}

// The writing counterpart of read: on failure it records the error and gives an empty text, in
// which later searches find nothing.
std::string xml_text(const OMM& omm) {
    auto text = omm.to_xml_text();
    EXPECT_TRUE(text) << error_of(text);
    return text ? std::move(text).value() : std::string();
}

TEST(OmmReader, ReadsThePublishedCelestrakMessage) {
    const OMM omm = read(fixture("OMMExample4.txt"));
    EXPECT_EQ(omm.header.message_version, "2.0");
    EXPECT_EQ(omm.header.originator, "CelesTrack");
    // Day 59297 is 2021-03-24, and 82 800 s are 23 hours.
    EXPECT_EQ(omm.header.creation_date,
              time::ModifiedJulianDate::from_parts(59297, 82'800'000'000'000, time::TimeSystem::UTC));
    EXPECT_FALSE(omm.header.message_id);
    EXPECT_EQ(omm.metadata.object_name, "STARLETTE");
    EXPECT_EQ(omm.metadata.object_id, "1975-010A");
    EXPECT_EQ(omm.metadata.center_name, "EARTH");
    EXPECT_EQ(omm.metadata.reference_frame, core::ReferenceFrame::TEME);
    EXPECT_EQ(omm.metadata.time_system, time::TimeSystem::UTC);
    EXPECT_EQ(omm.metadata.mean_element_theory, MeanElementTheory::SGP4);
    const OMMMeanElements& e = omm.mean_elements;
    // 2021-03-22 is MJD 59295; 13:21:09.224928 is 48 069 224 928 000 ns into the day.
    EXPECT_EQ(e.epoch, time::ModifiedJulianDate::from_parts(59295, 48'069'224'928'000, time::TimeSystem::UTC));
    EXPECT_EQ(e.mean_motion, 13.82309053);
    EXPECT_FALSE(e.semi_major_axis);
    EXPECT_EQ(e.eccentricity, 0.0205751);
    // Exact equality holds only if the reader multiplies the parsed degrees by this same factor in
    // one step. Converting another way could change the last bit.
    EXPECT_EQ(e.inclination, 49.8237 * kDeg);
    EXPECT_EQ(e.ascending_node, 93.8140 * kDeg);
    EXPECT_EQ(e.argument_of_periapsis, 224.8348 * kDeg);
    EXPECT_EQ(e.mean_anomaly, 133.5761 * kDeg);
    EXPECT_FALSE(e.gm);
    ASSERT_TRUE(omm.tle_parameters);
    const OMMTLEParameters& p = *omm.tle_parameters;
    EXPECT_EQ(p.ephemeris_type, 0);
    EXPECT_EQ(p.classification, core::Classification::Unclassified);
    EXPECT_EQ(p.norad_cat_id, 7646u);
    EXPECT_EQ(p.element_set_no, 999u);
    EXPECT_EQ(p.rev_at_epoch, 32997u);
    EXPECT_EQ(p.bstar, -.47102E-5);
    // BTERM and AGOM belong to SGP4-XP messages. Here they must be absent, not zero.
    EXPECT_FALSE(p.bterm);
    EXPECT_EQ(p.mean_motion_dot, -.147E-5);
    EXPECT_EQ(p.mean_motion_ddot, 0.0);
    EXPECT_FALSE(p.agom);
    EXPECT_FALSE(omm.covariance);
    EXPECT_TRUE(omm.user_defined.empty());
}

TEST(OmmReader, ReadsCovarianceAndXpTerms) {
    const OMM goes = read(fixture("OMMExample2.txt"));
    EXPECT_EQ(goes.mean_elements.gm, 398600.8);
    EXPECT_EQ(goes.tle_parameters->element_set_no, 925u);
    ASSERT_TRUE(goes.covariance);
    const auto& c = *goes.covariance;
    // The expected type is built from the frame named by COV_REF_FRAME, so an inertial covariance
    // keeps track of which frame it is in.
    EXPECT_EQ(c.covariance_type, estimation::inertial_covariance_type(core::ReferenceFrame::TEME).value());
    ASSERT_EQ(c.matrix.rows, 6u);
    // Row 4 (x_dot) and its mirror column; the values are unscaled.
    EXPECT_EQ(c.matrix(3, 0), -3.349365033922630e-07);
    // The message gives just the lower triangle; the reader has to fill the upper half so that the
    // matrix is symmetric.
    EXPECT_EQ(c.matrix(0, 3), -3.349365033922630e-07);
    EXPECT_EQ(c.matrix(5, 5), 6.224444338635500e-10);

    const OMM xp = read(fixture("OMMExample5.txt"));
    // An SGP4-XP message has ephemeris type 4 and uses BTERM and AGOM in place of BSTAR and
    // MEAN_MOTION_DDOT, which stay absent.
    EXPECT_EQ(xp.metadata.mean_element_theory, MeanElementTheory::SGP4XP);
    EXPECT_EQ(xp.tle_parameters->ephemeris_type, 4);
    EXPECT_EQ(xp.tle_parameters->bterm, 0.0015);
    EXPECT_EQ(xp.tle_parameters->agom, 0.001);
    EXPECT_FALSE(xp.tle_parameters->bstar);
    EXPECT_FALSE(xp.tle_parameters->mean_motion_ddot);
}

TEST(OmmReader, XmlDocumentsReadAsTheirKvnTwins) {
    // The published pairs differ in a few header and name texts; everything else must agree.
    OMM kvn = read(fixture("OMMExample4.txt"));
    OMM xml = read(fixture("OMMExample4.xml"));
    EXPECT_EQ(xml.header.originator, "CelesTrak");
    // The known difference is checked first and then evened out, so the comparison of whole
    // messages fails on anything else that differs.
    xml.header.originator = kvn.header.originator;
    EXPECT_EQ(kvn, xml);

    OMM goes_kvn = read(fixture("OMMExample2.txt"));
    OMM goes_xml = read(fixture("OMMExample2.xml"));
    EXPECT_EQ(goes_xml.header.comments, std::vector<std::string>{"THIS IS AN XML VERSION OF THE OMM"});
    EXPECT_EQ(goes_xml.header.message_id, "OMM 201113719185");
    EXPECT_EQ(goes_xml.metadata.object_name, "GOES-9");
    // The KVN text has EPHEMERIS_TYPE = 0, the XML document no such element.
    EXPECT_EQ(goes_kvn.tle_parameters->ephemeris_type, std::optional<std::uint8_t>(0));
    EXPECT_EQ(goes_xml.tle_parameters->ephemeris_type, std::nullopt);
    // The whole header is taken over because the XML twin has its own comment and message id, both
    // checked above.
    goes_xml.header = goes_kvn.header;
    goes_xml.metadata.object_name = goes_kvn.metadata.object_name;
    goes_xml.tle_parameters->ephemeris_type = goes_kvn.tle_parameters->ephemeris_type;
    EXPECT_EQ(goes_kvn, goes_xml);
}

TEST(OmmReader, CommentsBeforeTheMetadataBelongToTheHeader) {
    std::string text = fixture("OMMExample4.txt");
    // The three comments sit in the header, in the metadata and among the element set parameters,
    // to show where each one ends up.
    text = replaced(text, "ORIGINATOR", "COMMENT first\nORIGINATOR");
    text = replaced(text, "CENTER_NAME", "COMMENT after the name\nCENTER_NAME");
    text = replaced(text, "EPHEMERIS_TYPE", "COMMENT among the parameters\nEPHEMERIS_TYPE");
    const OMM omm = read(text);
    EXPECT_EQ(omm.header.comments, std::vector<std::string>{"first"});
    // Comments behind the first metadata keyword are collected in one list in reading order, even
    // those that stand in the data part.
    EXPECT_EQ(omm.metadata.comments, (std::vector<std::string>{"after the name", "among the parameters"}));

    // A META_START line ends the header comments even before any metadata keyword.
    const OMM marked = read(replaced(fixture("OMMExample4.txt"), "OBJECT_NAME", "META_START\nCOMMENT m\nOBJECT_NAME"));
    EXPECT_TRUE(marked.header.comments.empty());
    EXPECT_EQ(marked.metadata.comments, std::vector<std::string>{"m"});
}

TEST(OmmReader, OptionalBlocksAndDefaults) {
    const std::string text = fixture("OMMExample4.txt");
    // Only the catalog number: every other parameter takes its default, the type stays absent.
    const auto start = text.find("EPHEMERIS_TYPE");
    // The text is cut before the first parameter line and new lines are added. They also show that
    // a plus sign is accepted, that a unit behind a user value is dropped, and that a lower-case
    // keyword is stored in upper case.
    const OMM bare = read(text.substr(0, start) +
                          "NORAD_CAT_ID = +7646\nUSER_DEFINED_MASS = 12.5 [kg]\nuser_defined_tag = abc\n");
    ASSERT_TRUE(bare.tle_parameters);
    // The 0.0 is the one drag term with a numeric default. The empty braces are terms that stay
    // absent, so a missing value can be told from a zero.
    EXPECT_EQ(*bare.tle_parameters,
              (OMMTLEParameters{std::nullopt, core::Classification::Unclassified, 7646, 0, 0, {}, {}, 0.0, {}, {}}));
    EXPECT_EQ(bare.user_defined, (std::vector<std::pair<std::string, std::string>>{{"USER_DEFINED_MASS", "12.5"},
                                                                                   {"USER_DEFINED_TAG", "abc"}}));
    // Drag terms without a type or catalog number are no parameter block at all.
    const OMM none = read(text.substr(0, start) + "BSTAR = 0.0001\nMEAN_MOTION_DOT = 0.1\n");
    EXPECT_FALSE(none.tle_parameters);
    // Covariance values without COV_REF_FRAME are ignored.
    const OMM no_covariance = read(text + "CX_X = 1.0\n");
    // The single CX_X would be an incomplete matrix, yet it is no failure, because without the
    // frame line the block is not read.
    EXPECT_FALSE(no_covariance.covariance);
    // A semi-major axis instead of the mean motion; no range check on it.
    const OMM sma = read(replaced(text, "MEAN_MOTION    = 13.82309053", "SEMI_MAJOR_AXIS = -7000 [KM]"));
    // The negative value is kept as given, unlike a non-positive mean motion, which the reader
    // refuses. The unit in capitals is accepted too.
    EXPECT_EQ(sma.mean_elements.semi_major_axis, -7000.0);
    EXPECT_FALSE(sma.mean_elements.mean_motion);
    // TAI epoch in TAI, creation date still UTC; theory and frame spellings.
    const OMM tai = read(replaced(replaced(replaced(text, "TIME_SYSTEM    = UTC", "TIME_SYSTEM = tai"),
                                           "SGP/SGP4", " sgp4-xp "), "REF_FRAME      = TEME", "REF_FRAME = eme2000"));
    EXPECT_EQ(tai.mean_elements.epoch.time_system, time::TimeSystem::TAI);
    // TIME_SYSTEM governs the epochs of the data; the creation date does not follow it.
    EXPECT_EQ(tai.header.creation_date->time_system, time::TimeSystem::UTC);
    // Theory names are matched without regard to case or outer blanks. The ephemeris type is still
    // 0 here: reading accepts the mismatch, and only to_tle refuses it.
    EXPECT_EQ(tai.metadata.mean_element_theory, MeanElementTheory::SGP4XP);
    EXPECT_EQ(tai.metadata.reference_frame, core::ReferenceFrame::J2000);
}

// One edit of a valid text and the failure it must cause. The same table form serves the KVN and
// the XML cases.
struct ReadFailure {
    std::string_view piece;
    std::string_view by;
    std::string_view message;
};

TEST(OmmReader, FailureTexts) {
    const std::string text = fixture("OMMExample4.txt");
    // Some cases sit right at a limit: 4294967296 is 2^32, one more than 32 bits hold, and 256 is
    // one more than a byte holds. The version is compared as text, so 2.00 is refused although it
    // equals 2.0 as a number. Range failures print the parsed number, not the source text: 1.0
    // appears as 1 and -1e-7 as -0.0000001. Keywords may be in lower case, but the marker
    // meta_start may not.
    const ReadFailure cases[] = {
        {"CCSDS_OMM_VERS = 2.0", "CCSDS_OMM_VERS = 2.00", R"(unsupported OMM version "2.00")"},
        {"CCSDS_OMM_VERS = 2.0", "ccsds_omm_vers = 4.0", R"(unsupported OMM version "4.0")"},
        {"CCSDS_OMM_VERS = 2.0", "meta_start", R"(KVN syntax error on line 1: expected 'KEY = value', a COMMENT, or a structural marker (line: "meta_start"))"},
        {"ORIGINATOR     = CelesTrack", "", R"(missing required field "ORIGINATOR" in omm header block)"},
        {"OBJECT_ID      = 1975-010A", "", R"(missing required field "OBJECT_ID" in omm metadata block)"},
        {"REF_FRAME      = TEME", "REF_FRAME = TOD", R"(unsupported reference frame "TOD")"},
        {"TIME_SYSTEM    = UTC", "TIME_SYSTEM = MRT", R"(unsupported time system "MRT")"},
        {"SGP/SGP4", "SDP4", R"(unsupported mean-element theory "SDP4" (expected SGP4 or SGP4-XP))"},
        {"EPOCH          = 2021-03-22T13:21:09.224928", "EPOCH = abc", R"(invalid value "abc" for EPOCH: epoch must contain a date/time 'T' separator)"},
        {"MEAN_MOTION    = 13.82309053", "MEAN_MOTION = 13.8 [rev/s]", R"(unit mismatch for MEAN_MOTION: expected "rev/day", found "rev/s")"},
        {"MEAN_MOTION    = 13.82309053", "MEAN_MOTION = 0", R"(invalid value "0" for MEAN_MOTION: mean motion must be positive)"},
        {"MEAN_MOTION    = 13.82309053", "MEAN_MOTION = -1e-7", R"(invalid value "-0.0000001" for MEAN_MOTION: mean motion must be positive)"},
        {"MEAN_MOTION    = 13.82309053", "SEMI_MAJOR_AXIS = 7000\nMEAN_MOTION = 13.8", R"(invalid value "<both present>" for MEAN_MOTION: give exactly one of MEAN_MOTION or SEMI_MAJOR_AXIS)"},
        {"MEAN_MOTION    = 13.82309053", "", R"(missing required field "MEAN_MOTION" in omm data block)"},
        {"ECCENTRICITY   = .0205751", "ECCENTRICITY = 1.0", R"(invalid value "1" for ECCENTRICITY: eccentricity must be in [0, 1))"},
        {"ECCENTRICITY   = .0205751", "ECCENTRICITY = 0.5 [km]\nMEAN_ANOMALY = 2", R"(KVN syntax error on line 19: duplicated keyword "MEAN_ANOMALY" (line: "MEAN_ANOMALY = 133.5761"))"},
        {"INCLINATION    = 49.8237", "INCLINATION = 0.87 [rad]", R"(unit mismatch for INCLINATION: expected "deg", found "rad")"},
        {"INCLINATION    = 49.8237", "INCLINATION = 1,5", R"(invalid value "1,5" for INCLINATION: expected a floating-point number)"},
        {"CLASSIFICATION_TYPE = U", "CLASSIFICATION_TYPE = X", R"(invalid value "X" for CLASSIFICATION_TYPE: unrecognized classification code 'X'; expected one of 'U', 'C', 'S')"},
        {"NORAD_CAT_ID   = 7646", "", R"(missing required field "NORAD_CAT_ID" in omm tle parameters block)"},
        {"NORAD_CAT_ID   = 7646", "NORAD_CAT_ID = 4294967296", R"(invalid value "4294967296" for NORAD_CAT_ID: expected a non-negative integer)"},
        {"EPHEMERIS_TYPE = 0", "EPHEMERIS_TYPE = 256", R"(invalid value "256" for EPHEMERIS_TYPE: ephemeris type must be at most 255)"},
        {"MEAN_MOTION_DDOT = 0", "COV_REF_FRAME = TOD", R"(unsupported reference frame "TOD")"},
        {"MEAN_MOTION_DDOT = 0", "COV_REF_FRAME = RTN", R"(missing required field "CX_X" in omm covariance block)"},
    };
    for (const ReadFailure& c : cases) {
        // The replacement is printed on a mismatch, since it identifies the case better than the
        // message would.
        EXPECT_EQ(error_of(OMM::from_kvn(replaced(text, c.piece, c.by))), c.message) << c.by;
    }
    // An empty text has no '<' to mark it as XML. It is taken as KVN and fails on the first
    // required field.
    EXPECT_EQ(error_of(OMM::from_str_any("")), R"(missing required field "CCSDS_OMM_VERS" in omm header block)");
}

TEST(OmmReader, XmlStructureFailures) {
    // These cases edit the XML twin. The structural failures give offset 0, so their wording has
    // to say what is missing.
    const std::string text = fixture("OMMExample4.xml");
    // Renaming an element renames its end tag too (every occurrence of the piece is replaced).
    const ReadFailure cases[] = {
        {R"( version="2.0")", "", "XML syntax error at offset 0: <omm> missing version attribute"},
        {R"(version="2.0")", R"(version=" 2.0")", R"(unsupported OMM version " 2.0")"},
        {"header>", "headers>", "XML syntax error at offset 0: OMM missing <header>"},
        {"segment>", "segments>", "XML syntax error at offset 0: OMM missing <body>/<segment>"},
        {"metadata>", "meta>", "XML syntax error at offset 0: OMM segment missing <metadata>"},
        {"<INCLINATION>49.8237", R"(<INCLINATION units="rad">49.8237)", R"(unit mismatch for INCLINATION: expected "deg", found "rad")"},
        {"</meanElements>", "</meanElements><userDefinedParameters><USER_DEFINED>1</USER_DEFINED></userDefinedParameters>",
         "XML syntax error at offset 0: USER_DEFINED missing parameter attribute"},
        {"<OBJECT_NAME>", "<OBJECT_ID>x</OBJECT_ID><OBJECT_NAME>", R"(KVN syntax error on line 0: duplicated keyword "OBJECT_ID" (line: "OBJECT_ID = 1975-010A"))"},
    };
    // In the duplicate case the inserted OBJECT_ID comes first in the document, so the original
    // one, 1975-010A, is the second and the one quoted.
    for (const ReadFailure& c : cases) {
        EXPECT_EQ(error_of(OMM::from_xml(replaced(text, c.piece, c.by))), c.message) << c.by;
    }
    // Replacing just data> would also hit the end of metadata> and cause a different failure, so
    // the opening and closing tags are replaced as whole tags.
    EXPECT_EQ(error_of(OMM::from_xml(replaced(replaced(text, "<data>", "<datum>"), "</data>", "</datum>"))),
              "XML syntax error at offset 0: OMM segment missing <data>");
}

TEST(OmmReader, XmlLayoutAndDispatch) {
    const std::string text = fixture("OMMExample4.xml");
    // The unchanged document is the yardstick: the edits below must either leave it equal or add
    // nothing but the user value.
    const OMM plain = read(text);
    // The data containers are read in a fixed order, whatever their order in the document.
    const std::string user =
        R"(<userDefinedParameters><USER_DEFINED parameter="mass">12.5</USER_DEFINED></userDefinedParameters>)";
    // The same block goes once behind the parameters and once before the mean elements, and both
    // must give equal messages.
    const OMM after = read(replaced(text, "</tleParameters>", "</tleParameters>" + user));
    const OMM before = read(replaced(text, "<meanElements>", user + "<meanElements>"));
    EXPECT_EQ(after, before);
    // The stored key is the prefix plus the attribute as written, so the lower-case mass stays. In
    // KVN the whole keyword would become upper case.
    EXPECT_EQ(after.user_defined, (std::vector<std::pair<std::string, std::string>>{{"USER_DEFINED_mass", "12.5"}}));
    // A second segment and a comment directly inside data are ignored.
    const OMM extra =
        read(replaced(replaced(text, "</segment>", "</segment><segment/>"), "<data>", "<data><COMMENT>x</COMMENT>"));
    // The extra segment is empty and would fail if it were read, since a segment needs metadata.
    EXPECT_EQ(extra, plain);
    // Byte-order marks and white space before '<' still choose XML; a marked KVN text stays KVN.
    EXPECT_EQ(read("\xEF\xBB\xBF\xEF\xBB\xBF \n" + text), plain);
    // The byte-order mark alone must not decide for XML. The text behind it starts with a keyword,
    // so the KVN reader gets it.
    EXPECT_EQ(read("\xEF\xBB\xBF" + fixture("OMMExample4.txt")), read(fixture("OMMExample4.txt")));
}

TEST(OmmReader, NdmWrapperAndNilElements) {
    const std::string text = fixture("OMMExample4.xml");
    // Drops the XML declaration, which may stand only at the very start of a document and not
    // inside the wrapper.
    const std::string message = text.substr(text.find("<omm"));
    const OMM plain = read(text);
    // The catalogs' combined form: one <omm> inside <ndm>, which may leave out its version.
    EXPECT_EQ(read("<ndm>" + message + "</ndm>"), plain);
    // The result must equal the unedited message, so a version left out inside the wrapper counts
    // as 2.0 here.
    EXPECT_EQ(read("<ndm>" + replaced(message, R"( version="2.0")", "") + "</ndm>"), plain);
    // A version that is given inside the wrapper is kept and not overwritten by that default.
    const OMM v3 = read("<ndm>" + replaced(message, R"(version="2.0")", R"(version="3.0")") + "</ndm>");
    EXPECT_EQ(v3.header.message_version, "3.0");
    // Reading a wrapper needs exactly one omm element: none is a failure, and two are refused
    // rather than the first being picked.
    EXPECT_EQ(error_of(OMM::from_xml("<ndm><oem/></ndm>")), "XML syntax error at offset 0: <ndm> holds no <omm>");
    EXPECT_EQ(error_of(OMM::from_xml("<ndm>" + message + message + "</ndm>")),
              "XML syntax error at offset 0: <ndm> holds more than one <omm>");
    // Outside <ndm> a root without version is refused as before.
    EXPECT_EQ(error_of(OMM::from_xml(replaced(message, R"( version="2.0")", ""))),
              "XML syntax error at offset 0: <omm> missing version attribute");

    // An element marked nil is a field the sender left out.
    std::string nil = replaced(text, "</ORIGINATOR>", R"(</ORIGINATOR><MESSAGE_ID xsi:nil="true"/>)");
    // This element has content as well as the mark, and the mark wins: no gravity parameter is
    // read. The attribute counts with or without its prefix.
    nil = replaced(nil, "</MEAN_ANOMALY>", R"(</MEAN_ANOMALY><GM nil="true">398600.8</GM>)");
    nil = replaced(nil, "</tleParameters>",
                   R"(</tleParameters><userDefinedParameters><USER_DEFINED parameter="A" xsi:nil="true"/>)"
                   "</userDefinedParameters>");
    // Three nil elements were added, a header field, a mean element and a user value, and none may
    // leave a trace in the message.
    EXPECT_EQ(read(nil), plain);
    const std::string nil_originator =
        replaced(text, "<ORIGINATOR>CelesTrak</ORIGINATOR>", R"(<ORIGINATOR xsi:nil="true"/>)");
    // Nil means absent, so on a required field it gives the same failure as leaving the element
    // out.
    EXPECT_EQ(error_of(OMM::from_xml(nil_originator)), R"(missing required field "ORIGINATOR" in omm header block)");
}

TEST(OmmWriter, KvnTextOfThePublishedMessage) {
    OMM omm = read(fixture("OMMExample4.txt"));
    // The text is the writer's own form and not a copy of the file: the theory SGP/SGP4 becomes
    // SGP4, .0205751 gets a leading zero and eight decimals, and units are added in brackets.
    const auto text = omm.to_kvn();
    ASSERT_TRUE(text) << error_of(text);
    EXPECT_EQ(*text,
              "CCSDS_OMM_VERS = 2.0\n"
              "CREATION_DATE = 2021-03-24T23:00:00.000\n"
              "ORIGINATOR = CelesTrack\n"
              "META_START\n"
              "OBJECT_NAME = STARLETTE\n"
              "OBJECT_ID = 1975-010A\n"
              "CENTER_NAME = EARTH\n"
              "REF_FRAME = TEME\n"
              "TIME_SYSTEM = UTC\n"
              "MEAN_ELEMENT_THEORY = SGP4\n"
              "META_STOP\n"
              "EPOCH = 2021-03-22T13:21:09.224928\n"
              "MEAN_MOTION = 13.82309053 [rev/day]\n"
              "ECCENTRICITY = 0.02057510\n"
              "INCLINATION = 49.82370000 [deg]\n"
              "RA_OF_ASC_NODE = 93.81400000 [deg]\n"
              "ARG_OF_PERICENTER = 224.83480000 [deg]\n"
              "MEAN_ANOMALY = 133.57610000 [deg]\n"
              "EPHEMERIS_TYPE = 0\n"
              "CLASSIFICATION_TYPE = U\n"
              "NORAD_CAT_ID = 7646\n"
              "ELEMENT_SET_NO = 999\n"
              "REV_AT_EPOCH = 32997\n"
              "BSTAR = -4.710200E-6 [1/ER]\n"
              "MEAN_MOTION_DOT = -1.470000E-6 [rev/day**2]\n"
              "MEAN_MOTION_DDOT = 0.000000E0 [rev/day**3]\n");
    // Without TLE parameters the message is its first 18 lines.
    omm.tle_parameters.reset();
    // The parameter block comes last in this message, so the expected text is the full one cut at
    // its first keyword.
    EXPECT_EQ(omm.to_kvn().value(), text->substr(0, text->find("EPHEMERIS_TYPE")));
}

TEST(OmmWriter, KvnOptionalLinesAndFailures) {
    OMM omm = read(fixture("OMMExample2.xml"));
    omm.header.classification = "SBU";
    // An empty comment must still give a line, the bare word COMMENT without a blank behind it.
    omm.header.comments.push_back("");
    omm.user_defined = {{"USER_DEFINED_FOO", "bar baz"}};
    const auto text = omm.to_kvn();
    ASSERT_TRUE(text) << error_of(text);
    // Each piece includes the neighbouring lines, so the search checks the order of the optional
    // lines and not just their presence.
    for (std::string_view line : {"\nCOMMENT THIS IS AN XML VERSION OF THE OMM\nCOMMENT\nCREATION_DATE",
                                  "\nMESSAGE_ID = OMM 201113719185\nCLASSIFICATION = SBU\nMETA_START\n",
                                  "\nGM = 398600.80000000 [km**3/s**2]\n", "\nCOV_REF_FRAME = TEME\nCX_X = 3.331349476038534E-4\n",
                                  "\nCZ_DOT_Z_DOT = 6.2244443386355E-10\nUSER_DEFINED_FOO = bar baz\n"}) {
        EXPECT_NE(text->find(line), std::string::npos) << line;
    }
    // The text reads back as the message it was written from, classification included.
    expect_same_message(read(*text), omm, "kvn");

    // Only the upper-left 6x6 block of a larger covariance is written.
    OMM seven = omm;
    // Entry (3, 2) holds 7*3 + 2 = 23 and is written as CX_DOT_Z = 2.300000E1. The numbers show
    // where they came from, so a wrong stride or a swapped index is visible in the text.
    auto matrix = estimation::DenseMatrix::zero(7, 7);
    for (std::size_t r = 0; r < 7; ++r) {  // symmetric: entry (r, c) holds 7·max(r, c) + min(r, c)
        for (std::size_t c = 0; c < 7; ++c) matrix.values[r * 7 + c] = static_cast<double>(7 * std::max(r, c) + std::min(r, c));
    }
    seven.covariance = estimation::CovarianceMatrix::create(matrix, estimation::CovarianceType::relative()).value();
    const std::string seven_text = seven.to_kvn().value();
    // The block runs from its label to the user-defined line behind it. The last number is 7*5 + 5
    // = 40; the seventh row would start at 42 and must not appear.
    const auto block = seven_text.substr(seven_text.find("COV_REF_FRAME = RTN\n"));
    EXPECT_EQ(block.substr(0, block.find("USER_DEFINED_FOO")),
              "COV_REF_FRAME = RTN\nCX_X = 0.000000E0\nCY_X = 7.000000E0\nCY_Y = 8.000000E0\nCZ_X = 1.400000E1\n"
              "CZ_Y = 1.500000E1\nCZ_Z = 1.600000E1\nCX_DOT_X = 2.100000E1\nCX_DOT_Y = 2.200000E1\n"
              "CX_DOT_Z = 2.300000E1\nCX_DOT_X_DOT = 2.400000E1\nCY_DOT_X = 2.800000E1\nCY_DOT_Y = 2.900000E1\n"
              "CY_DOT_Z = 3.000000E1\nCY_DOT_X_DOT = 3.100000E1\nCY_DOT_Y_DOT = 3.200000E1\nCZ_DOT_X = 3.500000E1\n"
              "CZ_DOT_Y = 3.600000E1\nCZ_DOT_Z = 3.700000E1\nCZ_DOT_X_DOT = 3.800000E1\nCZ_DOT_Y_DOT = 3.900000E1\n"
              "CZ_DOT_Z_DOT = 4.000000E1\n");

    // Both writers have to refuse a frame that has no name in the message format, with the same
    // text.
    OMM pef = omm;
    pef.metadata.reference_frame = core::ReferenceFrame::PEF;
    EXPECT_EQ(error_of(pef.to_kvn()), R"(unsupported reference frame "PEF")");
    EXPECT_EQ(error_of(pef.to_xml()), R"(unsupported reference frame "PEF")");
    // A 3x3 covariance is valid as a matrix, so create() accepts it; it is the writer that needs
    // six rows.
    OMM small = omm;
    small.covariance = estimation::CovarianceMatrix::create(estimation::DenseMatrix::zero(3, 3),
                                                            estimation::CovarianceType::relative())
                           .value();
    EXPECT_EQ(error_of(small.to_kvn()), "inconsistent covariance: covariance must be at least 6x6, got 3");
    // The matrix is still too small, but the label is now wrong as well and is the one reported.
    // The label is checked before the size, as in the OEM writers.
    small.covariance->covariance_type = estimation::CovarianceType::equinoctial();
    EXPECT_EQ(error_of(small.to_kvn()), R"(unsupported reference frame "EQUINOCTIAL")");
    EXPECT_EQ(error_of(small.to_xml()), R"(unsupported reference frame "EQUINOCTIAL")");
}

TEST(OmmWriter, AnglesTakeTheFewestDigitsThatReadBack) {
    OMM omm = read(fixture("OMMExample4.txt"));
    constexpr double kDegree = 0.017453292519943295;  // the reader's factor
    const struct {
        // The value stored in the message; the text beside it is what both writers must give for
        // it in degrees.
        double radians;
        std::string_view text;
    } cases[] = {
        // 30 deg read and multiplied back is 29.999999999999996, yet 30.00000000 reads back to it.
        {30.0 * kDegree, "30.00000000"},
        {330.0 * kDegree, "330.00000000"},
        {49.8237 * kDegree, "49.82370000"},
        // No eight-decimal text reaches these: the fewest decimals that do.
        {1.0, "57.29577951308232"},
        {0.1, "5.729577951308232"},
    };
    for (const auto& c : cases) {
        // One field changes per round while the rest of the message stays as read, so one message
        // serves the whole table.
        omm.mean_elements.mean_anomaly = c.radians;
        const std::string kvn = omm.to_kvn().value();
        EXPECT_NE(kvn.find("\nMEAN_ANOMALY = " + std::string(c.text) + " [deg]\n"), std::string::npos) << kvn;
        EXPECT_NE(xml_text(omm).find(">" + std::string(c.text) + "</MEAN_ANOMALY>"), std::string::npos) << c.text;
        // The test needs equality to the last bit: the text has to parse and multiply back to the
        // very double it was written from.
        EXPECT_EQ(read(kvn).mean_elements.mean_anomaly, c.radians) << c.text;
        EXPECT_EQ(read(xml_text(omm)).mean_elements.mean_anomaly, c.radians) << c.text;
    }
}

TEST(OmmWriter, XmlTextOfThePublishedMessage) {
    OMM omm = read(fixture("OMMExample4.xml"));
    // The prefix is stored as part of the key. The XML writer takes it off and puts the rest,
    // MASS, into the parameter attribute.
    omm.user_defined = {{"USER_DEFINED_MASS", "12.5"}};
    omm.header.message_id = "M-1";
    // KVN puts the classification behind the message id, while XML puts it first in the header, as
    // the expected text shows.
    omm.header.classification = "SBU";
    const std::string text = xml_text(omm);
    // Its place ahead of the creation date must not keep the reader from finding it.
    EXPECT_EQ(read(text).header.classification, "SBU");
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<omm id=\"CCSDS_OMM_VERS\" version=\"2.0\">\n"
              "  <header>\n"
              "    <CLASSIFICATION>SBU</CLASSIFICATION>\n"
              "    <CREATION_DATE>2021-03-24T23:00:00.000</CREATION_DATE>\n"
              "    <ORIGINATOR>CelesTrak</ORIGINATOR>\n"
              "    <MESSAGE_ID>M-1</MESSAGE_ID>\n"
              "  </header>\n"
              "  <body>\n"
              "    <segment>\n"
              "      <metadata>\n"
              "        <OBJECT_NAME>STARLETTE</OBJECT_NAME>\n"
              "        <OBJECT_ID>1975-010A</OBJECT_ID>\n"
              "        <CENTER_NAME>EARTH</CENTER_NAME>\n"
              "        <REF_FRAME>TEME</REF_FRAME>\n"
              "        <TIME_SYSTEM>UTC</TIME_SYSTEM>\n"
              "        <MEAN_ELEMENT_THEORY>SGP4</MEAN_ELEMENT_THEORY>\n"
              "      </metadata>\n"
              "      <data>\n"
              "        <meanElements>\n"
              "          <EPOCH>2021-03-22T13:21:09.224928</EPOCH>\n"
              "          <MEAN_MOTION units=\"rev/day\">13.82309053</MEAN_MOTION>\n"
              "          <ECCENTRICITY>0.02057510</ECCENTRICITY>\n"
              "          <INCLINATION units=\"deg\">49.82370000</INCLINATION>\n"
              "          <RA_OF_ASC_NODE units=\"deg\">93.81400000</RA_OF_ASC_NODE>\n"
              "          <ARG_OF_PERICENTER units=\"deg\">224.83480000</ARG_OF_PERICENTER>\n"
              "          <MEAN_ANOMALY units=\"deg\">133.57610000</MEAN_ANOMALY>\n"
              "        </meanElements>\n"
              "        <tleParameters>\n"
              "          <EPHEMERIS_TYPE>0</EPHEMERIS_TYPE>\n"
              "          <CLASSIFICATION_TYPE>U</CLASSIFICATION_TYPE>\n"
              "          <NORAD_CAT_ID>7646</NORAD_CAT_ID>\n"
              "          <ELEMENT_SET_NO>999</ELEMENT_SET_NO>\n"
              "          <REV_AT_EPOCH>32997</REV_AT_EPOCH>\n"
              "          <BSTAR units=\"1/ER\">-4.710200E-6</BSTAR>\n"
              "          <MEAN_MOTION_DOT units=\"rev/day**2\">-1.470000E-6</MEAN_MOTION_DOT>\n"
              "          <MEAN_MOTION_DDOT units=\"rev/day**3\">0.000000E0</MEAN_MOTION_DDOT>\n"
              "        </tleParameters>\n"
              "        <userDefinedParameters>\n"
              "          <USER_DEFINED parameter=\"MASS\">12.5</USER_DEFINED>\n"
              "        </userDefinedParameters>\n"
              "      </data>\n"
              "    </segment>\n"
              "  </body>\n"
              "</omm>\n");
}

TEST(OmmWriter, EveryRealFileReadsAndWritesBackInBothEncodings) {
    // The published examples, python-sgp4's CelesTrak sample in its <ndm> wrapper, and CelesTrak
    // messages with an empty CREATION_DATE and ORIGINATOR. A file in a frame the library has no
    // model for fails naming it.
    const std::pair<const char*, std::string_view> files[] = {
        {"OMMExample1.txt", ""},
        {"OMMExample2.txt", ""},
        {"OMMExample2.xml", ""},
        {"OMMExample3.txt", R"(unsupported reference frame "TOD")"},
        {"OMMExample4.txt", ""},
        {"OMMExample4.xml", ""},
        {"OMMExample5.txt", ""},
        {"omm/sample_omm.xml", ""},
        {"omm/celestrak/omm1_ct.kvn", ""},
        {"omm/celestrak/omm1_ct.xml", ""},
        {"omm/celestrak/omm_single_ndm.xml", ""},
    };
    for (const auto& [name, failure] : files) {
        // The reader is chosen from the content, so the file name endings play no part.
        auto read_file = OMM::from_str_any(fixture(name));
        if (!failure.empty()) {
            EXPECT_EQ(error_of(read_file), failure) << name;
            // A file that is meant to fail gives no message, so there is nothing to write back.
            continue;
        }
        // Ends the whole test, not just this file, because the steps below dereference the result.
        ASSERT_TRUE(read_file) << name << ": " << error_of(read_file);
        const OMM& omm = *read_file;
        const auto kvn = omm.to_kvn();
        ASSERT_TRUE(kvn) << error_of(kvn);
        // The message is written and read in both encodings, whichever one the file had, and each
        // copy is compared with the first reading.
        expect_same_message(read(*kvn), omm, name);
        expect_same_message(read(xml_text(omm)), omm, name);
    }
}

TEST(OmmWriter, EpochsToTheMicrosecond) {
    OMM omm = read(fixture("OMMExample4.txt"));
    // Nanoseconds into 2021-03-22 (MJD 59295), and the text both writers give for the epoch and
    // the creation date.
    const std::pair<std::int64_t, std::string_view> cases[] = {
        {48'069'224'928'000, "2021-03-22T13:21:09.224928"},
        {48'069'123'456'499, "2021-03-22T13:21:09.123456"},
        {48'069'123'456'500, "2021-03-22T13:21:09.123457"},
        {48'069'123'456'789, "2021-03-22T13:21:09.123457"},
        {48'069'000'000'499, "2021-03-22T13:21:09.000"},
        {86'399'999'999'500, "2021-03-23T00:00:00.000"},
    };
    for (const auto& [nanoseconds, expected] : cases) {
        omm.mean_elements.epoch = time::ModifiedJulianDate::from_parts(59295, nanoseconds, time::TimeSystem::UTC);
        // Both fields get the same instant, so one expected text covers the creation date and the
        // epoch.
        omm.header.creation_date = omm.mean_elements.epoch;
        const std::string kvn = omm.to_kvn().value();
        const std::string xml = xml_text(omm);
        const std::string text(expected);
        EXPECT_NE(kvn.find("\nCREATION_DATE = " + text + "\n"), std::string::npos) << text;
        EXPECT_NE(kvn.find("\nEPOCH = " + text + "\n"), std::string::npos) << text;
        EXPECT_NE(xml.find("<CREATION_DATE>" + text + "</CREATION_DATE>"), std::string::npos) << text;
        EXPECT_NE(xml.find("<EPOCH>" + text + "</EPOCH>"), std::string::npos) << text;
    }
    // The readers keep taking nine fraction digits.
    const OMM fine = read(replaced(fixture("OMMExample4.txt"), "13:21:09.224928", "13:21:09.123456789"));
    // Rounding happens on writing alone: the epoch read here keeps its 789 ns.
    EXPECT_EQ(fine.mean_elements.epoch.nanoseconds, 48'069'123'456'789);
}

// ---- two-line element sets ---------------------------------------------------------------------

// The ISS in tests/data/tle/stations_2026-05-30.tle, and Vallado's 00005 (tests/data/tle/SGP4-VER.TLE).
constexpr std::string_view kIss1 = "1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998";
// The eccentricity field has an implied decimal point, so 0007245 stands for 0.0007245. The final
// digit of the line is its checksum.
constexpr std::string_view kIss2 = "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014";
// The catalog number is padded with zeros here, while the library's writer pads with blanks. The
// comparison below therefore needs care with the first columns.
constexpr std::string_view kVanguard1 = "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753";
constexpr std::string_view kVanguard2 = "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667";

// A full header, so a conversion that loses one of its fields is noticed. The creation date is day
// 61190, which is 2026-05-30.
NDMHeader header() {
    NDMHeader h;
    h.message_version = "3.0";
    h.creation_date = time::ModifiedJulianDate::from_parts(61190, 0, time::TimeSystem::UTC);
    h.originator = "velunor";
    h.comments = {"from a TLE"};
    h.message_id = "id-1";
    return h;
}

TEST(OmmTle, RealElementSetsComeBackAsTheSameLines) {
    // The two sets differ where conversions tend to go wrong: a small against a large
    // eccentricity, a five-digit against a one-digit catalog number, and launch years on either
    // side of 2000 in neither case, since both are 1900s designators.
    for (auto [line1, line2] : {std::pair{kIss1, kIss2}, std::pair{kVanguard1, kVanguard2}}) {
        const auto tle = elements::TLE::from_lines(line1, line2, "NAME");
        ASSERT_TRUE(tle) << error_of(tle);
        const OMM omm = OMM::from_tle(*tle, header());
        // from_tle takes the header from its caller and must pass it on unchanged.
        EXPECT_EQ(omm.header, header());
        // Through the KVN text and back as well: the 8 decimals of the message keep every digit.
        for (const OMM& message : {omm, read(omm.to_kvn().value())}) {
            const auto back = message.to_tle();
            ASSERT_TRUE(back) << error_of(back);
            // The writer's own forms of the read lines (it pads the catalog number with blanks and
            // signs a zero exponent "-"), so only the conversion can make them differ.
            EXPECT_EQ(back->line1().value(), tle->line1().value());
            EXPECT_EQ(back->line2().value(), tle->line2().value());
            // The first seven characters are the line number and the catalog number, whose padding
            // may differ. The checksum can still be compared with the file, because blanks and
            // zeros both add nothing to it.
            EXPECT_EQ(back->line2().value().substr(7), line2.substr(7));
            EXPECT_EQ(back->name, "NAME");
            EXPECT_EQ(back->id, std::to_string(tle->satellite_number));
            // The mean motion here is derived from the Keplerian state, so a tolerance is needed;
            // the texts above check the written digits.
            EXPECT_NEAR(elements::mean_motion(back->keplerian_state), *omm.mean_elements.mean_motion, 1e-12);
        }
    }
}

TEST(OmmTle, FromTleFields) {
    // No name line is given, so the conversion has to find an object name by itself.
    auto tle = elements::TLE::from_lines(kVanguard1, kVanguard2).value();
    const OMM unnamed = OMM::from_tle(tle, header());
    // The fallback is the catalog number without its leading zeros.
    EXPECT_EQ(unnamed.metadata.object_name, "5");
    EXPECT_EQ(unnamed.metadata.object_id, "1958-002B");
    EXPECT_EQ(unnamed.metadata.center_name, "EARTH");
    // The comment from header() stays in the header and is not copied into the metadata.
    EXPECT_TRUE(unnamed.metadata.comments.empty());
    EXPECT_EQ(unnamed.metadata.mean_element_theory, MeanElementTheory::SGP4);
    // B* as the digits of " 28098-4": the set holds 28098 x 1e-5 x 1e-4, a bit off 0.28098e-4.
    EXPECT_EQ(unnamed.tle_parameters->bstar, 0.28098e-4);
    EXPECT_NEAR(*unnamed.tle_parameters->bstar, tle.force_terms.b_term, 1e-19);
    EXPECT_EQ(unnamed.mean_elements.mean_motion, 10.82419157);
    EXPECT_EQ(unnamed.tle_parameters->mean_motion_ddot, 0.0);
    EXPECT_FALSE(unnamed.tle_parameters->agom);
    EXPECT_FALSE(unnamed.mean_elements.semi_major_axis);
    EXPECT_FALSE(unnamed.covariance);
    // A non-positive semi-major axis gives a NaN mean motion, which the writer prints as such.
    auto fallen = tle;
    // A copy is altered, so the original set stays intact for the checks of types 4 and 3 below.
    fallen.keplerian_state.keplerian_elements.semi_major_axis = 0.0;
    const std::string fallen_text = OMM::from_tle(fallen, header()).to_kvn().value();
    // to_kvn does not refuse the value, so a set like this still gives a text. The mean motion
    // reader accepts positive numbers only.
    EXPECT_NE(fallen_text.find("\nMEAN_MOTION = NaN [rev/day]\n"), std::string::npos);

    // Type 4 carries BTERM and AGOM and drops the SGP4 terms.
    tle.ephemeris_type = 4;
    tle.force_terms.agom = 0.01;
    // A second derivative is set on purpose: a type 4 message has no place for it, so its absence
    // below is a real result and not a default.
    tle.force_terms.mean_motion_dot_dot = 1e-9;
    const OMM xp = OMM::from_tle(tle, header());
    EXPECT_EQ(xp.metadata.mean_element_theory, MeanElementTheory::SGP4XP);
    // The same drag field of the element set feeds BTERM for type 4 and BSTAR for the SGP4 types,
    // so the ephemeris type decides what the number is called.
    EXPECT_EQ(xp.tle_parameters->bterm, 0.28098e-4);
    EXPECT_EQ(xp.tle_parameters->agom, 0.01);
    EXPECT_FALSE(xp.tle_parameters->bstar);
    EXPECT_FALSE(xp.tle_parameters->mean_motion_ddot);
    const auto back = xp.to_tle();
    ASSERT_TRUE(back) << error_of(back);
    EXPECT_EQ(back->keplerian_state.keplerian_type, elements::KeplerianType::MeanBrouwerXP);
    // The gravity parameter is not carried in the message; the way back must take the one that
    // belongs to the theory.
    EXPECT_EQ(back->keplerian_state.mu, elements::theory_gravity_parameter(elements::KeplerianType::MeanBrouwerXP));
    EXPECT_EQ(back->force_terms.agom, 0.01);
    // The 1e-9 set above was dropped on the way out, so the way back gives zero and the two
    // conversions are not inverse for this field.
    EXPECT_EQ(back->force_terms.mean_motion_dot_dot, 0.0);

    // Type 3 still converts here; only the way back refuses it.
    tle.ephemeris_type = 3;
    // The theory falls back to SGP4 for type 3, while the type itself is kept and makes to_tle
    // refuse the message.
    const OMM ppt3 = OMM::from_tle(tle, header());
    EXPECT_EQ(ppt3.metadata.mean_element_theory, MeanElementTheory::SGP4);
    EXPECT_EQ(error_of(ppt3.to_tle()),
              R"(invalid value "3" for EPHEMERIS_TYPE: to_tle supports ephemeris types 0, 2, and 4)");
}

TEST(OmmTle, Designators) {
    // Two-digit years from 57 on belong to the 1900s and smaller ones to the 2000s: 57001A is
    // 1957, 56001A is 2056. Outer blanks are cut, and a text without two leading digits comes back
    // unchanged.
    const std::pair<std::string_view, std::string_view> to_cospar[] = {
        {"98067A", "1998-067A"}, {"98067A  ", "1998-067A"}, {"24001B", "2024-001B"}, {"57001A", "1957-001A"},
        {"56001A", "2056-001A"}, {"A", "A"}, {"9X067A", "9X067A"}, {"", ""}};
    for (auto [tle, cospar] : to_cospar) EXPECT_EQ(omm::cospar_designator(tle), cospar) << tle;
    // The century and the dash are dropped when a four-digit year stands before the dash. The
    // launch number is not padded, so 1998-67 gives 9867. Other texts are merely trimmed.
    const std::pair<std::string_view, std::string_view> to_tle[] = {
        {"1998-067A", "98067A"}, {"98067A", "98067A"}, {"1998-67", "9867"}, {"ABCD-123", "ABCD-123"}, {" 123 ", "123"}};
    for (auto [cospar, tle] : to_tle) EXPECT_EQ(omm::tle_international_designator(cospar), tle) << cospar;
}

TEST(OmmTle, ToTleChecksInOrder) {
    // This message converts without failure: type 0 with SGP4, centre EARTH, frame TEME, time UTC.
    // The cases below start from copies of it.
    const OMM good = read(fixture("OMMExample4.txt"));
    struct Case {
        void (*change)(OMM&);
        std::string_view message;
    };
    // Several cases carry a second fault that is checked later, and this is what pins the order:
    // parameter block, centre, frame, time system, presence of a mean motion, ephemeris type, its
    // sign, and last the match with the theory. The spelling Earth gets as far as the frame check,
    // so the centre is compared without regard to case.
    const Case cases[] = {
        {[](OMM& m) { m.tle_parameters.reset(); m.metadata.center_name = "MOON"; },
         R"(missing required field "NORAD_CAT_ID" in omm tle parameters block)"},
        {[](OMM& m) { m.metadata.center_name = "EARTH_MOON"; m.metadata.reference_frame = core::ReferenceFrame::GCRS; },
         R"(unsupported center of motion "EARTH_MOON" (only EARTH is supported))"},
        {[](OMM& m) { m.metadata.center_name = ""; }, R"(unsupported center of motion "" (only EARTH is supported))"},
        {[](OMM& m) { m.metadata.center_name = "Earth"; m.metadata.reference_frame = core::ReferenceFrame::J2000;
                      m.metadata.time_system = time::TimeSystem::TAI; },
         R"(unsupported reference frame "J2000")"},
        {[](OMM& m) { m.metadata.time_system = time::TimeSystem::TAI; }, R"(unsupported time system "TAI")"},
        {[](OMM& m) { m.mean_elements.mean_motion.reset(); m.mean_elements.semi_major_axis = 7000.0; },
         R"(invalid value "<absent>" for MEAN_MOTION: to_tle requires MEAN_MOTION; semi-major-axis-only OMM is unsupported)"},
        {[](OMM& m) { m.tle_parameters->ephemeris_type = 6; },
         R"(invalid value "6" for EPHEMERIS_TYPE: to_tle supports ephemeris types 0, 2, and 4)"},
        {[](OMM& m) { m.mean_elements.mean_motion = -2.5; },
         R"(invalid value "-2.5" for MEAN_MOTION: Mean motion must be positive)"},
        // The theory and the ephemeris type must name the same propagator; checked last, so a
        // message refused before keeps its error.
        {[](OMM& m) { m.metadata.mean_element_theory = MeanElementTheory::SGP4XP; },
         R"(invalid value "0" for EPHEMERIS_TYPE: ephemeris type 0 does not match MEAN_ELEMENT_THEORY SGP4-XP)"},
        {[](OMM& m) {
             m.metadata.mean_element_theory = MeanElementTheory::SGP4XP;
             // Type 2 goes with SGP4, as type 0 does, so it cannot go with SGP4-XP.
             m.tle_parameters->ephemeris_type = 2;
         },
         R"(invalid value "2" for EPHEMERIS_TYPE: ephemeris type 2 does not match MEAN_ELEMENT_THEORY SGP4-XP)"},
        {[](OMM& m) { m.tle_parameters->ephemeris_type = 4; },
         R"(invalid value "4" for EPHEMERIS_TYPE: ephemeris type 4 does not match MEAN_ELEMENT_THEORY SGP4)"},
        {[](OMM& m) {
             m.metadata.mean_element_theory = MeanElementTheory::SGP4XP;
             // Type 3 is refused as unsupported before the comparison with the theory is reached.
             m.tle_parameters->ephemeris_type = 3;
         },
         R"(invalid value "3" for EPHEMERIS_TYPE: to_tle supports ephemeris types 0, 2, and 4)"},
        {[](OMM& m) { m.tle_parameters->ephemeris_type = 4; m.mean_elements.mean_motion = -2.5; },
         R"(invalid value "-2.5" for MEAN_MOTION: Mean motion must be positive)"},
    };
    for (const Case& c : cases) {
        // The change is made on a copy, so the faults of the cases do not add up.
        OMM omm = good;
        c.change(omm);
        EXPECT_EQ(error_of(omm.to_tle()), c.message);
    }

    // Only the theory's own force terms are handed on, whatever else the message carries.
    OMM xp = read(fixture("OMMExample5.txt"));
    // BSTAR and MEAN_MOTION_DDOT are SGP4 terms. They are put into an SGP4-XP message to show that
    // to_tle takes BTERM, 0.0015, and not this 0.5.
    xp.tle_parameters->bstar = 0.5;
    xp.tle_parameters->mean_motion_ddot = 0.25;
    const auto tle = xp.to_tle();
    ASSERT_TRUE(tle) << error_of(tle);
    EXPECT_EQ(tle->force_terms.b_term, 0.0015);
    EXPECT_EQ(tle->force_terms.agom, 0.001);
    // The 0.25 set above must not get through: an element set of type 4 has no use for it.
    EXPECT_EQ(tle->force_terms.mean_motion_dot_dot, 0.0);
    EXPECT_EQ(tle->international_designator, "95025A");
    OMM gp = good;
    // A missing BSTAR is no failure; the drag term of the element set becomes zero.
    gp.tle_parameters->bstar.reset();
    gp.tle_parameters->ephemeris_type = 2;
    const auto brouwer = gp.to_tle();
    ASSERT_TRUE(brouwer) << error_of(brouwer);
    EXPECT_EQ(brouwer->force_terms.b_term, 0.0);
    EXPECT_FALSE(brouwer->force_terms.agom);
    // Type 2 leads to the same Keplerian type family as SGP4 proper, the GP one, while type 4
    // gives the XP one.
    EXPECT_EQ(brouwer->keplerian_state.keplerian_type, elements::KeplerianType::MeanBrouwerGP);
}

}  // namespace test_ccsds_omm
}  // namespace
}  // namespace velunor::schemas::ccsds
