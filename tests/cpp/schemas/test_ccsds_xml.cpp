// The NDM/XML reader and writer: documents, failures with their offsets, the element-to-line
// bridge into the KVN value rules, and the exact written form.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "schemas/ccsds/kvn.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"
#include "schemas/ccsds/xml.hpp"


namespace velunor::schemas::ccsds {
namespace {
namespace test_ccsds_xml {

// Works on any result type with ok() and error().display(). A success yields a fixed marker
// instead of touching error(), so a case that should fail but parses shows up as a plain string
// mismatch.
template <class R>
std::string error_text(const R& result) {
    return result.ok() ? std::string("<no error>") : result.error().display();
}

// EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. After a
// parse failure the caller carries on with an empty element, so a test that indexes children or
// dereferences a lookup needs its own ASSERT first.
XmlElement parsed(std::string_view text) {
    auto root = xml::parse_document(text);
    EXPECT_TRUE(root.ok()) << text << ": " << error_text(root);
    return root.ok() ? std::move(root).value() : XmlElement{};
}

// Binary mode keeps line endings as stored. A file that can't be opened gives an empty string and
// no error, so a caller has to check for that itself.
std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

TEST(CcsdsXmlReader, ElementsAttributesTextAndChildren) {
    // The declaration and the comment before the root leave no trace in the tree. Either quote
    // character is accepted, as are blanks around the equals sign.
    const XmlElement a = parsed("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->\n<a x='1' y = \"2\"/>");
    EXPECT_EQ(a, (XmlElement{"a", Attributes{{"x", "1"}, {"y", "2"}}, "", {}}));

    EXPECT_EQ(parsed("<a> 5 &lt; 6 </a>").text, "5 < 6");
    // Entities are decoded in a single pass: &amp;amp; turns into an ampersand, and the &amp;lt;
    // that this forms is not decoded again. Decoding until nothing changes would corrupt text that
    // writes about markup.
    EXPECT_EQ(parsed("<a>&amp;lt;</a>").text, "&lt;");
    // Numeric character references are not decoded; they stay in the text as written.
    EXPECT_EQ(parsed("<a>&#65;</a>").text, "&#65;");
    EXPECT_EQ(parsed("<a v='&quot;&apos;&gt;&amp;amp;'/>").attributes, (Attributes{{"v", "\"'>&amp;"}}));
    EXPECT_EQ(parsed("<a v=' x  y '/>").attributes, (Attributes{{"v", " x  y "}}));  // not trimmed
    // A repeated attribute is no error. Both entries are kept in document order, which a map in
    // place of the vector would lose.
    EXPECT_EQ(parsed("<a k='1' k=\"2\"></a>").attributes, (Attributes{{"k", "1"}, {"k", "2"}}));

    // Text on either side of a child or comment is joined into one string, so the tree does not
    // record where the child stood within it.
    const XmlElement mixed = parsed("<a>x<b/>y<!-- c -->z</a>");
    EXPECT_EQ(mixed.text, "xyz");
    ASSERT_EQ(mixed.children.size(), 1u);
    EXPECT_EQ(mixed.children[0].name, "b");

    EXPECT_EQ(parsed("<ndm:oem>\n</ndm:oem>").name, "ndm:oem");
    // Plain text after the root is ignored, yet an unclosed comment there is still an error, as
    // the failure table shows.
    EXPECT_EQ(parsed("<a/>trailing text").name, "a");
    EXPECT_EQ(parsed("\r\n\t <?pi?><?><!---->\n<a\n/><!-- after -->").name, "a");
    EXPECT_EQ(parsed("<a><!-->--></a>").text, "-->");  // `<!-->` closes at its own dashes
    EXPECT_EQ(parsed("<a>\xc2\xa0 t\xc3\xa9 \xe3\x80\x80</a>").text, "t\xc3\xa9");  // Unicode trim of the text
}

TEST(CcsdsXmlReader, FailuresWithOffsets) {
    // Offsets are zero-based byte positions. A mismatched end tag is reported just past its name:
    // in `<a></b>` the b is byte 5, so the offset is 6. Unterminated comments and processing
    // instructions point at their opening bracket, an unterminated attribute value at the end of
    // input. A DOCTYPE gets no special handling: !DOCTYPE is read as an element name and oem as an
    // attribute, which then lacks its equals sign at 13. Processing instructions are skipped
    // outside the root only; in content, `<?pi?>` opens an element that `</a>` fails to close.
    const struct {
        std::string_view text, message;
    } cases[] = {
        {"<a></b>", "XML syntax error at offset 6: end tag </b> does not match <a>"},
        {"<a>", "XML syntax error at offset 3: unexpected end of input in element content"},
        {"<a x=1>", "XML syntax error at offset 5: attribute value must be quoted"},
        {"<!DOCTYPE oem>\n<oem/>", "XML syntax error at offset 13: expected '=' in attribute"},
        {"", "XML syntax error at offset 0: expected '<' to start an element"},
        {"  \n ", "XML syntax error at offset 4: expected '<' to start an element"},
        {"text", "XML syntax error at offset 0: expected '<' to start an element"},
        {" <?xml version='1.0'", "XML syntax error at offset 1: unterminated processing instruction"},
        {"<a/> <!-- open", "XML syntax error at offset 5: unterminated comment"},
        {"<a> <!-- open</a>", "XML syntax error at offset 4: unterminated comment"},
        {"< a/>", "XML syntax error at offset 1: expected a name"},
        {"<a =\"1\"/>", "XML syntax error at offset 3: expected a name"},
        {"<a></>", "XML syntax error at offset 5: expected a name"},
        {"<a x", "XML syntax error at offset 4: expected '=' in attribute"},
        {"<a", "XML syntax error at offset 2: unexpected end of input in start tag"},
        {"<a / >", "XML syntax error at offset 3: expected '/>'"},
        {"<a x= ", "XML syntax error at offset 6: unterminated attribute"},
        {"<a x='1\"/>", "XML syntax error at offset 10: unterminated attribute value"},
        {"<a></a x>", "XML syntax error at offset 7: expected '>' to close end tag"},
        {"<a></a", "XML syntax error at offset 6: expected '>' to close end tag"},
        {"<a><?pi?></a>", "XML syntax error at offset 12: end tag </a> does not match <?pi?>"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_text(xml::parse_document(c.text)), c.message) << c.text;
}

TEST(CcsdsXmlReader, NestingIsBounded) {
    const auto nested = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += "<e>";
        for (std::size_t i = 0; i < depth; ++i) text += "</e>";
        return text;
    };
    // The limit is inclusive: exactly kMaxDepth open elements still parse.
    EXPECT_TRUE(xml::parse_document(nested(xml::kMaxDepth)).ok());
    const auto deep = xml::parse_document(nested(xml::kMaxDepth + 1));
    // Each start tag takes three bytes, so 256 of them fill bytes 0 to 767 and the 257th begins at
    // 768. The error names that tag's first byte, which is why the far deeper input below gives
    // the same text.
    EXPECT_EQ(error_text(deep), "XML syntax error at offset 768: element nesting exceeds 256 levels");
    // Far deeper input fails the same way instead of exhausting the stack.
    EXPECT_EQ(error_text(xml::parse_document(nested(100'000))),
              "XML syntax error at offset 768: element nesting exceeds 256 levels");
}

TEST(CcsdsXmlReader, ElementsBecomeKvnLines) {
    const XmlElement root = parsed(
        "<m><COMMENT> note &amp; more </COMMENT><SEMI_MAJOR_AXIS units='km'> 7000 </SEMI_MAJOR_AXIS>"
        "<object_name other='x'>SAT<b/></object_name><X units=''/></m>");
    std::vector<kvn::KvnLine> lines;
    // The units attribute becomes the line's unit and other attributes are dropped. An empty units
    // value stays present as an empty unit, distinct from the nullopt of an element without the
    // attribute.
    for (const XmlElement& child : root.children) lines.push_back(xml::element_to_line(child));
    const std::vector<kvn::KvnLine> expected = {
        kvn::KvnLine::comment("note & more", 0),
        kvn::KvnLine::key_value("SEMI_MAJOR_AXIS", "7000", kvn::TextRef("km"), 0),
        kvn::KvnLine::key_value("object_name", "SAT", std::nullopt, 0),  // name kept, children not read
        kvn::KvnLine::key_value("X", "", kvn::TextRef(""), 0),
    };
    EXPECT_EQ(lines, expected);
    const auto map = kvn::index_keywords(lines);
    ASSERT_TRUE(map.ok());
    // Units match regardless of case, KM against km here, while keywords do not, as the
    // object_name lookup shows.
    EXPECT_EQ(kvn::required_number(*map, "SEMI_MAJOR_AXIS", "b", "KM").value(), 7000.0);
    EXPECT_EQ(kvn::optional_text(*map, "OBJECT_NAME"), std::nullopt);  // lower-case names never match
    EXPECT_EQ(error_text(kvn::optional_number(*map, "SEMI_MAJOR_AXIS", "deg")),
              R"(unit mismatch for SEMI_MAJOR_AXIS: expected "deg", found "km")");
    EXPECT_EQ(xml::missing_user_defined_parameter().display(),
              "XML syntax error at offset 0: USER_DEFINED missing parameter attribute");
}

TEST(CcsdsXmlReader, TextWrappedOverLinesIsOneLine) {
    // A pretty-printer's wrap is white space: each run holding a line break becomes one blank, so
    // the value can go into a KVN line; blanks within a line stay as written.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"<a>MARS GLOBAL\n          SURVEYOR</a>", "MARS GLOBAL SURVEYOR"},
        {"<a>one \r\n\t two\rthree\n\nfour</a>", "one two three four"},
        {"<a>1996 OCT 11.  It is</a>", "1996 OCT 11.  It is"},
        {"<a>\n  x &lt;\n  y\n</a>", "x < y"},
        {"<a>left<b/>\n  right<!-- c -->\n</a>", "left right"},
    };
    // Joining comes before folding and trimming: in the last case the pieces "left", a break with
    // "right", and a final break form one string, whose inner run becomes a blank and whose end is
    // trimmed. A lone carriage return counts as a line break too.
    for (const auto& [document, text] : cases) EXPECT_EQ(parsed(document).text, text) << document;
}

TEST(CcsdsXmlReader, NilElementsAndTheNdmWrapper) {
    // The attribute counts with or without its xsi prefix, and the prefix needs no declaration.
    // Its value matters: nil='false' leaves the element an ordinary one.
    const XmlElement fields = parsed(
        "<m><A xsi:nil=\"true\"/><B nil='true'></B><C nil='false'>1</C><D units='m'>2</D></m>");
    std::vector<bool> nil;
    for (const XmlElement& child : fields.children) nil.push_back(xml::is_nil(child));
    EXPECT_EQ(nil, (std::vector<bool>{true, true, false, false}));

    // A bare message is its own message element; <ndm> must hold exactly one of the kind asked.
    const XmlElement bare = parsed("<omm version='2.0'/>");
    const auto own = xml::message_element(bare, "omm");
    ASSERT_TRUE(own.ok());
    // Comparing addresses pins that the result points into the caller's tree rather than at a
    // copy, so that tree must outlive it.
    EXPECT_EQ(own->element, &bare);
    EXPECT_FALSE(own->wrapped);
    const XmlElement wrapped = parsed("<ndm xmlns:xsi='x'><COMMENT>c</COMMENT><omm><header/></omm></ndm>");
    const auto inner = xml::message_element(wrapped, "omm");
    ASSERT_TRUE(inner.ok());
    // The message sits at index 1 because the wrapper's COMMENT comes first; siblings of other
    // names are passed over.
    EXPECT_EQ(inner->element, &wrapped.children[1]);
    EXPECT_TRUE(inner->wrapped);
    EXPECT_EQ(error_text(xml::message_element(parsed("<ndm><oem/></ndm>"), "omm")),
              "XML syntax error at offset 0: <ndm> holds no <omm>");
    EXPECT_EQ(error_text(xml::message_element(parsed("<ndm><cdm/><cdm/></ndm>"), "cdm")),
              "XML syntax error at offset 0: <ndm> holds more than one <cdm>");
}

TEST(CcsdsXmlReader, ReadsAPublishedMessage) {
    // The path is built by joining string literals, so the directory macro must end with a
    // separator.
    const std::string text = read_file(VELUNOR_TEST_DATA_DIR "ccsds/OMMExample4.xml");
    ASSERT_FALSE(text.empty());
    const XmlElement root = parsed(text);
    EXPECT_EQ(root.name, "omm");
    ASSERT_NE(root.attribute("version"), nullptr);
    EXPECT_EQ(*root.attribute("version"), "2.0");
    const XmlElement* header = root.child("header");
    ASSERT_NE(header, nullptr);
    std::vector<kvn::KvnLine> lines;
    for (const XmlElement& leaf : header->children) lines.push_back(xml::element_to_line(leaf));
    const auto map = kvn::index_keywords(lines);
    ASSERT_TRUE(map.ok());
    EXPECT_EQ(kvn::optional_text(*map, "ORIGINATOR"), "CelesTrak");
    EXPECT_EQ(ndm::format_epoch(ndm::parse_epoch(kvn::required_text(*map, "CREATION_DATE", "omm header").value(),
                                                 time::TimeSystem::UTC)
                                    .value()),
              "2021-03-24T23:00:00.000");
    // child() returns null when nothing matches, so each step is tested before the next one goes
    // through it.
    const XmlElement* segment = root.child("body") ? root.child("body")->child("segment") : nullptr;
    ASSERT_NE(segment, nullptr);
    const XmlElement* mean = segment->child("data") ? segment->child("data")->child("meanElements") : nullptr;
    ASSERT_NE(mean, nullptr);
    ASSERT_EQ(mean->children.size(), 7u);
    EXPECT_EQ(mean->children[2].name, "ECCENTRICITY");
    EXPECT_EQ(kvn::parse_number("ECCENTRICITY", mean->children[2].text).value(), 0.0205751);

    // The KVN form of the same message holds the same mean elements.
    const std::string kvn_text = read_file(VELUNOR_TEST_DATA_DIR "ccsds/OMMExample4.txt");
    const auto kvn_lines = kvn::tokenize(kvn_text);
    ASSERT_TRUE(kvn_lines.ok());
    const auto kvn_map = kvn::index_keywords(*kvn_lines);
    ASSERT_TRUE(kvn_map.ok());
    // Values are compared as text, not as numbers, so both files must spell each one alike. A
    // keyword absent from the KVN map gives nullopt and fails under its own name.
    for (const XmlElement& leaf : mean->children) {
        EXPECT_EQ(kvn::optional_text(*kvn_map, leaf.name), leaf.text) << leaf.name;
    }
    EXPECT_EQ(kvn_map->keywords.size(), 24u);
}

// ---- writer --------------------------------------------------------------------------------

TEST(CcsdsXmlWriter, ExactForm) {
    XmlElement c{"c", {}, "", {XmlElement::leaf("x", "1.5", "km"), XmlElement::leaf("y", "")}};
    const XmlElement r{"r", Attributes{{"v", "1"}}, "", {c}};
    // write_element appends to the string and writes no prolog itself, so the caller puts that in
    // first. Depth sets the indent, two blanks per level.
    std::string out(xml::kProlog);
    xml::write_element(out, r, 0);
    EXPECT_EQ(out,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<r v=\"1\">\n"
              "  <c>\n"
              "    <x units=\"km\">1.5</x>\n"
              "    <y/>\n"
              "  </c>\n"
              "</r>\n");

    // An element with children loses its own text, as "ignored" shows. Line breaks in a leaf are
    // written raw, so reading "line\nbreak" back would give a blank in place of the break.
    const struct {
        XmlElement element;
        std::size_t depth;
        std::string_view text;
    } cases[] = {
        {XmlElement::leaf("t", "A&B<C>"), 0, "<t>A&amp;B&lt;C&gt;</t>\n"},
        {XmlElement{"e", Attributes{{"p", "X"}}, "", {}}, 0, "<e p=\"X\"/>\n"},
        {XmlElement{"e", Attributes{{"q", "say \"'hi'\""}}, "", {}}, 1, "  <e q=\"say &quot;&apos;hi&apos;&quot;\"/>\n"},
        {XmlElement{"p", {}, "ignored", {XmlElement::leaf("k", "v")}}, 0, "<p>\n  <k>v</k>\n</p>\n"},
        {XmlElement::leaf("u", "line\nbreak \xc3\xa9"), 2, "    <u>line\nbreak \xc3\xa9</u>\n"},
    };
    for (const auto& item : cases) {
        std::string text;
        xml::write_element(text, item.element, item.depth);
        EXPECT_EQ(text, item.text);
    }
    EXPECT_EQ(xml::escape("plain"), "plain");
    // Escaping does not look for existing entities, so callers must pass raw text; escaping twice
    // would change the value. This mirrors the reader's single decoding pass.
    EXPECT_EQ(xml::escape("&amp;"), "&amp;amp;");
}

TEST(CcsdsXmlWriter, WrittenDocumentsReadBack) {
    const XmlElement root{
        "ndm:oem",
        Attributes{{"id", "CCSDS_OEM_VERS"}, {"version", "3.0"}, {"note", "a<b & \"c\" 'd'"}},
        "",
        {XmlElement::leaf("COMMENT", "x < y & z"), XmlElement::leaf("EPOCH", "2024-03-01T12:00:00.000"),
         XmlElement{"segment", {}, "", {XmlElement::leaf("X", "-1.0E3", "km"), XmlElement::leaf("EMPTY", "")}}},
    };
    std::string text(xml::kProlog);
    xml::write_element(text, root, 0);
    // Equality holds because the indentation around children trims to empty text and `<EMPTY/>`
    // reads back as an empty string. A tree with outer blanks or line breaks in its text, or with
    // text beside children, would not come back equal.
    EXPECT_EQ(parsed(text), root);
}

}  // namespace test_ccsds_xml
}  // namespace
}  // namespace velunor::schemas::ccsds
