// One GPU call on the calling thread: compile a kernel, bind storage buffers, dispatch, read back.
// Every wait on the device is bounded by the context's time-out, and every API error is caught
// with error scopes and returned as text: a failed call never hangs or ends the process.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "gpu/gpu.hpp"

namespace velunor::gpu {

// The kind of one binding of an explicit bind group layout.
enum class BindingKind : std::uint8_t { ReadOnlyStorage, Storage, Uniform };

// A compiled kernel: its module, its pipeline and the layout of bind group 0.
class ComputeProgram {
public:
    ComputeProgram() = default;
    ComputeProgram(const ComputeProgram&) = delete;
    ComputeProgram& operator=(const ComputeProgram&) = delete;
    ComputeProgram(ComputeProgram&& other) noexcept;
    ComputeProgram& operator=(ComputeProgram&& other) noexcept;
    ~ComputeProgram();

    // Compiles `wgsl` and builds the pipeline of `entry_point` with the layout the compiler derives
    // from the shader; labels start with `label`.
    [[nodiscard]] static Result<ComputeProgram, std::string> build(const GpuContext& context, std::string_view wgsl,
                                                                   std::string_view entry_point, std::string_view label);
    // The same with an explicit layout of group 0, binding k of kind `bindings[k]`, visible to the
    // compute stage: "{label}_bind_group_layout" in "{label}_pipeline_layout". A shader whose
    // bindings differ from it fails to build.
    [[nodiscard]] static Result<ComputeProgram, std::string> build(const GpuContext& context, std::string_view wgsl,
                                                                   std::string_view entry_point, std::string_view label,
                                                                   std::span<const BindingKind> bindings);

    [[nodiscard]] WGPUComputePipeline pipeline() const noexcept { return pipeline_; }
    [[nodiscard]] WGPUBindGroupLayout layout() const noexcept { return layout_; }

private:
    friend void release_programs() noexcept;
    void release_handles() noexcept;
    void take(ComputeProgram& other) noexcept;
    void track();

    [[nodiscard]] static Result<ComputeProgram, std::string> build_program(const GpuContext& context,
                                                                           std::string_view wgsl,
                                                                           std::string_view entry_point,
                                                                           std::string_view label,
                                                                           const std::span<const BindingKind>* bindings);

    const WgpuApi* api_ = nullptr;
    WGPUShaderModule module_ = nullptr;
    WGPUComputePipeline pipeline_ = nullptr;
    WGPUBindGroupLayout layout_ = nullptr;
};

// Releases the handles of every live program, which keeps its place but holds nothing afterwards.
// For the exit hook, once no GPU work is left, before the device is released.
void release_programs() noexcept;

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

// One buffer of a call with several passes: a storage buffer, or a uniform buffer (at most
// kMaxUniformBytes) when `uniform` is set. Sizes and read-back as for StorageBuffer.
struct CallBuffer {
    std::span<const std::byte> contents;
    std::uint64_t size = 0;
    bool read_back = false;
    bool uniform = false;
};

inline constexpr std::uint64_t kMaxUniformBytes = 65536;  // the smallest limit WebGPU allows

// One compute pass: its program, the call buffer bound at each binding of group 0 (binding k is
// buffers[bindings[k]]) and its workgroup counts.
struct ComputePassSpec {
    const ComputeProgram* program = nullptr;
    std::vector<std::size_t> bindings;
    std::array<std::uint32_t, 3> workgroups{1, 1, 1};
    // Buffers of bind groups other than 0, each at its own (group, binding); the layout of each such
    // group comes from the program's pipeline.
    struct GroupBinding {
        std::uint32_t group = 1;
        std::uint32_t binding = 0;
        std::size_t buffer = 0;
    };
    std::vector<GroupBinding> other_groups{};
};

// Runs the passes in order in one submission (a later pass sees what an earlier one wrote), then
// reads back the buffers marked for it, in buffer order. Fails as run_program does.
[[nodiscard]] Result<std::vector<std::vector<std::byte>>, std::string> run_passes(
    const GpuContext& context, std::span<const CallBuffer> buffers, std::span<const ComputePassSpec> passes,
    std::string_view label);

// How long one stage of run_passes_in_stages took: creating its bind groups, encoding and
// submitting it (bind groups included), and from its start until the device had finished it.
struct StageTiming {
    double bind_group_seconds = 0.0;
    double enqueue_seconds = 0.0;
    double seconds = 0.0;
};

// run_passes in several submissions, for timing: stage k holds the passes from stage_ends[k − 1]
// (0 for k = 0) up to stage_ends[k]; after each such stage the call waits, bounded by the
// context's time-out, until the device has finished it and then calls on_stage(k, timing). The
// passes after the last end and the read-back copies form a final stage without a call. Results
// and failures as run_passes; the passes see the same buffers, so the results are the same.
[[nodiscard]] Result<std::vector<std::vector<std::byte>>, std::string> run_passes_in_stages(
    const GpuContext& context, std::span<const CallBuffer> buffers, std::span<const ComputePassSpec> passes,
    std::span<const std::size_t> stage_ends, const std::function<void(std::size_t, const StageTiming&)>& on_stage,
    std::string_view label);

// What a pass that counts its records gives back: the count the kernel reached (every record it
// tried to write) and the bytes of the first min(count, capacity) records, or no bytes when the
// count exceeds the capacity and no prefix was accepted.
struct CountedReadBack {
    std::uint64_t count = 0;
    std::vector<std::byte> records;
};

// Runs one pass over `buffers`, reads back the u32 at the start of buffers[counter], then copies
// out only the first min(count, capacity) records of `record_bytes` bytes each of
// buffers[records] (capacity = its size / record_bytes), in a second submission and only when
// there is something to read: a large, mostly empty result buffer costs no read-back. With
// `accept_prefix` unset a count above the capacity reads no records. Fails as run_passes does.
[[nodiscard]] Result<CountedReadBack, std::string> run_counted_pass(const GpuContext& context,
                                                                    std::span<const CallBuffer> buffers,
                                                                    const ComputePassSpec& pass, std::size_t counter,
                                                                    std::size_t records, std::uint64_t record_bytes,
                                                                    bool accept_prefix, std::string_view label);

// One record array of a counted pass: the buffer and the bytes of each record in it.
struct CountedRecords {
    std::size_t buffer = 0;
    std::uint64_t record_bytes = 0;
};

// What a counted pass with several parallel record arrays gives back: the count, and for each
// array (in the order named) the bytes of its first min(count, capacity) records, the capacity
// being the smallest of the arrays'.
struct CountedReadBackSet {
    std::uint64_t count = 0;
    std::vector<std::vector<std::byte>> records;
};

// As run_counted_pass, for a kernel whose records are split over parallel arrays (record i of
// each array belongs together).
[[nodiscard]] Result<CountedReadBackSet, std::string> run_counted_pass(
    const GpuContext& context, std::span<const CallBuffer> buffers, const ComputePassSpec& pass, std::size_t counter,
    std::span<const CountedRecords> records, bool accept_prefix, std::string_view label);

}  // namespace velunor::gpu
