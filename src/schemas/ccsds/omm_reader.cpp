// Reading an OMM: the one assembly from a line list, and the KVN and XML texts that become one.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/float_text.hpp"
#include "core/text_parse.hpp"
#include "schemas/ccsds/ndm_codes.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"
#include "schemas/ccsds/omm.hpp"
#include "schemas/ccsds/xml.hpp"

namespace velunor::schemas::ccsds {
using omm::fail;

namespace {

// Turns an orbit mean-elements message, given as KVN or XML text, into an OMM value or the first
// error met. Both formats are first reduced to a list of KvnLine: from_kvn tokenizes its text,
// while from_xml walks the element tree and emits the lines a KVN message would hold. read_tokens
// then does the checking and filling for both, so a rule on a field's value belongs there and not
// in either front end. from_str_any only picks the front end. The lines hold views into other
// strings, so what they view must stay alive until read_tokens returns.
constexpr std::string_view kHeaderBlock = "omm header";
// The block names end up in errors such as MissingField, to tell the user which part of the
// message lacks the keyword; they don't restrict where the keyword is looked up.
constexpr std::string_view kMetadataBlock = "omm metadata";
constexpr std::string_view kDataBlock = "omm data";
constexpr std::string_view kTleBlock = "omm tle parameters";
constexpr std::string_view kCovarianceBlock = "omm covariance";

constexpr double kRadiansPerDegree = 0.017453292519943295;

// Raw lines that may stand anywhere; none delimits a block.
constexpr std::string_view kMarkers[] = {"META_START", "META_STOP", "DATA_START", "DATA_STOP", "COVARIANCE_START",
                                         "COVARIANCE_STOP"};
// The keywords whose first appearance ends the header's comments.
constexpr std::string_view kMetadataKeywords[] = {"OBJECT_NAME", "OBJECT_ID",   "CENTER_NAME",
                                                  "REF_FRAME",   "TIME_SYSTEM", "MEAN_ELEMENT_THEORY"};


// Compares text, not numbers, so "3.0" passes while "3" or "2.00" is refused.
bool is_accepted_version(std::string_view version) {
    return version == "1.0" || version == "2.0" || version == "3.0";
}

// An angle in degrees as read, in radians.
Result<double, CcsdsError> required_angle(const kvn::KvnKeywordMap& map, std::string_view keyword) {
    // Passes "deg" as the unit for the lookup, and names the data block in the error, since the
    // angles read through here are mean elements. An input of 180 comes back as about 3.14159.
    auto degrees = kvn::required_number(map, keyword, kDataBlock, "deg");
    if (!degrees) return Err{std::move(degrees).error()};
    return *degrees * kRadiansPerDegree;
}

}  // namespace

namespace omm {

// Trims and upper-cases before comparing, so " sgp4-xp " gives SGP4XP. The error carries the text
// as it was received, not the normalized name.
Result<MeanElementTheory, CcsdsError> parse_mean_element_theory(std::string_view text) {
    const std::string name = kvn::ascii_upper(core::trim_whitespace(text));
    if (name == "SGP4" || name == "SGP/SGP4") return MeanElementTheory::SGP4;
    if (name == "SGP4-XP" || name == "SGP4XP") return MeanElementTheory::SGP4XP;
    return fail(UnsupportedTheory{std::string(text)});
}

// COV_REF_FRAME decides whether there is a covariance at all. Without it the result is a success
// holding an empty optional, and the matrix keywords are not looked at; with it, a single missing
// or refused element fails the whole read.
Result<std::optional<estimation::CovarianceMatrix>, CcsdsError> read_covariance(const kvn::KvnKeywordMap& map) {
    const auto frame_text = kvn::optional_text(map, "COV_REF_FRAME");
    if (!frame_text) return std::optional<estimation::CovarianceMatrix>{};
    auto type = ndm::parse_covariance_frame(*frame_text);
    if (!type) return Err{std::move(type).error()};
    ndm::LowerTriangle values{};
    for (std::size_t k = 0; k < values.size(); ++k) {
        // The index k ties three things together: the keyword, the slot in the lower triangle and
        // the variance test. The order of kCovarianceKeywords must therefore match the layout that
        // covariance_from_lower_triangle expects.
        auto value = kvn::required_number(map, omm::kCovarianceKeywords[k], kCovarianceBlock, std::nullopt);
        if (!value) return Err{std::move(value).error()};
        // is_variance_slot tells the check whether this element is a variance or a covariance
        // between two components, because a covariance may be negative and a variance may not.
        auto checked = ndm::check_covariance_value(omm::kCovarianceKeywords[k], *value, ndm::is_variance_slot(k));
        if (!checked) return Err{std::move(checked).error()};
        values[k] = *value;
    }
    auto covariance = ndm::covariance_from_lower_triangle(values, *type);
    if (!covariance) return Err{std::move(covariance).error()};
    return std::optional<estimation::CovarianceMatrix>(std::move(covariance).value());
}

// Works in numbered steps and returns at the first failure, so the order of the steps settles
// which error a message with several faults reports. Keywords are looked up in one map, so a field
// is found whichever block it stands in; line order matters for sorting the comments and for the
// user-defined parameters.
Result<OMM, CcsdsError> read_tokens(std::span<const kvn::KvnLine> lines) {
    // 1. Every raw line must be a structural marker.
    for (const kvn::KvnLine& line : lines) {
        // Runs over all lines before anything is read, so a stray line is reported ahead of a
        // missing or bad field, wherever it stands.
        if (const auto* raw = line.as_raw(); raw != nullptr && !kvn::matches_any(raw->text.view(), kMarkers)) {
            return fail(KvnSyntax{line.line_number(),
                                        "expected 'KEY = value', a COMMENT, or a structural marker",
                                        std::string(raw->text.view())});
        }
    }

    // 2. Comments before the first metadata keyword (or META_START) belong to the header.
    OMM omm;
    // Goes from true to false once and is never set back. Comments among the mean elements, TLE
    // parameters or covariance therefore land in the metadata comments too.
    bool in_header = true;
    for (const kvn::KvnLine& line : lines) {
        if (const auto* raw = line.as_raw(); raw != nullptr) {
            // Needed besides the keyword test below: a comment between META_START and OBJECT_NAME
            // belongs to the metadata, though no metadata keyword has been seen yet.
            if (raw->text.view() == "META_START") in_header = false;
        } else if (const auto* pair = line.as_key_value(); pair != nullptr) {
            if (kvn::matches_any(pair->keyword.view(), kMetadataKeywords)) in_header = false;
        } else if (const auto* comment = line.as_comment(); comment != nullptr) {
            (in_header ? omm.header.comments : omm.metadata.comments).emplace_back(comment->text.view());
        }
    }

    // 3. One keyword map over the whole message.
    auto indexed = kvn::index_keywords(lines);
    if (!indexed) return Err{std::move(indexed).error()};
    // A reference into indexed, which has to stay in scope for the rest of the function.
    const kvn::KvnKeywordMap& map = *indexed;

    // 4. Header.
    auto version = kvn::required_text(map, "CCSDS_OMM_VERS", kHeaderBlock);
    if (!version) return Err{std::move(version).error()};
    // Checked before the other fields, so an unsupported version is reported as such and not as
    // some field that version may lack.
    if (!is_accepted_version(*version)) return fail(UnsupportedVersion{"OMM", *version});
    omm.header.message_version = std::move(*version);
    auto creation_text = kvn::required_text(map, "CREATION_DATE", kHeaderBlock);
    if (!creation_text) return Err{std::move(creation_text).error()};
    // The creation date is read as UTC whatever TIME_SYSTEM says; that keyword applies to EPOCH
    // below.
    auto creation_date = ndm::parse_optional_epoch(*creation_text, time::TimeSystem::UTC, "CREATION_DATE");
    if (!creation_date) return Err{std::move(creation_date).error()};
    omm.header.creation_date = *creation_date;
    auto originator = kvn::required_text(map, "ORIGINATOR", kHeaderBlock);
    if (!originator) return Err{std::move(originator).error()};
    omm.header.originator = std::move(*originator);
    omm.header.message_id = kvn::optional_text(map, "MESSAGE_ID");
    omm.header.classification = kvn::optional_text(map, "CLASSIFICATION");

    // 5. Metadata.
    OMMMetadata& metadata = omm.metadata;
    auto object_name = kvn::required_text(map, "OBJECT_NAME", kMetadataBlock);
    if (!object_name) return Err{std::move(object_name).error()};
    metadata.object_name = std::move(*object_name);
    auto object_id = kvn::required_text(map, "OBJECT_ID", kMetadataBlock);
    if (!object_id) return Err{std::move(object_id).error()};
    metadata.object_id = std::move(*object_id);
    auto center_name = kvn::required_text(map, "CENTER_NAME", kMetadataBlock);
    if (!center_name) return Err{std::move(center_name).error()};
    metadata.center_name = std::move(*center_name);
    auto frame_text = kvn::required_text(map, "REF_FRAME", kMetadataBlock);
    if (!frame_text) return Err{std::move(frame_text).error()};
    auto frame = ndm::parse_frame(*frame_text);
    if (!frame) return Err{std::move(frame).error()};
    metadata.reference_frame = *frame;
    // Keeps the sender's spelling of the frame beside the parsed value, trimmed at both ends.
    metadata.reference_frame_name = core::trim_whitespace(*frame_text);
    auto time_system_text = kvn::required_text(map, "TIME_SYSTEM", kMetadataBlock);
    if (!time_system_text) return Err{std::move(time_system_text).error()};
    auto time_system = ndm::parse_time_system(*time_system_text);
    if (!time_system) return Err{std::move(time_system).error()};
    // Must be set before step 6, which interprets EPOCH in this time system.
    metadata.time_system = *time_system;
    auto theory_text = kvn::required_text(map, "MEAN_ELEMENT_THEORY", kMetadataBlock);
    if (!theory_text) return Err{std::move(theory_text).error()};
    auto theory = parse_mean_element_theory(*theory_text);
    if (!theory) return Err{std::move(theory).error()};
    metadata.mean_element_theory = *theory;

    // 6. Mean elements.
    OMMMeanElements& elements = omm.mean_elements;
    auto epoch_text = kvn::required_text(map, "EPOCH", kDataBlock);
    if (!epoch_text) return Err{std::move(epoch_text).error()};
    auto epoch = ndm::parse_epoch(*epoch_text, metadata.time_system);
    if (!epoch) return Err{std::move(epoch).error()};
    elements.epoch = *epoch;
    // Two layers come back: the outer result fails on a bad number, the inner optional is empty
    // when the keyword is absent. Hence *mean_motion tests for presence and **mean_motion is the
    // value.
    auto mean_motion = kvn::optional_number(map, "MEAN_MOTION", "rev/day");
    if (!mean_motion) return Err{std::move(mean_motion).error()};
    auto semi_major_axis = kvn::optional_number(map, "SEMI_MAJOR_AXIS", "km");
    if (!semi_major_axis) return Err{std::move(semi_major_axis).error()};
    if (*mean_motion && *semi_major_axis) {
        return fail(InvalidValue{"MEAN_MOTION", "<both present>",
                                       "give exactly one of MEAN_MOTION or SEMI_MAJOR_AXIS"});
    }
    // Either keyword would satisfy the rule, but the error names MEAN_MOTION alone. Past this
    // point exactly one of the two is set.
    if (!*mean_motion && !*semi_major_axis) return fail(MissingField{"MEAN_MOTION", std::string(kDataBlock)});
    // Written as a negated comparison so that NaN is refused along with zero and negative values;
    // "<= 0.0" would let NaN through.
    if (*mean_motion && !(**mean_motion > 0.0)) {
        return fail(
            InvalidValue{"MEAN_MOTION", core::float_display(**mean_motion), "mean motion must be positive"});
    }
    elements.mean_motion = *mean_motion;
    elements.semi_major_axis = *semi_major_axis;
    auto eccentricity = kvn::required_number(map, "ECCENTRICITY", kDataBlock, std::nullopt);
    if (!eccentricity) return Err{std::move(eccentricity).error()};
    // The upper bound is negated for the same reason: NaN fails "< 1.0" and is refused. 0.0 is
    // accepted, 1.0 is not.
    if (*eccentricity < 0.0 || !(*eccentricity < 1.0)) {
        return fail(
            InvalidValue{"ECCENTRICITY", core::float_display(*eccentricity), "eccentricity must be in [0, 1)"});
    }
    elements.eccentricity = *eccentricity;
    auto inclination = required_angle(map, "INCLINATION");
    if (!inclination) return Err{std::move(inclination).error()};
    auto ascending_node = required_angle(map, "RA_OF_ASC_NODE");
    if (!ascending_node) return Err{std::move(ascending_node).error()};
    auto argument_of_periapsis = required_angle(map, "ARG_OF_PERICENTER");
    if (!argument_of_periapsis) return Err{std::move(argument_of_periapsis).error()};
    auto mean_anomaly = required_angle(map, "MEAN_ANOMALY");
    if (!mean_anomaly) return Err{std::move(mean_anomaly).error()};
    elements.inclination = *inclination;
    elements.ascending_node = *ascending_node;
    elements.argument_of_periapsis = *argument_of_periapsis;
    elements.mean_anomaly = *mean_anomaly;
    auto gm = kvn::optional_number(map, "GM", std::nullopt);
    if (!gm) return Err{std::move(gm).error()};
    // Stays empty when the message gives no GM; no default is filled in here.
    elements.gm = *gm;

    // 7. TLE parameters: the block exists when it names its type or its catalog number.
    if (map.contains("EPHEMERIS_TYPE") || map.contains("NORAD_CAT_ID")) {
        // Created before its fields are read and filled in place. When neither keyword is present,
        // tle_parameters stays empty, and a lone BSTAR, for example, is not read by this step.
        OMMTLEParameters& parameters = omm.tle_parameters.emplace();
        if (const auto code = kvn::optional_text(map, "CLASSIFICATION_TYPE")) {
            auto classification = ndm::parse_classification(*code);
            if (!classification) {
                return fail(InvalidValue{"CLASSIFICATION_TYPE", *code, std::move(classification).error()});
            }
            parameters.classification = *classification;
        }
        auto ephemeris_type = kvn::optional_unsigned(map, "EPHEMERIS_TYPE");
        if (!ephemeris_type) return Err{std::move(ephemeris_type).error()};
        if (*ephemeris_type) {
            // The field holds 8 bits; a larger code would silently alias a smaller one.
            if (**ephemeris_type > 255) {
                // Dereferencing the text is valid because the number was just read from the same
                // keyword, so it is present.
                return fail(InvalidValue{"EPHEMERIS_TYPE", *kvn::optional_text(map, "EPHEMERIS_TYPE"),
                                               "ephemeris type must be at most 255"});
            }
            parameters.ephemeris_type = static_cast<std::uint8_t>(**ephemeris_type);
        }
        auto norad_cat_id = kvn::optional_unsigned(map, "NORAD_CAT_ID");
        if (!norad_cat_id) return Err{std::move(norad_cat_id).error()};
        // EPHEMERIS_TYPE alone opens the block, but the catalog number is mandatory inside it, so
        // such a message fails here.
        if (!*norad_cat_id) return fail(MissingField{"NORAD_CAT_ID", std::string(kTleBlock)});
        parameters.norad_cat_id = **norad_cat_id;
        auto element_set_no = kvn::optional_unsigned(map, "ELEMENT_SET_NO");
        if (!element_set_no) return Err{std::move(element_set_no).error()};
        // A missing element set number becomes 0, as do the revolution number and MEAN_MOTION_DOT
        // below; afterwards an absent value can't be told from a written zero. BSTAR, BTERM,
        // MEAN_MOTION_DDOT and AGOM stay optional and keep that difference.
        parameters.element_set_no = element_set_no->value_or(0);
        auto rev_at_epoch = kvn::optional_unsigned(map, "REV_AT_EPOCH");
        if (!rev_at_epoch) return Err{std::move(rev_at_epoch).error()};
        parameters.rev_at_epoch = rev_at_epoch->value_or(0);
        auto bstar = kvn::optional_number(map, "BSTAR", std::nullopt);
        if (!bstar) return Err{std::move(bstar).error()};
        parameters.bstar = *bstar;
        auto bterm = kvn::optional_number(map, "BTERM", std::nullopt);
        if (!bterm) return Err{std::move(bterm).error()};
        parameters.bterm = *bterm;
        auto mean_motion_dot = kvn::optional_number(map, "MEAN_MOTION_DOT", std::nullopt);
        if (!mean_motion_dot) return Err{std::move(mean_motion_dot).error()};
        parameters.mean_motion_dot = mean_motion_dot->value_or(0.0);
        auto mean_motion_ddot = kvn::optional_number(map, "MEAN_MOTION_DDOT", std::nullopt);
        if (!mean_motion_ddot) return Err{std::move(mean_motion_ddot).error()};
        parameters.mean_motion_ddot = *mean_motion_ddot;
        auto agom = kvn::optional_number(map, "AGOM", std::nullopt);
        if (!agom) return Err{std::move(agom).error()};
        parameters.agom = *agom;
    }

    // 8. Covariance.
    auto covariance = read_covariance(map);
    if (!covariance) return Err{std::move(covariance).error()};
    omm.covariance = std::move(*covariance);
    // A covariance exists only if read_covariance found COV_REF_FRAME, so the dereference always
    // has a value.
    if (omm.covariance) omm.covariance_frame_name = core::trim_whitespace(*kvn::optional_text(map, "COV_REF_FRAME"));

    // 9. User-defined parameters, in the order of their lines.
    auto user_defined = kvn::user_defined(map);
    if (!user_defined) return Err{std::move(user_defined).error()};
    omm.user_defined = std::move(*user_defined);
    return omm;
}

}  // namespace omm

Result<OMM, CcsdsError> OMM::from_kvn(std::string_view text) {
    auto lines = kvn::tokenize(text);
    if (!lines) return Err{std::move(lines).error()};
    return omm::read_tokens(*lines);
}

namespace {

// The version of an <omm> inside an <ndm> root that leaves it out: the NDM/XML 1.0 schema set,
// which the catalogs' combined documents name, holds OMM 2.0.
constexpr std::string_view kOmmWrappedVersion = "2.0";

// The element's children, each as one line, in document order. An element marked nil stands for
// a field the sender left out, so it gives no line.
void append_children(std::vector<kvn::KvnLine>& lines, const XmlElement* parent) {
    // Lets callers pass the result of child() directly. Missing tleParameters or covarianceMatrix
    // simply add no lines; a missing meanElements shows up later, when read_tokens asks for EPOCH.
    if (parent == nullptr) return;
    for (const XmlElement& child : parent->children) {
        if (!xml::is_nil(child)) lines.push_back(xml::element_to_line(child));
    }
}

// A missing element has no line of its own to point at, so 0 is passed in its place.
Err<CcsdsError> omm_structure_error(std::string message) { return Err{xml::syntax_error(0, std::move(message))}; }

}  // namespace

// Rebuilds the KVN line order from the tree: version, header, metadata between its markers, then
// the data blocks. Only the structure is checked here; the values are left to read_tokens.
Result<OMM, CcsdsError> OMM::from_xml(std::string_view text) {
    auto document = xml::parse_document(text);
    if (!document) return Err{std::move(document).error()};
    auto message = xml::message_element(*document, "omm");
    if (!message) return Err{std::move(message).error()};
    const XmlElement& root = *message->element;

    // The lines view the tree's strings; the tree outlives the read.
    std::vector<kvn::KvnLine> lines;
    const std::string* version = root.attribute("version");
    // Only a standalone <omm> must state its version. A wrapped one falls back to
    // kOmmWrappedVersion, which is_accepted_version must go on accepting.
    if (version == nullptr && !message->wrapped) return omm_structure_error("<omm> missing version attribute");
    const std::string_view version_text = version != nullptr ? std::string_view(*version) : kOmmWrappedVersion;
    // The version is an attribute in XML, so it is turned into the keyword line that read_tokens
    // requires.
    lines.push_back(kvn::KvnLine::key_value("CCSDS_OMM_VERS", version_text, std::nullopt, 0));

    const XmlElement* header = root.child("header");
    if (header == nullptr) return omm_structure_error("OMM missing <header>");
    append_children(lines, header);

    const XmlElement* body = root.child("body");
    // A missing body leaves segment null as well, so the one test below covers both.
    const XmlElement* segment = body != nullptr ? body->child("segment") : nullptr;
    if (segment == nullptr) return omm_structure_error("OMM missing <body>/<segment>");
    const XmlElement* metadata = segment->child("metadata");
    if (metadata == nullptr) return omm_structure_error("OMM segment missing <metadata>");
    // Without this marker, a comment at the top of <metadata> would be filed under the header.
    lines.push_back(kvn::KvnLine::raw("META_START", 0));
    append_children(lines, metadata);
    lines.push_back(kvn::KvnLine::raw("META_STOP", 0));

    const XmlElement* data = segment->child("data");
    if (data == nullptr) return omm_structure_error("OMM segment missing <data>");
    append_children(lines, data->child("meanElements"));
    append_children(lines, data->child("tleParameters"));
    append_children(lines, data->child("covarianceMatrix"));
    if (const XmlElement* user = data->child("userDefinedParameters")) {
        for (const XmlElement& parameter : user->children) {
            // Nil parameters are skipped before the name is looked up, so a nil one without a
            // "parameter" attribute is no error.
            if (parameter.name != "USER_DEFINED" || xml::is_nil(parameter)) continue;
            const std::string* name = parameter.attribute("parameter");
            if (name == nullptr) return Err{xml::missing_user_defined_parameter()};
            // Joins the attribute to the prefix used in KVN: parameter="MASS" becomes the keyword
            // USER_DEFINED_MASS, with the element's text as its value.
            lines.push_back(kvn::KvnLine::key_value("USER_DEFINED_" + *name, std::string_view(parameter.text),
                                                    std::nullopt, 0));
        }
    }
    return omm::read_tokens(lines);
}

// Picks the format from the first character that is not whitespace: '<' means XML, anything else,
// empty text included, goes to from_kvn. Byte order marks are removed first, even repeated ones,
// since they would hide the '<'.
Result<OMM, CcsdsError> OMM::from_str_any(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    // The trimmed view serves only to choose the format. The reader gets the untrimmed text, with
    // leading blank lines still in place.
    const std::string_view significant = core::trim_whitespace(text);
    if (!significant.empty() && significant.front() == '<') return from_xml(text);
    return from_kvn(text);
}

}  // namespace velunor::schemas::ccsds
