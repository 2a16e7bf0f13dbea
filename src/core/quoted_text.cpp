/*
 * Scans the text once, copying runs of plain characters in bulk and breaking a run only where an
 * escape is needed. ASCII bytes are judged by value alone; a byte of 0x80 or above goes through
 * the UTF-8 decoder, and its code point is then looked up in the sorted range table. An ill-formed
 * sequence uses up just one byte, so decoding starts afresh at the byte after it.
 */
#include "core/quoted_text.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>

#include "core/quoted_text_tables.hpp"

namespace velunor::core {
namespace {

void append_hex_escape(std::string& out, char letter, std::uint32_t value) {
    char digits[8];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, 16);
    (void)ec;  // a code point has at most six hex digits
    out.push_back('\\');
    out.push_back(letter);
    out.push_back('{');
    out.append(digits, end);
    out.push_back('}');
}

// Decodes one well-formed UTF-8 sequence (Unicode Table 3-7) starting at s[0], a byte >= 0x80.
// Returns its length, or 0 when the sequence is ill-formed.
std::size_t decode_utf8(const unsigned char* s, std::size_t available, std::uint32_t& code_point) {
    const unsigned char lead = s[0];
    std::size_t length;
    // Only the second byte's range depends on the lead byte; the special leads below narrow it.
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0Fu;
        if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
        if (lead == 0xED) second_high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07u;
        if (lead == 0xF0) second_low = 0x90;   // no overlong forms
        if (lead == 0xF4) second_high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        // Reached by stray continuation bytes (0x80 to 0xBF), by 0xC0 and 0xC1, which could only
        // start overlong forms, and by 0xF5 and above.
        return 0;
    }
    // Must come before s[1] is read, as the lead may be the last byte.
    if (available < length) return 0;
    if (s[1] < second_low || s[1] > second_high) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC. On failure code_point
    // may hold a partial value, so callers test the length first.
    for (std::size_t k = 1; k < length; ++k) {
        if ((s[k] & 0xC0u) != 0x80u) return 0;
        code_point = (code_point << 6) | (s[k] & 0x3Fu);
    }
    return length;
}

}  // namespace

bool is_printable_code_point(std::uint32_t code_point) noexcept {
    if (code_point >= 0x20 && code_point < 0x7F) return true;
    const detail::CodePointRange* first = detail::kNonPrintableRanges;
    const detail::CodePointRange* last = first + detail::kNonPrintableRangeCount;
    // The first range that ends at or after the code point is the only one that can hold it.
    const auto* range = std::lower_bound(
        first, last, code_point,
        [](const detail::CodePointRange& r, std::uint32_t cp) { return r.last < cp; });
    // Relies on the table being sorted and disjoint: a code point past the last range, or before
    // the start of the range found, lies in a gap and is printable.
    return range == last || code_point < range->first;
}

void append_quoted(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    std::size_t copied_up_to = 0;  // text[copied_up_to, i) is plain and not yet written
    while (i < n) {
        const unsigned char b = s[i];
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            ++i;
            continue;
        }
        if (b >= 0x80) {
            std::uint32_t code_point = 0;
            const std::size_t length = decode_utf8(s + i, n - i, code_point);
            // A printable character stays in the pending run: i moves on while copied_up_to does
            // not.
            if (length != 0 && is_printable_code_point(code_point)) {
                i += length;
                continue;
            }
            out.append(text.data() + copied_up_to, i - copied_up_to);
            if (length == 0) {
                // Escapes the lead byte only. For E2 82 41 this writes \x{e2}, the next pass
                // writes \x{82}, and the letter A is then copied as plain text.
                append_hex_escape(out, 'x', b);
                i += 1;
            } else {
                append_hex_escape(out, 'u', code_point);
                i += length;
            }
            copied_up_to = i;
            continue;
        }
        out.append(text.data() + copied_up_to, i - copied_up_to);
        switch (b) {
            case '\\': out.append("\\\\"); break;
            case '"': out.append("\\\""); break;
            case '\t': out.append("\\t"); break;
            case '\r': out.append("\\r"); break;
            case '\n': out.append("\\n"); break;
            case '\0': out.append("\\0"); break;
            // Takes the remaining C0 controls and 0x7F, which the plain-byte test above excludes.
            default: append_hex_escape(out, 'u', b); break;
        }
        ++i;
        copied_up_to = i;
    }
    out.append(text.data() + copied_up_to, n - copied_up_to);
    out.push_back('"');
}

std::string quoted(std::string_view text) {
    std::string out;
    append_quoted(out, text);
    return out;
}

}  // namespace velunor::core
