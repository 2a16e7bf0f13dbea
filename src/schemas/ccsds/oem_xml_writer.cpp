// Writing an OEM as NDM/XML: the element tree of the whole message, serialised behind the prolog.
// It carries what the KVN writer writes, in the same order, with the same numbers and refusals.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "schemas/ccsds/kvn_writer.hpp"
#include "schemas/ccsds/ndm_codes.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"
#include "schemas/ccsds/oem_reader.hpp"
#include "schemas/ccsds/oem_writer.hpp"
#include "schemas/ccsds/xml.hpp"

namespace velunor::schemas::ccsds {
namespace {

XmlElement element(std::string name) {
    XmlElement out;
    out.name = std::move(name);
    return out;
}

XmlElement leaf(std::string_view name, std::string_view text) { return XmlElement::leaf(name, text); }

void append_vector(XmlElement& parent, const char* const (&names)[3], const elements::CartesianVector& vector,
                   int decimals, std::string_view units) {
    for (std::size_t i = 0; i < 3; ++i) {
        parent.children.push_back(
            XmlElement::leaf(names[i], format_fixed(vector.inner[i], decimals), units));
    }
}

XmlElement state_vector(const elements::CartesianState& state) {
    static const char* const kPosition[3] = {"X", "Y", "Z"};
    static const char* const kVelocity[3] = {"X_DOT", "Y_DOT", "Z_DOT"};
    static const char* const kAcceleration[3] = {"X_DDOT", "Y_DDOT", "Z_DDOT"};
    XmlElement out = element("stateVector");
    out.children.push_back(leaf("EPOCH", ndm::format_epoch(state.epoch)));
    append_vector(out, kPosition, state.position, oem::kPositionDecimals, "km");
    append_vector(out, kVelocity, state.velocity.value_or(elements::CartesianVector{}), oem::kVelocityDecimals,
                  "km/s");
    if (state.acceleration) {
        append_vector(out, kAcceleration, *state.acceleration, oem::kAccelerationDecimals, "km/s**2");
    }
    return out;
}

Result<XmlElement, CcsdsError> covariance_matrix(const OEMCovarianceRecord& record) {
    XmlElement out = element("covarianceMatrix");
    out.children.push_back(leaf("EPOCH", ndm::format_epoch(record.epoch)));
    auto label = ndm::covariance_frame_name(record.covariance.covariance_type);
    if (!label) return Err{std::move(label).error()};
    out.children.push_back(leaf("COV_REF_FRAME", *label));
    auto values = ndm::covariance_lower_triangle(record.covariance);
    if (!values) return Err{std::move(values).error()};
    for (std::size_t i = 0; i < values->size(); ++i) {
        out.children.push_back(leaf(oem::kCovarianceKeywords[i], format_exp((*values)[i])));
    }
    return out;
}

Result<XmlElement, CcsdsError> segment_element(const OEMSegment& segment) {
    const OEMMetadata& m = segment.metadata;
    XmlElement metadata = element("metadata");
    for (const std::string& comment : m.comments) metadata.children.push_back(leaf("COMMENT", comment));
    metadata.children.push_back(leaf("OBJECT_NAME", m.object_name));
    metadata.children.push_back(leaf("OBJECT_ID", m.object_id));
    metadata.children.push_back(leaf("CENTER_NAME", m.center_name));
    auto frame = ndm::frame_name(m.reference_frame);
    if (!frame) return Err{std::move(frame).error()};
    metadata.children.push_back(leaf("REF_FRAME", *frame));
    if (m.ref_frame_epoch) metadata.children.push_back(leaf("REF_FRAME_EPOCH", ndm::format_epoch(*m.ref_frame_epoch)));
    metadata.children.push_back(leaf("TIME_SYSTEM", time::variant_name(m.time_system)));
    metadata.children.push_back(leaf("START_TIME", ndm::format_epoch(m.start_time)));
    if (m.useable_start_time) {
        metadata.children.push_back(leaf("USEABLE_START_TIME", ndm::format_epoch(*m.useable_start_time)));
    }
    if (m.useable_stop_time) {
        metadata.children.push_back(leaf("USEABLE_STOP_TIME", ndm::format_epoch(*m.useable_stop_time)));
    }
    metadata.children.push_back(leaf("STOP_TIME", ndm::format_epoch(m.stop_time)));
    if (m.interpolation) {
        metadata.children.push_back(leaf("INTERPOLATION", variant_name(m.interpolation->first)));
        metadata.children.push_back(leaf("INTERPOLATION_DEGREE", std::to_string(m.interpolation->second)));
    }

    XmlElement data = element("data");
    data.children.reserve(segment.states.size() + segment.covariance_records.size());
    for (const elements::CartesianState& state : segment.states) data.children.push_back(state_vector(state));
    for (const OEMCovarianceRecord& record : segment.covariance_records) {
        auto matrix = covariance_matrix(record);
        if (!matrix) return Err{std::move(matrix).error()};
        data.children.push_back(std::move(matrix).value());
    }

    XmlElement out = element("segment");
    out.children.push_back(std::move(metadata));
    out.children.push_back(std::move(data));
    return out;
}

}  // namespace

Result<std::string, CcsdsError> OEM::to_xml() const {
    XmlElement body = element("body");
    for (const OEMSegment& segment : segments) {
        auto built = segment_element(segment);
        if (!built) return Err{std::move(built).error()};
        body.children.push_back(std::move(built).value());
    }

    XmlElement head = element("header");
    for (const std::string& comment : header.comments) head.children.push_back(leaf("COMMENT", comment));
    head.children.push_back(leaf("CREATION_DATE", header.creation_date ? ndm::format_epoch(*header.creation_date) : std::string()));
    head.children.push_back(leaf("ORIGINATOR", header.originator));
    if (header.message_id) head.children.push_back(leaf("MESSAGE_ID", *header.message_id));

    XmlElement root = element("oem");
    root.attributes.emplace_back("id", "CCSDS_OEM_VERS");
    root.attributes.emplace_back("version", header.message_version);
    root.children.push_back(std::move(head));
    root.children.push_back(std::move(body));

    std::string out(xml::kProlog);
    xml::write_element(out, root, 0);
    return out;
}

}  // namespace velunor::schemas::ccsds
