// The host side of the batch SGP4 kernels: the two pipelines (built once per process), the
// two-dimensional fold of a dispatch, and the run of one subset over a grid in blocks that fit the
// device's limits, each block one submission whose read-back goes to the caller's sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gpu/gpu.hpp"
#include "gpu/gpu_call.hpp"

namespace velunor::gpu::sgp4_gpu {

enum class Kernel : std::uint8_t { NearEarth, DeepSpace };

inline constexpr std::size_t kNearEarthFields = 36;
inline constexpr std::size_t kDeepSpaceFields = 72;
inline constexpr std::uint32_t kWorkgroupSize = 256;

// Workgroups of a dispatch of `work_items` invocations in rows of at most 65,535 groups, and the
// invocations per row the kernels use to number their work items.
struct DispatchFold {
    std::uint32_t groups_x = 1;
    std::uint32_t groups_y = 1;
    std::uint32_t dispatch_width = kWorkgroupSize;
};
[[nodiscard]] DispatchFold fold_dispatch_2d(std::uint64_t work_items) noexcept;

// The marker line of a kernel text where the shared part, sgp4_common_ds.wgsl, goes.
inline constexpr std::string_view kCommonMarker = "// @@SGP4_COMMON_DS@@";

// The WGSL text compiled for a kernel: ds_math.wgsl, one line feed, then the kernel's text with the
// shared part in place of its marker line.
[[nodiscard]] std::string kernel_source(Kernel kernel);

// The near-Earth and deep-space programs; none when the context has no device or a build failed.
struct Sgp4Pipelines {
    ComputeProgram near_earth;
    ComputeProgram deep_space;
};
[[nodiscard]] const Sgp4Pipelines* sgp4_pipelines();

// The frame-transform program (none as above).
[[nodiscard]] const ComputeProgram* frame_transform_pipeline();

// One subset: its packed constants (field-major double-single pairs, kNearEarthFields or
// kDeepSpaceFields fields of `n_sats` members), the minutes since each member's element-set epoch
// at every grid epoch (epoch-major, n_sats × n_epochs), and optionally the rotation table of the
// grid (24 floats per epoch) with its velocity-correction flag.
struct SubsetInput {
    Kernel kernel = Kernel::NearEarth;
    std::span<const float> constants;
    std::size_t n_sats = 0;
    std::span<const double> tsince;
    std::size_t n_epochs = 0;
    std::optional<std::span<const float>> rotations;
    bool needs_velocity_correction = false;
    // The largest buffer a block may bind, in bytes; 0 takes the device's binding limit.
    std::uint64_t max_block_bytes = 0;
};

// The results of satellites [sat_begin, sat_end) over epochs [epoch_begin, epoch_end): for the
// work item of (epoch e, satellite s), index (e − epoch_begin) × (sat_end − sat_begin) +
// (s − sat_begin), twelve floats (six hi/lo pairs: position km, velocity km/s) and one code.
struct ResultBlock {
    std::size_t sat_begin = 0;
    std::size_t sat_end = 0;
    std::size_t epoch_begin = 0;
    std::size_t epoch_end = 0;
    std::span<const float> output;
    std::span<const std::int32_t> codes;
};

// Satellites per block and epochs per block so that every buffer of a block (constants, times,
// outputs, rotation table) fits `limit` bytes and a block's work-item count fits 32 bits.
struct BlockShape {
    std::size_t sats = 0;
    std::size_t epochs = 0;
};
[[nodiscard]] BlockShape block_shape(std::size_t fields, std::size_t n_sats, std::size_t n_epochs,
                                     std::uint64_t limit) noexcept;

// Runs the subset block by block (satellite blocks outer, epoch blocks inner, both ascending), one
// submission each, and hands every block's read-back to `sink` on the calling thread. None on
// success, else the error text of the first failed block (blocks handed over before it stay
// handed over).
[[nodiscard]] std::optional<std::string> run_subset(const GpuContext& context, const SubsetInput& input,
                                                             const std::function<void(const ResultBlock&)>& sink);

}  // namespace velunor::gpu::sgp4_gpu
