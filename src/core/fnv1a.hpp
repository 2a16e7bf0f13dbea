// 64-bit FNV-1a, the digest the seeded per-item random streams are keyed with: bytes fold in one at
// a time as hash = (hash XOR byte) × prime modulo 2⁶⁴, from the offset basis or from a state a
// caller fixes for its own streams.
#pragma once

#include <cstdint>
#include <string_view>

namespace velunor::core {

inline constexpr std::uint64_t kFnv1aOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnv1aPrime = 0x100000001b3ull;

// Continues `state` over the bytes of `text`.
[[nodiscard]] constexpr std::uint64_t fnv1a(std::uint64_t state, std::string_view text) noexcept {
    for (const char c : text) {
        state = (state ^ static_cast<unsigned char>(c)) * kFnv1aPrime;
    }
    return state;
}

// The digest of `text` from the offset basis.
[[nodiscard]] constexpr std::uint64_t fnv1a(std::string_view text) noexcept { return fnv1a(kFnv1aOffsetBasis, text); }

// Continues `state` over the eight little-endian bytes of `word`.
[[nodiscard]] constexpr std::uint64_t fnv1a_word(std::uint64_t state, std::uint64_t word) noexcept {
    for (int i = 0; i < 8; ++i) {
        state = (state ^ ((word >> (8 * i)) & 0xffu)) * kFnv1aPrime;
    }
    return state;
}

}  // namespace velunor::core
