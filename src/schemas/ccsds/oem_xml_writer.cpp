// Writing an OEM as NDM/XML: the element tree of the message, serialised behind the prolog. It
// carries what the KVN writer writes, in the same order, with the same numbers and refusals.
//
// The state vectors, nearly all of a large message, are written straight into the text in the
// form xml::write_element gives their elements: building ten elements per state only to print
// them took most of the writer's time.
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

// Indentation of a stateVector (depth 4: oem, body, segment, data) and of its leaves.
constexpr std::string_view kVectorIndent = "        ";
constexpr std::string_view kLeafIndent = "          ";

// Three leaves such as <X units="km">-0.500000</X>: numbers hold nothing to escape, and are never
// empty, so no leaf is self-closing.
void append_vector_leaves(std::string& out, const std::string_view (&names)[3], const elements::CartesianVector& vector,
                          int decimals, std::string_view units) {
    for (std::size_t i = 0; i < 3; ++i) {
        out += kLeafIndent;
        out += '<';
        out += names[i];
        out += " units=\"";
        out += units;
        out += "\">";
        oem::append_state_number(out, vector.inner[i], decimals);
        out += "</";
        out += names[i];
        out += ">\n";
    }
}

void append_state_vector(std::string& out, const elements::CartesianState& state) {
    static constexpr std::string_view kPosition[3] = {"X", "Y", "Z"};
    static constexpr std::string_view kVelocity[3] = {"X_DOT", "Y_DOT", "Z_DOT"};
    static constexpr std::string_view kAcceleration[3] = {"X_DDOT", "Y_DDOT", "Z_DDOT"};
    out += kVectorIndent;
    out += "<stateVector>\n";
    out += kLeafIndent;
    out += "<EPOCH>";
    ndm::append_epoch(out, state.epoch);
    out += "</EPOCH>\n";
    append_vector_leaves(out, kPosition, state.position, oem::kPositionDecimals, "km");
    append_vector_leaves(out, kVelocity, state.velocity.value_or(elements::CartesianVector{}), oem::kVelocityDecimals,
                         "km/s");
    if (state.acceleration) {
        append_vector_leaves(out, kAcceleration, *state.acceleration, oem::kAccelerationDecimals, "km/s**2");
    }
    out += kVectorIndent;
    out += "</stateVector>\n";
}

Result<XmlElement, CcsdsError> covariance_matrix(const OEMCovarianceRecord& record) {
    XmlElement out = element("covarianceMatrix");
    out.children.push_back(leaf("EPOCH", ndm::format_epoch(record.epoch)));
    auto label = ndm::covariance_frame_name_as_read(record.covariance.covariance_type, record.covariance_frame_name);
    if (!label) return Err{std::move(label).error()};
    out.children.push_back(leaf("COV_REF_FRAME", *label));
    auto values = ndm::covariance_lower_triangle(record.covariance);
    if (!values) return Err{std::move(values).error()};
    for (std::size_t i = 0; i < values->size(); ++i) {
        out.children.push_back(leaf(oem::kCovarianceKeywords[i], format_exp((*values)[i])));
    }
    return out;
}

Result<XmlElement, CcsdsError> metadata_element(const OEMMetadata& m) {
    XmlElement metadata = element("metadata");
    for (const std::string& comment : m.comments) metadata.children.push_back(leaf("COMMENT", comment));
    metadata.children.push_back(leaf("OBJECT_NAME", m.object_name));
    metadata.children.push_back(leaf("OBJECT_ID", m.object_id));
    metadata.children.push_back(leaf("CENTER_NAME", m.center_name));
    auto frame = ndm::frame_name_as_read(m.reference_frame, m.reference_frame_name);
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
    return metadata;
}

XmlElement header_element(const NDMHeader& header) {
    // The schema's order: a schema-validating reader refuses CLASSIFICATION anywhere but before
    // CREATION_DATE (the KVN writer puts it after MESSAGE_ID; KVN readers take any order).
    XmlElement head = element("header");
    for (const std::string& comment : header.comments) head.children.push_back(leaf("COMMENT", comment));
    if (header.classification) head.children.push_back(leaf("CLASSIFICATION", *header.classification));
    head.children.push_back(
        leaf("CREATION_DATE", header.creation_date ? ndm::format_epoch(*header.creation_date) : std::string()));
    head.children.push_back(leaf("ORIGINATOR", header.originator));
    if (header.message_id) head.children.push_back(leaf("MESSAGE_ID", *header.message_id));
    return head;
}

// Bytes of one written stateVector of seven leaves, to size the text once.
constexpr std::size_t kStateVectorBytes = 400;

}  // namespace

// The tree oem > header, body > segment > metadata, data, written level by level as
// xml::write_element would write it whole.
Result<std::string, CcsdsError> OEM::to_xml() const {
    if (auto checked = oem::check_epochs(*this); !checked) return Err{std::move(checked).error()};
    std::size_t states = 0;
    for (const OEMSegment& segment : segments) states += segment.states.size();
    std::string out;
    out.reserve(4096 + states * kStateVectorBytes);
    out += xml::kProlog;
    out += "<oem id=\"CCSDS_OEM_VERS\" version=\"";
    out += xml::escape(header.message_version);
    out += "\">\n";
    xml::write_element(out, header_element(header), 1);
    if (segments.empty()) {
        out += "  <body/>\n</oem>\n";
        return out;
    }
    out += "  <body>\n";
    for (const OEMSegment& segment : segments) {
        auto metadata = metadata_element(segment.metadata);
        if (!metadata) return Err{std::move(metadata).error()};
        std::vector<XmlElement> matrices;
        matrices.reserve(segment.covariance_records.size());
        for (const OEMCovarianceRecord& record : segment.covariance_records) {
            auto matrix = covariance_matrix(record);
            if (!matrix) return Err{std::move(matrix).error()};
            matrices.push_back(std::move(matrix).value());
        }
        out += "    <segment>\n";
        xml::write_element(out, *metadata, 3);
        if (segment.states.empty() && matrices.empty()) {
            out += "      <data/>\n";
        } else {
            out += "      <data>\n";
            for (const elements::CartesianState& state : segment.states) append_state_vector(out, state);
            for (const XmlElement& matrix : matrices) xml::write_element(out, matrix, 4);
            out += "      </data>\n";
        }
        out += "    </segment>\n";
    }
    out += "  </body>\n</oem>\n";
    return out;
}

}  // namespace velunor::schemas::ccsds
