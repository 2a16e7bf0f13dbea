/*
 * Runs the fused SGP4-XP kernel over n satellites × n_epochs minutes and returns states in doubles
 * with one code per satellite. The dispatch function checks the input lengths, fetches the
 * pipeline built on first use, and cuts the work into slices that fit the device limits. For each
 * slice it packs the minutes and LS rows as float pairs, runs one compute pass, and adds the
 * returned pairs back into doubles at their place in the full output. The pipeline and the
 * flattened density table are process-wide statics; the rest of the working data belongs to the
 * call.
 */
#include "gpu/xp_fused_gpu.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "core/thread_pool.hpp"
#include "gpu/gpu_call.hpp"
#include "gpu/shader_texts.hpp"
#include "propagation/xp/drag.hpp"

namespace velunor::gpu::xp_fused_gpu {

namespace {

constexpr std::uint32_t kWorkgroup = 64;
constexpr std::size_t kLsBytes = kLsRow * 2 * sizeof(float);  // largest record per (satellite, epoch)

// Bound as the uniform at index 6. It holds the counts of the current slice, not of the whole
// call; the two pads bring it to 16 bytes.
struct FusedParams {
    std::uint32_t n_sats;
    std::uint32_t n_epochs;
    std::uint32_t pad0;
    std::uint32_t pad1;
};

// The density table as the kernel indexes it: column c, row r at c × 112 + r.
std::vector<double> density_table_flat() {
    std::vector<double> flat;
    const auto& table = propagation::xp::density_table();
    flat.reserve(table.size() * table[0].size());
    for (const auto& column : table) flat.insert(flat.end(), column.begin(), column.end());
    return flat;
}

// After the one-time build either the program is set or the error text is, so callers test the
// program before using it.
struct Pipeline {
    std::optional<ComputeProgram> program;
    std::string error;
};

// Group 0: seeds, parameters, Sun and Moon rows, epoch minutes (read), output and codes (written),
// the dispatch parameters (uniform) and the density table (read).
constexpr std::array kFusedLayout{BindingKind::ReadOnlyStorage, BindingKind::ReadOnlyStorage,
                                  BindingKind::ReadOnlyStorage, BindingKind::ReadOnlyStorage,
                                  BindingKind::Storage,         BindingKind::Storage,
                                  BindingKind::Uniform,         BindingKind::ReadOnlyStorage};

// The build runs once per process, with the context of the first call. A failed build is kept too:
// later calls get the same error without trying again.
const Pipeline& fused_pipeline(const GpuContext& context) {
    static Pipeline pipeline;
    static std::once_flag once;
    std::call_once(once, [&] {
        auto built = ComputeProgram::build(context, fused_shader_source(), "xp_fused", "xp_fused", kFusedLayout);
        if (built) {
            pipeline.program = std::move(*built);
            save_pipeline_cache(context.pipeline_cache ? &*context.pipeline_cache : nullptr);
        } else {
            pipeline.error = built.error();
        }
    });
    return pipeline;
}

template <class T>
std::span<const std::byte> bytes_of(std::span<const T> values) {
    return std::as_bytes(values);
}

// Splits a double into the nearest float and the remainder that float lost. For 0.1 the first is
// about 0.10000000149 and the second about -1.49e-9; their sum restores far more digits than one
// float holds.
void append_ds(std::vector<float>& out, double value) {
    const float hi = static_cast<float>(value);
    out.push_back(hi);
    out.push_back(static_cast<float>(value - static_cast<double>(hi)));
}

}  // namespace

std::string fused_shader_source() {
    std::string text;
    // The 2 counts the newlines between the three texts, which keep the last line of one from
    // running into the first line of the next.
    text.reserve(shaders::kDsMath.size() + shaders::kXpMode1.size() + shaders::kXpFused.size() + 2);
    text.append(shaders::kDsMath);
    text.push_back('\n');
    text.append(shaders::kXpMode1);
    text.push_back('\n');
    text.append(shaders::kXpFused);
    return text;
}

std::vector<float> ls_rows_to_ds(std::span<const double> rows) {
    std::vector<float> out(rows.size() * 2, 0.0F);
    const std::size_t n_rows = rows.size() / kLsRow;
    // Value i lands in floats 2i and 2i + 1, so each row writes its own range and the rows can run
    // in parallel without a lock.
    core::parallel_for(n_rows, [&](std::size_t r) {
        for (std::size_t j = 0; j < kLsRow; ++j) {
            const double value = rows[r * kLsRow + j];
            const float hi = static_cast<float>(value);
            out[2 * (r * kLsRow + j)] = hi;
            out[2 * (r * kLsRow + j) + 1] = static_cast<float>(value - static_cast<double>(hi));
        }
    });
    return out;
}

Result<FusedOutput, std::string> dispatch(const GpuContext& context, const FusedInput& input) {
    const std::size_t n = input.params.size();
    const std::size_t n_epochs = input.n_epochs;
    if (input.seeds.size() != n * kSeedStride) return Err{std::string("fused XP seed and parameter counts differ")};
    if (input.minutes.size() != n * n_epochs) {
        return Err{std::string("fused XP output minutes must be flattened as n_sats × n_epochs")};
    }
    if (input.ls_rows.size() != n * n_epochs * kLsRow) {
        return Err{std::string("fused XP LS data must be flattened as n_sats × n_epochs")};
    }
    if (!context.has_f64) return Err{std::string("the GPU has no 64-bit floats in shaders")};
    FusedOutput output;
    output.states.assign(n * n_epochs * 6, 0.0);
    output.codes.assign(n, 0);
    // No satellites gives an empty success before the pipeline is touched. The length and 64-bit
    // float checks above still apply to such a call.
    if (n == 0) return output;
    const Pipeline& pipeline = fused_pipeline(context);
    if (!pipeline.program) return Err{fmt::format("the fused XP pipeline could not be built: {}", pipeline.error)};

    // Split the work so that every buffer and binding fits the device: epochs first (a satellite's
    // epochs in runs, each run integrated from the seed again), then satellites.
    const std::uint64_t limit = std::min(context.max_storage_buffer_binding_size, context.max_buffer_size);
    if (limit < kLsBytes || limit < 26880) return Err{std::string("the GPU's storage bindings are too small")};
    // Epochs get the room first. If the limit holds 1000 records, 300 epochs stay in one run and
    // 1000 / 300 = 3 satellites share a dispatch; 2500 epochs become runs of 1000, 1000 and 500
    // with one satellite each. The lower bound of 1 matters for zero epochs, where the run length
    // is still a divisor and a loop step.
    const std::size_t epoch_run = std::max<std::size_t>(1, std::min<std::uint64_t>(n_epochs, limit / kLsBytes));
    const std::uint64_t sat_by_bytes = limit / (kLsBytes * epoch_run);
    // Each satellite takes two invocations, hence the division by 2: the group count computed
    // below then stays within the device's maximum per dimension.
    const std::uint64_t sat_by_groups = std::uint64_t{context.max_workgroups_per_dimension} * kWorkgroup / 2;
    const std::size_t sat_run = static_cast<std::size_t>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>({n, sat_by_bytes, sat_by_groups})));

    // Flattened on the first call that gets here and shared by later ones; initialization of a
    // local static is thread-safe.
    static const std::vector<double> density = density_table_flat();
    const std::vector<float> ls_all = ls_rows_to_ds(input.ls_rows);

    std::vector<float> minutes_ds;
    std::vector<float> ls_ds;
    for (std::size_t s0 = 0; s0 < n; s0 += sat_run) {
        const std::size_t s1 = std::min(n, s0 + sat_run);
        const std::size_t ns = s1 - s0;
        // One run of epochs per dispatch; with every epoch in one run this loop runs once.
        for (std::size_t k0 = 0; k0 < std::max<std::size_t>(n_epochs, 1); k0 += epoch_run) {
            const std::size_t k1 = std::min(n_epochs, k0 + epoch_run);
            const std::size_t ne = k1 - k0;
            minutes_ds.clear();
            ls_ds.clear();
            minutes_ds.reserve(ns * ne * 2);
            ls_ds.reserve(ns * ne * kLsRow * 2);
            for (std::size_t s = s0; s < s1; ++s) {
                for (std::size_t k = k0; k < k1; ++k) {
                    append_ds(minutes_ds, input.minutes[s * n_epochs + k]);
                    const float* row = &ls_all[(s * n_epochs + k) * kLsRow * 2];
                    ls_ds.insert(ls_ds.end(), row, row + kLsRow * 2);
                }
            }
            const FusedParams params{static_cast<std::uint32_t>(ns), static_cast<std::uint32_t>(ne), 0, 0};
            const std::span<const FusedParams> params_span(&params, 1);
            // With zero epochs this size would be 0, and WebGPU does not accept an empty storage
            // binding, so it is raised to 8 bytes. The minutes and LS buffers below get the same
            // floor.
            const std::uint64_t out_bytes = std::max<std::uint64_t>(ns * ne * 6 * 2 * sizeof(float), 8);
            // The order must match kFusedLayout and the binding indices in the pass. The entries
            // view the vectors and params above without copying them, so those must stay alive and
            // unchanged until run_passes returns. Seeds are sliced by satellite only, so each
            // epoch run gets the same seed.
            const std::array<CallBuffer, 8> buffers{{
                {bytes_of(input.seeds.subspan(s0 * kSeedStride, ns * kSeedStride)), 0, false, false},
                {bytes_of(input.params.subspan(s0, ns)), 0, false, false},
                {bytes_of(std::span<const float>(ls_ds)), std::max<std::uint64_t>(ls_ds.size() * 4, 8), false, false},
                {bytes_of(std::span<const float>(minutes_ds)), std::max<std::uint64_t>(minutes_ds.size() * 4, 8),
                 false, false},
                {{}, out_bytes, true, false},
                {{}, 2 * ns * sizeof(std::int32_t), true, false},
                {bytes_of(params_span), 0, false, true},
                {bytes_of(std::span<const double>(density)), 0, false, false},
            }};
            // Rounds up to whole workgroups: 33 satellites need 66 invocations, and (66 + 63) / 64
            // gives 2 groups.
            const std::uint32_t groups = static_cast<std::uint32_t>((2 * ns + kWorkgroup - 1) / kWorkgroup);
            const ComputePassSpec pass{&*pipeline.program, {0, 1, 2, 3, 4, 5, 6, 7}, {groups, 1, 1}};
            auto read = run_passes(context, buffers, std::span<const ComputePassSpec>(&pass, 1), "xp_fused");
            // A failure in any slice ends the call with its error; states already gathered from
            // earlier slices are dropped.
            if (!read) return Err{std::move(read).error()};
            // Results come back in binding order, counting just the two written buffers: states
            // first, then codes.
            const std::vector<std::byte>& out_bytes_read = (*read)[0];
            const std::vector<std::byte>& code_bytes = (*read)[1];
            std::vector<float> out(out_bytes_read.size() / sizeof(float));
            std::memcpy(out.data(), out_bytes_read.data(), out.size() * sizeof(float));
            std::vector<std::int32_t> codes(2 * ns);
            std::memcpy(codes.data(), code_bytes.data(), 2 * ns * sizeof(std::int32_t));
            // The kernel leaves two codes per satellite, and the first nonzero one of the pair
            // wins: (0, 3) gives 3, (2, 3) gives 2. A satellite stays at 0 when both are 0 in each
            // of its runs.
            for (std::size_t s = 0; s < ns; ++s) {
                // The first failing run decides the satellite's code.
                if (output.codes[s0 + s] == 0) output.codes[s0 + s] = codes[2 * s] != 0 ? codes[2 * s] : codes[2 * s + 1];
                for (std::size_t k = 0; k < ne; ++k) {
                    // The source index counts within the slice, 12 floats per epoch (six
                    // components as pairs); the destination counts over the whole call, six
                    // doubles per epoch. For s0 = 4, s = 0, k0 = 100, k = 2 and 300 epochs, src is
                    // 2 × 12 = 24 and dst is (4 × 300 + 102) × 6 = 7812.
                    const std::size_t src = (s * ne + k) * 12;
                    const std::size_t dst = ((s0 + s) * n_epochs + k0 + k) * 6;
                    for (std::size_t j = 0; j < 6; ++j) {
                        // Both halves are widened before the addition; a sum in floats would round
                        // the low half away.
                        output.states[dst + j] =
                            static_cast<double>(out[src + 2 * j]) + static_cast<double>(out[src + 2 * j + 1]);
                    }
                }
            }
            if (n_epochs == 0) break;
        }
    }
    return output;
}

}  // namespace velunor::gpu::xp_fused_gpu
