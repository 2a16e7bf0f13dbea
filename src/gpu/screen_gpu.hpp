// Conjunction screening on the GPU: every pair of a satellite list, or every member against one
// outside satellite, over knots of one uniform time grid in single precision. The kernels return
// candidate records (the closest approach of each knot interval within the threshold); callers
// refine them in double precision and apply the exact threshold.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "gpu/gpu.hpp"

namespace velunor::gpu::screen {

inline constexpr std::string_view kLogTarget = "velunor::gpu::conjunction_screen";
inline constexpr std::uint32_t kTileSize = 512;
inline constexpr std::uint32_t kWorkgroupSize = 256;
inline constexpr std::uint32_t kWorkgroupsPerTilePair = kTileSize * kTileSize / kWorkgroupSize;  // 1024
inline constexpr std::uint32_t kInitialPairResults = 10'000'000;
inline constexpr std::uint32_t kInitialVsOneResults = 100'000;
// The largest finite single-precision value: the upper radius of a satellite without a range.
inline constexpr float kUnboundedRadius = 3.4028235e38F;

// One candidate as the device writes it (16 bytes).
struct GpuCloseApproach {
    std::uint32_t sat_i = 0;
    std::uint32_t sat_j = 0;
    float tca_offset_seconds = 0.0F;  // after the first knot
    float min_dist = 0.0F;            // km
};
static_assert(sizeof(GpuCloseApproach) == 16);

// Knot k of satellite s, component c (px, py, pz km, vx, vy, vz km/s) at (k n_sats + s) 6 + c;
// radius bounds (r_min, r_max) of satellite s at 2s, 2s + 1.
struct PairsRequest {
    std::span<const float> knots;
    std::span<const float> radius_bounds;
    double knot_step_seconds = 0.0;
    double threshold_km = 0.0;
    std::uint32_t n_sats = 0;
    std::uint32_t n_knots = 0;
};

struct VsOneRequest {
    std::span<const float> knots;           // members, knot-major as above
    std::span<const float> external_knots;  // the outside satellite, k 6 + c
    std::span<const float> radius_bounds;   // members
    float external_min_r = 0.0F;
    float external_max_r = kUnboundedRadius;
    double knot_step_seconds = 0.0;
    double threshold_km = 0.0;
    std::uint32_t n_sats = 0;
    std::uint32_t n_knots = 0;
};

// Why a screen gave no records: the device failed (the text), or one tile pair (or the vs-one
// request) holds more records than the device's largest result buffer, so the GPU cannot give
// them all and the caller must screen on the CPU.
struct ScreenFailure {
    std::string text;
    bool over_cap = false;
};

// The number of tile pairs of n tiles, n (n + 1) / 2.
[[nodiscard]] std::uint64_t tile_pair_count(std::uint32_t n_tiles) noexcept;

// The record cap of a device: its storage binding limit / 16, within [1, 2^32 - 1].
[[nodiscard]] std::uint32_t record_cap(const GpuContext& context) noexcept;

// Every unordered pair, in passes over ranges of tile pairs (each within the device's workgroup
// limit); a range whose records overflow grows its buffer up to `cap` (the device's record cap when
// none), then splits; a single tile pair over the cap fails with over_cap.
[[nodiscard]] Result<std::vector<GpuCloseApproach>, ScreenFailure> screen_all_pairs(
    const GpuContext& context, const PairsRequest& request, std::optional<std::uint32_t> cap = std::nullopt);

// Every member against the outside satellite in one pass; overflow grows the buffer up to `cap`,
// beyond which it fails with over_cap.
[[nodiscard]] Result<std::vector<GpuCloseApproach>, ScreenFailure> screen_vs_one(
    const GpuContext& context, const VsOneRequest& request, std::optional<std::uint32_t> cap = std::nullopt);

}  // namespace velunor::gpu::screen
