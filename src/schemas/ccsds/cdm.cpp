// CDM reading (KVN and XML through one line builder), writing, and construction from two states.
#include "schemas/ccsds/cdm.hpp"

#include <cmath>
#include <utility>

#include "core/text_parse.hpp"
#include "frames/transform.hpp"
#include "schemas/ccsds/kvn_writer.hpp"
#include "schemas/ccsds/ndm_codes.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"

// Returns the error of a failed Result from the enclosing function, else binds its value.
#define CDM_TRY(name, expression)                                   \
    auto name##_outcome = (expression);                              \
    if (!name##_outcome.ok()) return Err{std::move(name##_outcome).error()}; \
    auto name = std::move(name##_outcome).value()

namespace velunor::schemas::ccsds {
namespace {

using kvn::KvnKeywordMap;
using kvn::KvnLine;
using time::ModifiedJulianDate;
using time::TimeSystem;

constexpr double kKmPerM = 1000.0;
constexpr double kKm2PerM2 = 1'000'000.0;

constexpr std::string_view kHeaderBlock = "cdm header";
constexpr std::string_view kRelativeBlock = "cdm relative metadata";
constexpr std::string_view kObjectBlock = "cdm object";
constexpr std::string_view kCovarianceBlock = "cdm object covariance";

// The 21 covariance keywords: the lower triangle row by row over R, T, N, RDOT, TDOT, NDOT.
constexpr std::array<std::string_view, 21> kCovarianceKeywords = {
    "CR_R",    "CT_R",    "CT_T",    "CN_R",       "CN_T",       "CN_N",       "CRDOT_R",
    "CRDOT_T", "CRDOT_N", "CRDOT_RDOT", "CTDOT_R", "CTDOT_T",    "CTDOT_N",    "CTDOT_RDOT",
    "CTDOT_TDOT", "CNDOT_R", "CNDOT_T", "CNDOT_N", "CNDOT_RDOT", "CNDOT_TDOT", "CNDOT_NDOT"};

constexpr std::array<std::string_view, 10> kOdKeywords = {
    "TIME_LASTOB_START", "TIME_LASTOB_END", "RECOMMENDED_OD_SPAN", "ACTUAL_OD_SPAN",     "OBS_AVAILABLE",
    "OBS_USED",          "TRACKS_AVAILABLE", "TRACKS_USED",        "RESIDUALS_ACCEPTED", "WEIGHTED_RMS"};

constexpr std::array<std::string_view, 5> kAdditionalKeywords = {"AREA_PC", "CD_AREA_OVER_MASS", "CR_AREA_OVER_MASS",
                                                                  "THRUST_ACCELERATION", "SEDR"};

bool is_object_line(const KvnLine& line) {
    const auto* kv = line.as_key_value();
    return kv != nullptr && kv->keyword.view() == "OBJECT";
}

Result<ModifiedJulianDate, CcsdsError> required_epoch(const KvnKeywordMap& map, std::string_view keyword,
                                                      std::string_view block) {
    CDM_TRY(text, kvn::required_text(map, keyword, block));
    return ndm::parse_epoch(text, TimeSystem::UTC);
}

}  // namespace

namespace cdm {

Result<std::optional<ModifiedJulianDate>, CcsdsError> optional_epoch(const KvnKeywordMap& map,
                                                                     std::string_view keyword) {
    const auto text = kvn::optional_text(map, keyword);
    if (!text) return std::optional<ModifiedJulianDate>{};
    CDM_TRY(epoch, ndm::parse_epoch(*text, TimeSystem::UTC));
    return std::optional<ModifiedJulianDate>(epoch);
}

Result<std::optional<double>, CcsdsError> optional_km_from_m(const KvnKeywordMap& map, std::string_view keyword) {
    CDM_TRY(value, kvn::optional_number(map, keyword));
    if (value) *value /= kKmPerM;
    return value;
}

Result<std::optional<RtnTriple>, CcsdsError> optional_rtn_triple(const KvnKeywordMap& map, std::string_view r,
                                                                 std::string_view t, std::string_view n) {
    CDM_TRY(radial, optional_km_from_m(map, r));
    CDM_TRY(transverse, optional_km_from_m(map, t));
    CDM_TRY(normal, optional_km_from_m(map, n));
    if (!radial || !transverse || !normal) return std::optional<RtnTriple>{};
    return std::optional<RtnTriple>(RtnTriple{*radial, *transverse, *normal});
}

Result<std::optional<CDMODParameters>, CcsdsError> read_od_parameters(const KvnKeywordMap& map) {
    bool any = false;
    for (const auto keyword : kOdKeywords) {
        if (map.contains(keyword)) {
            any = true;
            break;
        }
    }
    if (!any) return std::optional<CDMODParameters>{};
    CDMODParameters od;
    CDM_TRY(start, optional_epoch(map, "TIME_LASTOB_START"));
    CDM_TRY(end, optional_epoch(map, "TIME_LASTOB_END"));
    CDM_TRY(recommended, kvn::optional_number(map, "RECOMMENDED_OD_SPAN"));
    CDM_TRY(actual, kvn::optional_number(map, "ACTUAL_OD_SPAN"));
    CDM_TRY(obs_available, kvn::optional_unsigned(map, "OBS_AVAILABLE"));
    CDM_TRY(obs_used, kvn::optional_unsigned(map, "OBS_USED"));
    CDM_TRY(tracks_available, kvn::optional_unsigned(map, "TRACKS_AVAILABLE"));
    CDM_TRY(tracks_used, kvn::optional_unsigned(map, "TRACKS_USED"));
    CDM_TRY(residuals, kvn::optional_number(map, "RESIDUALS_ACCEPTED"));
    CDM_TRY(rms, kvn::optional_number(map, "WEIGHTED_RMS"));
    od.time_lastob_start = start;
    od.time_lastob_end = end;
    od.recommended_od_span = recommended;
    od.actual_od_span = actual;
    od.obs_available = obs_available;
    od.obs_used = obs_used;
    od.tracks_available = tracks_available;
    od.tracks_used = tracks_used;
    od.residuals_accepted = residuals;
    od.weighted_rms = rms;
    return std::optional<CDMODParameters>(std::move(od));
}

Result<std::optional<CDMAdditionalParameters>, CcsdsError> read_additional_parameters(const KvnKeywordMap& map) {
    bool any = false;
    for (const auto keyword : kAdditionalKeywords) {
        if (map.contains(keyword)) {
            any = true;
            break;
        }
    }
    if (!any) return std::optional<CDMAdditionalParameters>{};
    CDMAdditionalParameters extra;
    std::array<std::optional<double>*, 5> fields = {&extra.area_pc, &extra.cd_area_over_mass, &extra.cr_area_over_mass,
                                                    &extra.thrust_acceleration, &extra.sedr};
    for (std::size_t i = 0; i < kAdditionalKeywords.size(); ++i) {
        CDM_TRY(value, kvn::optional_number(map, kAdditionalKeywords[i]));
        *fields[i] = value;
    }
    return std::optional<CDMAdditionalParameters>(std::move(extra));
}

Result<CDMObjectData, CcsdsError> read_object(std::span<const KvnLine> lines, const ModifiedJulianDate& tca) {
    CDMObjectData object;
    for (const KvnLine& line : lines) {
        if (const auto* comment = line.as_comment()) object.comments.emplace_back(comment->text.view());
    }
    CDM_TRY(map, kvn::index_keywords(lines));

    CDM_TRY(frame_text, kvn::required_text(map, "REF_FRAME", kObjectBlock));
    CDM_TRY(frame, ndm::parse_frame(frame_text));

    std::array<double, 6> state{};
    constexpr std::array<std::string_view, 6> kStateKeywords = {"X", "Y", "Z", "X_DOT", "Y_DOT", "Z_DOT"};
    for (std::size_t i = 0; i < kStateKeywords.size(); ++i) {
        CDM_TRY(value, kvn::required_number(map, kStateKeywords[i], kObjectBlock));
        state[i] = value;
    }

    ndm::LowerTriangle triangle{};
    for (std::size_t i = 0; i < kCovarianceKeywords.size(); ++i) {
        CDM_TRY(value, kvn::required_number(map, kCovarianceKeywords[i], kCovarianceBlock));
        triangle[i] = value / kKm2PerM2;
    }
    CDM_TRY(covariance, ndm::covariance_from_lower_triangle(triangle, estimation::CovarianceType::relative()));

    CDM_TRY(designator, kvn::required_text(map, "OBJECT_DESIGNATOR", kObjectBlock));
    CDM_TRY(catalog, kvn::required_text(map, "CATALOG_NAME", kObjectBlock));
    CDM_TRY(name, kvn::required_text(map, "OBJECT_NAME", kObjectBlock));
    CDM_TRY(international, kvn::required_text(map, "INTERNATIONAL_DESIGNATOR", kObjectBlock));
    object.object_type = kvn::optional_text(map, "OBJECT_TYPE");
    object.operator_organization = kvn::optional_text(map, "OPERATOR_ORGANIZATION");
    CDM_TRY(ephemeris, kvn::required_text(map, "EPHEMERIS_NAME", kObjectBlock));

    CDM_TRY(method_text, kvn::required_text(map, "COVARIANCE_METHOD", kObjectBlock));
    CDM_TRY(method, ndm::parse_covariance_method(method_text));
    CDM_TRY(maneuverable_text, kvn::required_text(map, "MANEUVERABLE", kObjectBlock));
    CDM_TRY(maneuverable, ndm::parse_maneuverable(maneuverable_text));

    object.gravity_model = kvn::optional_text(map, "GRAVITY_MODEL");
    object.atmospheric_model = kvn::optional_text(map, "ATMOSPHERIC_MODEL");
    object.n_body_perturbations = kvn::optional_text(map, "N_BODY_PERTURBATIONS");
    CDM_TRY(srp, kvn::optional_yes_no(map, "SOLAR_RAD_PRESSURE"));
    CDM_TRY(tides, kvn::optional_yes_no(map, "EARTH_TIDES"));
    CDM_TRY(thrust, kvn::optional_yes_no(map, "INTRACK_THRUST"));

    CDM_TRY(od, read_od_parameters(map));
    CDM_TRY(extra, read_additional_parameters(map));

    object.object_designator = std::move(designator);
    object.catalog_name = std::move(catalog);
    object.object_name = std::move(name);
    object.international_designator = std::move(international);
    object.ephemeris_name = std::move(ephemeris);
    object.covariance_method = method;
    object.maneuverable = maneuverable;
    object.reference_frame = frame;
    object.solar_rad_pressure = srp;
    object.earth_tides = tides;
    object.intrack_thrust = thrust;
    object.od_parameters = std::move(od);
    object.additional_parameters = std::move(extra);
    object.state.epoch = tca;
    object.state.reference_frame = frame;
    object.state.position = elements::CartesianVector{{state[0], state[1], state[2]}};
    object.state.velocity = elements::CartesianVector{{state[3], state[4], state[5]}};
    object.state.acceleration.reset();
    object.covariance = std::move(covariance);
    return object;
}

Result<CDM, CcsdsError> message_from_lines(std::span<const KvnLine> lines) {
    std::vector<std::size_t> object_lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (is_object_line(lines[i])) object_lines.push_back(i);
    }
    if (object_lines.size() != 2) {
        return Err{CcsdsError(MissingField{.keyword = "OBJECT", .block = "cdm (expected exactly two OBJECT blocks)"})};
    }
    const auto first = lines.subspan(0, object_lines[0]);
    const auto block1 = lines.subspan(object_lines[0], object_lines[1] - object_lines[0]);
    const auto block2 = lines.subspan(object_lines[1]);

    CDM message;
    bool before_tca = true;
    for (const KvnLine& line : first) {
        if (const auto* kv = line.as_key_value(); kv != nullptr && kv->keyword.view() == "TCA") before_tca = false;
        if (const auto* comment = line.as_comment()) {
            (before_tca ? message.header.comments : message.relative_metadata.comments)
                .emplace_back(comment->text.view());
        }
    }
    CDM_TRY(map, kvn::index_keywords(first));

    CDM_TRY(version, kvn::required_text(map, "CCSDS_CDM_VERS", kHeaderBlock));
    if (version != "1.0") return Err{CcsdsError(UnsupportedVersion{.message_type = "CDM", .version = version})};
    CDM_TRY(creation, required_epoch(map, "CREATION_DATE", kHeaderBlock));
    CDM_TRY(originator, kvn::required_text(map, "ORIGINATOR", kHeaderBlock));
    message.header.message_for = kvn::optional_text(map, "MESSAGE_FOR");
    CDM_TRY(message_id, kvn::required_text(map, "MESSAGE_ID", kHeaderBlock));
    message.header.message_version = std::move(version);
    message.header.creation_date = creation;
    message.header.originator = std::move(originator);
    message.header.message_id = std::move(message_id);

    CDMRelativeMetadata& relative = message.relative_metadata;
    CDM_TRY(tca, required_epoch(map, "TCA", kRelativeBlock));
    CDM_TRY(miss, kvn::required_number(map, "MISS_DISTANCE", kRelativeBlock));
    relative.tca = tca;
    relative.miss_distance = miss / kKmPerM;
    CDM_TRY(speed, optional_km_from_m(map, "RELATIVE_SPEED"));
    CDM_TRY(position,
            optional_rtn_triple(map, "RELATIVE_POSITION_R", "RELATIVE_POSITION_T", "RELATIVE_POSITION_N"));
    CDM_TRY(velocity,
            optional_rtn_triple(map, "RELATIVE_VELOCITY_R", "RELATIVE_VELOCITY_T", "RELATIVE_VELOCITY_N"));
    relative.relative_speed = speed;
    relative.relative_position = position;
    relative.relative_velocity = velocity;
    CDM_TRY(start_screen, optional_epoch(map, "START_SCREEN_PERIOD"));
    CDM_TRY(stop_screen, optional_epoch(map, "STOP_SCREEN_PERIOD"));
    relative.start_screen_period = start_screen;
    relative.stop_screen_period = stop_screen;
    relative.screen_volume_frame = kvn::optional_text(map, "SCREEN_VOLUME_FRAME");
    relative.screen_volume_shape = kvn::optional_text(map, "SCREEN_VOLUME_SHAPE");
    CDM_TRY(volume_x, optional_km_from_m(map, "SCREEN_VOLUME_X"));
    CDM_TRY(volume_y, optional_km_from_m(map, "SCREEN_VOLUME_Y"));
    CDM_TRY(volume_z, optional_km_from_m(map, "SCREEN_VOLUME_Z"));
    relative.screen_volume_x = volume_x;
    relative.screen_volume_y = volume_y;
    relative.screen_volume_z = volume_z;
    CDM_TRY(entry, optional_epoch(map, "SCREEN_ENTRY_TIME"));
    CDM_TRY(exit, optional_epoch(map, "SCREEN_EXIT_TIME"));
    relative.screen_entry_time = entry;
    relative.screen_exit_time = exit;
    CDM_TRY(probability, kvn::optional_number(map, "COLLISION_PROBABILITY"));
    relative.collision_probability = probability;
    relative.collision_probability_method = kvn::optional_text(map, "COLLISION_PROBABILITY_METHOD");

    CDM_TRY(object1, read_object(block1, relative.tca));
    CDM_TRY(object2, read_object(block2, relative.tca));
    message.object1 = std::move(object1);
    message.object2 = std::move(object2);
    return message;
}

CDMObjectData object_from_state(const elements::CartesianState& state, estimation::CovarianceMatrix covariance) {
    CDMObjectData object;
    object.object_designator = "0";
    object.catalog_name = "SATCAT";
    object.ephemeris_name = "NONE";
    object.covariance_method = CDMCovarianceMethod::Calculated;
    object.maneuverable = CDMManeuverable::NotApplicable;
    object.reference_frame = state.reference_frame;
    object.state = state;
    object.covariance = std::move(covariance);
    return object;
}

}  // namespace cdm

// ---- reading -----------------------------------------------------------------------------------

Result<CDM, CcsdsError> CDM::from_kvn(std::string_view text) {
    CDM_TRY(lines, kvn::tokenize(text));
    return cdm::message_from_lines(lines);
}

namespace {

void append_children(std::vector<KvnLine>& lines, const XmlElement& parent) {
    for (const XmlElement& child : parent.children) lines.push_back(xml::element_to_line(child));
}

// A segment's metadata. Comments written ahead of its OBJECT element (where the writer puts an
// object's comments) follow the OBJECT line, so that they stay with their own object.
void append_metadata(std::vector<KvnLine>& lines, const XmlElement& metadata) {
    std::vector<const XmlElement*> waiting;
    bool object_seen = false;
    for (const XmlElement& child : metadata.children) {
        if (!object_seen && child.name == "COMMENT") {
            waiting.push_back(&child);
            continue;
        }
        lines.push_back(xml::element_to_line(child));
        if (!object_seen && child.name == "OBJECT") {
            object_seen = true;
            for (const XmlElement* comment : waiting) lines.push_back(xml::element_to_line(*comment));
            waiting.clear();
        }
    }
    for (const XmlElement* comment : waiting) lines.push_back(xml::element_to_line(*comment));
}

void append_first_section(std::vector<KvnLine>& lines, const XmlElement& parent, std::string_view name) {
    if (const XmlElement* section = parent.child(name)) append_children(lines, *section);
}

}  // namespace

Result<CDM, CcsdsError> CDM::from_xml(std::string_view text) {
    CDM_TRY(root, xml::parse_document(text));
    // The lines view the tree's strings; the tree lives until the builder has copied them.
    std::vector<KvnLine> lines;
    const std::string* version = root.attribute("version");
    if (version == nullptr) return Err{xml::syntax_error(0, "<cdm> missing version attribute")};
    lines.push_back(KvnLine::key_value(kvn::TextRef("CCSDS_CDM_VERS"), kvn::TextRef(std::string_view(*version)),
                                       std::nullopt, 0));
    const XmlElement* header = root.child("header");
    if (header == nullptr) return Err{xml::syntax_error(0, "CDM missing <header>")};
    append_children(lines, *header);
    const XmlElement* body = root.child("body");
    if (body == nullptr) return Err{xml::syntax_error(0, "CDM missing <body>")};
    const XmlElement* relative = body->child("relativeMetadataData");
    if (relative == nullptr) return Err{xml::syntax_error(0, "CDM missing <relativeMetadataData>")};
    for (const XmlElement& child : relative->children) {
        if (child.name == "relativeStateVector") {
            append_children(lines, child);
        } else {
            lines.push_back(xml::element_to_line(child));
        }
    }
    for (const XmlElement& segment : body->children) {
        if (segment.name != "segment") continue;
        const XmlElement* metadata = segment.child("metadata");
        if (metadata == nullptr) return Err{xml::syntax_error(0, "CDM segment missing <metadata>")};
        append_metadata(lines, *metadata);
        if (const XmlElement* data = segment.child("data")) {
            append_first_section(lines, *data, "odParameters");
            append_first_section(lines, *data, "additionalParameters");
            append_first_section(lines, *data, "stateVector");
            append_first_section(lines, *data, "covarianceMatrix");
        }
    }
    return cdm::message_from_lines(lines);
}

Result<CDM, CcsdsError> CDM::from_str_any(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    const std::string_view rest = core::trim_whitespace(text);
    if (!rest.empty() && rest.front() == '<') return from_xml(text);
    return from_kvn(text);
}

// ---- construction from a conjunction -----------------------------------------------------------

Result<CDM, CcsdsError> CDM::from_conjunction(const CDMHeader& header, const ModifiedJulianDate& tca,
                                              const elements::CartesianState& state1,
                                              const elements::CartesianState& state2,
                                              const estimation::CovarianceMatrix& covariance1,
                                              const estimation::CovarianceMatrix& covariance2,
                                              std::optional<double> collision_probability) {
    if (state1.reference_frame != state2.reference_frame) {
        std::string detail = "conjunction states must share a frame; got ";
        detail += core::variant_name(state1.reference_frame);
        detail += " and ";
        detail += core::variant_name(state2.reference_frame);
        return Err{CcsdsError(FrameTransform{.detail = std::move(detail)})};
    }
    if (auto label = ndm::frame_name(state1.reference_frame); !label) return Err{std::move(label).error()};
    if (!state1.velocity) return Err{CcsdsError(FrameTransform{.detail = "state1 has no velocity"})};
    if (!state2.velocity) return Err{CcsdsError(FrameTransform{.detail = "state2 has no velocity"})};

    const elements::CartesianVector delta_r = state2.position - state1.position;
    const elements::CartesianVector delta_v = *state2.velocity - *state1.velocity;

    auto rotation = frames::rotations::ric_rotation_from_state(state1.position.inner, state1.velocity->inner);
    if (!rotation) return Err{CcsdsError(FrameTransform{.detail = std::move(rotation).error()})};

    auto rtn1 = covariance1.to_type(estimation::CovarianceType::relative(), state1);
    if (!rtn1) return Err{CcsdsError(FrameTransform{.detail = rtn1.error().display()})};
    auto rtn2 = covariance2.to_type(estimation::CovarianceType::relative(), state2);
    if (!rtn2) return Err{CcsdsError(FrameTransform{.detail = rtn2.error().display()})};

    const auto rotate = [&](const elements::CartesianVector& v) {
        const auto& q = *rotation;
        RtnTriple out{};
        for (std::size_t row = 0; row < 3; ++row) {
            out[row] = q[row][0] * v.inner[0] + q[row][1] * v.inner[1] + q[row][2] * v.inner[2];
        }
        return out;
    };

    CDM message;
    message.header = header;
    CDMRelativeMetadata& relative = message.relative_metadata;
    relative.tca = tca;
    relative.miss_distance = elements::magnitude(delta_r);
    relative.relative_speed = elements::magnitude(delta_v);
    relative.relative_position = rotate(delta_r);
    relative.relative_velocity = rotate(delta_v);
    relative.collision_probability = collision_probability;
    message.object1 = cdm::object_from_state(state1, std::move(rtn1).value());
    message.object2 = cdm::object_from_state(state2, std::move(rtn2).value());
    return message;
}

// ---- writing -----------------------------------------------------------------------------------

namespace {

std::string_view maneuverable_text(CDMManeuverable value) { return name(value); }
std::string_view covariance_method_text(CDMCovarianceMethod value) { return name(value); }

Status<CcsdsError> write_kvn_object(KvnWriter& writer, std::string_view label, const CDMObjectData& object) {
    writer.raw("\n");
    writer.write_text("OBJECT", label);
    for (const std::string& comment : object.comments) writer.write_comment(comment);
    writer.write_text("OBJECT_DESIGNATOR", object.object_designator);
    writer.write_text("CATALOG_NAME", object.catalog_name);
    writer.write_text("OBJECT_NAME", object.object_name);
    writer.write_text("INTERNATIONAL_DESIGNATOR", object.international_designator);
    if (object.object_type) writer.write_text("OBJECT_TYPE", *object.object_type);
    if (object.operator_organization) writer.write_text("OPERATOR_ORGANIZATION", *object.operator_organization);
    writer.write_text("EPHEMERIS_NAME", object.ephemeris_name);
    writer.write_text("COVARIANCE_METHOD", covariance_method_text(object.covariance_method));
    writer.write_text("MANEUVERABLE", maneuverable_text(object.maneuverable));
    CDM_TRY(frame, ndm::frame_name(object.reference_frame));
    writer.write_text("REF_FRAME", frame);
    const auto& position = object.state.position.inner;
    const auto velocity = object.state.velocity.value_or(elements::CartesianVector{}).inner;
    writer.write_exp_with_unit("X", position[0], "km");
    writer.write_exp_with_unit("Y", position[1], "km");
    writer.write_exp_with_unit("Z", position[2], "km");
    writer.write_exp_with_unit("X_DOT", velocity[0], "km/s");
    writer.write_exp_with_unit("Y_DOT", velocity[1], "km/s");
    writer.write_exp_with_unit("Z_DOT", velocity[2], "km/s");
    CDM_TRY(triangle, ndm::covariance_lower_triangle(object.covariance));
    for (std::size_t i = 0; i < triangle.size(); ++i) writer.write_exp(kCovarianceKeywords[i], triangle[i] * kKm2PerM2);
    return Unit{};
}

XmlElement parent(std::string_view name) { return XmlElement{std::string(name), {}, {}, {}}; }

XmlElement number_leaf(std::string_view name, double value, std::optional<std::string_view> units = std::nullopt) {
    return XmlElement::leaf(name, format_exp(value), units);
}

Result<XmlElement, CcsdsError> xml_object_segment(std::string_view label, const CDMObjectData& object) {
    XmlElement metadata = parent("metadata");
    auto& m = metadata.children;
    for (const std::string& comment : object.comments) m.push_back(XmlElement::leaf("COMMENT", comment));
    m.push_back(XmlElement::leaf("OBJECT", label));
    m.push_back(XmlElement::leaf("OBJECT_DESIGNATOR", object.object_designator));
    m.push_back(XmlElement::leaf("CATALOG_NAME", object.catalog_name));
    m.push_back(XmlElement::leaf("OBJECT_NAME", object.object_name));
    m.push_back(XmlElement::leaf("INTERNATIONAL_DESIGNATOR", object.international_designator));
    if (object.object_type) m.push_back(XmlElement::leaf("OBJECT_TYPE", *object.object_type));
    if (object.operator_organization) {
        m.push_back(XmlElement::leaf("OPERATOR_ORGANIZATION", *object.operator_organization));
    }
    m.push_back(XmlElement::leaf("EPHEMERIS_NAME", object.ephemeris_name));
    m.push_back(XmlElement::leaf("COVARIANCE_METHOD", covariance_method_text(object.covariance_method)));
    m.push_back(XmlElement::leaf("MANEUVERABLE", maneuverable_text(object.maneuverable)));
    CDM_TRY(frame, ndm::frame_name(object.reference_frame));
    m.push_back(XmlElement::leaf("REF_FRAME", frame));

    XmlElement state = parent("stateVector");
    const auto& position = object.state.position.inner;
    const auto velocity = object.state.velocity.value_or(elements::CartesianVector{}).inner;
    state.children.push_back(number_leaf("X", position[0], "km"));
    state.children.push_back(number_leaf("Y", position[1], "km"));
    state.children.push_back(number_leaf("Z", position[2], "km"));
    state.children.push_back(number_leaf("X_DOT", velocity[0], "km/s"));
    state.children.push_back(number_leaf("Y_DOT", velocity[1], "km/s"));
    state.children.push_back(number_leaf("Z_DOT", velocity[2], "km/s"));

    CDM_TRY(triangle, ndm::covariance_lower_triangle(object.covariance));
    XmlElement covariance = parent("covarianceMatrix");
    for (std::size_t i = 0; i < triangle.size(); ++i) {
        covariance.children.push_back(number_leaf(kCovarianceKeywords[i], triangle[i] * kKm2PerM2));
    }

    XmlElement data = parent("data");
    data.children.push_back(std::move(state));
    data.children.push_back(std::move(covariance));
    XmlElement segment = parent("segment");
    segment.children.push_back(std::move(metadata));
    segment.children.push_back(std::move(data));
    return segment;
}

}  // namespace

Result<std::string, CcsdsError> CDM::to_kvn() const {
    KvnWriter writer;
    writer.write_text("CCSDS_CDM_VERS", header.message_version);
    for (const std::string& comment : header.comments) writer.write_comment(comment);
    writer.write_text("CREATION_DATE", ndm::format_epoch(header.creation_date));
    writer.write_text("ORIGINATOR", header.originator);
    if (header.message_for) writer.write_text("MESSAGE_FOR", *header.message_for);
    writer.write_text("MESSAGE_ID", header.message_id);

    const CDMRelativeMetadata& relative = relative_metadata;
    writer.write_text("TCA", ndm::format_epoch(relative.tca));
    for (const std::string& comment : relative.comments) writer.write_comment(comment);
    writer.write_exp_with_unit("MISS_DISTANCE", relative.miss_distance * kKmPerM, "m");
    if (relative.relative_speed) writer.write_exp_with_unit("RELATIVE_SPEED", *relative.relative_speed * kKmPerM, "m/s");
    if (relative.relative_position) {
        const auto& p = *relative.relative_position;
        writer.write_exp_with_unit("RELATIVE_POSITION_R", p[0] * kKmPerM, "m");
        writer.write_exp_with_unit("RELATIVE_POSITION_T", p[1] * kKmPerM, "m");
        writer.write_exp_with_unit("RELATIVE_POSITION_N", p[2] * kKmPerM, "m");
    }
    if (relative.relative_velocity) {
        const auto& v = *relative.relative_velocity;
        writer.write_exp_with_unit("RELATIVE_VELOCITY_R", v[0] * kKmPerM, "m/s");
        writer.write_exp_with_unit("RELATIVE_VELOCITY_T", v[1] * kKmPerM, "m/s");
        writer.write_exp_with_unit("RELATIVE_VELOCITY_N", v[2] * kKmPerM, "m/s");
    }
    if (relative.collision_probability) writer.write_exp("COLLISION_PROBABILITY", *relative.collision_probability);
    if (relative.collision_probability_method) {
        writer.write_text("COLLISION_PROBABILITY_METHOD", *relative.collision_probability_method);
    }
    if (auto written = write_kvn_object(writer, "OBJECT1", object1); !written) return Err{std::move(written).error()};
    if (auto written = write_kvn_object(writer, "OBJECT2", object2); !written) return Err{std::move(written).error()};
    writer.raw("\n");
    return std::move(writer).finish();
}

Result<std::string, CcsdsError> CDM::to_xml() const {
    XmlElement root = parent("cdm");
    root.attributes.emplace_back("id", "CCSDS_CDM_VERS");
    root.attributes.emplace_back("version", header.message_version);

    XmlElement head = parent("header");
    for (const std::string& comment : header.comments) head.children.push_back(XmlElement::leaf("COMMENT", comment));
    head.children.push_back(XmlElement::leaf("CREATION_DATE", ndm::format_epoch(header.creation_date)));
    head.children.push_back(XmlElement::leaf("ORIGINATOR", header.originator));
    if (header.message_for) head.children.push_back(XmlElement::leaf("MESSAGE_FOR", *header.message_for));
    head.children.push_back(XmlElement::leaf("MESSAGE_ID", header.message_id));

    const CDMRelativeMetadata& relative = relative_metadata;
    XmlElement rel = parent("relativeMetadataData");
    auto& r = rel.children;
    r.push_back(XmlElement::leaf("TCA", ndm::format_epoch(relative.tca)));
    for (const std::string& comment : relative.comments) r.push_back(XmlElement::leaf("COMMENT", comment));
    r.push_back(number_leaf("MISS_DISTANCE", relative.miss_distance * kKmPerM, "m"));
    if (relative.relative_speed) r.push_back(number_leaf("RELATIVE_SPEED", *relative.relative_speed * kKmPerM, "m/s"));
    if (relative.relative_position || relative.relative_velocity) {
        XmlElement vector = parent("relativeStateVector");
        if (relative.relative_position) {
            const auto& p = *relative.relative_position;
            vector.children.push_back(number_leaf("RELATIVE_POSITION_R", p[0] * kKmPerM, "m"));
            vector.children.push_back(number_leaf("RELATIVE_POSITION_T", p[1] * kKmPerM, "m"));
            vector.children.push_back(number_leaf("RELATIVE_POSITION_N", p[2] * kKmPerM, "m"));
        }
        if (relative.relative_velocity) {
            const auto& v = *relative.relative_velocity;
            vector.children.push_back(number_leaf("RELATIVE_VELOCITY_R", v[0] * kKmPerM, "m/s"));
            vector.children.push_back(number_leaf("RELATIVE_VELOCITY_T", v[1] * kKmPerM, "m/s"));
            vector.children.push_back(number_leaf("RELATIVE_VELOCITY_N", v[2] * kKmPerM, "m/s"));
        }
        r.push_back(std::move(vector));
    }
    if (relative.collision_probability) {
        r.push_back(number_leaf("COLLISION_PROBABILITY", *relative.collision_probability));
    }
    if (relative.collision_probability_method) {
        r.push_back(XmlElement::leaf("COLLISION_PROBABILITY_METHOD", *relative.collision_probability_method));
    }

    XmlElement body = parent("body");
    body.children.push_back(std::move(rel));
    CDM_TRY(segment1, xml_object_segment("OBJECT1", object1));
    CDM_TRY(segment2, xml_object_segment("OBJECT2", object2));
    body.children.push_back(std::move(segment1));
    body.children.push_back(std::move(segment2));

    root.children.push_back(std::move(head));
    root.children.push_back(std::move(body));
    std::string out(xml::kProlog);
    xml::write_element(out, root, 0);
    return out;
}

}  // namespace velunor::schemas::ccsds

#undef CDM_TRY
