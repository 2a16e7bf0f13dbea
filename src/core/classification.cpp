/*
 * Turns the first character of a text into a classification level, or into an error message that
 * quotes that character.
 */
#include "core/classification.hpp"

#include <algorithm>

#include "core/text_parse.hpp"

namespace velunor::core {

Result<Classification, std::string> parse_classification(std::string_view text) {
    const std::string_view trimmed = trim_whitespace(text);
    if (trimmed.empty()) return Err{std::string("classification code is empty")};
    char code = trimmed.front();
    if (code >= 'a' && code <= 'z') code = static_cast<char>(code - 'a' + 'A');
    switch (code) {
        case 'U': return Classification::Unclassified;
        case 'C': return Classification::Confidential;
        case 'S': return Classification::Secret;
        default: break;
    }
    // The first character whole, so that a multi-byte one shows intact.
    std::size_t length = 1;
    // Unsigned, since a negative char would never reach the bounds below; a lead byte of 0xC3
    // gives length 2.
    const auto lead = static_cast<unsigned char>(trimmed.front());
    if (lead >= 0xF0) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = 3;
    } else if (lead >= 0xC0) {
        length = 2;
    }
    // ASCII is shown in upper case ("x9" reports 'X'); min keeps a cut-off sequence within the
    // text.
    std::string shown = lead < 0x80 ? std::string(1, code) : std::string(trimmed.substr(0, std::min(length, trimmed.size())));
    return Err{"unrecognized classification code '" + shown + "'; expected one of 'U', 'C', 'S'"};
}

}  // namespace velunor::core
