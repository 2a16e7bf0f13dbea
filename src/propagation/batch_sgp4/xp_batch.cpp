// The SGP4-XP batch driver and its workers.
#include "propagation/batch_sgp4/xp_batch.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "propagation/batch_sgp4/epoch_grid.hpp"
#include "propagation/propagation_error.hpp"

namespace velunor::propagation {

namespace {

using elements::CartesianState;
using elements::Ephemeris;
using frames::rotations::TEMEFrameTransform;
using time::ModifiedJulianDate;

const xp::XpState* xp_state_of(const SGP4& propagator) { return std::get_if<xp::XpState>(&propagator.theory()); }

CoreError transform_failure(const frames::rotations::TEMEFrameTransformError& error) {
    return CoreError::state_conversion(error.display());
}

// The TEME-to-frame rotation of every grid epoch, or the first failure met.
Result<std::vector<TEMEFrameTransform>, CoreError> transform_list(std::span<const ModifiedJulianDate> grid,
                                                                  core::ReferenceFrame frame) {
    // The first rotation on the calling thread loads the tables the workers then share.
    static_cast<void>(frames::rotations::rotation_between(grid.front(), frame));
    std::vector<TEMEFrameTransform> transforms(grid.size());
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::optional<CoreError> first_failure;
    core::parallel_for(grid.size(), [&](std::size_t j) {
        if (failed.load(std::memory_order_relaxed)) return;
        auto rotation = frames::rotations::rotation_between(grid[j], frame);
        if (rotation) {
            transforms[j] = *rotation;
            return;
        }
        const std::lock_guard lock(mutex);
        if (!first_failure) first_failure = transform_failure(rotation.error());
        failed.store(true, std::memory_order_relaxed);
    });
    if (first_failure) return Err{std::move(*first_failure)};
    return transforms;
}

std::size_t count_failures(const std::vector<BatchXPResult>& results) {
    return static_cast<std::size_t>(std::count_if(results.begin(), results.end(), [](const BatchXPResult& r) {
        return std::holds_alternative<CoreError>(r.outcome);
    }));
}

}  // namespace

BatchXP BatchXP::create(std::span<const BatchSGP4Member> members) {
    VELUNOR_LOG(log::Level::Info, kXPBatchLogTarget, "Building BatchXP from {} XP satellites", members.size());
    BatchXP batch;
    batch.targets.reserve(members.size());
    for (const BatchSGP4Member& member : members) batch.targets.push_back({member.id, *member.propagator});
    return batch;
}

std::vector<BatchXPResult> BatchXP::propagate(const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                              const time::TimeSpan& step, core::ReferenceFrame frame,
                                              gpu::DevicePreference device) {
    return xp_batch::propagate_with_threads(*this, start, end, step, frame, device, core::thread_count());
}

namespace xp_batch {

Result<CartesianState, CoreError> state_in_frame(SGP4& propagator, const ModifiedJulianDate& epoch,
                                                 core::ReferenceFrame frame, const TEMEFrameTransform* transform) {
    auto teme = propagator.get_state_at_epoch(epoch);
    if (!teme) return Err{std::move(teme).error()};
    if (frame == core::ReferenceFrame::TEME) return std::move(*teme);
    TEMEFrameTransform built;
    if (transform == nullptr) {
        auto rotation = frames::rotations::rotation_between(epoch, frame);
        if (!rotation) return Err{transform_failure(rotation.error())};
        built = *rotation;
        transform = &built;
    }
    if (!teme->velocity) return Err{CoreError::state_conversion("XP propagator produced state without velocity")};
    const auto [r, v] = frames::rotations::apply_rotation(*transform, teme->position.inner, teme->velocity->inner);
    CartesianState out;
    out.epoch = teme->epoch;
    out.position = elements::CartesianVector{r};
    out.velocity = elements::CartesianVector{v};
    out.reference_frame = frame;
    return out;
}

std::vector<BatchXPResult> fail_all_targets(std::span<const BatchXPTarget> targets, const CoreError& error) {
    std::vector<BatchXPResult> results;
    results.reserve(targets.size());
    for (const BatchXPTarget& target : targets) results.push_back({target.satellite_id, error});
    return results;
}

BatchXPResult propagate_target(BatchXPTarget& target, std::span<const ModifiedJulianDate> epochs,
                               core::ReferenceFrame frame, std::span<const TEMEFrameTransform> transforms) {
    const std::size_t n = epochs.size();
    if (n == 0) return {target.satellite_id, CoreError::missing_satellite_state(target.satellite_id)};
    // Outward from the element-set epoch in each direction: the forward epochs in index order,
    // then the backward ones in reverse, so the integration cache of each direction only grows.
    std::vector<std::size_t> order;
    order.reserve(n);
    if (const xp::XpState* xp = xp_state_of(target.propagator)) {
        for (std::size_t j = 0; j < n; ++j) {
            if (!(epochs[j] < xp->epoch)) order.push_back(j);
        }
        for (std::size_t j = n; j-- > 0;) {
            if (epochs[j] < xp->epoch) order.push_back(j);
        }
    } else {
        for (std::size_t j = 0; j < n; ++j) order.push_back(j);
    }
    std::vector<CartesianState> slots(n);
    for (const std::size_t j : order) {
        const TEMEFrameTransform* transform = transforms.empty() ? nullptr : &transforms[j];
        auto state = state_in_frame(target.propagator, epochs[j], frame, transform);
        if (!state) {
            return {target.satellite_id,
                    propagation_error::fmt_with_satellite(std::move(state).error(), target.satellite_id, epochs[j])};
        }
        slots[j] = std::move(*state);
    }
    auto ephemeris = Ephemeris::from_states(target.satellite_id, std::move(slots));
    return {target.satellite_id, std::move(*ephemeris)};
}

std::vector<XPPairResult> propagate_pair_chunk(std::size_t first, std::size_t last,
                                               std::span<const BatchXPTarget> targets,
                                               std::span<const TEMEFrameTransform> transforms,
                                               std::span<const ModifiedJulianDate> epochs,
                                               core::ReferenceFrame frame) {
    std::vector<XPPairResult> out;
    out.reserve(last - first);
    const std::size_t e = epochs.size();
    std::optional<SGP4> clone;
    std::size_t held = 0;
    for (std::size_t p = first; p < last; ++p) {
        const std::size_t t = p / e;
        const std::size_t j = p % e;
        if (!clone || held != t) {
            clone.emplace(targets[t].propagator);
            held = t;
        }
        const TEMEFrameTransform* transform = transforms.empty() ? nullptr : &transforms[j];
        auto state = state_in_frame(*clone, epochs[j], frame, transform);
        if (state) {
            out.push_back({t, j, std::move(*state)});
        } else {
            out.push_back({t, j,
                           propagation_error::fmt_with_satellite(std::move(state).error(), targets[t].satellite_id,
                                                                 epochs[j])});
        }
    }
    return out;
}

std::vector<BatchXPResult> propagate_with_threads(BatchXP& batch, const ModifiedJulianDate& start,
                                                  const ModifiedJulianDate& end, const time::TimeSpan& step,
                                                  core::ReferenceFrame frame, gpu::DevicePreference device,
                                                  std::size_t thread_count) {
    std::vector<BatchXPTarget>& targets = batch.targets;
    const std::size_t n = targets.size();
    const auto checked = check_grid(start, end, step, "BatchXP");
    if (!checked) return fail_all_targets(targets, checked.error());
    const double expected = checked->span_seconds > 0.0 ? checked->intervals + 1.0 : 0.0;
    VELUNOR_LOG(log::Level::Info, kXPBatchLogTarget,
                "BatchXP propagating {} satellites over {:.2f} days ({} epochs, frame={})", n,
                checked->span_seconds / 86400.0, static_cast<std::uint64_t>(expected), core::variant_name(frame));
    const std::vector<ModifiedJulianDate> grid =
        epoch_grid(start, end, *checked, step, static_cast<std::size_t>(expected) + 1);

    if (device == gpu::DevicePreference::GPU) {
        if (frame != core::ReferenceFrame::TEME) {
            const std::string setting =
                fmt::format("XP GPU output frame {}; only TEME is supported", core::variant_name(frame));
            return fail_all_targets(targets, CoreError::gpu_unsupported_setting(setting));
        }
        // The fused SGP4-XP pass needs a GPU context, which this build does not have.
        return fail_all_targets(targets, CoreError::gpu_unavailable());
    }

    std::vector<TEMEFrameTransform> transforms;
    if (frame != core::ReferenceFrame::TEME) {
        auto list = transform_list(grid, frame);
        if (!list) return fail_all_targets(targets, list.error());
        transforms = std::move(*list);
    }

    const std::size_t e = grid.size();
    const std::size_t threads = std::max<std::size_t>(thread_count, 1);
    const bool all_xp = std::all_of(targets.begin(), targets.end(),
                                    [](const BatchXPTarget& t) { return xp_state_of(t.propagator) != nullptr; });
    if (threads >= 2 && n > 0 && n < threads && e >= 2 && all_xp) {
        // Fewer satellites than threads: the (satellite, epoch) pairs, target-major, in about four
        // chunks per thread, each on its own clones.
        const std::size_t pairs = n * e;
        const std::size_t length = std::max<std::size_t>(1, pairs / (4 * threads));
        const std::size_t chunks = (pairs + length - 1) / length;
        std::vector<std::vector<XPPairResult>> chunk_results(chunks);
        core::parallel_for(chunks, [&](std::size_t k) {
            chunk_results[k] = propagate_pair_chunk(k * length, std::min(pairs, (k + 1) * length), targets,
                                                    transforms, grid, frame);
        });
        std::vector<std::vector<CartesianState>> slots(n, std::vector<CartesianState>(e));
        std::vector<std::optional<CoreError>> errors(n);
        for (auto& chunk : chunk_results) {
            for (XPPairResult& item : chunk) {
                if (auto* state = std::get_if<CartesianState>(&item.outcome)) {
                    slots[item.target][item.epoch] = std::move(*state);
                } else if (!errors[item.target]) {
                    errors[item.target] = std::move(std::get<CoreError>(item.outcome));
                }
            }
        }
        std::vector<BatchXPResult> results;
        results.reserve(n);
        for (std::size_t t = 0; t < n; ++t) {
            if (errors[t]) {
                results.push_back({targets[t].satellite_id, std::move(*errors[t])});
            } else {
                auto ephemeris = Ephemeris::from_states(targets[t].satellite_id, std::move(slots[t]));
                results.push_back({targets[t].satellite_id, std::move(*ephemeris)});
            }
        }
        return results;
    }

    std::vector<BatchXPResult> results(n);
    core::parallel_for(n, [&](std::size_t t) { results[t] = propagate_target(targets[t], grid, frame, transforms); });
    const std::size_t failed = count_failures(results);
    if (failed == 0) {
        VELUNOR_LOG(log::Level::Info, kXPBatchLogTarget, "BatchXP propagation complete: all {} satellites succeeded",
                    n);
    } else {
        VELUNOR_LOG(log::Level::Warn, kXPBatchLogTarget,
                    "BatchXP propagation complete: {}/{} satellites succeeded, {} skipped", n - failed, n, failed);
    }
    return results;
}

}  // namespace xp_batch

}  // namespace velunor::propagation
