/*
 * Evaluates a grid of satellites and epochs with the batch SGP4 kernels, in blocks sized to the
 * device's buffer limits. run_subset asks block_shape for the block size, packs each block's
 * constants and times as pairs of floats, folds the work items into a two-dimensional dispatch and
 * submits it, with a frame transform over the same output buffer when rotations are given. The
 * read-back goes to the caller's sink before the next block is packed. The programs come from
 * accessors that return null when they are unavailable, which run_subset turns into an error text.
 */
#include "gpu/sgp4_gpu.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/make_once.hpp"
#include "gpu/ds_host.hpp"
#include "gpu/frame_precompute.hpp"
#include "gpu/shader_texts.hpp"

namespace velunor::gpu::sgp4_gpu {
namespace {

constexpr std::size_t kOutputBytesPerItem = 48;  // six pairs
constexpr std::size_t kTimeBytesPerItem = 8;     // one pair
// Sizes the rotation table in block_shape, where it decides the epochs per block only if one
// epoch's output is smaller than one epoch's rotations.
constexpr std::size_t kRotationBytesPerEpoch = frame_precompute::kFloatsPerEpoch * sizeof(float);
// Work items of one block at most: the kernels form n_sats × n_epochs in 32 bits.
constexpr std::uint64_t kMaxBlockItems = std::uint64_t{1} << 31;

// The shared math goes first, and the line feed keeps its last line apart from the kernel's first.
std::string composed(std::string_view kernel) {
    std::string text(shaders::kDsMath);
    text += '\n';
    text += kernel;
    return text;
}

// Group 0 of both SGP4 kernels: constants, times since epoch, output, codes, dispatch parameters.
constexpr std::array kSgp4Layout{BindingKind::ReadOnlyStorage, BindingKind::ReadOnlyStorage, BindingKind::Storage,
                                 BindingKind::Storage, BindingKind::Uniform};
// Group 0 of the frame transform: the SGP4 output rotated in place, the rotations, its parameters.
constexpr std::array kFrameTransformLayout{BindingKind::Storage, BindingKind::ReadOnlyStorage, BindingKind::Uniform};

// A view without a copy: the vector must stay alive and unresized until run_passes has returned.
template <class T>
std::span<const std::byte> bytes_of(const std::vector<T>& values) {
    return std::as_bytes(std::span<const T>(values));
}

}  // namespace

// Replaces the first marker found; a text without one is returned as composed.
std::string kernel_source(Kernel kernel) {
    std::string text = composed(kernel == Kernel::NearEarth ? shaders::kSgp4NearEarthDs : shaders::kSgp4DeepSpaceDs);
    const std::size_t at = text.find(kCommonMarker);
    if (at == std::string::npos) return text;
    std::string_view common = shaders::kSgp4CommonDs;
    // The marker's own line feed stays in the text, so the one ending the shared part is dropped
    // to avoid an extra blank line.
    if (!common.empty() && common.back() == '\n') common.remove_suffix(1);
    text.replace(at, kCommonMarker.size(), common);
    return text;
}

// For 20,000,000 items: 78,125 groups fold into 65,535 × 2, with a width of 16,776,960 invocations
// per row. Rounding up to full rows makes the dispatch cover 33,553,920 invocations, more than
// there are items. 1,000 items need 4 × 1 groups and a width of 1,024.
DispatchFold fold_dispatch_2d(std::uint64_t work_items) noexcept {
    // The minimum of one group keeps groups_x from being 0, by which the next lines divide.
    const std::uint64_t groups = std::max<std::uint64_t>(1, (work_items + kWorkgroupSize - 1) / kWorkgroupSize);
    DispatchFold fold;
    fold.groups_x = static_cast<std::uint32_t>(std::min<std::uint64_t>(groups, 65535));
    fold.groups_y = static_cast<std::uint32_t>((groups + fold.groups_x - 1) / fold.groups_x);
    fold.dispatch_width = fold.groups_x * kWorkgroupSize;
    return fold;
}

// The pointer refers to the object inside the optional that make_once_outside_host_lock hands back
// by reference, so the caller does not own it.
const Sgp4Pipelines* sgp4_pipelines() {
    const GpuContext* context = gpu_context();
    if (context == nullptr) return nullptr;
    const std::optional<Sgp4Pipelines>& pipelines =
        core::make_once_outside_host_lock([context]() -> std::optional<Sgp4Pipelines> {
            auto near_earth = ComputeProgram::build(*context, kernel_source(Kernel::NearEarth), "sgp4_nearearth",
                                                    "sgp4_nearearth", kSgp4Layout);
            auto deep_space = ComputeProgram::build(*context, kernel_source(Kernel::DeepSpace), "sgp4_deepspace",
                                                    "sgp4_deepspace", kSgp4Layout);
            // The two kernels are offered together: if either fails, neither is available. When
            // both fail, the log gives the near-Earth error.
            if (!near_earth || !deep_space) {
                VELUNOR_LOG(log::Level::Warn, "velunor::gpu", "GPU: the batch SGP4 pipelines could not be built: {}",
                            !near_earth ? near_earth.error() : deep_space.error());
                return std::nullopt;
            }
            save_pipeline_cache(context->pipeline_cache ? &*context->pipeline_cache : nullptr);
            return Sgp4Pipelines{std::move(*near_earth), std::move(*deep_space)};
        });
    return pipelines ? &*pipelines : nullptr;
}

// Kept apart from the SGP4 pair, so a failure here affects just the runs that ask for rotations.
const ComputeProgram* frame_transform_pipeline() {
    const GpuContext* context = gpu_context();
    if (context == nullptr) return nullptr;
    const std::optional<ComputeProgram>& program =
        core::make_once_outside_host_lock([context]() -> std::optional<ComputeProgram> {
            auto built = ComputeProgram::build(*context, composed(shaders::kFrameTransform), "frame_transform",
                                               "frame_transform", kFrameTransformLayout);
            if (!built) {
                VELUNOR_LOG(log::Level::Warn, "velunor::gpu", "GPU: the frame-transform pipeline could not be built: {}",
                            built.error());
                return std::nullopt;
            }
            save_pipeline_cache(context->pipeline_cache ? &*context->pipeline_cache : nullptr);
            return std::move(*built);
        });
    return program ? &*program : nullptr;
}

// Fixes the satellites first, then fits the epochs to them. With 72 fields, 10,000 satellites,
// 1,440 epochs and a limit of 134,217,728 bytes, all 10,000 satellites fit (576 bytes each), one
// epoch's output takes 480,000 bytes, and the block gets 279 epochs.
BlockShape block_shape(std::size_t fields, std::size_t n_sats, std::size_t n_epochs, std::uint64_t limit) noexcept {
    BlockShape shape;
    // An empty grid must leave here, because std::clamp is undefined when its upper bound of 0
    // lies below its lower bound of 1.
    if (n_sats == 0 || n_epochs == 0) return shape;
    // A satellite needs room for its constants (8 bytes per field) and for its output at one
    // epoch, each in its own buffer, so the larger of the two counts rather than their sum.
    const std::uint64_t per_sat = std::max<std::uint64_t>(8 * fields, kOutputBytesPerItem);
    shape.sats = static_cast<std::size_t>(std::clamp<std::uint64_t>(limit / per_sat, 1, n_sats));
    // Times (8 bytes) and codes (4 bytes) per item need no term of their own, being smaller than
    // the 48 bytes of output.
    const std::uint64_t per_epoch = std::max<std::uint64_t>(kOutputBytesPerItem * shape.sats, kRotationBytesPerEpoch);
    std::uint64_t epochs = std::clamp<std::uint64_t>(limit / per_epoch, 1, n_epochs);
    // Takes effect only for limits so large that the output size alone would allow more than 2^31
    // items. The inner floor of 1 keeps the epoch step from becoming 0.
    epochs = std::min<std::uint64_t>(epochs, std::max<std::uint64_t>(kMaxBlockItems / shape.sats, 1));
    shape.epochs = static_cast<std::size_t>(epochs);
    return shape;
}

// `context` must be the one gpu_context() returns, since the programs are built on that device and
// the buffers are bound on this one. Missing pipelines are reported even for an empty subset,
// because that check comes first.
std::optional<std::string> run_subset(const GpuContext& context, const SubsetInput& input,
                                      const std::function<void(const ResultBlock&)>& sink) {
    const Sgp4Pipelines* pipelines = sgp4_pipelines();
    if (pipelines == nullptr) return std::string("the batch SGP4 pipelines are not available");
    const ComputeProgram* transform = nullptr;
    if (input.rotations) {
        transform = frame_transform_pipeline();
        if (transform == nullptr) return std::string("the frame-transform pipeline is not available");
    }
    const std::size_t fields = input.kernel == Kernel::NearEarth ? kNearEarthFields : kDeepSpaceFields;
    const std::size_t n = input.n_sats;
    const std::size_t e_total = input.n_epochs;
    if (n == 0 || e_total == 0) return std::nullopt;
    std::uint64_t limit = std::min(context.max_storage_buffer_binding_size, context.max_buffer_size);
    // The caller's limit can lower the device's but not raise it.
    if (input.max_block_bytes != 0) limit = std::min(limit, input.max_block_bytes);
    const BlockShape shape = block_shape(fields, n, e_total, limit);
    const ComputeProgram& program = input.kernel == Kernel::NearEarth ? pipelines->near_earth : pipelines->deep_space;

    // Declared outside the loops so that later blocks can reuse the storage. `constants` is filled
    // once per satellite block and serves all of its epoch blocks.
    std::vector<float> constants;
    std::vector<float> tsince;
    std::vector<float> rotations;
    for (std::size_t s0 = 0; s0 < n; s0 += shape.sats) {
        const std::size_t s1 = std::min(s0 + shape.sats, n);
        const std::size_t ns = s1 - s0;
        // The block's constants: each field's pairs of members [s0, s1), field-major.
        if (ns == n) {
            constants.assign(input.constants.begin(), input.constants.end());
        } else {
            // Gathers each field's slice, since the source strides by all n members and the block
            // by its own ns. With n = 5 and members [2, 4), field 1 copies 4 floats from index 14
            // to index 4.
            constants.resize(2 * fields * ns);
            for (std::size_t f = 0; f < fields; ++f) {
                std::memcpy(constants.data() + 2 * f * ns, input.constants.data() + 2 * (f * n + s0),
                            2 * ns * sizeof(float));
            }
        }
        for (std::size_t e0 = 0; e0 < e_total; e0 += shape.epochs) {
            const std::size_t e1 = std::min(e0 + shape.epochs, e_total);
            const std::size_t ne = e1 - e0;
            const std::uint64_t w = std::uint64_t{ns} * ne;
            tsince.resize(2 * w);
            for (std::size_t e = e0; e < e1; ++e) {
                for (std::size_t s = s0; s < s1; ++s) {
                    // The input is indexed by the whole grid, the packed copy by the block. With n
                    // = 5, s0 = 2, ns = 2 and e0 = 10, epoch 11 of satellite 3 is read at 58 and
                    // becomes item 3, floats 6 and 7.
                    const DsPair pair = ds_split(input.tsince[e * n + s]);
                    const std::size_t item = (e - e0) * ns + (s - s0);
                    tsince[2 * item] = pair.hi;
                    tsince[2 * item + 1] = pair.lo;
                }
            }
            const DispatchFold fold = fold_dispatch_2d(w);
            const std::uint32_t params[4] = {static_cast<std::uint32_t>(ns), static_cast<std::uint32_t>(ne),
                                             fold.dispatch_width, 0};
            // Positions here are the indices used by the passes and must match kSgp4Layout. The
            // two buffers marked for read-back, output and codes, come back in this order as
            // entries 0 and 1.
            std::vector<CallBuffer> buffers{
                {bytes_of(constants), 0, false, false},
                {bytes_of(tsince), 0, false, false},
                {{}, kOutputBytesPerItem * w, true, false},
                {{}, 4 * w, true, false},
                {std::as_bytes(std::span<const std::uint32_t>(params)), 0, false, true},
            };
            std::vector<ComputePassSpec> passes{{&program, {0, 1, 2, 3, 4}, {fold.groups_x, fold.groups_y, 1}}};
            // Declared before the branch because `buffers` keeps a view of it until run_passes is
            // done. The width is the fourth value here but the third in `params`.
            std::uint32_t ft_params[4] = {static_cast<std::uint32_t>(ns), static_cast<std::uint32_t>(ne),
                                          input.needs_velocity_correction ? 1U : 0U, fold.dispatch_width};
            // Adds the table as buffer 5 and its parameters as buffer 6, so the order of the
            // pushes matters. The transform rotates buffer 2 in place and must follow the SGP4
            // pass that fills it. A block starting at epoch 279 takes its rotations from float
            // 6,696 on.
            if (input.rotations) {
                rotations.assign(input.rotations->begin() + static_cast<std::ptrdiff_t>(e0 * frame_precompute::kFloatsPerEpoch),
                                 input.rotations->begin() + static_cast<std::ptrdiff_t>(e1 * frame_precompute::kFloatsPerEpoch));
                buffers.push_back({bytes_of(rotations), 0, false, false});
                buffers.push_back({std::as_bytes(std::span<const std::uint32_t>(ft_params)), 0, false, true});
                passes.push_back({transform, {2, 5, 6}, {fold.groups_x, fold.groups_y, 1}});
            }
            auto read = run_passes(context, buffers, passes, input.kernel == Kernel::NearEarth ? "sgp4_nearearth"
                                                                                              : "sgp4_deepspace");
            if (!read) return read.error();
            const std::vector<std::byte>& output_bytes = (*read)[0];
            const std::vector<std::byte>& code_bytes = (*read)[1];
            // Checked before the spans below are made, as they take their lengths from `w` and
            // would otherwise reach past a short read-back.
            if (output_bytes.size() != kOutputBytesPerItem * w || code_bytes.size() != 4 * w) {
                return std::string("GPU read-back failed: the mapped ranges do not hold every work item");
            }
            ResultBlock block;
            block.sat_begin = s0;
            block.sat_end = s1;
            block.epoch_begin = e0;
            block.epoch_end = e1;
            // Both spans view the bytes held by `read`, which is destroyed at the end of this
            // iteration, so a sink must copy whatever it wants to keep.
            block.output = std::span<const float>(reinterpret_cast<const float*>(output_bytes.data()), 12 * w);
            block.codes = std::span<const std::int32_t>(reinterpret_cast<const std::int32_t*>(code_bytes.data()), w);
            sink(block);
        }
    }
    return std::nullopt;
}

}  // namespace velunor::gpu::sgp4_gpu
