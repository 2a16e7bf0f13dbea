#include "core/utf8_text.hpp"

#include <cstddef>

namespace velunor::core {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed prefix of the sequence starting at bytes[i] (Unicode Table 3-7),
// and the length a well-formed sequence with that lead byte would have. A lead byte that starts
// no sequence has prefix 0.
struct SequencePrefix {
    std::size_t valid;
    std::size_t full;
};

SequencePrefix sequence_prefix(std::string_view bytes, std::size_t i) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return {1, 1};
    std::size_t full;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        full = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        full = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        full = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return {0, 1};
    }
    std::size_t valid = 1;
    if (i + 1 < bytes.size() && byte(i + 1) >= low && byte(i + 1) <= high) {
        valid = 2;
        while (valid < full && i + valid < bytes.size() && (byte(i + valid) & 0xC0u) == 0x80u) ++valid;
    }
    return {valid, full};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const SequencePrefix prefix = sequence_prefix(bytes, i);
        if (prefix.valid != prefix.full) return false;
        i += prefix.full;
    }
    return true;
}

std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) noexcept {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const SequencePrefix prefix = sequence_prefix(bytes, i);
        if (prefix.valid != prefix.full) return i;
        i += prefix.full;
    }
    return std::nullopt;
}

void append_lossy_utf8(std::string& out, std::string_view bytes) {
    out.reserve(out.size() + bytes.size());
    std::size_t i = 0;
    std::size_t copied_up_to = 0;  // bytes[copied_up_to, i) are well-formed and not yet written
    while (i < bytes.size()) {
        const SequencePrefix prefix = sequence_prefix(bytes, i);
        if (prefix.valid == prefix.full) {
            i += prefix.full;
            continue;
        }
        out.append(bytes.substr(copied_up_to, i - copied_up_to));
        out += kReplacement;
        // A lead byte that starts nothing is one subpart on its own.
        i += prefix.valid == 0 ? 1 : prefix.valid;
        copied_up_to = i;
    }
    out.append(bytes.substr(copied_up_to));
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    append_lossy_utf8(out, bytes);
    return out;
}

}  // namespace velunor::core
