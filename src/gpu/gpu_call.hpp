// One GPU call on the calling thread: compile a kernel, bind storage buffers, dispatch, read back.
// Every wait on the device is bounded by the context's time-out, and every API error is caught
// with error scopes and returned as text: a failed call never hangs or ends the process.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "gpu/gpu.hpp"

namespace velunor::gpu {

// A compiled kernel: its module, its pipeline (automatic layout) and the layout of bind group 0.
class ComputeProgram {
public:
    ComputeProgram() = default;
    ComputeProgram(const ComputeProgram&) = delete;
    ComputeProgram& operator=(const ComputeProgram&) = delete;
    ComputeProgram(ComputeProgram&& other) noexcept;
    ComputeProgram& operator=(ComputeProgram&& other) noexcept;
    ~ComputeProgram();

    // Compiles `wgsl` and builds the pipeline of `entry_point`; labels start with `label`.
    [[nodiscard]] static Result<ComputeProgram, std::string> build(const GpuContext& context, std::string_view wgsl,
                                                                   std::string_view entry_point, std::string_view label);

    [[nodiscard]] WGPUComputePipeline pipeline() const noexcept { return pipeline_; }
    [[nodiscard]] WGPUBindGroupLayout layout() const noexcept { return layout_; }

private:
    const WgpuApi* api_ = nullptr;
    WGPUShaderModule module_ = nullptr;
    WGPUComputePipeline pipeline_ = nullptr;
    WGPUBindGroupLayout layout_ = nullptr;
};

// One storage buffer of bind group 0, at the binding of its position. `size` is at least the
// length of `contents` (the rest starts zeroed); the buffer is read back when `read_back` is set.
struct StorageBuffer {
    std::span<const std::byte> contents;
    std::uint64_t size = 0;
    bool read_back = false;
};

// Dispatches `workgroups` of the program over the buffers and returns the bytes of each buffer
// read back, in buffer order. Fails with a text when a buffer or count exceeds a device limit
// (callers split their work), on any API error, on a wait longer than the context's time-out, or
// after the device was lost.
[[nodiscard]] Result<std::vector<std::vector<std::byte>>, std::string> run_program(
    const GpuContext& context, const ComputeProgram& program, std::span<const StorageBuffer> buffers,
    std::array<std::uint32_t, 3> workgroups, std::string_view label);

}  // namespace velunor::gpu
