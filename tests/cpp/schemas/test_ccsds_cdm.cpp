// Conjunction data messages: the published examples in both encodings, the metre/kilometre
// boundary and its unit checks, the layout rules and failures of the line builder, the exact
// written forms in CCSDS 508.0 order, and every real message of the fixtures read, written and read
// back.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "schemas/ccsds/cdm.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"

namespace velunor::schemas::ccsds {
namespace {
namespace test_ccsds_cdm {

using time::TimeSystem;

// The macro is joined to the path without a separator, so its value has to end in a slash.
const std::string kDataDir = std::string(VELUNOR_SOURCE_DIR) + "tests/data/ccsds/";

// A success gets a text of its own, so comparing with an expected message fails readably when the
// call unexpectedly succeeds, and error() is asked for only on a failure.
template <class R>
std::string error_text(const R& result) {
    return result.ok() ? std::string("<no error>") : result.error().display();
}

std::string read_file(const std::string& name) {
    // Binary mode hands the reader the bytes of the fixture, line endings included. A file that
    // does not open gives an empty text, which shows up later as a parse failure.
    std::ifstream in(kDataDir + name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Expected epochs go through the library's own epoch parser with UTC, so they compare exactly with
// those of a message.
time::ModifiedJulianDate utc(std::string_view text) { return ndm::parse_epoch(text, TimeSystem::UTC).value(); }

// Replaces the first occurrence only. In minimal_kvn() both objects share most lines, so an edit
// lands in the first object unless the pattern exists just in the second, such as "OBJECT =
// OBJECT2" or "REF_FRAME = GCRF". A pattern that is not found fails the test, so a case cannot
// silently run on the unedited text.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Blank lines are kept as empty strings, but the newline that ends the text adds no extra entry:
// "a\n\nb\n" gives "a", "" and "b". The line numbers in KvnExactForm rely on this.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The keywords of a KVN text in line order; a COMMENT line counts as COMMENT.
std::vector<std::string> keywords_of(const std::string& text) {
    std::vector<std::string> keywords;
    for (const std::string& line : lines_of(text)) {
        const auto start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        // Comments are recognised before the search for '=', because their text may hold one:
        // "COMMENT HBR = 10 [m]" must count as COMMENT and not as a keyword "COMMENT HBR".
        if (line.compare(start, 7, "COMMENT") == 0) {
            keywords.emplace_back("COMMENT");
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        // Steps back from the '=' over alignment blanks. For "OBS_USED   = 59" the sign is at 11
        // and the last other character at 7, which gives "OBS_USED".
        const auto end = line.find_last_not_of(' ', equals - 1);
        keywords.push_back(line.substr(start, end + 1 - start));
    }
    return keywords;
}

// The lower triangle of the symmetric 6x6 matrix row by row, 1 + 2 + 3 + 4 + 5 + 6 = 21 entries.
// The order matters: object_block() numbers the values by it, and tests quote those values.
const char* const kCovarianceKeys[] = {"CR_R",       "CT_R",    "CT_T",       "CN_R",       "CN_T",      "CN_N",
                                       "CRDOT_R",    "CRDOT_T", "CRDOT_N",    "CRDOT_RDOT", "CTDOT_R",   "CTDOT_T",
                                       "CTDOT_N",    "CTDOT_RDOT", "CTDOT_TDOT", "CNDOT_R",  "CNDOT_T",   "CNDOT_N",
                                       "CNDOT_RDOT", "CNDOT_TDOT", "CNDOT_NDOT"};

// One OBJECT block with the mandatory keywords plus a state and a full covariance. The label and
// the frame are the sole differences between two blocks, so tests can address one object through
// them.
std::string object_block(std::string_view label, std::string_view frame) {
    std::string out = "OBJECT = " + std::string(label) + "\n";
    out += "OBJECT_DESIGNATOR = 1\nCATALOG_NAME = SATCAT\nOBJECT_NAME = A\nINTERNATIONAL_DESIGNATOR = 2000-001A\n";
    out += "EPHEMERIS_NAME = NONE\nCOVARIANCE_METHOD = CALCULATED\nMANEUVERABLE = N/A\n";
    out += "REF_FRAME = " + std::string(frame) + "\n";
    out += "X = 7000.0 [km]\nY = 0 [km]\nZ = 0 [km]\nX_DOT = 0 [km/s]\nY_DOT = 7.5 [km/s]\nZ_DOT = 0 [km/s]\n";
    int k = 0;
    // The counter is raised before use, so CR_R is 1.0e4 and CNDOT_NDOT, the 21st, is 21.0e4.
    // Distinct values reveal an entry stored in the wrong place. These lines have no unit label,
    // while the state lines have one, so both forms are read.
    for (const char* key : kCovarianceKeys) out += std::string(key) + " = " + std::to_string(++k) + ".0e4\n";
    return out;
}

// A small valid message: both objects carry the same metadata; covariance entries 1e4..21e4 m².
std::string minimal_kvn() {
    return "CCSDS_CDM_VERS = 1.0\nCREATION_DATE = 2024-01-01T00:00:00\nORIGINATOR = ME\nMESSAGE_ID = M1\n"
           "TCA = 2024-01-02T03:04:05.5\nMISS_DISTANCE = 715.0 [m]\n" +
           object_block("OBJECT1", "EME2000") + object_block("OBJECT2", "GCRF");
}

// ---- value comparison at the precision the writers keep -----------------------------------------

// Seven significant digits: half a unit of the last one is at most 5e-7 of the value.
constexpr double kSevenDigits = 5.0001e-7;

// The tolerance scales with b, so the original value goes second. For 1.2345678 written as
// 1.234568 the difference is 2e-7 and about 6.2e-7 is allowed. NaN matches NaN and nothing else,
// because an ordinary comparison would reject a NaN that was read back correctly.
bool same_number(double a, double b, double relative, double absolute = 0.0) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::abs(a - b) <= relative * std::abs(b) + absolute + 1e-300;
}

// Two absent values are equal and an absent one never equals a present one, so a field lost or
// invented in a round trip is noticed.
bool same_number(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a || !b) return !a && !b;
    return same_number(*a, *b, kSevenDigits);
}

// A triple is present or absent as a whole, so presence is settled before the components are
// compared.
bool same_triple(const std::optional<RtnTriple>& a, const std::optional<RtnTriple>& b) {
    if (!a || !b) return !a && !b;
    for (std::size_t i = 0; i < 3; ++i) {
        if (!same_number((*a)[i], (*b)[i], kSevenDigits)) return false;
    }
    return true;
}

// XML element texts are trimmed when read, so a comment keeps its inner blanks only.
std::vector<std::string> trimmed(std::vector<std::string> comments) {
    for (std::string& c : comments) {
        // For a comment of blanks alone the search finds nothing and the whole text is erased. The
        // next line then searches an empty string, where npos + 1 wraps to 0 and erasing from 0
        // changes nothing, so the result is "".
        c.erase(0, c.find_first_not_of(" \t"));
        c.erase(c.find_last_not_of(" \t") + 1);
    }
    return comments;
}

// Every field of `back` equals that of `original`, numbers as the writers round them: states to
// 6 decimals of km and 9 of km/s, everything else to seven significant digits.
void expect_same_values(const CDM& back, const CDM& original, const std::string& where, bool xml = false) {
    // The trace adds the file and encoding to each failure below, which matters when one test runs
    // this over dozens of messages. An ASSERT here ends this function alone; the calling test goes
    // on.
    SCOPED_TRACE(where);
    // XML comparisons trim both sides, as surrounding blanks do not survive there. KVN comparisons
    // take the comments literally, so a lost blank is a failure.
    const auto comments = [xml](const std::vector<std::string>& c) { return xml ? trimmed(c) : c; };
    // The headers are copied so that their comments can be normalised; after that one == covers
    // the whole header, including fields added to it later.
    CDMHeader back_header = back.header;
    CDMHeader original_header = original.header;
    back_header.comments = comments(back_header.comments);
    original_header.comments = comments(original_header.comments);
    EXPECT_EQ(back_header, original_header);
    const CDMRelativeMetadata& r = back.relative_metadata;
    const CDMRelativeMetadata& o = original.relative_metadata;
    EXPECT_EQ(comments(r.comments), comments(o.comments));
    // Epochs, texts and enumerations must match exactly. The seven-digit tolerance is for numbers
    // that the writers may round.
    EXPECT_EQ(r.tca, o.tca);
    EXPECT_TRUE(same_number(r.miss_distance, o.miss_distance, kSevenDigits));
    EXPECT_TRUE(same_number(r.relative_speed, o.relative_speed));
    EXPECT_TRUE(same_triple(r.relative_position, o.relative_position));
    EXPECT_TRUE(same_triple(r.relative_velocity, o.relative_velocity));
    EXPECT_EQ(r.start_screen_period, o.start_screen_period);
    EXPECT_EQ(r.stop_screen_period, o.stop_screen_period);
    EXPECT_EQ(r.screen_volume_frame, o.screen_volume_frame);
    EXPECT_EQ(r.screen_volume_shape, o.screen_volume_shape);
    EXPECT_TRUE(same_number(r.screen_volume_x, o.screen_volume_x));
    EXPECT_TRUE(same_number(r.screen_volume_y, o.screen_volume_y));
    EXPECT_TRUE(same_number(r.screen_volume_z, o.screen_volume_z));
    EXPECT_EQ(r.screen_entry_time, o.screen_entry_time);
    EXPECT_EQ(r.screen_exit_time, o.screen_exit_time);
    EXPECT_TRUE(same_number(r.collision_probability, o.collision_probability));
    EXPECT_EQ(r.collision_probability_method, o.collision_probability_method);
    // The pairs hold the read-back object first and the original second, which is the order the
    // loop unpacks them in and the order same_number expects.
    const std::pair<const CDMObjectData*, const CDMObjectData*> objects[] = {{&back.object1, &original.object1},
                                                                             {&back.object2, &original.object2}};
    for (const auto& [b, a] : objects) {
        EXPECT_EQ(comments(b->comments), comments(a->comments));
        // std::tie builds a tuple of references, so the fields are compared in place without
        // copies. A new text field of the object has to be added here to be checked.
        auto texts = [](const CDMObjectData& x) {
            return std::tie(x.object_designator, x.catalog_name, x.object_name,
                            x.international_designator, x.object_type, x.operator_organization, x.ephemeris_name,
                            x.covariance_method, x.maneuverable, x.reference_frame, x.gravity_model,
                            x.atmospheric_model, x.n_body_perturbations, x.solar_rad_pressure, x.earth_tides,
                            x.intrack_thrust);
        };
        EXPECT_TRUE(texts(*b) == texts(*a));
        // Presence must agree before either side is dereferenced: a missing block stops the
        // comparison here instead of reading through an empty optional.
        ASSERT_EQ(b->od_parameters.has_value(), a->od_parameters.has_value());
        if (a->od_parameters) {
            const CDMODParameters& x = *b->od_parameters;
            const CDMODParameters& y = *a->od_parameters;
            // Times and integer counts are compared exactly; the four decimal values that follow
            // go through same_number because they are written with limited digits.
            EXPECT_TRUE(std::tie(x.time_lastob_start, x.time_lastob_end, x.obs_available, x.obs_used,
                                 x.tracks_available, x.tracks_used) ==
                        std::tie(y.time_lastob_start, y.time_lastob_end, y.obs_available, y.obs_used,
                                 y.tracks_available, y.tracks_used));
            EXPECT_TRUE(same_number(x.recommended_od_span, y.recommended_od_span));
            EXPECT_TRUE(same_number(x.actual_od_span, y.actual_od_span));
            EXPECT_TRUE(same_number(x.residuals_accepted, y.residuals_accepted));
            EXPECT_TRUE(same_number(x.weighted_rms, y.weighted_rms));
        }
        // The same guard as for the orbit-determination block: one side with a block and the other
        // without ends the comparison.
        ASSERT_EQ(b->additional_parameters.has_value(), a->additional_parameters.has_value());
        if (a->additional_parameters) {
            const CDMAdditionalParameters& x = *b->additional_parameters;
            const CDMAdditionalParameters& y = *a->additional_parameters;
            EXPECT_TRUE(same_number(x.area_pc, y.area_pc));
            EXPECT_TRUE(same_number(x.cd_area_over_mass, y.cd_area_over_mass));
            EXPECT_TRUE(same_number(x.cr_area_over_mass, y.cr_area_over_mass));
            EXPECT_TRUE(same_number(x.thrust_acceleration, y.thrust_acceleration));
            EXPECT_TRUE(same_number(x.sedr, y.sedr));
        }
        EXPECT_EQ(b->state.epoch, a->state.epoch);
        EXPECT_EQ(b->state.reference_frame, a->state.reference_frame);
        // Both records must have a velocity. A record without one is written as zeros and would
        // read back with a velocity, so it does not belong in this comparison.
        ASSERT_TRUE(b->state.velocity && a->state.velocity);
        for (std::size_t i = 0; i < 3; ++i) {
            // States are written with fixed decimals, so the tolerance is absolute: half a unit of
            // the sixth decimal for km, and below it half a unit of the ninth for km/s, each with
            // a small margin.
            EXPECT_NEAR(b->state.position.inner[i], a->state.position.inner[i], 5.0001e-7);
            EXPECT_NEAR(b->state.velocity->inner[i], a->state.velocity->inner[i], 5.0001e-10);
        }
        EXPECT_EQ(b->covariance.covariance_type, a->covariance.covariance_type);
        // The size check protects the loop over all 36 entries. Both triangles are compared
        // although a message carries only 21 entries, so the mirrored half is tested too.
        ASSERT_EQ(b->covariance.matrix.values.size(), 36u);
        for (std::size_t i = 0; i < 36; ++i) {
            EXPECT_TRUE(same_number(b->covariance.matrix.values[i], a->covariance.matrix.values[i], kSevenDigits))
                << i;
        }
    }
}

// ---- reading ------------------------------------------------------------------------------------

TEST(CcsdsCdmReader, PublishedKvnExample) {
    const auto cdm = CDM::from_kvn(read_file("CDMExample1.txt"));
    ASSERT_TRUE(cdm.ok()) << error_text(cdm);
    EXPECT_EQ(cdm->header.message_version, "1.0");
    EXPECT_EQ(cdm->header.originator, "JSPOC");
    EXPECT_EQ(cdm->header.message_id, "201113719185");
    EXPECT_EQ(cdm->header.creation_date, utc("2010-03-12T22:31:12.000"));
    EXPECT_EQ(cdm->relative_metadata.tca, utc("2010-03-13T22:37:52.618"));
    // The message gives metres and the record holds kilometres: 715 m becomes 0.715.
    EXPECT_DOUBLE_EQ(cdm->relative_metadata.miss_distance, 0.715);
    // The short example leaves out the optional fields, and they come back as absent rather than
    // as zero or a default.
    EXPECT_FALSE(cdm->relative_metadata.relative_speed);
    const CDMObjectData& a = cdm->object1;
    EXPECT_EQ(a.object_name, "SATELLITE A");
    // The designator in this example contains U+2212, a minus sign, where a hyphen would be usual.
    // The expectation keeps that character: free text is passed on as it stands, with no
    // normalisation.
    EXPECT_EQ(a.international_designator, "1997\u2212030E");
    EXPECT_EQ(a.maneuverable, CDMManeuverable::Yes);
    EXPECT_EQ(cdm->object2.maneuverable, CDMManeuverable::No);
    EXPECT_EQ(a.reference_frame, core::ReferenceFrame::J2000);
    // The frame is held twice, in the object's metadata and in its state, and the two have to
    // agree.
    EXPECT_EQ(a.state.reference_frame, core::ReferenceFrame::J2000);
    // The state's epoch is the time of closest approach, which the record copies into both objects
    // so that a state can be used alone.
    EXPECT_EQ(a.state.epoch, cdm->relative_metadata.tca);
    EXPECT_DOUBLE_EQ(a.state.position.inner[0], 2570.097065);
    EXPECT_DOUBLE_EQ(a.state.velocity->inner[2], -3.526774282);
    EXPECT_EQ(a.covariance.covariance_type, estimation::CovarianceType::relative());
    // The covariance goes from m² to km², a factor of 1e6 and not 1e3: 41.42 m² is 4.142e-5 km².
    EXPECT_DOUBLE_EQ(a.covariance.matrix(0, 0), 4.142e1 / 1e6);
    EXPECT_DOUBLE_EQ(a.covariance.matrix(1, 0), -8.579 / 1e6);
    // The message has just CT_R for this pair; the reader fills (1, 0) and (0, 1) from the same
    // number.
    EXPECT_DOUBLE_EQ(a.covariance.matrix(0, 1), -8.579 / 1e6);
    // Velocity terms take the same factor, since m²/s² to km²/s² changes only the length unit.
    EXPECT_DOUBLE_EQ(cdm->object2.covariance.matrix(5, 5), 5.178e-5 / 1e6);
    EXPECT_FALSE(a.od_parameters);
    EXPECT_FALSE(a.additional_parameters);
}

TEST(CcsdsCdmReader, PublishedXmlExample) {
    const auto cdm = CDM::from_xml(read_file("CDMExample1.xml"));
    ASSERT_TRUE(cdm.ok()) << error_text(cdm);
    const CDMRelativeMetadata& rel = cdm->relative_metadata;
    // Each section's comments open it: the relative metadata's stand before TCA, an object's before
    // its OBJECT element; the object keeps those of its data sections in document order.
    EXPECT_EQ(cdm->header.comments, std::vector<std::string>{"Sample CDM - XML version"});
    EXPECT_EQ(rel.comments, std::vector<std::string>{"Relative Metadata/Data"});
    EXPECT_EQ(cdm->header.message_for, "SATELLITE A");
    // Speeds are converted like lengths, so 14762 m/s in the message is 14.762 km/s in the record.
    EXPECT_DOUBLE_EQ(*rel.relative_speed, 14.762);
    ASSERT_TRUE(rel.relative_position && rel.relative_velocity);
    // Triples are ordered R, T, N: index 1 is the T component, -70.2 m as -0.0702 km, and index 2
    // in the next line is the N component.
    EXPECT_DOUBLE_EQ((*rel.relative_position)[1], -0.0702);
    EXPECT_DOUBLE_EQ((*rel.relative_velocity)[2], -1.4372);
    // The screening volume has a length unit as well: 200 m is held as 0.2 km.
    EXPECT_DOUBLE_EQ(*rel.screen_volume_x, 0.2);
    EXPECT_EQ(rel.screen_volume_shape, "ELLIPSOID");
    EXPECT_EQ(rel.screen_exit_time, utc("2010-03-13T23:44:29.324"));
    EXPECT_DOUBLE_EQ(*rel.collision_probability, 4.835e-5);
    EXPECT_EQ(rel.collision_probability_method, "FOSTER-1992");
    const CDMObjectData& a = cdm->object1;
    EXPECT_EQ(a.comments, (std::vector<std::string>{"Object1 Metadata", "Object1 Data", "Object1 OD Parameters",
                                                    "Object 1 Additional Parameters", "Object1 State Vector",
                                                    "Object1 Covariance in the RTN Coordinate Frame"}));
    EXPECT_EQ(cdm->object2.comments.front(), "Object2 Metadata");
    EXPECT_EQ(a.object_type, "PAYLOAD");
    EXPECT_EQ(a.operator_organization, "EUMETSAT");
    EXPECT_EQ(a.gravity_model, "EGM-96: 36D 36O");
    // YES and NO keywords become an optional bool, so the comparison with true also fails when the
    // field is absent.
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
    // Exact equality is intended, not a tolerance: both encodings must come to the same doubles,
    // through the same conversion from text and from metres.
    EXPECT_EQ(a.state, kvn->object1.state);
    EXPECT_EQ(cdm->object2.covariance, kvn->object2.covariance);
}

TEST(CcsdsCdmReader, CspocNilElementsAreAbsent) {
    // CSpOC marks the fields it leaves empty nil="true"; read as empty values they would fail (an
    // empty epoch, an empty number) instead of being absent.
    const auto cdm = CDM::from_xml(read_file("cdm_orekit/CDMExample_issue1319.xml"));
    ASSERT_TRUE(cdm.ok()) << error_text(cdm);
    const CDMRelativeMetadata& rel = cdm->relative_metadata;
    EXPECT_EQ(rel.comments, std::vector<std::string>{"Screening Option = Covariance"});
    EXPECT_DOUBLE_EQ(rel.miss_distance, 14.28);
    // None of these elements is missing from the document; they are present but nil. A single true
    // operand would mean that one of them was read as a value.
    EXPECT_FALSE(rel.start_screen_period || rel.screen_volume_frame || rel.screen_volume_x || rel.screen_exit_time ||
                 rel.collision_probability || rel.collision_probability_method);
    const CDMObjectData& a = cdm->object1;
    EXPECT_EQ(a.reference_frame, core::ReferenceFrame::ITRF);
    EXPECT_EQ(a.operator_organization, "Airbus Defence and Space - PNEO group");
    EXPECT_FALSE(a.od_parameters);  // all ten are nil
    // One real value is enough for the block to exist, in contrast to the orbit-determination
    // block above, where all are nil.
    ASSERT_TRUE(a.additional_parameters);
    EXPECT_EQ(a.additional_parameters->area_pc, 10.0);
    // A written zero is a value and stays one; it must not be confused with a nil element.
    EXPECT_EQ(a.additional_parameters->sedr, 0.0);
    EXPECT_EQ(a.comments.front(), "Apogee Altitude = 600 [km]");
    EXPECT_DOUBLE_EQ(a.state.velocity->inner[2], 7.5);
}

TEST(CcsdsCdmReader, NdmRootAroundOneCdm) {
    // The message is produced by the library's own writer from the small KVN text, so its layout
    // is the one the string edits below expect.
    const std::string bare = CDM::from_kvn(minimal_kvn()).value().to_xml().value();
    // Cuts off the XML declaration, which may stand only at the start of a document and so cannot
    // be repeated inside <ndm>.
    const std::string message = bare.substr(bare.find("<cdm "));
    const auto wrap = [](const std::string& inner) {
        // The wrapper has a COMMENT of its own beside the message. As the comparisons below use a
        // record without comments, they also prove that this one is not taken into the CDM.
        return "<?xml version=\"1.0\"?>\n<ndm xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
               "<COMMENT>combined</COMMENT>\n" + inner + "</ndm>\n";
    };
    const auto expected = CDM::from_kvn(minimal_kvn()).value();
    // Inside <ndm> the version attribute may be left to the schema set (CDM 1.0).
    const std::string unversioned = replaced(message, " version=\"1.0\"", "");
    EXPECT_EQ(CDM::from_xml(wrap(unversioned)).value(), expected);
    // The general entry point must recognise the <ndm> root too, here with the version attribute
    // left in place.
    EXPECT_EQ(CDM::from_str_any(wrap(message)).value(), expected);
    struct Case {
        std::string text;
        std::string message;
    };
    // A version that is given is still checked inside <ndm>, and the root has to hold exactly one
    // message. The last case is the unversioned message on its own: leaving out the attribute is
    // accepted only inside the wrapper.
    const Case cases[] = {
        {wrap(replaced(message, "version=\"1.0\"", "version=\"2.0\"")), "unsupported CDM version \"2.0\""},
        {wrap(unversioned + unversioned), "XML syntax error at offset 0: <ndm> holds more than one <cdm>"},
        {wrap(""), "XML syntax error at offset 0: <ndm> holds no <cdm>"},
        {unversioned, "XML syntax error at offset 0: <cdm> missing version attribute"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_text(CDM::from_xml(c.text)), c.message) << c.text;
}

TEST(CcsdsCdmReader, CommentsGoToTheSectionTheyOpen) {
    // The edits put a comment at each place where its owner could be mistaken: at the start of a
    // section, in the middle, directly before an OBJECT line and at the very end.
    auto text = replaced(minimal_kvn(), "CREATION_DATE", "COMMENT h\nCREATION_DATE");
    text = replaced(text, "TCA =", "COMMENT r1\nTCA =");
    // r2 stands after TCA, in the middle of the relative metadata, and joins r1 in the same list.
    text = replaced(text, "MISS_DISTANCE", "COMMENT r2\nMISS_DISTANCE");
    // a1 and a2 come before the OBJECT line, where the relative metadata is still open, yet they
    // belong to the object that follows. The blank line between them does not break the run.
    text = replaced(text, "OBJECT = OBJECT1", "COMMENT a1\n\nCOMMENT a2\nOBJECT = OBJECT1\nCOMMENT a3");
    // b1 directly follows the last covariance line of the first object but must go to the second,
    // by the same rule.
    text = replaced(text, "OBJECT = OBJECT2", "COMMENT b1\nOBJECT = OBJECT2");
    // No OBJECT line comes after b2, so it stays with the block that is open at the end of the
    // text.
    text += "COMMENT b2\n";
    const auto cdm = CDM::from_kvn(text);
    ASSERT_TRUE(cdm.ok()) << error_text(cdm);
    EXPECT_EQ(cdm->header.comments, std::vector<std::string>{"h"});
    EXPECT_EQ(cdm->relative_metadata.comments, (std::vector<std::string>{"r1", "r2"}));
    EXPECT_EQ(cdm->object1.comments, (std::vector<std::string>{"a1", "a2", "a3"}));
    EXPECT_EQ(cdm->object2.comments, (std::vector<std::string>{"b1", "b2"}));
    // Written and read back in either encoding, each comment stays where it was.
    EXPECT_EQ(CDM::from_kvn(cdm->to_kvn().value()).value(), *cdm);
    EXPECT_EQ(CDM::from_xml(cdm->to_xml().value()).value(), *cdm);
}

TEST(CcsdsCdmReader, LayoutRules) {
    // Partial triples are dropped; complete ones are kept in km.
    auto text = replaced(minimal_kvn(), "MISS_DISTANCE = 715.0 [m]",
                         "MISS_DISTANCE = 715.0\nRELATIVE_POSITION_R = 1\nRELATIVE_POSITION_T = 2\n"
                         "RELATIVE_POSITION_N = 3\nRELATIVE_VELOCITY_R = 4\nRELATIVE_VELOCITY_T = 5\n"
                         "collision_probability = 0.5");
    // The first OBJECT block is object1 whatever its label; an OD keyword alone makes the block.
    text = replaced(text, "OBJECT = OBJECT1", "OBJECT = OBJECT2\nOBS_USED = 4294967295");
    const auto cdm = CDM::from_kvn(text);
    ASSERT_TRUE(cdm.ok()) << error_text(cdm);
    // Without a unit label the number is taken in metres, the keyword's unit, and gives the same
    // 0.715 km as the labelled line.
    EXPECT_DOUBLE_EQ(cdm->relative_metadata.miss_distance, 0.715);
    // All three components are present, so 1, 2 and 3 m become 0.001, 0.002 and 0.003 km.
    EXPECT_EQ(cdm->relative_metadata.relative_position, (RtnTriple{0.001, 0.002, 0.003}));
    // The N component of the velocity is missing. The two that were given are discarded without an
    // error, since a partial triple has no place in the record.
    EXPECT_FALSE(cdm->relative_metadata.relative_velocity);
    // The keyword was written in lower case above and is still found.
    EXPECT_EQ(cdm->relative_metadata.collision_probability, 0.5);
    // Both blocks are now labelled OBJECT2, and the frames show which is which: EME2000 came first
    // in the text and is object1, GCRF came second.
    EXPECT_EQ(cdm->object1.reference_frame, core::ReferenceFrame::J2000);
    EXPECT_EQ(cdm->object2.reference_frame, core::ReferenceFrame::GCRS);
    ASSERT_TRUE(cdm->object1.od_parameters);
    CDMODParameters only_obs_used;
    // 4294967295 is 2^32 - 1, the largest count that fits an unsigned 32-bit integer; FailureTexts
    // shows the next number being refused.
    only_obs_used.obs_used = 4294967295u;
    // Comparing the whole block also proves that the fields not given stayed empty.
    EXPECT_EQ(*cdm->object1.od_parameters, only_obs_used);
    EXPECT_FALSE(cdm->object2.od_parameters);
    // CR_R is 1.0e4 m², which is 0.01 km². CNDOT_R, the 16th key, is 16.0e4 m²/s and gives 0.16 at
    // both (0, 5) and (5, 0).
    EXPECT_DOUBLE_EQ(cdm->object1.covariance.matrix(0, 0), 0.01);
    EXPECT_DOUBLE_EQ(cdm->object1.covariance.matrix(0, 5), 0.16);
    EXPECT_DOUBLE_EQ(cdm->object1.covariance.matrix(5, 0), 0.16);
}

TEST(CcsdsCdmReader, AUnitLabelOtherThanTheKeywordsIsReadInTheKeywordsUnit) {
    // Each keyword has one unit (CCSDS 508.0): a label naming another one, or a bracket left open,
    // is a producer's slip (CARA's samples write RELATIVE_VELOCITY_R = ... [m]). The value is read
    // in the keyword's unit, as the same line without the label, and the label named in a warning.
    const std::string od =
        "MANEUVERABLE = N/A\nRECOMMENDED_OD_SPAN = 3 [d]\nRESIDUALS_ACCEPTED = 98 [%]\nAREA_PC = 5 [m**2]\n"
        "CD_AREA_OVER_MASS = 0.01 [m**2/kg]\nCR_AREA_OVER_MASS = 0.01 [m**2/kg]\nTHRUST_ACCELERATION = 0 [m/s**2]\n"
        "SEDR = 0.001 [W/kg]";
    const std::string relative = "MISS_DISTANCE = 715.0 [m]\nRELATIVE_SPEED = 1 [m/s]\nRELATIVE_POSITION_R = 1 [m]\n"
                                 "RELATIVE_POSITION_T = 2 [m]\nRELATIVE_POSITION_N = 3 [m]\n"
                                 "RELATIVE_VELOCITY_R = 4 [m/s]\nRELATIVE_VELOCITY_T = 5 [m/s]\n"
                                 "RELATIVE_VELOCITY_N = 6 [m/s]\nSCREEN_VOLUME_X = 200 [m]";
    // The base message carries a label on the optional lines as well, so the cases below have a
    // correctly labelled line to replace. It has to read without error first; otherwise a failure
    // in the loop would say nothing about the labels.
    const std::string base = replaced(replaced(minimal_kvn(), "MANEUVERABLE = N/A", od), "MISS_DISTANCE = 715.0 [m]",
                                      relative);
    ASSERT_TRUE(CDM::from_kvn(base).ok()) << error_text(CDM::from_kvn(base));
    struct Case {
        std::string from, to, keyword, expected, found;
    };
    // Each case swaps one labelled line for another. The covariance cases start from lines without
    // a label, so there the label is added rather than changed.
    const Case cases[] = {
        {"MISS_DISTANCE = 715.0 [m]", "MISS_DISTANCE = 0.715 [km]", "MISS_DISTANCE", "m", "km"},
        {"RELATIVE_SPEED = 1 [m/s]", "RELATIVE_SPEED = 1 [km/s]", "RELATIVE_SPEED", "m/s", "km/s"},
        {"RELATIVE_POSITION_R = 1 [m]", "RELATIVE_POSITION_R = 1 [km]", "RELATIVE_POSITION_R", "m", "km"},
        {"RELATIVE_VELOCITY_N = 6 [m/s]", "RELATIVE_VELOCITY_N = 6 [m]", "RELATIVE_VELOCITY_N", "m/s", "m"},
        {"SCREEN_VOLUME_X = 200 [m]", "SCREEN_VOLUME_X = 200 [km]", "SCREEN_VOLUME_X", "m", "km"},
        {"X = 7000.0 [km]", "X = 7000.0 [m]", "X", "km", "m"},
        {"Z_DOT = 0 [km/s]", "Z_DOT = 0 [m/s]", "Z_DOT", "km/s", "m/s"},
        {"CT_T = 3.0e4", "CT_T = 3.0e4 [km**2]", "CT_T", "m**2", "km**2"},
        {"CRDOT_N = 9.0e4", "CRDOT_N = 9.0e4 [m**2]", "CRDOT_N", "m**2/s", "m**2"},
        {"CNDOT_NDOT = 21.0e4", "CNDOT_NDOT = 21.0e4 [m**2/s]", "CNDOT_NDOT", "m**2/s**2", "m**2/s"},
        {"RECOMMENDED_OD_SPAN = 3 [d]", "RECOMMENDED_OD_SPAN = 3 [s]", "RECOMMENDED_OD_SPAN", "d", "s"},
        {"RESIDUALS_ACCEPTED = 98 [%]", "RESIDUALS_ACCEPTED = 98 [percent]", "RESIDUALS_ACCEPTED", "%", "percent"},
        {"AREA_PC = 5 [m**2]", "AREA_PC = 5 [m2]", "AREA_PC", "m**2", "m2"},
        {"CR_AREA_OVER_MASS = 0.01 [m**2/kg]", "CR_AREA_OVER_MASS = 0.01 [m**2]", "CR_AREA_OVER_MASS", "m**2/kg",
         "m**2"},
        {"THRUST_ACCELERATION = 0 [m/s**2]", "THRUST_ACCELERATION = 0 [m/s]", "THRUST_ACCELERATION", "m/s**2", "m/s"},
        {"SEDR = 0.001 [W/kg]", "SEDR = 0.001 [W]", "SEDR", "W/kg", "W"},
    };
    for (const Case& c : cases) {
        // The text before " [" is the line without its label: "MISS_DISTANCE = 0.715 [km]" gives
        // "MISS_DISTANCE = 0.715". That reads as 0.715 m, so a reader that converted from the
        // named kilometres would not match.
        const std::string unlabelled = replaced(base, c.from, c.to.substr(0, c.to.find(" [")));
        const auto expected = CDM::from_kvn(unlabelled);
        ASSERT_TRUE(expected.ok()) << error_text(expected);
        const auto read = CDM::from_kvn(replaced(base, c.from, c.to));
        ASSERT_TRUE(read.ok()) << c.to << ": " << error_text(read);
        EXPECT_EQ(*read, *expected) << c.to;
        // XML carries the unit in a `units` attribute, read alike.
        std::string document = expected->to_xml().value();
        // The tag is searched with what follows the name, '>' or a units attribute. A search for
        // "<X" alone could stop at an element whose name merely begins that way, such as <X_DOT>.
        const std::string tag = "<" + c.keyword;
        const auto open = document.find(tag + ">") != std::string::npos ? document.find(tag + ">")
                                                                          : document.find(tag + " units=\"");
        ASSERT_NE(open, std::string::npos) << c.keyword;
        const auto close = document.find('>', open);
        // The range ends before the '>', which therefore stays in place and closes the rewritten
        // start tag. Any earlier units attribute is overwritten.
        document.replace(open, close - open, tag + " units=\"" + c.found + "\"");
        const auto from_xml = CDM::from_xml(document);
        ASSERT_TRUE(from_xml.ok()) << c.keyword << ": " << error_text(from_xml);
        // Compared with the untouched document read back, not with the KVN record, so the label is
        // the one difference between the two sides and rounding by the writer cannot interfere.
        EXPECT_EQ(*from_xml, CDM::from_xml(expected->to_xml().value()).value()) << c.keyword;
        // A bracket left open after the value is read the same way.
        const auto open_bracket = CDM::from_kvn(replaced(base, c.from, c.to.substr(0, c.to.find(" [")) + " ["));
        ASSERT_TRUE(open_bracket.ok()) << c.to << ": " << error_text(open_bracket);
        EXPECT_EQ(*open_bracket, *expected) << c.to;
    }
    // An impossible value stays refused whatever its label.
    EXPECT_TRUE(error_text(CDM::from_kvn(replaced(base, "X = 7000.0 [km]", "X = 1e308 [m]")))
                    .starts_with("invalid value \"1e308\" for X: must be within [-1e7, 1e7] km (line "));
    // The comparison ignores ASCII case; a line without a unit passes.
    const auto read = CDM::from_kvn(replaced(replaced(base, "715.0 [m]", "715.0 [M]"), "CRDOT_R = 7.0e4",
                                             "CRDOT_R = 7.0e4 [M**2/S]"));
    // Upper-case labels [M] and [M**2/S] name the keyword's own unit, so the values are read as
    // before.
    ASSERT_TRUE(read.ok()) << error_text(read);
    EXPECT_DOUBLE_EQ(read->relative_metadata.miss_distance, 0.715);
}

TEST(CcsdsCdmReader, NanInOptionalParameters) {
    // The OD and additional lines of a published CARA sample (AlfanoTestCase01), whose producer
    // fills every unknown value with NaN; its span and weighted RMS of the fit are given here, and
    // their NaN is read below.
    const std::string nan_lines =
        "MANEUVERABLE = N/A\n"
        "TIME_LASTOB_START                  = 2000-01-01T00:00:00.000\n"
        "RECOMMENDED_OD_SPAN                = NaN                      [d]\n"
        "ACTUAL_OD_SPAN                     = 3.5                      [d]\n"
        "OBS_AVAILABLE                      = NaN\n"
        "OBS_USED                           = NaN\n"
        "TRACKS_AVAILABLE                   = NaN\n"
        "TRACKS_USED                        = nan\n"
        "RESIDUALS_ACCEPTED                 = NaN                      [%]\n"
        "WEIGHTED_RMS                       = 1.25\n"
        "AREA_PC                            = NaN                      [m**2]\n"
        "CD_AREA_OVER_MASS                  = NaN                      [m**2/kg]\n"
        "CR_AREA_OVER_MASS                  = NaN                      [m**2/kg]\n"
        "SEDR                               = NaN                      [W/kg]";
    // Only the first object receives the NaN lines, since the replacement stops at the first
    // MANEUVERABLE.
    const auto cdm = CDM::from_kvn(replaced(minimal_kvn(), "MANEUVERABLE = N/A", nan_lines));
    ASSERT_TRUE(cdm.ok()) << error_text(cdm);
    const CDMODParameters& od = *cdm->object1.od_parameters;
    EXPECT_EQ(od.time_lastob_start, utc("2000-01-01T00:00:00"));
    // The counts are integers and have no way to hold a NaN, so they are read as absent.
    // TRACKS_USED spells it in lower case, which makes no difference.
    EXPECT_FALSE(od.obs_available || od.obs_used || od.tracks_available || od.tracks_used);
    // These floating-point fields keep the NaN itself: the field is present and its value is
    // unknown. The loop runs over pointers to optionals, hence the double dereference.
    for (const auto* value : {&od.recommended_od_span, &od.residuals_accepted}) {
        ASSERT_TRUE(value->has_value());
        EXPECT_TRUE(std::isnan(**value));
    }
    EXPECT_EQ(od.actual_od_span, 3.5);
    EXPECT_EQ(od.weighted_rms, 1.25);
    const CDMAdditionalParameters& extra = *cdm->object1.additional_parameters;
    EXPECT_TRUE(std::isnan(*extra.area_pc) && std::isnan(*extra.sedr));
    // No THRUST_ACCELERATION line was given, so this field is absent, which is a different state
    // from the NaN in its neighbours.
    EXPECT_FALSE(extra.thrust_acceleration);
    // Written back as read, in both encodings.
    const std::string kvn = cdm->to_kvn().value();
    for (const char* line : {"RECOMMENDED_OD_SPAN = NaN [d]", "RESIDUALS_ACCEPTED = NaN [%]", "SEDR = NaN [W/kg]"}) {
        // The surrounding newlines require the whole line to match, so a NaN with stray digits or
        // without its unit would not pass.
        EXPECT_NE(kvn.find(std::string("\n") + line + "\n"), std::string::npos) << line;
    }
    // An absent count leaves no line behind, not even one with NaN.
    EXPECT_EQ(kvn.find("OBS_USED"), std::string::npos);
    const std::string xml = cdm->to_xml().value();
    EXPECT_NE(xml.find("<RESIDUALS_ACCEPTED units=\"%\">NaN</RESIDUALS_ACCEPTED>"), std::string::npos);
    // Works with NaN because same_number treats two NaN values as equal; the plain == of the
    // records would not.
    expect_same_values(CDM::from_kvn(kvn).value(), *cdm, "KVN");
    expect_same_values(CDM::from_xml(xml).value(), *cdm, "XML", true);
    // The required numbers keep refusing NaN.
    for (const char* from : {"X = 7000.0 [km]", "CN_T = 5.0e4", "MISS_DISTANCE = 715.0 [m]"}) {
        // Takes the characters up to the first blank, so "CN_T = 5.0e4" gives "CN_T", and the same
        // keyword then serves for the replacement line and for the expected message.
        const std::string keyword(from, std::string_view(from).find(' '));
        const std::string to = keyword + " = NaN";
        EXPECT_EQ(error_text(CDM::from_kvn(replaced(minimal_kvn(), from, to))),
                  "invalid value \"NaN\" for " + keyword + ": value must be finite");
    }
    // The span and weighted RMS of the fit read NaN as unknown: absent, as the record holds an
    // unknown span or RMS, and not written back.
    const std::string with_nan = replaced(minimal_kvn(), "MANEUVERABLE = N/A", nan_lines);
    // The patterns repeat the column padding of nan_lines, because replaced() needs an exact
    // match.
    const std::string both = replaced(replaced(with_nan, "WEIGHTED_RMS                       = 1.25",
                                               "WEIGHTED_RMS = NaN"),
                                      "ACTUAL_OD_SPAN                     = 3.5 ", "ACTUAL_OD_SPAN = nan ");
    const auto unknown = CDM::from_kvn(both);
    ASSERT_TRUE(unknown.ok()) << error_text(unknown);
    const CDMODParameters& fit = *unknown->object1.od_parameters;
    EXPECT_FALSE(fit.actual_od_span || fit.weighted_rms);
    // The recommended span keeps its NaN while the actual span beside it becomes absent: the rule
    // belongs to the individual field, not to the block or the unit.
    EXPECT_TRUE(std::isnan(*fit.recommended_od_span));
    const std::string written = unknown->to_kvn().value();
    EXPECT_EQ(written.find("ACTUAL_OD_SPAN"), std::string::npos);
    EXPECT_EQ(written.find("WEIGHTED_RMS"), std::string::npos);
}

TEST(CcsdsCdmReader, FailureTexts) {
    const std::string base = minimal_kvn();
    struct Case {
        std::string text;
        std::string message;
    };
    // Several different inputs end in this one message, so it is kept in a single place.
    const std::string two_objects =
        "missing required field \"OBJECT\" in cdm (expected exactly two OBJECT blocks) block";
    // The cases also fix the order of checks. The third has both an unsupported version and a
    // missing second object, and the object count is reported. The version is compared as text, so
    // "1.00" is refused although it equals 1.0 as a number. A MESSAGE_ID inside an object does not
    // make up for one missing from the header. The two counts for OBS_USED lie just outside the
    // range: -3, and 4294967296, which is 2^32.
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
        {replaced(base, "MANEUVERABLE = N/A", "MANEUVERABLE = N/A\nOBS_USED = -3"),
         "invalid value \"-3\" for OBS_USED: expected a non-negative integer"},
        {replaced(base, "MANEUVERABLE = N/A", "MANEUVERABLE = N/A\nOBS_USED = 4294967296"),
         "invalid value \"4294967296\" for OBS_USED: expected a non-negative integer"},
        {replaced(base, "MANEUVERABLE = N/A", "MANEUVERABLE = N/A\nSOLAR_RAD_PRESSURE = MAYBE"),
         "invalid value \"MAYBE\" for SOLAR_RAD_PRESSURE: expected YES or NO"},
        {replaced(base, "MANEUVERABLE = N/A", "MANEUVERABLE = NA"),
         "invalid value \"NA\" for MANEUVERABLE: expected YES, NO, or N/A"},
        // An epoch error names the field being read.
        {replaced(base, "TCA = 2024-01-02T03:04:05.5", "TCA = 2024-01-02 03:04:05"),
         "invalid value \"2024-01-02 03:04:05\" for TCA: epoch must contain a date/time 'T' separator"},
        {replaced(base, "CREATION_DATE = 2024-01-01T00:00:00", "CREATION_DATE = 20240101T000000"),
         "invalid value \"20240101T000000\" for CREATION_DATE: epoch date is neither calendar (YYYY-MM-DD) nor "
         "day-of-year (YYYY-DOY)"},
        {replaced(base, "MISS_DISTANCE", "START_SCREEN_PERIOD = 2024-x1T00:00:00\nMISS_DISTANCE"),
         "invalid value \"2024-x1T00:00:00\" for START_SCREEN_PERIOD: day-of-year epoch has a non-integer "
         "day-of-year"},
        {replaced(base, "MANEUVERABLE = N/A", "MANEUVERABLE = N/A\nTIME_LASTOB_END = soon"),
         "invalid value \"soon\" for TIME_LASTOB_END: epoch must contain a date/time 'T' separator"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_text(CDM::from_kvn(c.text)), c.message) << c.text;

    // Lower-case keywords are found; an empty required text is read as empty; a negative
    // off-diagonal term passes (only variances must not be negative).
    auto text = replaced(base, "MESSAGE_ID = M1", "message_id =");
    // Turns CT_R from 2.0e4 into -2.0e4. Covariances between different axes may have either sign.
    text = replaced(text, "CT_R = ", "CT_R = -");
    const auto cdm = CDM::from_kvn(text);
    ASSERT_TRUE(cdm.ok()) << error_text(cdm);
    // A keyword with nothing after the '=' counts as present. Compare the case above, where the
    // line is removed and the reader reports a missing field.
    EXPECT_EQ(cdm->header.message_id, "");
}

TEST(CcsdsCdmReader, FramesOfRealMessages) {
    struct Case {
        std::string_view name;
        core::ReferenceFrame frame;
    };
    // Names are matched without regard to case or surrounding blanks. Several names share one
    // frame: GCRF and ICRF both give GCRS, and the ITRF realisations, with or without a hyphen,
    // all give ITRF.
    const Case cases[] = {
        {"EME2000", core::ReferenceFrame::J2000}, {"j2000", core::ReferenceFrame::J2000},
        {"GCRF", core::ReferenceFrame::GCRS},     {"ICRF", core::ReferenceFrame::GCRS},
        {"ITRF", core::ReferenceFrame::ITRF},     {"ITRF-93", core::ReferenceFrame::ITRF},
        {"ITRF2000", core::ReferenceFrame::ITRF}, {"itrf1997", core::ReferenceFrame::ITRF},
        {" TEME ", core::ReferenceFrame::TEME},
    };
    for (const Case& c : cases) {
        const auto cdm =
            CDM::from_kvn(replaced(minimal_kvn(), "REF_FRAME = GCRF", "REF_FRAME = " + std::string(c.name)));
        ASSERT_TRUE(cdm.ok()) << c.name << ": " << error_text(cdm);
        EXPECT_EQ(cdm->object2.reference_frame, c.frame) << c.name;
        // The frame has to reach the state as well as the metadata, because later users may look
        // at the state alone.
        EXPECT_EQ(cdm->object2.state.reference_frame, c.frame) << c.name;
    }
    // Names of known but unsupported frames are refused with an error that quotes them, rather
    // than mapped to a similar frame.
    for (const char* name : {"TOD", "RTN", "MOD"}) {
        const std::string text = replaced(minimal_kvn(), "REF_FRAME = GCRF", std::string("REF_FRAME = ") + name);
        EXPECT_EQ(error_text(CDM::from_kvn(text)), std::string("unsupported reference frame \"") + name + "\"");
    }
}

// ---- writing ------------------------------------------------------------------------------------

TEST(CcsdsCdmWriter, KvnExactForm) {
    auto cdm = CDM::from_kvn(minimal_kvn()).value();
    // A value whose conversion to metres does not divide back exactly, chosen to make the writer
    // go beyond seven digits.
    cdm.relative_metadata.miss_distance = 0.7152;
    cdm.object1.object_name = "B";
    // A single empty comment must still be written, as a bare COMMENT line without a trailing
    // blank.
    cdm.object1.comments = {""};
    cdm.object1.state.position.inner[1] = 42164.123456789;
    // The record can lack a velocity but the message has to carry one; the writer fills in zeros.
    cdm.object1.state.velocity.reset();
    const std::string text = cdm.to_kvn().value();
    const auto lines = lines_of(text);
    // 6 lines before the objects, then for each object a blank line and 36 keyword lines (9
    // metadata, 6 state, 21 covariance), plus the comment: 6 + 2 * 37 + 1 = 81.
    ASSERT_EQ(lines.size(), 81u) << text;  // 80 lines plus the object comment
    EXPECT_EQ(text.back(), '\n');
    // Exactly one newline ends the text; a second one would mean a blank line at the end.
    EXPECT_NE(text[text.size() - 2], '\n');
    // Indexes count from zero, so the first object begins at 8, after its blank line and its
    // comment, and its covariance runs from 23 to 43.
    const std::pair<std::size_t, std::string_view> expected[] = {
        {0, "CCSDS_CDM_VERS = 1.0"},
        {1, "CREATION_DATE = 2024-01-01T00:00:00.000"},
        {4, "TCA = 2024-01-02T03:04:05.500"},
        // 715.2 m is not 0.7152 km once divided back: the digits are those of the metres that are.
        {5, "MISS_DISTANCE = 7.151999999999999E2 [m]"},
        {6, ""},
        {7, "COMMENT"},
        {8, "OBJECT = OBJECT1"},
        {11, "OBJECT_NAME = B"},
        {14, "COVARIANCE_METHOD = CALCULATED"},
        {15, "MANEUVERABLE = N/A"},
        {16, "REF_FRAME = EME2000"},
        // States in fixed form: a seven-digit exponent form would round GEO positions to 10 m; a
        // value with more decimals than six keeps the digits that read back.
        {17, "X = 7000.000000 [km]"},
        {18, "Y = 42164.123456789 [km]"},
        {21, "Y_DOT = 0.000000000 [km/s]"},
        {23, "CR_R = 1.000000E4 [m**2]"},
        {29, "CRDOT_R = 7.000000E4 [m**2/s]"},
        {32, "CRDOT_RDOT = 1.000000E5 [m**2/s**2]"},
        {43, "CNDOT_NDOT = 2.100000E5 [m**2/s**2]"},
        {44, ""},
        {45, "OBJECT = OBJECT2"},
        {53, "REF_FRAME = GCRF"},
        {57, "X_DOT = 0.000000000 [km/s]"},
        {58, "Y_DOT = 7.500000000 [km/s]"},
    };
    for (const auto& [index, line] : expected) EXPECT_EQ(lines[index], line) << index;

    // Reading the text back gives the record, its numbers exactly (the velocity written as zeros).
    auto back = CDM::from_kvn(text).value();
    // Plain equality, not a tolerance: the long form 7.151999999999999E2 is written just so that
    // this holds.
    EXPECT_EQ(back.relative_metadata.miss_distance, 0.7152);
    EXPECT_EQ(back.object1.state.position.inner[1], 42164.123456789);
    // The original is given the zero velocity that was written in place of the missing one;
    // without this step the two records would differ in that field alone.
    cdm.object1.state.velocity = elements::CartesianVector{};
    EXPECT_EQ(back, cdm);
}

TEST(CcsdsCdmWriter, EveryFieldInStandardOrder) {
    // The CCSDS 508.0 annex example in both encodings, as the ccsds-ndm sources ship it: read and
    // written again, every keyword comes out in the order of the example (the operator's contact
    // and MASS included). Comments are left out: the record keeps one list per object, written
    // where the object opens.
    const std::vector<std::string> not_kept = {"COMMENT"};
    // Filters the names in not_kept out of both sides, so the comparison is about the order of the
    // remaining keywords.
    const auto kept = [&](const std::vector<std::string>& keywords) {
        std::vector<std::string> out;
        for (const std::string& k : keywords) {
            if (std::find(not_kept.begin(), not_kept.end(), k) == not_kept.end()) out.push_back(k);
        }
        return out;
    };
    const std::string sample = read_file("peer_ccsds_ndm/cdm_example_section4.kvn");
    const auto cdm = CDM::from_kvn(sample);
    ASSERT_TRUE(cdm.ok()) << error_text(cdm);
    const std::string kvn = cdm->to_kvn().value();
    // Comparing complete lists catches a missing keyword and an extra one as well as a wrong
    // order.
    EXPECT_EQ(kept(keywords_of(kvn)), kept(keywords_of(sample)));
    // Each of these searches spans neighbouring lines, so it checks a value's written form
    // together with its place.
    EXPECT_NE(kvn.find("\nSCREEN_VOLUME_X = 2.000000E2 [m]\nSCREEN_VOLUME_Y"), std::string::npos);
    EXPECT_NE(kvn.find("\nREF_FRAME = EME2000\nGRAVITY_MODEL = EGM-96: 36D 36O\n"), std::string::npos);
    EXPECT_NE(kvn.find("\nOBS_USED = 59\nTRACKS_AVAILABLE = 123\n"), std::string::npos);
    EXPECT_NE(kvn.find("\nRESIDUALS_ACCEPTED = 9.780000E1 [%]\nWEIGHTED_RMS = 8.640000E-1\n"), std::string::npos);
    EXPECT_NE(kvn.find("\nTHRUST_ACCELERATION = 0.000000E0 [m/s**2]\nSEDR = 4.545700E-5 [W/kg]\nX = "),
              std::string::npos);

    // XML: the element names with their depths, in document order, against the XML example.
    const auto elements_of = [](const std::string& text) {
        // Describes each line by the column of its first '<' followed by the element name: "
        // <header>" gives "4header". The column stands for the depth, so an element moved to
        // another level changes its entry. Closing tags and the XML declaration are skipped.
        std::vector<std::string> out;
        for (const std::string& line : lines_of(text)) {
            const auto open = line.find('<');
            if (open == std::string::npos || line[open + 1] == '/' || line[open + 1] == '?') continue;
            // The name ends at a blank before an attribute, at the '/' of an empty element or at
            // the closing '>'.
            const auto end = line.find_first_of(" />", open + 1);
            out.push_back(std::to_string(open) + line.substr(open + 1, end - open - 1));
        }
        return out;
    };
    const std::string xml_sample = read_file("peer_ccsds_ndm/cdm_example_section4.xml");
    const auto from_xml = CDM::from_xml(xml_sample);
    ASSERT_TRUE(from_xml.ok()) << error_text(from_xml);
    const std::string xml = from_xml->to_xml().value();
    // Their indentation is four blanks per level, ours two.
    std::vector<std::string> expected;
    for (const std::string& e : elements_of(xml_sample)) {
        // Splits an entry back into column and name. This is unambiguous because an XML name
        // cannot begin with a digit.
        const std::size_t digits = e.find_first_not_of("0123456789");
        const std::string name = e.substr(digits);
        // Twelve blanks in the sample are depth 3, which the writer indents by six, so "12TCA"
        // would be expected as "6TCA".
        const std::size_t depth = std::stoul(e.substr(0, digits)) / 4;
        if (std::find(not_kept.begin(), not_kept.end(), name) == not_kept.end()) {
            expected.push_back(std::to_string(2 * depth) + name);
        }
    }
    std::vector<std::string> written;
    for (const std::string& e : elements_of(xml)) {
        // Entries still have their column in front here, so the name is tested at the end of the
        // string.
        if (!e.ends_with("COMMENT")) written.push_back(e);
    }
    EXPECT_EQ(written, expected);
    EXPECT_NE(xml.find("<CR_R units=\"m**2\">"), std::string::npos);
    EXPECT_NE(xml.find("<CNDOT_N units=\"m**2/s\">"), std::string::npos);
    EXPECT_NE(xml.find("<CNDOT_NDOT units=\"m**2/s**2\">"), std::string::npos);
    // State values keep plain decimals in XML too, six for km and nine for km/s, in contrast to
    // the exponent form of other numbers.
    EXPECT_NE(xml.find("<X units=\"km\">2570.097065</X>"), std::string::npos);
    EXPECT_NE(xml.find("<Z_DOT units=\"km/s\">-3.526774282</Z_DOT>"), std::string::npos);
}

TEST(CcsdsCdmWriter, ForgedLinesAreRefused) {
    // A line break in a written text would start a keyword line of its own.
    const auto base = CDM::from_kvn(minimal_kvn()).value();
    auto originator = base;
    originator.header.originator = "ME\nMESSAGE_ID = FORGED";
    auto comment = base;
    // The first comment is acceptable and the second is not, which shows that the check goes on
    // past the first entry of the list.
    comment.object2.comments = {"fine", "x\r\nREF_FRAME = ITRF"};
    // The line breaks appear as the two characters \n in the message, so the error text itself
    // stays on one line.
    EXPECT_EQ(error_text(originator.to_kvn()),
              "invalid value \"ME\\nMESSAGE_ID = FORGED\" for ORIGINATOR: KVN values must be single-line");
    EXPECT_EQ(error_text(comment.to_kvn()),
              "invalid value \"x\\r\\nREF_FRAME = ITRF\" for COMMENT: KVN values must be single-line");
}

TEST(CcsdsCdmWriter, Failures) {
    const auto base = CDM::from_kvn(minimal_kvn()).value();
    auto pef = base;
    // Two things are wrong in this record, the frame of the first object and the size of the
    // second object's covariance. The expected message is the one about the frame, so that is what
    // the writers meet first.
    pef.object1.reference_frame = core::ReferenceFrame::PEF;
    pef.object2.covariance.matrix = estimation::DenseMatrix::zero(3, 3);
    auto ric = base;
    ric.object2.reference_frame = core::ReferenceFrame::RIC;
    auto small = base;
    small.object2.covariance.matrix = estimation::DenseMatrix::zero(5, 5);
    auto large = base;
    // A matrix larger than 6x6 is accepted and its leading 6x6 part is written. 2e-6 at (5, 5)
    // becomes 2.0 in m²/s²; 9.0 at (7, 7) would show up as 9.000000E6 and must not.
    large.object1.covariance.matrix = estimation::DenseMatrix::zero(8, 8);
    large.object1.covariance.matrix(5, 5) = 2e-6;
    large.object1.covariance.matrix(7, 7) = 9.0;
    for (const CDM* cdm : {&pef, &ric, &small}) {
        // Both encodings have to refuse a record for the same reason and in the same words.
        EXPECT_EQ(error_text(cdm->to_kvn()), error_text(cdm->to_xml()));
    }
    EXPECT_EQ(error_text(pef.to_kvn()), "unsupported reference frame \"PEF\"");
    EXPECT_EQ(error_text(ric.to_xml()), "unsupported reference frame \"RIC\"");
    EXPECT_EQ(error_text(small.to_kvn()), "inconsistent covariance: covariance must be at least 6x6, got 5");
    const std::string text = large.to_kvn().value();
    EXPECT_NE(text.find("\nCNDOT_NDOT = 2.000000E0 [m**2/s**2]\n"), std::string::npos);
    EXPECT_EQ(text.find("9.000000E6"), std::string::npos);
}

TEST(CcsdsCdmWriter, XmlExactForm) {
    auto cdm = CDM::from_kvn(minimal_kvn()).value();
    // The ampersand has to be escaped on writing and restored on reading; both are checked below.
    cdm.header.comments = {"c&d"};
    cdm.relative_metadata.comments = {"r"};
    // A position without a velocity: the relative state element then holds three children and no
    // placeholders for the rest. In metres the values are 1, 0 and -500.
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
        "      <COMMENT>r</COMMENT>\n"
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
    // Compares just the beginning, up to the first OBJECT element, so this part is fixed to the
    // character while the remainder is covered by the searches below.
    EXPECT_EQ(text.substr(0, expected_start.size()), expected_start);
    // An object's comments open its metadata element, ahead of OBJECT, which is where the reader
    // looks for them.
    EXPECT_NE(text.find("        <COMMENT>two</COMMENT>\n        <OBJECT>OBJECT2</OBJECT>\n"), std::string::npos);
    EXPECT_NE(text.find("      <data>\n        <stateVector>\n          <X units=\"km\">7000.000000</X>\n"),
              std::string::npos);
    EXPECT_NE(text.find("          <X_DOT units=\"km/s\">0.000000000</X_DOT>\n"), std::string::npos);
    EXPECT_NE(text.find("          <CR_R units=\"m**2\">1.000000E4</CR_R>\n"), std::string::npos);
    EXPECT_NE(text.find("          <CTDOT_TDOT units=\"m**2/s**2\">1.500000E5</CTDOT_TDOT>\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("  </body>\n</cdm>\n"));
    const auto back = CDM::from_xml(text).value();
    EXPECT_EQ(back.object2.comments, std::vector<std::string>{"two"});
    EXPECT_EQ(back.header.comments, std::vector<std::string>{"c&d"});
    EXPECT_EQ(back.relative_metadata.comments, std::vector<std::string>{"r"});
    // The velocity that was not written comes back as absent, not as zeros.
    EXPECT_FALSE(back.relative_metadata.relative_velocity);
}

// ---- real messages ------------------------------------------------------------------------------

TEST(CcsdsCdmRealFiles, EveryMessageReadsWritesAndReadsBack) {
    // 53 NASA CARA messages, the 8 Orekit examples and the 508.0 annex example as ccsds-ndm ships it.
    std::vector<std::string> names = {"CDMExample1.txt", "CDMExample1.xml", "peer_ccsds_ndm/cdm_example_section4.kvn",
                                      "peer_ccsds_ndm/cdm_example_section4.xml"};
    std::size_t cara = 0;
    // The iterator does not descend into subfolders, so the oblique folder is listed by itself.
    // Its name begins with "cdm_cara" too, and its files are counted with the others.
    for (const char* folder : {"cdm_cara", "cdm_cara/oblique", "cdm_orekit"}) {
        for (const auto& entry : std::filesystem::directory_iterator(kDataDir + folder)) {
            const std::string extension = entry.path().extension().string();
            // Other files kept in these folders, whatever they are for, are passed over.
            if (extension != ".cdm" && extension != ".txt" && extension != ".xml") continue;
            names.push_back(std::string(folder) + "/" + entry.path().filename().string());
            cara += std::string_view(folder).starts_with("cdm_cara") ? 1 : 0;
        }
    }
    // The exact counts guard the loop below: with files missing it would still pass, but on fewer
    // messages. Adding a fixture means changing these numbers.
    ASSERT_EQ(cara, 53u);
    ASSERT_EQ(names.size(), 4u + 53u + 6u);
    for (const std::string& name : names) {
        // The encoding is chosen from the content and not from the file extension, as the list
        // mixes both kinds.
        const auto original = CDM::from_str_any(read_file(name));
        ASSERT_TRUE(original.ok()) << name << ": " << error_text(original);
        const std::string kvn = original->to_kvn().value();
        const std::string xml = original->to_xml().value();
        const auto from_kvn = CDM::from_kvn(kvn);
        const auto from_xml = CDM::from_xml(xml);
        ASSERT_TRUE(from_kvn.ok() && from_xml.ok()) << name << ": " << error_text(from_kvn) << error_text(from_xml);
        // Each encoding is compared with the record read from the file, not with the other
        // encoding, so a failure points to one reader and writer pair.
        expect_same_values(*from_kvn, *original, name + " (KVN)");
        expect_same_values(*from_xml, *original, name + " (XML)", true);
        // Once written, a message writes the same text again (XML once its texts are trimmed).
        EXPECT_TRUE(from_kvn->to_kvn().value() == kvn) << name;
        // Starts from the record read back, whose comments are already trimmed. Records are
        // compared here and not texts, because the first XML text may still hold the untrimmed
        // blanks.
        EXPECT_TRUE(CDM::from_xml(from_xml->to_xml().value()).value() == *from_xml) << name;
    }
}

TEST(CcsdsCdmRealFiles, CaraMessageFieldsByHand) {
    // One CARA message checked field by field against its text.
    const auto cdm =
        CDM::from_kvn(read_file("cdm_cara/000020580_conj_000002017_20230613_001923_20230608_063715.cdm")).value();
    EXPECT_EQ(cdm.relative_metadata.comments, std::vector<std::string>{"SCREENING_OPTION = Covariance"});
    // The record is in kilometres, so this is 12303 m in the message.
    EXPECT_DOUBLE_EQ(cdm.relative_metadata.miss_distance, 12.303);
    EXPECT_DOUBLE_EQ(cdm.relative_metadata.collision_probability.value(), 1.862e-05);
    const CDMObjectData& hst = cdm.object1;
    // "HBR = 10 [m]" opens the first object's block.
    EXPECT_EQ(hst.comments.front(), "HBR = 10 [m]");
    // One list gathers the comments of all the object's sections, so the count would reveal one
    // that went to the other object or was lost.
    EXPECT_EQ(hst.comments.size(), 10u);
    EXPECT_EQ(hst.atmospheric_model, "JACCHIA70DCA");
    EXPECT_EQ(hst.n_body_perturbations, "MOON,SUN");
    EXPECT_EQ(hst.intrack_thrust, false);
    EXPECT_EQ(hst.od_parameters->tracks_available, 28u);
    EXPECT_DOUBLE_EQ(hst.od_parameters->actual_od_span.value(), 3.59);
    EXPECT_DOUBLE_EQ(hst.additional_parameters->cr_area_over_mass.value(), 0.007799);
    // The block exists because of the other values in it, but the area itself was not given.
    EXPECT_FALSE(hst.additional_parameters->area_pc);
    // The literal repeats the digits of the file. Both round to the same double, so the comparison
    // is not loosened by copying a shortened value.
    EXPECT_DOUBLE_EQ(hst.state.position.inner[0], -5.087477994865218534e+03);
    EXPECT_DOUBLE_EQ(hst.covariance.matrix(1, 1), 8.493829353826458752e+07 / 1e6);
    const std::string kvn = cdm.to_kvn().value();
    // The file's 19-digit values come back with the shortest digits that read back to them.
    EXPECT_NE(kvn.find("\nX = -5087.4779948652185 [km]\n"), std::string::npos);
    // More digits than the fixed nine decimals are written, since nine would not read back to the
    // same number.
    EXPECT_NE(kvn.find("\nZ_DOT = 0.4314950980948283 [km/s]\n"), std::string::npos);
    EXPECT_NE(kvn.find("\nCT_T = 8.493829353826459E7 [m**2]\n"), std::string::npos);
}

// ---- XML structure --------------------------------------------------------------------------------

TEST(CcsdsCdmXmlReader, StructureAndDispatch) {
    const auto valid = CDM::from_kvn(minimal_kvn()).value();
    // The edits below work on this text, so their patterns follow the writer's layout and
    // attribute order.
    const std::string xml = valid.to_xml().value();
    struct Case {
        std::string text;
        std::string message;
    };
    // Elements are renamed in pairs, opening and closing tag, so the document stays well-formed
    // and the error comes from the missing section, not from the XML syntax. With <TCA> the change
    // is one of case alone: element names are case-sensitive here, unlike KVN keywords.
    const Case cases[] = {
        {replaced(xml, "_VERS\" version=\"1.0\"", "_VERS\""),
         "XML syntax error at offset 0: <cdm> missing version attribute"},
        {replaced(replaced(xml, "<header>", "<head>"), "</header>", "</head>"),
         "XML syntax error at offset 0: CDM missing <header>"},
        {replaced(replaced(xml, "<body>", "<bod>"), "</body>", "</bod>"),
         "XML syntax error at offset 0: CDM missing <body>"},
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
        // A nil required element is absent, not empty.
        {replaced(xml, "<ORIGINATOR>ME</ORIGINATOR>", "<ORIGINATOR xsi:nil=\"true\"/>"),
         "missing required field \"ORIGINATOR\" in cdm header block"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_text(CDM::from_xml(c.text)), c.message) << c.text;
    std::string without_data = xml;
    const auto data_start = without_data.find("      <data>");
    const std::string_view data_end = "      </data>\n";
    // Removes the first segment's data from the start of its opening line to the end of its
    // closing line. The length is the position after the closing line minus the start. The
    // metadata stays, so the first thing missed is X.
    without_data.erase(data_start, without_data.find(data_end) + data_end.size() - data_start);
    EXPECT_EQ(error_text(CDM::from_xml(without_data)), "missing required field \"X\" in cdm object block");

    // Another root name, sections in another order, units in another letter case: the same record.
    std::string moved = replaced(replaced(xml, "<cdm ", "<ndm:cdm "), "</cdm>", "</ndm:cdm>");
    moved = replaced(moved, "units=\"m\">7.150000E2", "units=\"M\">7.150000E2");
    const auto start = moved.find("<stateVector>");
    // The cut takes in the newline after the closing tag, so that the block can be put back as a
    // whole after the covariance of the same segment.
    const auto end = moved.find("</stateVector>") + std::string_view("</stateVector>\n").size();
    std::string state = moved.substr(start, end - start);
    moved.erase(start, end - start);
    moved = replaced(moved, "</covarianceMatrix>\n", "</covarianceMatrix>\n" + state);
    const auto read = CDM::from_xml(moved);
    ASSERT_TRUE(read.ok()) << error_text(read);
    // Equality with the untouched record shows that sections are found by name and not by
    // position.
    EXPECT_EQ(*read, valid);

    // Dispatch: byte-order marks and white space are skipped when choosing the reader.
    EXPECT_EQ(CDM::from_str_any("\xEF\xBB\xBF\xEF\xBB\xBF \n" + xml).value(), valid);
    // Leading blank lines and indentation do not hide a KVN text, which is what a message counts
    // as when its first visible character is not '<'.
    EXPECT_EQ(CDM::from_str_any("\n  " + minimal_kvn()).value(), valid);
    // An empty text has no '<' either and goes to the KVN reader, hence the message about OBJECT
    // blocks and not one about XML.
    EXPECT_EQ(error_text(CDM::from_str_any("")),
              "missing required field \"OBJECT\" in cdm (expected exactly two OBJECT blocks) block");
    // rfind with position 0 can match at the start only, so this tests how the message begins and
    // leaves the parser's own details open.
    EXPECT_EQ(error_text(CDM::from_str_any("  <")).rfind("XML syntax error", 0), 0u);
}

}  // namespace test_ccsds_cdm
}  // namespace
}  // namespace velunor::schemas::ccsds
