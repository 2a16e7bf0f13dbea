// The random streams of the sample-based filters (particle and ensemble): every draw step opens
// one SplitMix64 stream from the filter's seed and a per-filter counter and consumes it in order on
// the calling thread. The stream opened while the counter holds k starts from output number k + 1
// of the SplitMix64 generator seeded with the seed, mix(seed + (k + 1)·γ); the counter then holds
// k + 1. Normals are the cosine branch of Box-Muller (math::standard_normal), uniforms the top 53
// bits of one step (math::uniform_unit).
#pragma once

#include <cstdint>

namespace velunor::estimation::kalman_common {

// The SplitMix64 output function.
[[nodiscard]] constexpr std::uint64_t splitmix64_mix(std::uint64_t x) noexcept {
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// The starting state of the stream opened while `counter` holds k; advances `counter` to k + 1
// (wrapping).
[[nodiscard]] constexpr std::uint64_t open_member_stream(std::uint64_t seed, std::uint64_t& counter) noexcept {
    const std::uint64_t k = counter;
    counter = k + 1;
    return splitmix64_mix(seed + (k + 1) * 0x9e3779b97f4a7c15ull);
}

}  // namespace velunor::estimation::kalman_common
