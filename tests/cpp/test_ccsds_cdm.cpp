// Conjunction data messages: the published examples in both encodings, the metre/kilometre
// boundary, the layout rules and failures of the line builder, and the exact written forms.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "schemas/ccsds/cdm.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"

namespace velunor::schemas::ccsds {
namespace {

using time::TimeSystem;

// Gives the error's display text, or a marker no real message equals, so the case tables below can
// compare success and failure with one string comparison. A case that unexpectedly parses then
// shows "<no error>" in the failure output. It is a template because the readers return a message
// while the writers return text.
template <class R>
std::string error_text(const R& result) {
    return result.ok() ? std::string("<no error>") : result.error().display();
}

// VELUNOR_SOURCE_DIR is joined directly to "tests/data/ccsds/", so it must end in a path
// separator. Binary mode keeps the line endings as stored. A file that can't be opened gives an
// empty string, so the problem shows up as a parse error in the calling test.
std::string read_file(const std::string& name) {
    std::ifstream in(std::string(VELUNOR_SOURCE_DIR) + "tests/data/ccsds/" + name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

time::ModifiedJulianDate utc(std::string_view text) { return ndm::parse_epoch(text, TimeSystem::UTC).value(); }

// Equal but for the rounding of the written numbers to seven significant digits.
void expect_state_near(const elements::CartesianState& a, const elements::CartesianState& b) {
    // Epoch and frame must match exactly; a tolerance applies only to the numbers.
    EXPECT_EQ(a.epoch, b.epoch);
    EXPECT_EQ(a.reference_frame, b.reference_frame);
    // Both velocities are dereferenced in the loop, so a missing one has to stop here. ASSERT_TRUE
    // leaves this helper only; the calling test carries on with its next check.
    ASSERT_TRUE(a.velocity && b.velocity);
    for (std::size_t i = 0; i < 3; ++i) {
        // The written form has one digit before the point and six after, so rounding moves a value
        // by at most 5e-7 of its size. For example 2570.097065 is written as 2.570097E3, off by
        // 6.5e-5 against a tolerance of about 1.3e-3. A component that is zero in b gets a zero
        // tolerance and must match exactly.
        EXPECT_NEAR(a.position.inner[i], b.position.inner[i], std::abs(b.position.inner[i]) * 5e-7);
        EXPECT_NEAR(a.velocity->inner[i], b.velocity->inner[i], std::abs(b.velocity->inner[i]) * 5e-7);
    }
    EXPECT_FALSE(a.acceleration);
}

// Changes the first occurrence only. In text from minimal_kvn() a line shared by both objects is
// therefore altered in object 1, and "1.0\n" hits the version line. A pattern that isn't found is
// reported without stopping the test, and the text comes back unchanged, so a stale pattern can't
// turn a case into a silent pass.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Builds one object with its metadata, frame, state and covariance. The label and frame are
// parameters so that tests can tell the two blocks apart; everything else is identical. Optional
// groups such as the OD keywords are left out, and tests insert them where needed.
std::string object_block(std::string_view label, std::string_view frame) {
    std::string out = "OBJECT = " + std::string(label) + "\n";
    out += "OBJECT_DESIGNATOR = 1\nCATALOG_NAME = SATCAT\nOBJECT_NAME = A\nINTERNATIONAL_DESIGNATOR = 2000-001A\n";
    out += "EPHEMERIS_NAME = NONE\nCOVARIANCE_METHOD = CALCULATED\nMANEUVERABLE = N/A\n";
    out += "REF_FRAME = " + std::string(frame) + "\n";
    out += "X = 7000.0 [km]\nY = 0 [km]\nZ = 0 [km]\nX_DOT = 0 [km/s]\nY_DOT = 7.5 [km/s]\nZ_DOT = 0 [km/s]\n";
    // The order is the lower triangle row by row, so the running number tells which matrix cell a
    // value came from. CR_R is 1 at (0,0), CRDOT_RDOT is 10 at (3,3), CNDOT_R is 16 at (5,0) and
    // CNDOT_NDOT is 21 at (5,5).
    const char* keys[] = {"CR_R",       "CT_R",       "CT_T",       "CN_R",       "CN_T",    "CN_N",    "CRDOT_R",
                          "CRDOT_T",    "CRDOT_N",    "CRDOT_RDOT", "CTDOT_R",    "CTDOT_T", "CTDOT_N", "CTDOT_RDOT",
                          "CTDOT_TDOT", "CNDOT_R",    "CNDOT_T",    "CNDOT_N",    "CNDOT_RDOT", "CNDOT_TDOT",
                          "CNDOT_NDOT"};
    int k = 0;
    for (const char* key : keys) out += std::string(key) + " = " + std::to_string(++k) + ".0e4\n";
    return out;
}

// A small valid message: both objects carry the same metadata; covariance entries 1e4..21e4 m².
std::string minimal_kvn() {
    return "CCSDS_CDM_VERS = 1.0\nCREATION_DATE = 2024-01-01T00:00:00\nORIGINATOR = ME\nMESSAGE_ID = M1\n"
           "TCA = 2024-01-02T03:04:05.5\nMISS_DISTANCE = 715.0 [m]\n" +
           object_block("OBJECT1", "EME2000") + object_block("OBJECT2", "TEME");
}

TEST(CcsdsCdmReader, PublishedKvnExample) {
    const auto cdm = CDM::from_kvn(read_file("CDMExample1.txt"));
    ASSERT_TRUE(cdm.ok()) << error_text(cdm);
    EXPECT_EQ(cdm->header.message_version, "1.0");
    EXPECT_EQ(cdm->header.originator, "JSPOC");
    EXPECT_EQ(cdm->header.message_id, "201113719185");
    EXPECT_EQ(cdm->header.creation_date, utc("2010-03-12T22:31:12.000"));
    EXPECT_EQ(cdm->relative_metadata.tca, utc("2010-03-13T22:37:52.618"));
    // The record holds kilometres while the message gives metres, so 715 m reads as 0.715.
    EXPECT_DOUBLE_EQ(cdm->relative_metadata.miss_distance, 0.715);
    EXPECT_FALSE(cdm->relative_metadata.relative_speed);
    const CDMObjectData& a = cdm->object1;
    EXPECT_EQ(a.object_name, "SATELLITE A");
    // The designator contains a Unicode minus sign (U+2212) rather than an ASCII hyphen, and the
    // reader must keep it as it is.
    EXPECT_EQ(a.international_designator, "1997\u2212030E");
    EXPECT_EQ(a.maneuverable, CDMManeuverable::Yes);
    EXPECT_EQ(cdm->object2.maneuverable, CDMManeuverable::No);
    // The message's EME2000 maps to J2000. The frame is stored both on the object and in its
    // state, and the two must agree.
    EXPECT_EQ(a.reference_frame, core::ReferenceFrame::J2000);
    EXPECT_EQ(a.state.reference_frame, core::ReferenceFrame::J2000);
    // An object block has no epoch of its own; its state takes the time of closest approach.
    EXPECT_EQ(a.state.epoch, cdm->relative_metadata.tca);
    EXPECT_DOUBLE_EQ(a.state.position.inner[0], 2570.097065);
    EXPECT_DOUBLE_EQ(a.state.velocity->inner[2], -3.526774282);
    EXPECT_EQ(a.covariance.covariance_type, estimation::CovarianceType::relative());
    // Covariances go from m² to km², a factor of 1e6 rather than the 1e3 used for distances.
    EXPECT_DOUBLE_EQ(a.covariance.matrix(0, 0), 4.142e1 / 1e6);
    // The message lists just the lower triangle, so (0,1) must be filled in from (1,0).
    EXPECT_DOUBLE_EQ(a.covariance.matrix(1, 0), -8.579 / 1e6);
    EXPECT_DOUBLE_EQ(a.covariance.matrix(0, 1), -8.579 / 1e6);
    EXPECT_DOUBLE_EQ(cdm->object2.covariance.matrix(5, 5), 5.178e-5 / 1e6);
    // With none of their keywords present, the optional groups stay unset instead of becoming
    // blocks of empty fields.
    EXPECT_FALSE(a.od_parameters);
    EXPECT_FALSE(a.additional_parameters);
}

TEST(CcsdsCdmReader, PublishedXmlExample) {
    const auto cdm = CDM::from_xml(read_file("CDMExample1.xml"));
    ASSERT_TRUE(cdm.ok()) << error_text(cdm);
    const CDMRelativeMetadata& rel = cdm->relative_metadata;
    // The relative metadata's comment stands before TCA, so it belongs to the header.
    EXPECT_EQ(cdm->header.comments, (std::vector<std::string>{"Sample CDM - XML version", "Relative Metadata/Data"}));
    EXPECT_EQ(cdm->header.message_for, "SATELLITE A");
    EXPECT_DOUBLE_EQ(*rel.relative_speed, 14.762);
    ASSERT_TRUE(rel.relative_position && rel.relative_velocity);
    // Relative position and velocity are held in km and km/s, in the order R, T, N.
    EXPECT_DOUBLE_EQ((*rel.relative_position)[1], -0.0702);
    EXPECT_DOUBLE_EQ((*rel.relative_velocity)[2], -1.4372);
    EXPECT_DOUBLE_EQ(*rel.screen_volume_x, 0.2);
    EXPECT_EQ(rel.screen_volume_shape, "ELLIPSOID");
    EXPECT_EQ(rel.screen_exit_time, utc("2010-03-13T23:44:29.324"));
    EXPECT_DOUBLE_EQ(*rel.collision_probability, 4.835e-5);
    EXPECT_EQ(rel.collision_probability_method, "FOSTER-1992");
    // Comments of a segment's metadata stay with their object; those directly in <data> are dropped.
    EXPECT_TRUE(rel.comments.empty());
    const CDMObjectData& a = cdm->object1;
    ASSERT_GE(a.comments.size(), 2u);
    EXPECT_EQ(a.comments[0], "Object1 Metadata");
    EXPECT_EQ(a.comments[1], "Object1 OD Parameters");
    EXPECT_EQ(cdm->object2.comments.front(), "Object2 Metadata");
    // "Object1 Data" stands directly in <data>, so it must not turn up among the object's
    // comments.
    for (const auto& c : a.comments) EXPECT_NE(c, "Object1 Data");
    EXPECT_EQ(a.object_type, "PAYLOAD");
    EXPECT_EQ(a.operator_organization, "EUMETSAT");
    EXPECT_EQ(a.gravity_model, "EGM-96: 36D 36O");
    EXPECT_EQ(cdm->object2.solar_rad_pressure, true);
    ASSERT_TRUE(a.od_parameters);
    EXPECT_EQ(a.od_parameters->obs_used, 59u);
    EXPECT_DOUBLE_EQ(*a.od_parameters->residuals_accepted, 97.8);
    EXPECT_EQ(a.od_parameters->time_lastob_end, utc("2010-03-12T02:14:12.746"));
    ASSERT_TRUE(a.additional_parameters);
    EXPECT_DOUBLE_EQ(*a.additional_parameters->area_pc, 5.2);
    EXPECT_DOUBLE_EQ(*a.additional_parameters->sedr, 4.5457e-5);
    // The XML and KVN examples carry the same states and covariances.
    const auto kvn = CDM::from_kvn(read_file("CDMExample1.txt"));
    ASSERT_TRUE(kvn.ok());
    // Exact equality is fair here, because both texts are read directly and neither has been
    // through the seven-digit rounding of the writers.
    EXPECT_EQ(a.state, kvn->object1.state);
    EXPECT_EQ(cdm->object2.covariance, kvn->object2.covariance);
}

TEST(CcsdsCdmReader, LayoutRules) {
    // Comments before TCA belong to the header, after it to the relative metadata.
    auto text = replaced(minimal_kvn(), "TCA =", "COMMENT h\nTCA =");
    text = replaced(text, "MISS_DISTANCE", "COMMENT r\nMISS_DISTANCE");
    // Partial triples are dropped; complete ones are kept in km.
    text = replaced(text, "MISS_DISTANCE = 715.0 [m]",
                    "MISS_DISTANCE = 715.0 [km]\nRELATIVE_POSITION_R = 1\nRELATIVE_POSITION_T = 2\n"
                    "RELATIVE_POSITION_N = 3\nRELATIVE_VELOCITY_R = 4\nRELATIVE_VELOCITY_T = 5\n"
                    "collision_probability = 1.5");
    // The first OBJECT block is object1 whatever its label; an OD keyword alone makes the block.
    text = replaced(text, "OBJECT = OBJECT1", "OBJECT = OBJECT2\nOBS_USED = 4294967295");
    // The edited text combines several rules. The [km] after 715.0 is ignored and the value still
    // taken as metres, RELATIVE_VELOCITY lacks its N part, the probability keyword is in lower
    // case with a value above 1, and both blocks are now labelled OBJECT2.
    const auto cdm = CDM::from_kvn(text);
    ASSERT_TRUE(cdm.ok()) << error_text(cdm);
    EXPECT_EQ(cdm->header.comments, std::vector<std::string>{"h"});
    EXPECT_EQ(cdm->relative_metadata.comments, std::vector<std::string>{"r"});
    EXPECT_DOUBLE_EQ(cdm->relative_metadata.miss_distance, 0.715);
    // Read as metres, 1, 2 and 3 become 0.001, 0.002 and 0.003 km.
    EXPECT_EQ(cdm->relative_metadata.relative_position, (RtnTriple{0.001, 0.002, 0.003}));
    EXPECT_FALSE(cdm->relative_metadata.relative_velocity);
    EXPECT_EQ(cdm->relative_metadata.collision_probability, 1.5);
    // With equal labels, the frames show that the blocks were taken in order of appearance:
    // EME2000 first, then TEME.
    EXPECT_EQ(cdm->object1.reference_frame, core::ReferenceFrame::J2000);
    EXPECT_EQ(cdm->object2.reference_frame, core::ReferenceFrame::TEME);
    ASSERT_TRUE(cdm->object1.od_parameters);
    // This is the largest value of an unsigned 32-bit integer and must be accepted; FailureTexts
    // checks that one more is refused.
    EXPECT_EQ(cdm->object1.od_parameters->obs_used, 4294967295u);
    // Comparing with a record that has just this field set proves that the other OD fields stay
    // unset.
    CDMODParameters only_obs_used;
    only_obs_used.obs_used = 4294967295u;
    EXPECT_EQ(*cdm->object1.od_parameters, only_obs_used);
    EXPECT_FALSE(cdm->object2.od_parameters);
    // CR_R = 1.0e4 m² is 0.01 km². CNDOT_R is the 16th entry, 16.0e4 m², so 0.16 km² must appear
    // at both (5,0) and (0,5).
    EXPECT_DOUBLE_EQ(cdm->object1.covariance.matrix(0, 0), 0.01);
    EXPECT_DOUBLE_EQ(cdm->object1.covariance.matrix(0, 5), 0.16);
    EXPECT_DOUBLE_EQ(cdm->object1.covariance.matrix(5, 0), 0.16);
}

TEST(CcsdsCdmReader, FailureTexts) {
    const std::string base = minimal_kvn();
    struct Case {
        std::string text;
        std::string message;
    };
    // Zero, one and three OBJECT blocks all end in this same message.
    const std::string two_objects =
        "missing required field \"OBJECT\" in cdm (expected exactly two OBJECT blocks) block";
    // Some cases hold two faults to fix which one is reported. The block count comes before the
    // version check, and a repeated TCA comes before the missing MISS_DISTANCE it replaced. A
    // MESSAGE_ID inside an object block doesn't satisfy the header. The version is compared as
    // text, so 1.00 isn't 1.0, and 4294967296 is just past the 32-bit range.
    const Case cases[] = {
        {"", two_objects},
        {replaced(base, "OBJECT = OBJECT2", "OBJECTX = OBJECT2"), two_objects},
        {replaced(replaced(base, "1.0\n", "2.0\n"), "OBJECT = OBJECT2", "X2 = 1"), two_objects},
        {base + "OBJECT = OBJECT3\n", two_objects},
        {replaced(base, "CCSDS_CDM_VERS = 1.0", "CCSDS_CDM_VERS = 1.00"), "unsupported CDM version \"1.00\""},
        {replaced(base, "MESSAGE_ID = M1\n", ""), "missing required field \"MESSAGE_ID\" in cdm header block"},
        {replaced(replaced(base, "MESSAGE_ID = M1\n", ""), "OBJECT_NAME = A\n", "OBJECT_NAME = A\nMESSAGE_ID = M\n"),
         "missing required field \"MESSAGE_ID\" in cdm header block"},
        {replaced(base, "MISS_DISTANCE = 715.0 [m]", "TCA = 2024-01-02T03:04:05"),
         "KVN syntax error on line 6: duplicated keyword \"TCA\" (line: \"TCA = 2024-01-02T03:04:05\")"},
        {replaced(base, "MISS_DISTANCE = 715.0 [m]\n", ""),
         "missing required field \"MISS_DISTANCE\" in cdm relative metadata block"},
        {replaced(base, "CNDOT_NDOT = 21.0e4\n", ""),
         "missing required field \"CNDOT_NDOT\" in cdm object covariance block"},
        {replaced(base, "Y_DOT = 7.5 [km/s]\n", ""), "missing required field \"Y_DOT\" in cdm object block"},
        {replaced(base, "X = 7000.0", "X = NaN"), "invalid value \"NaN\" for X: value must be finite"},
        {replaced(base, "MANEUVERABLE = N/A", "MANEUVERABLE = N/A\nOBS_USED = -3"),
         "invalid value \"-3\" for OBS_USED: expected a non-negative integer"},
        {replaced(base, "MANEUVERABLE = N/A", "MANEUVERABLE = N/A\nOBS_USED = 4294967296"),
         "invalid value \"4294967296\" for OBS_USED: expected a non-negative integer"},
        {replaced(base, "MANEUVERABLE = N/A", "MANEUVERABLE = N/A\nSOLAR_RAD_PRESSURE = MAYBE"),
         "invalid value \"MAYBE\" for SOLAR_RAD_PRESSURE: expected YES or NO"},
        {replaced(base, "MANEUVERABLE = N/A", "MANEUVERABLE = NA"),
         "invalid value \"NA\" for MANEUVERABLE: expected YES, NO, or N/A"},
        {replaced(base, "REF_FRAME = EME2000", "REF_FRAME = RTN"), "unsupported reference frame \"RTN\""},
    };
    for (const Case& c : cases) EXPECT_EQ(error_text(CDM::from_kvn(c.text)), c.message) << c.text;

    // Lower-case keywords are found; an empty required text is read as empty; any 21 numbers pass.
    auto text = replaced(base, "MESSAGE_ID = M1", "message_id =");
    // A negative variance is not physically possible, yet the reader accepts it: it doesn't check
    // that the matrix is a valid covariance.
    text = replaced(text, "CR_R = 1.0e4", "CR_R = -1.0e4");
    const auto cdm = CDM::from_kvn(text);
    ASSERT_TRUE(cdm.ok()) << error_text(cdm);
    EXPECT_EQ(cdm->header.message_id, "");
}

TEST(CcsdsCdmWriter, KvnExactForm) {
    // Starts from a parsed message and changes the fields whose written form has an edge case: a
    // distance with a fraction, an empty name, an empty comment, no velocity, and OD data.
    auto cdm = CDM::from_kvn(minimal_kvn()).value();
    cdm.relative_metadata.miss_distance = 0.7152;
    cdm.object1.object_name = "";
    cdm.object1.comments = {""};
    cdm.object1.state.velocity.reset();
    cdm.object1.od_parameters.emplace().obs_used = 3;
    const std::string text = cdm.to_kvn().value();
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 81u) << text;  // 80 lines plus the object comment
    // The text ends in exactly one newline, with no blank line after the last object.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text[text.size() - 2], '\n');
    EXPECT_EQ(lines[0], "CCSDS_CDM_VERS = 1.0");
    EXPECT_EQ(lines[1], "CREATION_DATE = 2024-01-01T00:00:00.000");
    EXPECT_EQ(lines[4], "TCA = 2024-01-02T03:04:05.500");
    // 0.7152 km is written as 715.2 m: six decimals, and an exponent without plus sign or padding.
    EXPECT_EQ(lines[5], "MISS_DISTANCE = 7.152000E2 [m]");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "OBJECT = OBJECT1");
    // An empty comment becomes the bare keyword without a trailing space, while an empty value two
    // checks below keeps the space after the equals sign.
    EXPECT_EQ(lines[8], "COMMENT");
    EXPECT_EQ(lines[11], "OBJECT_NAME = ");
    EXPECT_EQ(lines[14], "COVARIANCE_METHOD = CALCULATED");
    EXPECT_EQ(lines[15], "MANEUVERABLE = N/A");
    EXPECT_EQ(lines[16], "REF_FRAME = EME2000");
    EXPECT_EQ(lines[17], "X = 7.000000E3 [km]");
    // A missing velocity is written as zeros, since the reader requires these keywords. After a
    // round trip it is therefore present and zero, not absent.
    EXPECT_EQ(lines[21], "Y_DOT = 0.000000E0 [km/s]");
    // Converted back from 0.01 km² to m². Covariance lines carry no unit, unlike distances and
    // states.
    EXPECT_EQ(lines[23], "CR_R = 1.000000E4");
    EXPECT_EQ(lines[43], "CNDOT_NDOT = 2.100000E5");
    EXPECT_EQ(lines[44], "");
    EXPECT_EQ(lines[45], "OBJECT = OBJECT2");
    EXPECT_EQ(lines[53], "REF_FRAME = TEME");
    EXPECT_EQ(text.find("OBS_USED"), std::string::npos);

    // Reading the text back gives the record, less what is never written.
    auto back = CDM::from_kvn(text).value();
    // Scaling to metres and back may change the last bit, so the distance is checked with a
    // tolerance and then reset, letting the whole records be compared exactly below.
    EXPECT_NEAR(back.relative_metadata.miss_distance, 0.7152, 1e-15);
    back.relative_metadata.miss_distance = 0.7152;
    // Brings the original in line with what the text can carry: OD parameters are dropped and the
    // absent velocity comes back as zero.
    cdm.object1.od_parameters.reset();
    cdm.object1.state.velocity = elements::CartesianVector{};
    EXPECT_EQ(back, cdm);
}

TEST(CcsdsCdmWriter, RoundTripsKeepValuesAndDropUnwrittenFields) {
    const auto original = CDM::from_xml(read_file("CDMExample1.xml")).value();
    const std::string kvn = original.to_kvn().value();
    const auto from_kvn = CDM::from_kvn(kvn).value();
    const auto from_xml = CDM::from_xml(original.to_xml().value()).value();
    // Both encodings go through the same checks, so a field written by one and forgotten by the
    // other fails here.
    for (const CDM* back : {&from_kvn, &from_xml}) {
        EXPECT_EQ(back->header, original.header);
        EXPECT_EQ(back->relative_metadata.relative_position, original.relative_metadata.relative_position);
        EXPECT_EQ(back->relative_metadata.collision_probability, original.relative_metadata.collision_probability);
        // Screening volume, OD parameters and gravity model are set in the source but not written,
        // so they come back unset.
        EXPECT_FALSE(back->relative_metadata.screen_volume_x);
        expect_state_near(back->object1.state, original.object1.state);
        EXPECT_EQ(back->object2.object_type, original.object2.object_type);
        EXPECT_EQ(back->object1.comments, original.object1.comments);
        EXPECT_FALSE(back->object1.od_parameters);
        EXPECT_FALSE(back->object1.gravity_model);
        // Covers all 36 cells of the 6x6 matrix, including the mirrored upper triangle. The
        // tolerance is relative, so a zero cell must stay zero.
        for (std::size_t i = 0; i < 36; ++i) {
            EXPECT_NEAR(back->object2.covariance.matrix.values[i], original.object2.covariance.matrix.values[i],
                        std::abs(original.object2.covariance.matrix.values[i]) * 1e-6);
        }
    }
    // Both encodings carry the same values.
    EXPECT_EQ(from_kvn, from_xml);
    // Rounding happens once: writing a record that was read from written text gives the same text
    // again.
    EXPECT_EQ(from_kvn.to_kvn().value(), kvn);
}

TEST(CcsdsCdmWriter, Failures) {
    const auto base = CDM::from_kvn(minimal_kvn()).value();
    // Holds two faults: a frame that can't be written in object 1 and a 3x3 covariance in object
    // 2. The frame message expected below shows that object 1's frame is checked before object 2's
    // covariance.
    auto pef = base;
    pef.object1.reference_frame = core::ReferenceFrame::PEF;
    pef.object2.covariance.matrix = estimation::DenseMatrix::zero(3, 3);
    auto ric = base;
    ric.object2.reference_frame = core::ReferenceFrame::RIC;
    auto small = base;
    small.object2.covariance.matrix = estimation::DenseMatrix::zero(5, 5);
    auto large = base;
    // A matrix larger than 6x6 is allowed and its leading 6x6 part is written. The 2e-6 km² at
    // (5,5) must come out as 2 m², while the 9.0 at (7,7), which would read 9.000000E6, must not
    // appear.
    large.object1.covariance.matrix = estimation::DenseMatrix::zero(8, 8);
    large.object1.covariance.matrix(5, 5) = 2e-6;
    large.object1.covariance.matrix(7, 7) = 9.0;
    // Both writers must refuse the same record with the same message.
    for (const CDM* cdm : {&pef, &ric, &small}) {
        EXPECT_EQ(error_text(cdm->to_kvn()), error_text(cdm->to_xml()));
    }
    EXPECT_EQ(error_text(pef.to_kvn()), "unsupported reference frame \"PEF\"");
    EXPECT_EQ(error_text(ric.to_xml()), "unsupported reference frame \"RIC\"");
    EXPECT_EQ(error_text(small.to_kvn()), "inconsistent covariance: covariance must be at least 6x6, got 5");
    const std::string text = large.to_kvn().value();
    EXPECT_NE(text.find("\nCNDOT_NDOT = 2.000000E0\n"), std::string::npos);
    EXPECT_EQ(text.find("9.000000E6"), std::string::npos);
}

TEST(CcsdsCdmWriter, XmlExactForm) {
    auto cdm = CDM::from_kvn(minimal_kvn()).value();
    cdm.header.comments = {"c&d"};
    // One metre, zero and minus 500 metres in kilometres. The velocity triple stays unset, so
    // <relativeStateVector> must hold the position elements alone.
    cdm.relative_metadata.relative_position = RtnTriple{0.001, 0.0, -0.5};
    cdm.object2.comments = {"two"};
    const std::string text = cdm.to_xml().value();
    const std::string expected_start =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<cdm id=\"CCSDS_CDM_VERS\" version=\"1.0\">\n"
        "  <header>\n"
        "    <COMMENT>c&amp;d</COMMENT>\n"
        "    <CREATION_DATE>2024-01-01T00:00:00.000</CREATION_DATE>\n"
        "    <ORIGINATOR>ME</ORIGINATOR>\n"
        "    <MESSAGE_ID>M1</MESSAGE_ID>\n"
        "  </header>\n"
        "  <body>\n"
        "    <relativeMetadataData>\n"
        "      <TCA>2024-01-02T03:04:05.500</TCA>\n"
        "      <MISS_DISTANCE units=\"m\">7.150000E2</MISS_DISTANCE>\n"
        "      <relativeStateVector>\n"
        "        <RELATIVE_POSITION_R units=\"m\">1.000000E0</RELATIVE_POSITION_R>\n"
        "        <RELATIVE_POSITION_T units=\"m\">0.000000E0</RELATIVE_POSITION_T>\n"
        "        <RELATIVE_POSITION_N units=\"m\">-5.000000E2</RELATIVE_POSITION_N>\n"
        "      </relativeStateVector>\n"
        "    </relativeMetadataData>\n"
        "    <segment>\n"
        "      <metadata>\n"
        "        <OBJECT>OBJECT1</OBJECT>\n";
    // Comparing a prefix fixes the element order, indentation, escaping and unit attributes up to
    // the first object.
    EXPECT_EQ(text.substr(0, expected_start.size()), expected_start);
    // In XML the comment comes before <OBJECT>, whereas the KVN form puts it after the OBJECT
    // line. Reading must attach it to object 2 either way.
    EXPECT_NE(text.find("        <COMMENT>two</COMMENT>\n        <OBJECT>OBJECT2</OBJECT>\n"), std::string::npos);
    EXPECT_NE(text.find("          <X_DOT units=\"km/s\">0.000000E0</X_DOT>\n"), std::string::npos);
    EXPECT_NE(text.find("          <CR_R>1.000000E4</CR_R>\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("  </body>\n</cdm>\n"));
    // The escaped ampersand must come back as a plain one.
    const auto back = CDM::from_xml(text).value();
    EXPECT_EQ(back.object2.comments, std::vector<std::string>{"two"});
    EXPECT_EQ(back.header.comments, std::vector<std::string>{"c&d"});
    EXPECT_FALSE(back.relative_metadata.relative_velocity);
}

TEST(CcsdsCdmXmlReader, StructureAndDispatch) {
    const auto valid = CDM::from_kvn(minimal_kvn()).value();
    const std::string xml = valid.to_xml().value();
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {replaced(xml, "_VERS\" version=\"1.0\"", "_VERS\""), "XML syntax error at offset 0: <cdm> missing version attribute"},
        {replaced(replaced(xml, "<header>", "<head>"), "</header>", "</head>"), "XML syntax error at offset 0: CDM missing <header>"},
        {replaced(replaced(xml, "<body>", "<bod>"), "</body>", "</bod>"), "XML syntax error at offset 0: CDM missing <body>"},
        {replaced(replaced(xml, "<relativeMetadataData>", "<rel>"), "</relativeMetadataData>", "</rel>"),
         "XML syntax error at offset 0: CDM missing <relativeMetadataData>"},
        {replaced(replaced(xml, "<metadata>", "<meta>"), "</metadata>", "</meta>"),
         "XML syntax error at offset 0: CDM segment missing <metadata>"},
        {replaced(xml, "_VERS\" version=\"1.0\"", "_VERS\" version=\"2.0\""), "unsupported CDM version \"2.0\""},
        {replaced(replaced(xml, "<TCA>", "<tca>"), "</TCA>", "</tca>"),
         "missing required field \"TCA\" in cdm relative metadata block"},
        {replaced(xml, "<ORIGINATOR>", "<CCSDS_CDM_VERS>1.0</CCSDS_CDM_VERS><ORIGINATOR>"),
         "KVN syntax error on line 0: duplicated keyword \"CCSDS_CDM_VERS\" (line: \"CCSDS_CDM_VERS = 1.0\")"},
        {replaced(xml, "<OBJECT>OBJECT2</OBJECT>", ""),
         "missing required field \"OBJECT\" in cdm (expected exactly two OBJECT blocks) block"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_text(CDM::from_xml(c.text)), c.message) << c.text;
    // Cuts the first segment's <data> element, from its indentation through the newline after its
    // closing tag. A segment without it has no structural error of its own; the first required
    // state field is reported instead.
    std::string without_data = xml;
    const auto data_start = without_data.find("      <data>");
    const std::string_view data_end = "      </data>\n";
    without_data.erase(data_start, without_data.find(data_end) + data_end.size() - data_start);
    EXPECT_EQ(error_text(CDM::from_xml(without_data)), "missing required field \"X\" in cdm object block");

    // Another root name, sections in another order, units that disagree: the same record.
    std::string moved = replaced(replaced(xml, "<cdm ", "<ndm:cdm "), "</cdm>", "</ndm:cdm>");
    // The units attribute is ignored like the KVN unit: 7.15e2 marked as km is still read as 715
    // m.
    moved = replaced(moved, "units=\"m\">7.150000E2", "units=\"km\">7.150000E2");
    const auto start = moved.find("<stateVector>");
    const auto end = moved.find("</stateVector>") + std::string_view("</stateVector>\n").size();
    // The state block must be copied before it is erased. It is then put back after the
    // covariance, in the first segment, to show that the reader doesn't depend on section order.
    std::string state = moved.substr(start, end - start);
    moved.erase(start, end - start);
    moved = replaced(moved, "</covarianceMatrix>\n", "</covarianceMatrix>\n" + state);
    const auto read = CDM::from_xml(moved);
    ASSERT_TRUE(read.ok()) << error_text(read);
    EXPECT_EQ(*read, valid);

    // Dispatch: byte-order marks and white space are skipped when choosing the reader.
    EXPECT_EQ(CDM::from_str_any("\xEF\xBB\xBF\xEF\xBB\xBF \n" + xml).value(), valid);
    EXPECT_EQ(CDM::from_str_any("\n  " + minimal_kvn()).value(), valid);
    // With nothing to look at, the choice falls to the KVN reader, which reports the same message
    // as for an empty KVN text.
    EXPECT_EQ(error_text(CDM::from_str_any("")),
              "missing required field \"OBJECT\" in cdm (expected exactly two OBJECT blocks) block");
    // A leading "<" after white space is enough to choose the XML reader. Searching backwards from
    // position 0 makes this a prefix test, so the rest of the message is left open.
    EXPECT_EQ(error_text(CDM::from_str_any("  <")).rfind("XML syntax error", 0), 0u);
}

}  // namespace
}  // namespace velunor::schemas::ccsds
