/*
 * Integrates many satellites over many epochs on the GPU and gathers their states on the host.
 * dispatch() checks the input sizes, cuts the work into blocks of satellites and epochs that fit
 * the device, uploads the buffers of a block and submits passes until both invocations of a
 * satellite, one forward and one backward in time, report that they have finished. Between
 * submissions the state and output buffers come back to the host and are uploaded again unchanged,
 * so the kernel resumes where it stopped. The pipeline and the flattened density table are
 * function statics, built on first use and shared by later calls.
 */
#include "propagation/xp_fused_gpu.hpp"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "core/thread_pool.hpp"
#include "gpu/gpu_call.hpp"
#include "gpu/shader_texts.hpp"
#include "propagation/xp/drag.hpp"

namespace velunor::gpu::xp_fused_gpu {

namespace {

// Has to equal the workgroup size of the kernel: the group count and the satellite limit in
// dispatch() are both computed from it, and a mismatch would start too few or too many
// invocations.
constexpr std::uint32_t kWorkgroup = 64;
// 14 values as pairs of 4-byte floats make 112 bytes. The output needs 48 bytes and the minutes 8
// for the same satellite and epoch, so a block whose Sun and Moon rows fit a binding fits with
// those too.
constexpr std::size_t kLsBytes = kLsRow * 2 * sizeof(float);  // largest record per (satellite, epoch)

// The kernel's resumable state: values per invocation (two per satellite), the slots read here,
// and the most steps and output epochs one pass runs (as the shader's constants).
constexpr std::size_t kStateStride = 32;
// Index of the next output epoch within the run. The forward invocation counts it up from the
// first non-negative minute, the backward one starts just below that.
constexpr std::size_t kStateCursor = 26;
constexpr std::size_t kStateSteps = 27;
// A non-zero phase value is a failure code and takes precedence over the emission code in the next
// slot.
constexpr std::size_t kStatePhase = 28;
constexpr std::size_t kStateEmit = 29;
constexpr std::size_t kStateStatus = 30;
constexpr double kStatusFinished = 2.0;
constexpr std::size_t kPassSteps = 6;
constexpr std::size_t kPassEmits = 24;
// 2 invocations × 32 slots × 8 bytes = 512 bytes, more than the 104 bytes of seeds or the 72 bytes
// of parameters, so the state decides how many satellites fit when there are few epochs.
constexpr std::size_t kStateBytesPerSat = 2 * kStateStride * sizeof(double);

struct FusedParams {
    // Satellites and epochs of the current block, not of the whole call. The two padding words
    // bring the uniform record to 16 bytes.
    std::uint32_t n_sats;
    std::uint32_t n_epochs;
    std::uint32_t pad0;
    std::uint32_t pad1;
};

// The density table as the kernel indexes it: column c, row r at c × 112 + r.
std::vector<double> density_table_flat() {
    std::vector<double> flat;
    const auto& table = propagation::xp::density_table();
    // Assumes columns of equal length, taking the first one's size for all of them.
    flat.reserve(table.size() * table[0].size());
    for (const auto& column : table) flat.insert(flat.end(), column.begin(), column.end());
    return flat;
}

struct Pipeline {
    // Empty when the build failed, in which case the error text says why.
    std::optional<ComputeProgram> program;
    std::string error;
};

// Group 0: seeds, parameters, Sun and Moon rows, epoch minutes (read), output and the resumable
// per-invocation state (read and written),
// the dispatch parameters (uniform), the density table and the resonance tables (read).
constexpr std::array kFusedLayout{BindingKind::ReadOnlyStorage, BindingKind::ReadOnlyStorage,
                                  BindingKind::ReadOnlyStorage, BindingKind::ReadOnlyStorage,
                                  BindingKind::Storage,         BindingKind::Storage,
                                  BindingKind::Uniform,         BindingKind::ReadOnlyStorage,
                                  BindingKind::ReadOnlyStorage};

const Pipeline& fused_pipeline(const GpuContext& context) {
    static Pipeline pipeline;
    static std::once_flag once;
    // The outcome of the first build is kept for the whole process, a failure included, so a
    // failed build is not tried again and later calls report the same text. Concurrent first
    // callers wait here until the build has ended.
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

// Splits a double into the nearest float and the remainder that this float misses. For 0.1 the
// pair is about 0.10000000149 and −1.49e−9. Adding the two as doubles, as dispatch() does on
// read-back, restores far more digits than one float holds.
void append_ds(std::vector<float>& out, double value) {
    const float hi = static_cast<float>(value);
    out.push_back(hi);
    out.push_back(static_cast<float>(value - static_cast<double>(hi)));
}

}  // namespace

std::string fused_shader_source() {
    // The order matters: the later texts use declarations of the earlier ones, and the line feeds
    // keep the last line of one text from running into the first of the next.
    std::string text;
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
    // The tasks write to disjoint ranges of a vector sized beforehand, so they need no lock.
    // Values beyond the last full row of 14 would stay zero, which is why dispatch() checks the
    // length first.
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
    // These length checks come before any indexing, since the loops below compute their positions
    // from n and n_epochs alone.
    if (input.seeds.size() != n * kSeedStride) return Err{std::string("fused XP seed and parameter counts differ")};
    if (input.minutes.size() != n * n_epochs) {
        return Err{std::string("fused XP output minutes must be flattened as n_sats × n_epochs")};
    }
    if (input.ls_rows.size() != n * n_epochs * kLsRow) {
        return Err{std::string("fused XP LS data must be flattened as n_sats × n_epochs")};
    }
    for (const XPSatMode1Params& p : input.params) {
        // The offset is widened before the addition. In 32 bits an offset of 4294967295 plus a
        // length of 2 would wrap to 1 and pass.
        if (std::uint64_t{p.tesseral_offset} + p.tesseral_len > input.tesseral.size()) {
            return Err{std::string("fused XP tesseral slice outside the tables")};
        }
    }
    if (!context.has_f64) return Err{std::string("the GPU has no 64-bit floats in shaders")};
    FusedOutput output;
    output.states.assign(n * n_epochs * 6, 0.0);
    output.codes.assign(n, 0);
    // Comes before the pipeline is asked for, so an empty batch costs no shader build.
    if (n == 0) return output;
    const Pipeline& pipeline = fused_pipeline(context);
    if (!pipeline.program) return Err{fmt::format("the fused XP pipeline could not be built: {}", pipeline.error)};

    // Split the work so that every buffer and binding fits the device: epochs first (a satellite's
    // epochs in runs, each run integrated from the seed again), then satellites.
    const std::uint64_t limit = std::min(context.max_storage_buffer_binding_size, context.max_buffer_size);
    if (limit < kLsBytes || limit < 26880) return Err{std::string("the GPU's storage bindings are too small")};
    // At least 1 even for zero epochs, because it is used as a divisor and as the step of the
    // epoch loop.
    const std::size_t epoch_run = std::max<std::size_t>(1, std::min<std::uint64_t>(n_epochs, limit / kLsBytes));
    const std::uint64_t sat_by_bytes = limit / (kLsBytes * epoch_run);
    // A satellite takes two invocations, hence the division by 2. With 65535 groups per dimension
    // this allows 65535 × 64 / 2 = 2097120 satellites.
    const std::uint64_t sat_by_groups = std::uint64_t{context.max_workgroups_per_dimension} * kWorkgroup / 2;
    std::uint64_t longest_table = 1;
    for (const XPSatMode1Params& p : input.params) longest_table = std::max<std::uint64_t>(longest_table, p.tesseral_len);
    // Takes the longest table for every satellite, so whichever satellites fall into one block,
    // their joined tables fit the binding.
    const std::uint64_t sat_by_tables = limit / (longest_table * sizeof(double));
    const std::uint64_t sat_by_state = limit / kStateBytesPerSat;
    // The smallest limit wins. With a limit of 134217728 bytes and 1000 epochs, the Sun and Moon
    // rows allow 134217728 / 112000 = 1198 satellites and the state 262144, so blocks hold at most
    // 1198.
    const std::size_t sat_run = static_cast<std::size_t>(std::max<std::uint64_t>(
        1, std::min<std::uint64_t>({n, sat_by_bytes, sat_by_groups, sat_by_tables, sat_by_state})));

    static const std::vector<double> density = density_table_flat();
    // Converted once for the whole input; the blocks below only copy their rows out of it.
    const std::vector<float> ls_all = ls_rows_to_ds(input.ls_rows);

    std::vector<float> minutes_ds;
    std::vector<float> ls_ds;
    std::vector<float> unwritten;
    std::vector<XPSatMode1Params> run_params;
    std::vector<double> run_tables;
    for (std::size_t s0 = 0; s0 < n; s0 += sat_run) {
        const std::size_t s1 = std::min(n, s0 + sat_run);
        const std::size_t ns = s1 - s0;
        // The run's resonance tables, its satellites' offsets rebased onto them.
        run_params.assign(input.params.begin() + s0, input.params.begin() + s1);
        run_tables.clear();
        for (XPSatMode1Params& p : run_params) {
            const auto table = input.tesseral.subspan(p.tesseral_offset, p.tesseral_len);
            // Set before the table is appended, so it is the position where the table will start.
            // Tables of 5, 0 and 3 values get offsets 0, 5 and 5.
            p.tesseral_offset = static_cast<std::uint32_t>(run_tables.size());
            run_tables.insert(run_tables.end(), table.begin(), table.end());
        }
        // With no resonance table in the block a single zero keeps the buffer from being empty.
        // The satellites' lengths stay 0.
        if (run_tables.empty()) run_tables.push_back(0.0);
        // One run of epochs per dispatch; with every epoch in one run this loop runs once.
        for (std::size_t k0 = 0; k0 < std::max<std::size_t>(n_epochs, 1); k0 += epoch_run) {
            const std::size_t k1 = std::min(n_epochs, k0 + epoch_run);
            const std::size_t ne = k1 - k0;
            minutes_ds.clear();
            ls_ds.clear();
            minutes_ds.reserve(ns * ne * 2);
            ls_ds.reserve(ns * ne * kLsRow * 2);
            // Gathers the block satellite by satellite, so the epochs of one satellite lie next to
            // each other at the block's own stride ne instead of n_epochs.
            for (std::size_t s = s0; s < s1; ++s) {
                for (std::size_t k = k0; k < k1; ++k) {
                    append_ds(minutes_ds, input.minutes[s * n_epochs + k]);
                    const float* row = &ls_all[(s * n_epochs + k) * kLsRow * 2];
                    ls_ds.insert(ls_ds.end(), row, row + kLsRow * 2);
                }
            }
            const FusedParams params{static_cast<std::uint32_t>(ns), static_cast<std::uint32_t>(ne), 0, 0};
            const std::span<const FusedParams> params_span(&params, 1);
            // Each invocation starts at the satellite's first epoch of its direction (minutes
            // ascend); the passes one submission needs follow from the longest integration, with
            // room for steps that shorten as the orbit decays.
            std::vector<double> state(2 * ns * kStateStride, 0.0);
            std::size_t pass_count = 1;
            for (std::size_t s = 0; s < ns; ++s) {
                const double* m = &input.minutes[(s0 + s) * n_epochs + k0];
                const std::size_t forward = static_cast<std::size_t>(std::find_if(m, m + ne, [](double t) {
                                                                         return t >= 0.0;
                                                                     }) - m);
                // For minutes −20, −10, 0, 10 the forward cursor is 2 and the backward one 1.
                // Without negative minutes the backward cursor is −1, and with only negative ones
                // the forward cursor is ne, so that direction has nothing to emit.
                state[2 * s * kStateStride + kStateCursor] = static_cast<double>(forward);
                state[(2 * s + 1) * kStateStride + kStateCursor] = static_cast<double>(forward) - 1.0;
                // Minutes ascend, so the one farthest from the element-set epoch is at an end of
                // the run.
                const double span = ne == 0 ? 0.0 : std::fmax(std::fabs(m[0]), std::fabs(m[ne - 1]));
                const double h0 = std::fabs(run_params[s].initial_step);
                // Adds a quarter to the plain step count as reserve. A span of 1440 minutes with a
                // step of 10 gives 180 + 2 = 182 steps.
                double steps = h0 > 0.0 ? std::ceil(1.25 * span / h0) + 2.0 : 2.0;
                if (!std::isfinite(steps)) steps = 2.0;
                // Bounds the estimate before the conversion to an integer; longer integrations go
                // on in further submissions.
                steps = std::fmin(steps, 1.0e6);
                // 182 steps and 100 epochs need 182 / 6 + 100 / 24 + 2 = 30 + 4 + 2 = 36 passes.
                // The final 2 cover what both integer divisions cut off.
                const std::size_t need = static_cast<std::size_t>(steps) / kPassSteps + ne / kPassEmits + 2;
                pass_count = std::max(pass_count, need);
            }
            // The output starts as NaN: a row the kernel never writes reads back as a non-finite
            // state, which fails its satellite, rather than as a zero state taken for a result.
            const std::uint64_t out_bytes = std::max<std::uint64_t>(ns * ne * 6 * 2 * sizeof(float), 8);
            unwritten.assign(out_bytes / sizeof(float), std::numeric_limits<float>::quiet_NaN());
            std::vector<std::byte> out_carry(reinterpret_cast<const std::byte*>(unwritten.data()),
                                             reinterpret_cast<const std::byte*>(unwritten.data()) + out_bytes);
            // Rounded up: 33 satellites have 66 invocations and take 2 groups of 64.
            const std::uint32_t groups = static_cast<std::uint32_t>((2 * ns + kWorkgroup - 1) / kWorkgroup);
            const std::vector<ComputePassSpec> passes(
                pass_count, ComputePassSpec{&*pipeline.program, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {groups, 1, 1}});
            // Submissions carry the state and the output on until every invocation has finished; one
            // suffices unless the steps shortened beyond the estimate.
            for (;;) {
                // The order is that of the bindings in the layout above, and the passes bind 0 to
                // 8 to match. The output and the state are the two entries read back, in this
                // order, as results 0 and 1. Buffers that could be empty are given at least 8
                // bytes.
                const std::array<CallBuffer, 9> buffers{{
                    {bytes_of(input.seeds.subspan(s0 * kSeedStride, ns * kSeedStride)), 0, false, false},
                    {bytes_of(std::span<const XPSatMode1Params>(run_params)), 0, false, false},
                    {bytes_of(std::span<const float>(ls_ds)), std::max<std::uint64_t>(ls_ds.size() * 4, 8), false,
                     false},
                    {bytes_of(std::span<const float>(minutes_ds)), std::max<std::uint64_t>(minutes_ds.size() * 4, 8),
                     false, false},
                    {std::span<const std::byte>(out_carry), out_bytes, true, false},
                    {bytes_of(std::span<const double>(state)), 0, true, false},
                    {bytes_of(params_span), 0, false, true},
                    {bytes_of(std::span<const double>(density)), 0, false, false},
                    {bytes_of(std::span<const double>(run_tables)), 0, false, false},
                }};
                auto read = run_passes(context, buffers, std::span<const ComputePassSpec>(passes), "xp_fused");
                if (!read) return Err{std::move(read).error()};
                out_carry = std::move((*read)[0]);
                const std::vector<std::byte>& state_bytes = (*read)[1];
                if (out_carry.size() < out_bytes || state_bytes.size() < state.size() * sizeof(double)) {
                    return Err{std::string("the fused XP read-back is shorter than its buffers")};
                }
                std::vector<double> next(state.size());
                std::memcpy(next.data(), state_bytes.data(), next.size() * sizeof(double));
                bool all_finished = true;
                // An invocation counts as moving when its status, step count or cursor differs
                // from the values sent. If none of them moved, another submission would start from
                // the same state and the loop would never end, so that case becomes an error.
                bool progressed = false;
                for (std::size_t i = 0; i < 2 * ns; ++i) {
                    const double* before = &state[i * kStateStride];
                    const double* after = &next[i * kStateStride];
                    if (after[kStateStatus] != kStatusFinished) all_finished = false;
                    if (after[kStateStatus] != before[kStateStatus] || after[kStateSteps] != before[kStateSteps] ||
                        after[kStateCursor] != before[kStateCursor]) {
                        progressed = true;
                    }
                }
                state = std::move(next);
                if (all_finished) break;
                if (!progressed) return Err{std::string("the fused XP integration stopped making progress")};
            }
            std::vector<float> out(out_bytes / sizeof(float));
            std::memcpy(out.data(), out_carry.data(), out.size() * sizeof(float));
            for (std::size_t s = 0; s < ns; ++s) {
                // Per direction the phase failure, else the first emission failure; forward first.
                std::int32_t code = 0;
                for (std::size_t i = 2 * s; i < 2 * s + 2 && code == 0; ++i) {
                    const double phase = state[i * kStateStride + kStatePhase];
                    const double emit = state[i * kStateStride + kStateEmit];
                    // The loop condition stops at the first non-zero code, so a failure in the
                    // forward direction hides one in the backward direction.
                    code = static_cast<std::int32_t>(phase != 0.0 ? phase : emit);
                }
                // The first failing run decides the satellite's code.
                if (output.codes[s0 + s] == 0) output.codes[s0 + s] = code;
                for (std::size_t k = 0; k < ne; ++k) {
                    // Source rows are packed with the block's epoch count, target rows with the
                    // full one. For s0 = 0, s = 1, ne = 4, n_epochs = 10, k0 = 4 and k = 2, row 6
                    // of the read-back goes to row 16 of the output.
                    const std::size_t src = (s * ne + k) * 12;
                    const std::size_t dst = ((s0 + s) * n_epochs + k0 + k) * 6;
                    for (std::size_t j = 0; j < 6; ++j) {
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
