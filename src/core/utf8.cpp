/*
 * Walks bytes one UTF-8 sequence at a time, for a check that stops at the first ill-formed part
 * and a conversion that replaces it and goes on. Both loops advance by the length sequence_at
 * reports, never 0, so they end. They call it only with pos below bytes.size(), since it reads the
 * lead byte unchecked.
 */
#include "core/utf8.hpp"

#include <cstddef>

namespace velunor::core {
namespace {

struct Sequence {
    std::size_t length;  // bytes taken: the whole sequence, or its maximal ill-formed prefix (at least 1)
    bool valid;
};

// The sequence that starts at `pos`, by the table of well-formed UTF-8 byte sequences.
Sequence sequence_at(std::string_view bytes, std::size_t pos) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {1, true};
    std::size_t continuation = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2;
        // After E0, a second byte below A0 would be an overlong form of a code point under U+0800;
        // after ED, one above 9F would encode a surrogate.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {1, false};
    }
    for (std::size_t k = 1; k <= continuation; ++k) {
        if (pos + k >= bytes.size()) return {k, false};
        const unsigned char b = byte(pos + k);
        const bool in_range = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        // The failing byte is not counted, so it is read again as a lead: E2 82 41 gives length 2,
        // and 41 survives as "A".
        if (!in_range) return {k, false};
    }
    return {continuation + 1, true};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Sequence s = sequence_at(bytes, pos);
        if (!s.valid) return false;
        pos += s.length;
    }
    return true;
}

void append_lossy_utf8(std::string& out, std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Sequence s = sequence_at(bytes, pos);
        if (s.valid) {
            out.append(bytes.substr(pos, s.length));
        } else {
            out += "\xEF\xBF\xBD";
        }
        pos += s.length;
    }
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    // Only a starting capacity: one bad byte becomes three, so the text can outgrow it.
    out.reserve(bytes.size());
    append_lossy_utf8(out, bytes);
    return out;
}

}  // namespace velunor::core
