// The small XML reader and writer of the NDM/XML message forms. It reads the subset those files
// use: processing instructions (the prolog), comments, elements with attributes, character data
// and the five predefined entities. There is no DOCTYPE, CDATA, character reference or namespace
// handling (a prefix stays part of the name), and text after the root element is not looked at.
//
//   auto root = xml::parse_document(text);            // XmlSyntax with a byte offset on failure
//   const XmlElement* header = root->child("header");
//   lines.push_back(xml::element_to_line(*leaf));      // then the KVN keyword maps and lookups
//
//   std::string out = xml::kProlog;                    // writing: build a tree, then
//   xml::write_element(out, root, 0);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "schemas/ccsds/ccsds_error.hpp"
#include "schemas/ccsds/kvn.hpp"

namespace velunor::schemas::ccsds {

struct XmlElement {
    std::string name;                                         // as written, prefix included
    std::vector<std::pair<std::string, std::string>> attributes;  // document order, entities replaced
    std::string text;  // all character data, trimmed; a white-space run holding a line break is one blank
    std::vector<XmlElement> children;                         // document order

    // A leaf of a message writer: a name, a text and optionally the single attribute "units".
    [[nodiscard]] static XmlElement leaf(std::string_view name, std::string_view text,
                                         std::optional<std::string_view> units = std::nullopt);

    // The first child of that name, or nullptr.
    [[nodiscard]] const XmlElement* child(std::string_view child_name) const noexcept;
    // The value of the first attribute of that name, or nullptr.
    [[nodiscard]] const std::string* attribute(std::string_view attribute_name) const noexcept;

    bool operator==(const XmlElement&) const = default;
};

namespace xml {

// The line that opens every written document, with its line feed.
inline constexpr std::string_view kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Elements nest at most this deep; a deeper document fails rather than exhausting the stack.
inline constexpr std::size_t kMaxDepth = 256;

// The root element of a document, after skipping the prolog, comments and processing
// instructions around it. Every failure is XmlSyntax with the byte offset it was found at.
[[nodiscard]] Result<XmlElement, CcsdsError> parse_document(std::string_view text);

// Replaces &lt; &gt; &quot; &apos; &amp; (one level; other references stay as written).
[[nodiscard]] std::string unescape(std::string_view text);

// Replaces & < > " ' by their entities.
[[nodiscard]] std::string escape(std::string_view text);

[[nodiscard]] CcsdsError syntax_error(std::size_t offset, std::string message);

// The failure of a USER_DEFINED element without its `parameter` attribute (offset 0).
[[nodiscard]] CcsdsError missing_user_defined_parameter();

// Whether the element is marked empty by an XML Schema `nil` attribute (`xsi:nil="true"`, or
// `nil="true"` as CSpOC writes it): the message readers treat such an element as absent.
[[nodiscard]] bool is_nil(const XmlElement& element) noexcept;

// The message element of a document: the root itself, or, for the combined-instantiation root
// `<ndm>` the catalogs send, its one child named `kind` ("oem", "omm", "cdm"). Inside `<ndm>` the
// message element need not carry a version attribute. No such child, or more than one, is
// XmlSyntax at 0: "<ndm> holds no <oem>", "<ndm> holds more than one <oem>".
struct MessageElement {
    const XmlElement* element = nullptr;  // points into the root it was found in
    bool wrapped = false;                 // found inside <ndm>
};
[[nodiscard]] Result<MessageElement, CcsdsError> message_element(const XmlElement& root, std::string_view kind);

// One leaf element as a KVN line: `COMMENT` becomes a comment, anything else a keyword line named
// as the element (case kept), with the element's text as value, its `units` attribute as unit and
// line number 0. The line views the element's strings: the element must outlive it.
[[nodiscard]] kvn::KvnLine element_to_line(const XmlElement& element);

// Appends the element and its descendants: two blanks of indentation per depth, attributes in
// double quotes, `<e/>` for an empty element, a text on the line of its tags, and a line feed
// after every element. An element with children does not write its own text.
void write_element(std::string& out, const XmlElement& element, std::size_t depth);

}  // namespace xml
}  // namespace velunor::schemas::ccsds
