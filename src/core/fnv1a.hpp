// The 64-bit FNV-1a hash: the content identifiers of tracklets and UCT candidate spans and the
// seeds of the per-item random streams (simulated observations, burn dispersions). Offset basis
// 0xcbf29ce484222325, prime 0x100000001b3; each byte is XORed in, then the state is multiplied by
// the prime modulo 2^64.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velunor::core {

inline constexpr std::uint64_t kFnv1aOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnv1aPrime = 0x100000001b3ull;

// Mixes the bytes of `bytes` into `state`.
[[nodiscard]] constexpr std::uint64_t fnv1a(std::uint64_t state, std::string_view bytes) noexcept {
    for (const char c : bytes) state = (state ^ static_cast<unsigned char>(c)) * kFnv1aPrime;
    return state;
}

// The digest of `bytes` from the offset basis.
[[nodiscard]] constexpr std::uint64_t fnv1a(std::string_view bytes) noexcept { return fnv1a(kFnv1aOffsetBasis, bytes); }

// Mixes one byte into `state`.
[[nodiscard]] constexpr std::uint64_t fnv1a_byte(std::uint64_t state, unsigned char byte) noexcept {
    return (state ^ byte) * kFnv1aPrime;
}

// Mixes the eight little-endian bytes of `word` into `state`.
[[nodiscard]] constexpr std::uint64_t fnv1a_word(std::uint64_t state, std::uint64_t word) noexcept {
    for (int i = 0; i < 8; ++i) state = fnv1a_byte(state, static_cast<unsigned char>((word >> (8 * i)) & 0xffu));
    return state;
}

// The hash as exactly 16 lower-case hexadecimal digits, zero-padded on the left.
[[nodiscard]] inline std::string hex16(std::uint64_t hash) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) text[static_cast<std::size_t>(i)] = kDigits[hash & 0xfu];
    return text;
}

}  // namespace velunor::core
