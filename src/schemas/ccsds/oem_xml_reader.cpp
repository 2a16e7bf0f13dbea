// Reading an OEM from NDM/XML: the element tree is laid out as the KVN lines of the same message
// (every line numbered 0) and read by the KVN assembly; and the choice between the encodings.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text_parse.hpp"
#include "schemas/ccsds/oem_reader.hpp"
#include "schemas/ccsds/xml.hpp"

namespace velunor::schemas::ccsds {
namespace {

using kvn::KvnLine;

CcsdsError structure_error(std::string message) { return XmlSyntax{0, std::move(message)}; }

// The version of an <oem> inside an <ndm> root that gives none: the OEM version of the NDM/XML 1.0
// schema set.
constexpr std::string_view kWrappedVersion = "2.0";

// An element marked nil is absent: it is neither found nor laid out as a line.
const XmlElement* first_child(const XmlElement& parent, std::string_view name) {
    for (const XmlElement& child : parent.children) {
        if (child.name == name && !xml::is_nil(child)) return &child;
    }
    return nullptr;
}

void append_children_as_lines(const XmlElement& parent, std::vector<KvnLine>& lines) {
    for (const XmlElement& child : parent.children) {
        if (!xml::is_nil(child)) lines.push_back(xml::element_to_line(child));
    }
}

// One stateVector as a data line: the seven texts joined by single blanks (an empty text too, so
// the row shows where it was), then the three accelerations when X_DDOT is there.
Result<std::string, CcsdsError> state_row(const XmlElement& vector) {
    static constexpr std::string_view kRequired[] = {"EPOCH", "X", "Y", "Z", "X_DOT", "Y_DOT", "Z_DOT"};
    static constexpr std::string_view kAcceleration[] = {"X_DDOT", "Y_DDOT", "Z_DDOT"};
    std::string row;
    row.reserve(128);  // an epoch and nine numbers
    bool first = true;
    auto append = [&](std::string_view name) -> Status<CcsdsError> {
        const XmlElement* child = first_child(vector, name);
        if (child == nullptr) return Err{structure_error("<stateVector> missing <" + std::string(name) + ">")};
        if (!first) row += ' ';
        first = false;
        row += child->text;
        return Unit{};
    };
    for (std::string_view name : kRequired) {
        if (auto done = append(name); !done) return Err{std::move(done).error()};
    }
    if (first_child(vector, "X_DDOT") != nullptr) {
        for (std::string_view name : kAcceleration) {
            if (auto done = append(name); !done) return Err{std::move(done).error()};
        }
    }
    return row;
}

}  // namespace

Result<OEM, CcsdsError> OEM::from_xml(std::string_view text) {
    auto document = xml::parse_document(text);
    if (!document) return Err{std::move(document).error()};
    auto message = xml::message_element(*document, "oem");
    if (!message) return Err{std::move(message).error()};
    const XmlElement& root = *message->element;

    // The lines may view the tree's texts; the tree outlives them.
    std::vector<KvnLine> lines;
    const std::string* version = root.attribute("version");
    if (version == nullptr && !message->wrapped) return Err{structure_error("<oem> missing version attribute")};
    const std::string_view version_text = version != nullptr ? std::string_view(*version) : kWrappedVersion;
    lines.push_back(KvnLine::key_value(std::string_view("CCSDS_OEM_VERS"), version_text, std::nullopt, 0));

    const XmlElement* header = first_child(root, "header");
    if (header == nullptr) return Err{structure_error("OEM missing <header>")};
    append_children_as_lines(*header, lines);

    const XmlElement* body = first_child(root, "body");
    if (body == nullptr) return Err{structure_error("OEM missing <body>")};

    for (const XmlElement& segment : body->children) {
        if (segment.name != "segment" || xml::is_nil(segment)) continue;
        const XmlElement* metadata = first_child(segment, "metadata");
        if (metadata == nullptr) return Err{structure_error("OEM segment missing <metadata>")};
        lines.push_back(KvnLine::raw(std::string_view("META_START"), 0));
        append_children_as_lines(*metadata, lines);
        lines.push_back(KvnLine::raw(std::string_view("META_STOP"), 0));

        const XmlElement* data = first_child(segment, "data");
        if (data == nullptr) continue;
        bool has_covariance = false;
        for (const XmlElement& child : data->children) {
            if (xml::is_nil(child)) continue;
            if (child.name == "covarianceMatrix") has_covariance = true;
            if (child.name != "stateVector") continue;
            auto row = state_row(child);
            if (!row) return Err{std::move(row).error()};
            lines.push_back(KvnLine::raw(std::move(row).value(), 0));
        }
        // Every covarianceMatrix of the segment goes into one block, after all the data lines.
        if (has_covariance) {
            lines.push_back(KvnLine::raw(std::string_view("COVARIANCE_START"), 0));
            for (const XmlElement& child : data->children) {
                if (child.name == "covarianceMatrix" && !xml::is_nil(child)) append_children_as_lines(child, lines);
            }
            lines.push_back(KvnLine::raw(std::string_view("COVARIANCE_STOP"), 0));
        }
    }
    return oem::read_tokens(lines);
}

Result<OEM, CcsdsError> OEM::from_str_any(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    const std::string_view content = core::trim_whitespace(text);
    if (content.starts_with('<')) return from_xml(text);
    return from_kvn(text);
}

}  // namespace velunor::schemas::ccsds
