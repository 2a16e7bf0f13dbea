/*
 * Decides when a batch is large enough for the GPU and runs one subset of it there. Inputs are
 * laid out epoch by epoch, the device returns blocks of results, and each block is decoded into
 * per-member state lists. The caller's error and ephemeris vectors are written only after the
 * whole dispatch has succeeded, so a false return leaves them as they were and the caller can
 * still take another path. Inside, k counts positions in the subset and indices[k] gives the
 * member's place in the batch.
 */
#include "propagation/batch_sgp4/gpu_path.hpp"

#include <cmath>
#include <string>
#include <thread>

#include "config/gpu_thresholds.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "eop/time_conversions.hpp"
#include "gpu/ds_host.hpp"
#include "gpu/frame_precompute.hpp"
#include "gpu/gpu.hpp"
#include "gpu/sgp4_gpu.hpp"
#include "propagation/sgp4/sgp4.hpp"

namespace velunor::propagation {

std::uint64_t sgp4_gpu_threshold() {
    if (const config::GPUThresholds* thresholds = config::gpu_thresholds()) return thresholds->sgp4_work_items;
    // The threshold grows with the square root of the processor count: 10 processors give
    // ceil(3.16) = 4, so 200,000 items.
    const unsigned processors = std::thread::hardware_concurrency();
    // Without this case an unknown count would make the product 0, and a batch of any size would
    // reach the threshold.
    if (processors == 0) return 50'000;
    return 50'000 * static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(processors))));
}

bool propagate_gpu_subset(const BatchSGP4& batch, bool deep, std::span<const time::ModifiedJulianDate> grid,
                          core::ReferenceFrame frame, std::vector<std::optional<CoreError>>& member_errors,
                          std::vector<std::optional<elements::Ephemeris>>& member_ephemerides,
                          std::uint64_t max_block_bytes) {
    const gpu::GpuContext* context = gpu::gpu_context();
    if (context == nullptr || gpu::sgp4_gpu::sgp4_pipelines() == nullptr) return false;
    const std::size_t n = deep ? static_cast<std::size_t>(batch.nonresonant_count) : batch.near_earth.size();
    const std::vector<std::uint64_t>& indices = deep ? batch.deep_space_indices : batch.near_earth_indices;
    const std::size_t e_count = grid.size();
    // An empty subset counts as done, but only once the device and pipelines are known to exist.
    if (n == 0) return true;

    // Minutes since each member's element-set epoch, both in UTC, as the CPU path counts them.
    std::vector<time::ModifiedJulianDate> utc(e_count);
    // Shared by the workers because a return inside the lambda ends only that one epoch, not the
    // function.
    std::atomic<bool> unconvertible{false};
    core::parallel_for(e_count, [&](std::size_t e) {
        auto converted = time::to_system(grid[e], time::TimeSystem::UTC);
        if (!converted) {
            unconvertible.store(true, std::memory_order_relaxed);
            return;
        }
        utc[e] = *converted;
    });
    if (unconvertible.load()) return false;
    // One row of n members per epoch: with n = 3, member 2 at epoch 4 sits at 4 * 3 + 2 = 14.
    std::vector<double> tsince(n * e_count);
    core::parallel_for(e_count, [&](std::size_t e) {
        for (std::size_t k = 0; k < n; ++k) tsince[e * n + k] = minutes_between(batch.epochs[indices[k]], utc[e]);
    });

    // Stays empty for TEME, in which case no rotations are handed to the device.
    std::optional<gpu::frame_precompute::RotationTable> table;
    if (frame != core::ReferenceFrame::TEME) {
        table = gpu::frame_precompute::precompute_rotations(grid, frame);
        if (!table || gpu::sgp4_gpu::frame_transform_pipeline() == nullptr) return false;
    }

    // Cut to the same first n members as tsince, so column k means the same member in both inputs.
    const std::vector<float> constants =
        SGP4ColumnSet::build(std::span(deep ? batch.deep_space : batch.near_earth).first(n)).pack_gpu_constants(deep);

    std::vector<std::vector<elements::CartesianState>> states(n);
    // Each member's first failure, as the CPU path keeps it: the code of its earliest failing
    // epoch (blocks arrive in ascending epochs per satellite), 0 while it has none.
    std::vector<std::int32_t> failed(n, 0);
    core::parallel_for(n, [&](std::size_t k) { states[k].reserve(e_count); });

    gpu::sgp4_gpu::SubsetInput input;
    input.kernel = deep ? gpu::sgp4_gpu::Kernel::DeepSpace : gpu::sgp4_gpu::Kernel::NearEarth;
    input.constants = constants;
    input.n_sats = n;
    input.tsince = tsince;
    input.n_epochs = e_count;
    if (table) {
        // The span borrows the table's floats, so the table must outlive run_subset.
        input.rotations = std::span<const float>(table->floats);
        input.needs_velocity_correction = table->needs_velocity_correction;
    }
    input.max_block_bytes = max_block_bytes;

    // Blocks may split both members and epochs. Within a block each task handles a single member,
    // so its writes to failed[k] and states[k] do not collide with another task's.
    const auto failure = gpu::sgp4_gpu::run_subset(*context, input, [&](const gpu::sgp4_gpu::ResultBlock& block) {
        const std::size_t ns = block.sat_end - block.sat_begin;
        core::parallel_for(ns, [&](std::size_t j) {
            const std::size_t k = block.sat_begin + j;
            // A member that failed in an earlier block is skipped, which keeps its first code and
            // leaves its state list empty.
            if (failed[k]) return;
            for (std::size_t e = block.epoch_begin; e < block.epoch_end; ++e) {
                // Indices here are relative to the block. With ns = 3 and epoch_begin = 100,
                // member j = 2 at epoch 101 is item 1 * 3 + 2 = 5, and its 12 floats start at 60.
                const std::size_t item = (e - block.epoch_begin) * ns + j;
                const float* f = block.output.data() + 12 * item;
                double c[6];
                bool finite = true;
                for (std::size_t i = 0; i < 6; ++i) {
                    // Each component arrives as a pair of floats that together carry more
                    // precision than one; the first three components are position, the last three
                    // velocity.
                    c[i] = gpu::ds_join({f[2 * i], f[2 * i + 1]});
                    finite = finite && std::isfinite(c[i]);
                }
                // Code 6 (below one Earth radius) fails the member as it does on the CPU; a
                // non-finite component without a code is the CPU's code 7.
                if (block.codes[item] != 0 || !finite) {
                    failed[k] = block.codes[item] != 0 ? block.codes[item]
                                                       : static_cast<std::int32_t>(Sgp4Status::NonFiniteState);
                    // States decoded before the failure are dropped as well, since a failed member
                    // gets an error and no partial ephemeris.
                    states[k].clear();
                    return;
                }
                elements::CartesianState& state = states[k].emplace_back();
                // The epoch comes from the caller's grid, not from the UTC copy, so it keeps its
                // own time system.
                state.epoch = grid[e];
                state.position = elements::CartesianVector{frames::Vector3{c[0], c[1], c[2]}};
                state.velocity = elements::CartesianVector{frames::Vector3{c[3], c[4], c[5]}};
                state.reference_frame = frame;
            }
        });
    });
    // Blocks may already have been decoded by now, but only into local vectors, so they are simply
    // discarded.
    if (failure) {
        VELUNOR_LOG(log::Level::Warn, "velunor::gpu", "GPU: batch SGP4 dispatch abandoned: {}", *failure);
        return false;
    }

    core::parallel_for(n, [&](std::size_t k) {
        const std::uint64_t m = indices[k];
        if (failed[k] != 0) {
            // An error the member already carried takes precedence over the one found here.
            if (!member_errors[m]) member_errors[m] = CoreError::invalid_sgp4_state(sgp4_code_message(failed[k]));
            return;
        }
        // A member with an earlier error gets no ephemeris, even if its propagation succeeded.
        if (member_errors[m]) return;
        member_ephemerides[m] = elements::Ephemeris::from_states(batch.ids[m], std::move(states[k]));
    });
    return true;
}

}  // namespace velunor::propagation
