/*
 * Gathers input bytes into a 64-bit tail and mixes each full word into four state words with one
 * round. The typed writers all reduce to write_bytes, so the hash depends on the byte stream and
 * not on how it was split into calls. Finishing works on copies, so more input may follow it.
 */
#include "core/sip_hash.hpp"

#include <bit>

namespace velunor::core {
namespace {

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) noexcept {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
}

}  // namespace

void SipHasher13::compress(std::uint64_t word) noexcept {
    v3_ ^= word;
    sip_round(v0_, v1_, v2_, v3_);
    v0_ ^= word;
}

void SipHasher13::write_bytes(const unsigned char* bytes, std::size_t count) noexcept {
    length_ += count;
    for (std::size_t i = 0; i < count; ++i) {
        // The first byte lands lowest: 01 then 02 gives a tail of 0x0201.
        tail_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * tail_length_);
        if (++tail_length_ == 8) {
            compress(tail_);
            tail_ = 0;
            tail_length_ = 0;
        }
    }
}

void SipHasher13::write_u64(std::uint64_t value) noexcept {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    write_bytes(bytes, 8);
}

void SipHasher13::write_f64(double value) noexcept {
    // Negative zero compares equal to 0.0 and is replaced by it; a NaN compares unequal and keeps
    // its bits.
    write_u64(std::bit_cast<std::uint64_t>(value == 0.0 ? 0.0 : value));
}

void SipHasher13::write_text(std::string_view text) noexcept {
    write_bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // Keeps "ab", "c" distinct from "a", "bc".
    const unsigned char terminator = 0xff;
    write_bytes(&terminator, 1);
}

std::uint64_t SipHasher13::finish() const noexcept {
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    // At most seven bytes are pending, so the top byte is free for the length modulo 256.
    const std::uint64_t last = ((length_ & 0xffu) << 56) | tail_;
    v3 ^= last;
    sip_round(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

std::int64_t SipHasher13::finish_signed() const noexcept {
    const auto hash = static_cast<std::int64_t>(finish());
    return hash == -1 ? -2 : hash;
}

}  // namespace velunor::core
