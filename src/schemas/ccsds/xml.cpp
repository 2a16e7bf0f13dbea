/*
 * Turns XML text into a tree of XmlElement values and such a tree back into text. Parsing goes
 * through one Reader whose offset is shared by its methods: what precedes the root is skipped, the
 * root is read by recursive descent, and what follows is skipped again. The first failure ends the
 * parse and is passed up unchanged with its offset. An element's character data is gathered raw
 * and is trimmed, joined and unescaped only at its end tag. Writing is a separate recursion that
 * escapes texts and attribute values as it appends them. The other functions work on a finished
 * tree, for instance to find the message element or to present a leaf as a KVN line.
 */
#include "schemas/ccsds/xml.hpp"

#include "core/text_parse.hpp"

namespace velunor::schemas::ccsds {

XmlElement XmlElement::leaf(std::string_view name, std::string_view text, std::optional<std::string_view> units) {
    XmlElement element;
    element.name = std::string(name);
    // Stored as given. write_element escapes it later, so a caller that escaped it first would see
    // `&amp;amp;` in the output.
    element.text = std::string(text);
    if (units) element.attributes.emplace_back("units", std::string(*units));
    return element;
}

const XmlElement* XmlElement::child(std::string_view child_name) const noexcept {
    for (const XmlElement& c : children) {
        // Points into this element's own vector, so it is good only until children is changed or
        // the element is moved or destroyed.
        if (c.name == child_name) return &c;
    }
    return nullptr;
}

const std::string* XmlElement::attribute(std::string_view attribute_name) const noexcept {
    for (const auto& [key, value] : attributes) {
        if (key == attribute_name) return &value;
    }
    return nullptr;
}

namespace xml {
namespace {

bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A form feed ends a name but is not white space to is_space, so one inside a tag, outside a
// quoted value, makes the parse fail.
bool ends_name(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '/' || c == '=' || c == '>';
}

// Replaces every `from` by `to` in one pass over the text.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (true) {
        const std::size_t found = text.find(from, at);
        if (found == std::string_view::npos) break;
        out.append(text.substr(at, found - at));
        out.append(to);
        // Continues after the match, and the inserted text is not scanned again: `&amp;amp;`
        // becomes `&amp;` in one call. `from` must not be empty, or the position would never
        // advance and the loop would not end.
        at = found + from.size();
    }
    out.append(text.substr(at));
    return out;
}

// Checked for every element's text, nearly always a short number or epoch: one pass with no
// early exit, cheaper than a search for either character.
bool has_line_break(std::string_view text) noexcept {
    bool found = false;
    // The bitwise operators evaluate both comparisons for each character, which keeps the loop
    // free of short-circuit branches.
    for (const char c : text) found |= (c == '\n') | (c == '\r');
    return found;
}

// A pretty-printer wraps a long text over lines; to XML Schema's strings that wrap is white space,
// and a KVN value must stay on one line. So each run of white space holding a line break becomes
// one blank; runs within a line are kept as written.
std::string collapse_line_breaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (!is_space(text[at])) {
            out += text[at++];
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && is_space(text[end])) ++end;
        const std::string_view run = text.substr(at, end - at);
        // The run is judged as a whole: "12", a line feed, four blanks and "34" become "12 34",
        // while "12  34" on one line keeps both blanks.
        if (!has_line_break(run)) {
            out += run;
        } else {
            out += ' ';
        }
        at = end;
    }
    return out;
}

// Every element's text is trimmed but a comment's: its leading blanks are its own (a KVN comment
// keeps all but the one after the word COMMENT), so it keeps them all but one, mirroring the
// writer, which puts one blank before a comment that starts with a blank. Trailing white space,
// which no KVN line keeps, is trimmed, and so is leading white space that holds a line break,
// a pretty-printer's indentation.
std::string_view comment_text(std::string_view buffer) {
    const std::string_view trimmed = core::trim_whitespace(buffer);
    // Returns before the pointer subtraction below, which needs a view that points into buffer; an
    // empty one need not.
    if (trimmed.empty()) return trimmed;
    const std::size_t start = static_cast<std::size_t>(trimmed.data() - buffer.data());
    if (has_line_break(buffer.substr(0, start))) return trimmed;
    // Runs from the buffer's start to the last character kept, which drops only the trailing white
    // space. For three blanks, "a" and two blanks, start is 3, the view is three blanks and "a",
    // and two blanks remain after the removal below.
    std::string_view text = buffer.substr(0, start + trimmed.size());
    if (text.starts_with(' ')) text.remove_prefix(1);
    return text;
}

bool is_comment(const XmlElement& element) noexcept { return element.name == "COMMENT"; }

// A cursor over the document; it only moves forward, and offsets are bytes from the start.
class Reader {
public:
    // Keeps only a view, and read_name returns views into the same text, so the document must
    // outlive the reader. Parsed elements own copies of their strings.
    explicit Reader(std::string_view text) : text_(text) {}

    Status<CcsdsError> skip_misc() {
        while (true) {
            skip_space();
            if (starts_with("<?")) {
                // Searching from the `?` of `<?` makes `<?>` a whole instruction.
                const std::size_t close = text_.find("?>", pos_ + 1);
                if (close == std::string_view::npos) return Err{syntax_error(pos_, "unterminated processing instruction")};
                pos_ = close + 2;
            } else if (starts_with("<!--")) {
                if (auto skipped = skip_comment(); !skipped) return skipped;
            } else {
                // Anything else, the end of input included, stops the skipping without a failure;
                // what comes next decides whether it is acceptable.
                return Unit{};
            }
        }
    }

    Result<XmlElement, CcsdsError> parse_element(std::size_t depth) {
        if (at_end() || text_[pos_] != '<') return Err{syntax_error(pos_, "expected '<' to start an element")};
        // The root has depth 0, so depths 0 to 255 pass and level 257 fails. Each level is one
        // recursive call, which is why the test comes before anything of the element is read.
        if (depth >= kMaxDepth) {
            return Err{syntax_error(pos_, "element nesting exceeds " + std::to_string(kMaxDepth) + " levels")};
        }
        ++pos_;
        XmlElement element;
        auto name = read_name();
        if (!name) return Err{std::move(name).error()};
        element.name = std::string(*name);

        // Start tag: attributes up to `>` or `/>`.
        while (true) {
            skip_space();
            if (at_end()) return Err{syntax_error(text_.size(), "unexpected end of input in start tag")};
            const char c = text_[pos_];
            if (c == '/') {
                if (!starts_with("/>")) return Err{syntax_error(pos_, "expected '/>'")};
                pos_ += 2;
                // Leaves text and children empty, so `<e/>` and `<e></e>` give equal elements.
                return element;
            }
            if (c == '>') {
                ++pos_;
                break;
            }
            auto attribute_name = read_name();
            if (!attribute_name) return Err{std::move(attribute_name).error()};
            skip_space();
            if (at_end() || text_[pos_] != '=') return Err{syntax_error(pos_, "expected '=' in attribute")};
            ++pos_;
            skip_space();
            if (at_end()) return Err{syntax_error(text_.size(), "unterminated attribute")};
            const char quote = text_[pos_];
            if (quote != '"' && quote != '\'') return Err{syntax_error(pos_, "attribute value must be quoted")};
            // Looks for the same quote that opened the value, so the other kind of quote, or a
            // `>`, may stand inside it.
            const std::size_t close = text_.find(quote, pos_ + 1);
            if (close == std::string_view::npos) return Err{syntax_error(text_.size(), "unterminated attribute value")};
            element.attributes.emplace_back(std::string(*attribute_name),
                                            unescape(text_.substr(pos_ + 1, close - pos_ - 1)));
            pos_ = close + 1;
        }

        // Content: character data, comments and children up to the matching end tag.
        std::string buffer;
        while (true) {
            if (at_end()) return Err{syntax_error(text_.size(), "unexpected end of input in element content")};
            // This test and the one for an end tag must come before the plain `<` case, which
            // would otherwise try to read either as a child element.
            if (starts_with("<!--")) {
                if (auto skipped = skip_comment(); !skipped) return Err{std::move(skipped).error()};
            } else if (starts_with("</")) {
                pos_ += 2;
                auto end_name = read_name();
                if (!end_name) return Err{std::move(end_name).error()};
                if (*end_name != element.name) {
                    return Err{syntax_error(pos_, "end tag </" + std::string(*end_name) + "> does not match <" +
                                                      element.name + ">")};
                }
                skip_space();
                if (at_end() || text_[pos_] != '>') return Err{syntax_error(pos_, "expected '>' to close end tag")};
                ++pos_;
                const std::string_view text = is_comment(element) ? comment_text(buffer) : core::trim_whitespace(buffer);
                // The text is a view into buffer or a part of it, so it is turned into an owned
                // string before buffer goes out of scope. The collapsing copy is made only when a
                // line break is present.
                element.text = has_line_break(text) ? unescape(collapse_line_breaks(text)) : unescape(text);
                return element;
            } else if (text_[pos_] == '<') {
                auto child = parse_element(depth + 1);
                if (!child) return child;
                element.children.push_back(std::move(child).value());
            } else {
                const std::size_t next = text_.find('<', pos_);
                // With no further `<` the rest of the input is taken, and the next round reports
                // the unexpected end. Each pass through this branch consumes at least one
                // character, so the loop cannot stall.
                const std::size_t stop = next == std::string_view::npos ? text_.size() : next;
                buffer.append(text_.substr(pos_, stop - pos_));
                pos_ = stop;
            }
        }
    }

private:
    [[nodiscard]] bool at_end() const noexcept { return pos_ >= text_.size(); }
    [[nodiscard]] bool starts_with(std::string_view prefix) const noexcept {
        // substr throws when pos_ is past the end, which in a noexcept function terminates the
        // program. Every advance must therefore stay within the text; pos_ equal to the size is
        // fine and gives an empty view.
        return text_.substr(pos_).starts_with(prefix);
    }
    void skip_space() noexcept {
        while (!at_end() && is_space(text_[pos_])) ++pos_;
    }

    // At `<!--`: skips to after the next `-->`, searched from the first `-` so `<!-->` is whole.
    Status<CcsdsError> skip_comment() {
        const std::size_t close = text_.find("-->", pos_ + 2);
        if (close == std::string_view::npos) return Err{syntax_error(pos_, "unterminated comment")};
        pos_ = close + 3;
        return Unit{};
    }

    Result<std::string_view, CcsdsError> read_name() {
        const std::size_t start = pos_;
        while (!at_end() && !ends_name(text_[pos_])) ++pos_;
        // An empty name is refused here, so callers need no test of their own for cases such as `<
        // a>` or `<>`.
        if (pos_ == start) return Err{syntax_error(start, "expected a name")};
        return text_.substr(start, pos_ - start);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

CcsdsError syntax_error(std::size_t offset, std::string message) {
    return XmlSyntax{.offset = offset, .message = std::move(message)};
}

CcsdsError missing_user_defined_parameter() { return syntax_error(0, "USER_DEFINED missing parameter attribute"); }

Result<XmlElement, CcsdsError> parse_document(std::string_view text) {
    Reader reader(text);
    if (auto skipped = reader.skip_misc(); !skipped) return Err{std::move(skipped).error()};
    auto root = reader.parse_element(0);
    if (!root) return root;
    // Can still fail after a good root: an unterminated comment behind it turns the whole result
    // into an error.
    if (auto skipped = reader.skip_misc(); !skipped) return Err{std::move(skipped).error()};
    return root;
}

std::string unescape(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string out = replace_all(text, "&lt;", "<");
    out = replace_all(out, "&gt;", ">");
    out = replace_all(out, "&quot;", "\"");
    out = replace_all(out, "&apos;", "'");
    // Must be the last replacement. `&amp;lt;` then becomes `&lt;`, one level undone; replacing
    // `&amp;` first would go on to turn it into `<`.
    return replace_all(out, "&amp;", "&");
}

std::string escape(std::string_view text) {
    if (text.find_first_of("&<>\"'") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    // Works character by character on the input, so the ampersands it emits are not escaped again,
    // as chained replacements could do.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c; break;
        }
    }
    return out;
}

bool is_nil(const XmlElement& element) noexcept {
    for (const auto& [name, value] : element.attributes) {
        // Takes what follows the first colon, so `xsi:nil` and `nil` both give "nil". The prefix
        // is not resolved, and any other prefix matches as well.
        const std::string_view local =
            name.find(':') == std::string::npos ? std::string_view(name) : std::string_view(name).substr(name.find(':') + 1);
        if (local == "nil" && core::trim_whitespace(value) == "true") return true;
    }
    return false;
}

Result<MessageElement, CcsdsError> message_element(const XmlElement& root, std::string_view kind) {
    // A root of another name is returned without being compared with kind, so a caller that
    // depends on the name has to compare it.
    if (root.name != "ndm") return MessageElement{&root, false};
    const XmlElement* found = nullptr;
    for (const XmlElement& child : root.children) {
        if (child.name != kind) continue;
        if (found != nullptr) {
            return Err{syntax_error(0, "<ndm> holds more than one <" + std::string(kind) + ">")};
        }
        // The search goes on after a match, because a second element of that kind has to be
        // reported and not silently ignored.
        found = &child;
    }
    if (found == nullptr) return Err{syntax_error(0, "<ndm> holds no <" + std::string(kind) + ">")};
    return MessageElement{found, true};
}

kvn::KvnLine element_to_line(const XmlElement& element) {
    if (element.name == "COMMENT") return kvn::KvnLine::comment(std::string_view(element.text), 0);
    std::optional<kvn::TextRef> unit;
    // Without the attribute the line has no unit at all; an empty attribute still gives a unit,
    // with empty text.
    if (const std::string* units = element.attribute("units")) unit.emplace(std::string_view(*units));
    return kvn::KvnLine::key_value(std::string_view(element.name), std::string_view(element.text), std::move(unit), 0);
}

void write_element(std::string& out, const XmlElement& element, std::size_t depth) {
    out.append(2 * depth, ' ');
    out += '<';
    out += element.name;
    for (const auto& [name, value] : element.attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        out += escape(value);
        out += '"';
    }
    if (!element.children.empty()) {
        out += ">\n";
        // The line feeds and indentation written around children become character data of the
        // parent when read back, and trimming at its end tag removes them.
        for (const XmlElement& child : element.children) write_element(out, child, depth + 1);
        out.append(2 * depth, ' ');
        out += "</";
        out += element.name;
        out += ">\n";
    } else if (!element.text.empty()) {
        out += '>';
        // Makes up for the one blank that comment_text removes: a comment " a" is written with two
        // leading blanks and reads back as " a".
        if (is_comment(element) && element.text.starts_with(' ')) out += ' ';
        out += escape(element.text);
        out += "</";
        out += element.name;
        out += ">\n";
    } else {
        out += "/>\n";
    }
}

}  // namespace xml
}  // namespace velunor::schemas::ccsds
