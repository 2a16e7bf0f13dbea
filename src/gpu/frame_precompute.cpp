/*
 * Builds the per-epoch rotation floats in three steps: find the distinct epochs of the grid,
 * compute one row for each in parallel, then copy the rows back out in grid order. Both public
 * functions accept the same three frames, and a single failed epoch discards the whole table.
 */
#include "gpu/frame_precompute.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <unordered_map>

#include "core/thread_pool.hpp"
#include "frames/transform.hpp"
#include "gpu/ds_host.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::gpu::frame_precompute {
namespace {

// Compares the stored fields exactly, so one instant written in two time systems counts as two
// epochs and is merely computed twice.
struct EpochKey {
    std::int64_t days;
    std::int64_t nanoseconds;
    time::TimeSystem system;
    bool operator==(const EpochKey&) const = default;
};

struct EpochKeyHash {
    std::size_t operator()(const EpochKey& key) const noexcept {
        std::uint64_t h = static_cast<std::uint64_t>(key.days) * 0x9E3779B97F4A7C15ULL;
        h ^= static_cast<std::uint64_t>(key.nanoseconds) + 0x7F4A7C159E3779B9ULL + (h << 6) + (h >> 2);
        h ^= static_cast<std::uint64_t>(key.system) + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};

bool earth_fixed(core::ReferenceFrame frame) {
    return frame == core::ReferenceFrame::ITRF || frame == core::ReferenceFrame::PEF;
}

// Writes the high float first, then the remainder: 0.1 becomes about 0.10000000149 and -1.49e-9.
void put_pair(float* out, double value) {
    const DsPair pair = ds_split(value);
    out[0] = pair.hi;
    out[1] = pair.lo;
}

}  // namespace

std::optional<frames::Matrix3> rotation_for_epoch(const time::ModifiedJulianDate& epoch, core::ReferenceFrame frame) {
    // For these frames the first matrix is the entire rotation. GCRS also needs the transform's
    // second matrix, which the return value could not carry.
    if (!earth_fixed(frame) && frame != core::ReferenceFrame::J2000) return std::nullopt;
    const auto utc = time::to_system(epoch, time::TimeSystem::UTC);
    if (!utc) return std::nullopt;
    const auto transform = frames::rotations::rotation_between(*utc, frame);
    if (!transform) return std::nullopt;
    return transform->first;
}

std::optional<RotationTable> precompute_rotations(std::span<const time::ModifiedJulianDate> grid,
                                                  core::ReferenceFrame frame) {
    if (!earth_fixed(frame) && frame != core::ReferenceFrame::J2000) return std::nullopt;
    RotationTable table;
    table.needs_velocity_correction = earth_fixed(frame);
    // An empty grid is a success with no floats, unlike an unsupported frame, which gives none.
    if (grid.empty()) return table;
    // The first epoch on the calling thread loads the tables the workers then share.
    static_cast<void>(rotation_for_epoch(grid.front(), frame));

    std::unordered_map<EpochKey, std::size_t, EpochKeyHash> index_of;
    std::vector<std::size_t> distinct_of(grid.size());
    std::vector<std::size_t> first_position;
    for (std::size_t j = 0; j < grid.size(); ++j) {
        // A repeated epoch keeps its earlier index. A grid A, B, A gives first_position 0, 1 and
        // distinct_of 0, 1, 0.
        const auto [it, inserted] =
            index_of.try_emplace(EpochKey{grid[j].days, grid[j].nanoseconds, grid[j].time_system}, first_position.size());
        if (inserted) first_position.push_back(j);
        distinct_of[j] = it->second;
    }

    const double omega = table.needs_velocity_correction ? frames::kEarthRotationRate : 0.0;
    // Sized before the workers start; each one writes only its own 24 floats, so the rows need no
    // lock.
    std::vector<float> rows(first_position.size() * kFloatsPerEpoch);
    std::atomic<bool> failed{false};
    core::parallel_for(first_position.size(), [&](std::size_t k) {
        // Once an epoch has failed, work not yet started is skipped, as the result will be dropped
        // anyway.
        if (failed.load(std::memory_order_relaxed)) return;
        const auto rotation = rotation_for_epoch(grid[first_position[k]], frame);
        if (!rotation) {
            failed.store(true, std::memory_order_relaxed);
            return;
        }
        float* out = rows.data() + k * kFloatsPerEpoch;
        for (std::size_t r = 0; r < 3; ++r) {
            // Row-major pairs: row 1, column 2 lands at floats 10 and 11.
            for (std::size_t c = 0; c < 3; ++c) put_pair(out + 2 * (3 * r + c), (*rotation)[r][c]);
        }
        // The rate vector lies along z, and omega is zero for J2000.
        put_pair(out + 18, 0.0);
        put_pair(out + 20, 0.0);
        put_pair(out + 22, omega);
    });
    // Must precede the copy, because failed or skipped rows still hold zeros.
    if (failed.load()) return std::nullopt;
    table.floats.resize(grid.size() * kFloatsPerEpoch);
    for (std::size_t j = 0; j < grid.size(); ++j) {
        std::copy_n(rows.data() + distinct_of[j] * kFloatsPerEpoch, kFloatsPerEpoch,
                    table.floats.data() + j * kFloatsPerEpoch);
    }
    return table;
}

}  // namespace velunor::gpu::frame_precompute
