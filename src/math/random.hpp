// The library's random streams: SplitMix64 with a caller-owned 64-bit state, and the standard
// normal sampler built on it. Parallel work seeds one state per chunk, so the numbers drawn do
// not depend on how chunks are spread over threads.
#pragma once

#include <cstdint>

namespace velunor::math {

// One SplitMix64 step: advances the state by the golden-ratio increment and returns the mixed
// output.
[[nodiscard]] constexpr std::uint64_t splitmix64_next(std::uint64_t& state) noexcept {
    state += 0x9e3779b97f4a7c15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// A uniform double in [0, 1) from the top 53 bits of one step.
[[nodiscard]] constexpr double uniform_unit(std::uint64_t& state) noexcept {
    return static_cast<double>(splitmix64_next(state) >> 11) * 0x1.0p-53;
}

// A standard normal deviate by the cosine branch of Box-Muller. Every round consumes exactly
// two steps (u1 then u2); a round with u1 <= 1e-300 is discarded whole. The sine partner is
// deliberately not cached, so a normal always costs two steps and streams stay aligned.
[[nodiscard]] double standard_normal(std::uint64_t& state) noexcept;

}  // namespace velunor::math
