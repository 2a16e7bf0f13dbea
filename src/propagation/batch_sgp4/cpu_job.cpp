// The worker-pool job of batch SGP4. The epoch loop is the outer loop; every stage inside it is a
// loop over the chunk's members reading whole columns (near_earth_stage.cpp, deep_space_stage.cpp,
// short_period.cpp).
#include "propagation/batch_sgp4/cpu_job.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/thread_pool.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "propagation/sgp4/sgp4_constants.hpp"
#include "time/span_seconds.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::propagation {

namespace {

using namespace sgp4_constants;

// How far ahead of the state being written, in states, each member's list is fetched for
// writing. A job appends one state to each of its members' lists per epoch; the lists are fresh
// to this core's caches, and without the hint every append waited for its lines to come in (the
// core has to own a line before it writes it). 32 states (3.8 KB) ahead: processor time per call of
// the 2,000-set cache benchmark 73 -> 67 ms on one thread and 97-101 -> 79-83 ms on 8.
constexpr std::size_t kStatesFetchedAhead = 32;
// Writing each member's states in runs instead (tiles of 32 epochs kept in a per-job scratch,
// then 32 states per member at once, with ordinary or non-temporal stores over the refilled
// lists) measured slower on this bench: one thread 67-70 -> 75-87 ms, 8 threads no faster.

bool finite(const frames::Vector3& r, const frames::Vector3& v) noexcept {
    return std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(v[0]) &&
           std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

SGP4Scratch::SGP4Scratch(const SGP4ColumnSet& c)
    : tsince(c.count), xmdf(c.count), argpdf(c.count), nodedf(c.count), argpm(c.count), mm(c.count),
      nodem(c.count), tempa(c.count), tempe(c.count), templ(c.count), nm(c.count), am(c.count), em(c.count),
      inclm(c.count), sinip(c.count), cosip(c.count), sqrt_am(c.count), ao(c.count), axnl(c.count), aynl(c.count),
      u(c.count), eo1(c.count), sin_eo1(c.count), cos_eo1(c.count), done(c.count), full_drag(c.count),
      vkmpersec(c.count), inverse_xke(c.count) {
    // Per-set terms, hoisted out of the epoch loop: the mean axis before drag from the epoch mean
    // motion, formed as the initialisation forms it (deep space: for the non-resonant members,
    // whose mean motion the stage does not change), and the short-period step's constants.
    for (std::size_t i = 0; i < c.count; ++i) {
        ao[i] = std::pow(c.xke[i] / c.no_unkozai[i], kTwoThirds);
        full_drag[i] = c.isimp[i] != 1 ? 1.0 : 0.0;
        vkmpersec[i] = c.radiusearthkm[i] * c.xke[i] / 60.0;
        inverse_xke[i] = 1.0 / c.xke[i];
    }
}

PreparedEpochs prepare_epochs(std::span<const time::ModifiedJulianDate> grid, core::ReferenceFrame frame) {
    PreparedEpochs out;
    out.prepared.resize(grid.size());
    out.failures.resize(grid.size());
    if (grid.empty()) return out;
    // The first rotation on the calling thread loads the tables the workers then share.
    static_cast<void>(frames::rotations::rotation_between(grid.front(), frame));
    core::parallel_for(grid.size(), [&](std::size_t j) {
        PreparedEpoch& p = out.prepared[j];
        auto utc = time::to_system(grid[j], time::TimeSystem::UTC);
        if (!utc) {
            p.kind = PreparedEpochKind::Failed;
            out.failures[j] = "failed to convert epoch to UTC";
            return;
        }
        auto rotation = frames::rotations::rotation_between(grid[j], frame);
        if (!rotation) {
            p.kind = PreparedEpochKind::Failed;
            out.failures[j] = rotation.error().display();
            return;
        }
        p.rotation = *rotation;
        p.kind = rotation->kind == frames::rotations::TransformKind::Identity ? PreparedEpochKind::Identity
                                                                               : PreparedEpochKind::Rotated;
        p.epoch = *utc;
    });
    return out;
}

SGP4CpuChunkResult propagate_chunk_cpu(const SGP4EpochContext& context, SGP4CpuChunk chunk,
                                       std::vector<std::vector<elements::CartesianState>> lists) {
    SGP4ColumnSet& c = chunk.columns;
    const std::size_t n = c.count;
    SGP4CpuChunkResult result;
    // The caller's lists when it brought one per member, else lists made here.
    if (lists.size() == n) {
        result.states = std::move(lists);
        for (auto& list : result.states) {
            list.clear();
            list.reserve(context.epoch_count);
        }
    } else {
        result.states.resize(n);
        for (auto& list : result.states) list.reserve(context.epoch_count);
    }

    SGP4Scratch scratch(c);
    result.squared_radius_bounds.assign(n, {std::numeric_limits<double>::infinity(), 0.0});
    // The members' element-set epochs (UTC), gathered once. When they and an epoch are canonical
    // epochs of one system, as they nearly always are, the minutes since each element epoch are
    // the one-carry difference in seconds over 60, inline: the single-set propagator's count
    // (minutes_between), bit for bit, without its per-pair checks and calls.
    std::vector<time::ModifiedJulianDate> element_epochs(n);
    for (std::size_t i = 0; i < n; ++i) element_epochs[i] = context.element_epochs[chunk.indices[i]];
    const auto all_canonical_in = [&](time::TimeSystem system) {
        return std::all_of(element_epochs.begin(), element_epochs.end(), [&](const time::ModifiedJulianDate& e) {
            return e.time_system == system && time::is_canonical(e);
        });
    };
    std::optional<time::TimeSystem> canonical_system;
    if (n > 0 && all_canonical_in(element_epochs.front().time_system)) {
        canonical_system = element_epochs.front().time_system;
    }

    std::optional<DeepSpaceRecords> deep;
    if (chunk.is_deep_space) deep.emplace(c);
    const MeanElementArrays mean =
        chunk.is_deep_space ? deep_space_hand_over(scratch) : near_earth_hand_over(c, scratch);

    for (std::size_t j = 0; j < context.requested_epochs.size(); ++j) {
        const PreparedEpoch& prepared = context.prepared[j];
        if (prepared.kind == PreparedEpochKind::Failed) {
            if (n == 0) continue;
            const std::string text = context.failures[j] ? *context.failures[j] : std::string("epoch setup failed");
            for (std::size_t i = 0; i < n; ++i) result.errors.emplace_back(chunk.indices[i], text);
            continue;
        }
        // Minutes since each member's element-set epoch, both in UTC, as the single-set
        // propagator counts them.
        const time::ModifiedJulianDate& at = prepared.epoch;
        if (canonical_system == at.time_system && time::is_canonical(at)) {
            for (std::size_t i = 0; i < n; ++i) {
                const double t = time::span_seconds(time::canonical_difference(at, element_epochs[i])) / 60.0;
                scratch.tsince[i] = t;
                c.t[i] = t;
                c.error[i] = 0;
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const double t = minutes_between(element_epochs[i], at);
                scratch.tsince[i] = t;
                c.t[i] = t;
                c.error[i] = 0;
            }
        }
        if (chunk.is_deep_space) {
            deep_space_stage(c, scratch, *deep);
        } else {
            near_earth_stage(c, scratch);
        }
        short_period_step(c, mean, scratch);

        const time::ModifiedJulianDate& epoch = context.requested_epochs[j];
        const bool rotated = prepared.kind == PreparedEpochKind::Rotated;
        for (std::size_t i = 0; i < n; ++i) {
            if (c.error[i] != 0) {
                result.errors.emplace_back(chunk.indices[i], "batch propagation error");
                continue;
            }
            frames::Vector3 r{c.rx[i], c.ry[i], c.rz[i]};
            frames::Vector3 v{c.vx[i], c.vy[i], c.vz[i]};
            if (rotated) {
                std::tie(r, v) = frames::rotations::apply_rotation(prepared.rotation, r, v);
                // The step delivers finite TEME states only (code 7); a rotation may still
                // overflow one near the largest doubles, which fails the epoch alike.
                if (!finite(r, v)) {
                    result.errors.emplace_back(chunk.indices[i], "batch propagation error");
                    continue;
                }
            }
            std::vector<elements::CartesianState>& list = result.states[i];
            if (list.size() + kStatesFetchedAhead < list.capacity()) {
                // A state spans at most three lines; two hints a state cover every line in turn.
                const auto* ahead = reinterpret_cast<const char*>(list.data() + list.size() + kStatesFetchedAhead);
                __builtin_prefetch(ahead, 1, 3);
                __builtin_prefetch(ahead + 64, 1, 3);
            }
            auto& [lowest, highest] = result.squared_radius_bounds[i];
            const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
            lowest = std::min(lowest, r2);
            highest = std::max(highest, r2);
            // Made in place from its fields, without zeroing all its bytes first.
            list.emplace_back(epoch, elements::CartesianVector{r}, elements::CartesianVector{v}, std::nullopt,
                              context.frame);
        }
    }
    result.indices = std::move(chunk.indices);
    return result;
}

}  // namespace velunor::propagation
