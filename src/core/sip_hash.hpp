// SipHash-1-3 with the key (0, 0) as a streaming hasher: the hash of the library's value classes
// (`__hash__`). Values are fed in a fixed byte form, so equal values hash equally on any platform:
// integers and float bit patterns as 8 little-endian bytes (−0.0 fed as +0.0), texts as their bytes
// followed by 0xFF, an optional value as a presence word (0 absent, 1 present) followed by the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velunor::core {

class SipHasher13 {
public:
    void write_bytes(const unsigned char* bytes, std::size_t count) noexcept;
    void write_u64(std::uint64_t value) noexcept;
    void write_i64(std::int64_t value) noexcept { write_u64(static_cast<std::uint64_t>(value)); }
    void write_f64(double value) noexcept;
    void write_text(std::string_view text) noexcept;
    // The presence word of an optional value; the caller feeds the value after it when present.
    void write_presence(bool present) noexcept { write_u64(present ? 1u : 0u); }

    [[nodiscard]] std::uint64_t finish() const noexcept;
    // The 64-bit result read as signed, −1 given as −2 (Python reserves −1 for errors).
    [[nodiscard]] std::int64_t finish_signed() const noexcept;

private:
    void compress(std::uint64_t word) noexcept;

    std::uint64_t v0_ = 0x736f6d6570736575ull;
    std::uint64_t v1_ = 0x646f72616e646f6dull;
    std::uint64_t v2_ = 0x6c7967656e657261ull;
    std::uint64_t v3_ = 0x7465646279746573ull;
    std::uint64_t tail_ = 0;       // pending bytes, little-endian
    std::size_t tail_length_ = 0;  // 0..7
    std::uint64_t length_ = 0;     // bytes fed in total
};

}  // namespace velunor::core
