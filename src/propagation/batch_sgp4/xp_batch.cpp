// The SGP4-XP batch driver and its workers.
#include "propagation/batch_sgp4/xp_batch.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "gpu/gpu.hpp"
#include "propagation/xp_fused_gpu.hpp"
#include "propagation/batch_sgp4/epoch_grid.hpp"
#include "propagation/propagation_error.hpp"
#include "propagation/xp/derivs.hpp"
#include "propagation/xp/resonance_tables.hpp"
#include "propagation/xp/sun_moon_series.hpp"
#include "propagation/xp/xp_constants.hpp"

namespace velunor::propagation {

namespace {

using elements::CartesianState;
using elements::Ephemeris;
using frames::rotations::TEMEFrameTransform;
using time::ModifiedJulianDate;

// Returns null when the propagator runs a theory other than XP, which callers use as the test for
// XP support. The pointer refers into the propagator's own theory variant, so it must not outlive
// that propagator.
const xp::XpState* xp_state_of(const SGP4& propagator) { return std::get_if<xp::XpState>(&propagator.theory()); }

CoreError transform_failure(const frames::rotations::TEMEFrameTransformError& error) {
    return CoreError::state_conversion(error.display());
}

// The TEME-to-frame rotation of every grid epoch, or the first failure met.
Result<std::vector<TEMEFrameTransform>, CoreError> transform_list(std::span<const ModifiedJulianDate> grid,
                                                                  core::ReferenceFrame frame) {
    // The first rotation on the calling thread loads the tables the workers then share.
    static_cast<void>(frames::rotations::rotation_between(grid.front(), frame));
    // Workers write their own index and nothing else, so the vector itself needs no lock. A
    // failure leaves some entries default-constructed, which is why the list is returned only when
    // no failure was recorded.
    std::vector<TEMEFrameTransform> transforms(grid.size());
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::optional<CoreError> first_failure;
    core::parallel_for(grid.size(), [&](std::size_t j) {
        // The flag is just a shortcut that lets remaining epochs skip their work once one has
        // failed, so relaxed ordering is enough. The error itself is guarded by the mutex.
        if (failed.load(std::memory_order_relaxed)) return;
        auto rotation = frames::rotations::rotation_between(grid[j], frame);
        if (rotation) {
            transforms[j] = *rotation;
            return;
        }
        // Several workers can fail at about the same time. The first to take the lock wins, so the
        // error kept is not necessarily that of the earliest epoch in the grid.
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

// Keeps the members' order, which is also the order of the results later on. Each member's
// propagator pointer is dereferenced here without a test, so it must not be null. The theory is
// not checked at this point: the GPU pass rejects a non-XP satellite, while the CPU path still
// propagates it.
BatchXP BatchXP::create(std::span<const BatchSGP4Member> members) {
    VELUNOR_LOG(log::Level::Info, kXPBatchLogTarget, "Building BatchXP from {} XP satellites", members.size());
    BatchXP batch;
    batch.targets.reserve(members.size());
    for (const BatchSGP4Member& member : members) batch.targets.push_back({member.id, *member.propagator});
    return batch;
}

// Supplies the pool's thread count and leaves everything else to propagate_with_threads, where the
// count can be chosen directly.
std::vector<BatchXPResult> BatchXP::propagate(const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                              const time::TimeSpan& step, core::ReferenceFrame frame,
                                              gpu::DevicePreference device) {
    return xp_batch::propagate_with_threads(*this, start, end, step, frame, device, core::thread_count());
}

namespace xp_batch {

// Gets the TEME state from the propagator and rotates it when another frame is asked for. Pass a
// transform already computed for this same epoch and frame to avoid building one per call; with
// null the rotation is built here. The propagator is taken by mutable reference, so concurrent
// callers need separate instances.
Result<CartesianState, CoreError> state_in_frame(SGP4& propagator, const ModifiedJulianDate& epoch,
                                                 core::ReferenceFrame frame, const TEMEFrameTransform* transform) {
    auto teme = propagator.get_state_at_epoch(epoch);
    if (!teme) return Err{std::move(teme).error()};
    // Returning before the transform is looked at lets callers pass null for TEME without paying
    // for a rotation.
    if (frame == core::ReferenceFrame::TEME) return std::move(*teme);
    TEMEFrameTransform built;
    if (transform == nullptr) {
        auto rotation = frames::rotations::rotation_between(epoch, frame);
        if (!rotation) return Err{transform_failure(rotation.error())};
        built = *rotation;
        // The pointer now refers to the local declared outside this block, so it stays valid until
        // the rotation is applied below.
        transform = &built;
    }
    // The rotation takes position and velocity together, so a state without velocity cannot be
    // converted. For TEME output this check is never reached.
    if (!teme->velocity) return Err{CoreError::state_conversion("XP propagator produced state without velocity")};
    const auto [r, v] = frames::rotations::apply_rotation(*transform, teme->position.inner, teme->velocity->inner);
    CartesianState out;
    out.epoch = teme->epoch;
    out.position = elements::CartesianVector{r};
    out.velocity = elements::CartesianVector{v};
    out.reference_frame = frame;
    return out;
}

// Turns one batch-wide error into the usual result shape, with a copy of the error for each
// satellite in batch order, so callers always get one entry per target.
std::vector<BatchXPResult> fail_all_targets(std::span<const BatchXPTarget> targets, const CoreError& error) {
    std::vector<BatchXPResult> results;
    results.reserve(targets.size());
    for (const BatchXPTarget& target : targets) results.push_back({target.satellite_id, error});
    return results;
}

// Runs one satellite over the whole grid on its own propagator. The outcome is all or nothing: the
// first epoch that fails ends the satellite with an error naming it and the epoch, and the states
// already computed are dropped. A non-empty transforms span must line up index for index with
// epochs.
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
            // An epoch equal to the element-set epoch counts as forward. With epochs at -20, -10,
            // 0 and 10 minutes from it, this loop pushes indices 2 and 3, and the next one pushes
            // 1 and 0.
            if (!(epochs[j] < xp->epoch)) order.push_back(j);
        }
        // The test runs before the decrement, so the body sees n-1 down to 0 and the unsigned
        // index never enters it wrapped around.
        for (std::size_t j = n; j-- > 0;) {
            if (epochs[j] < xp->epoch) order.push_back(j);
        }
    } else {
        for (std::size_t j = 0; j < n; ++j) order.push_back(j);
    }
    // States are stored by grid index, not in visiting order, so the ephemeris gets them in grid
    // order although backward epochs are computed last.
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

// Works through the flat pair range [first, last), where pair p stands for target p / e and epoch
// p % e. With 5 epochs, pair 13 is target 2, epoch 3. A range may start or end in the middle of a
// satellite, and epochs must not be empty when the range is not. The shared targets are read but
// never propagated.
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
        // A new clone is made only when the target changes, so consecutive epochs of one satellite
        // reuse the same propagator. With 5 epochs, pairs 8 to 11 need two clones, for targets 1
        // and 2. The test for an empty clone is needed because held starts at 0, which is itself a
        // valid target.
        if (!clone || held != t) {
            clone.emplace(targets[t].propagator);
            held = t;
        }
        const TEMEFrameTransform* transform = transforms.empty() ? nullptr : &transforms[j];
        auto state = state_in_frame(*clone, epochs[j], frame, transform);
        if (state) {
            out.push_back({t, j, std::move(*state)});
        } else {
            // A failed pair does not stop the chunk, since later pairs may belong to another
            // satellite. Each pair therefore yields exactly one item, a state or an error.
            out.push_back({t, j,
                           propagation_error::fmt_with_satellite(std::move(state).error(), targets[t].satellite_id,
                                                                 epochs[j])});
        }
    }
    return out;
}

// Validates the grid, then picks one of three routes: the fused GPU pass, satellite and epoch
// pairs spread over threads, or one task per satellite. Each route gives one result per target in
// batch order, and errors are reported inside the results. The thread_count argument steers the
// choice of route and the chunk size; it is not handed to the pool.
std::vector<BatchXPResult> propagate_with_threads(BatchXP& batch, const ModifiedJulianDate& start,
                                                  const ModifiedJulianDate& end, const time::TimeSpan& step,
                                                  core::ReferenceFrame frame, gpu::DevicePreference device,
                                                  std::size_t thread_count) {
    std::vector<BatchXPTarget>& targets = batch.targets;
    const std::size_t n = targets.size();
    const auto checked = check_grid(start, end, step, "BatchXP");
    if (!checked) return fail_all_targets(targets, checked.error());
    // Both ends of the span count, so 10 intervals give 11 epochs; a zero or negative span gives
    // 0.
    const double expected = checked->span_seconds > 0.0 ? checked->intervals + 1.0 : 0.0;
    VELUNOR_LOG(log::Level::Info, kXPBatchLogTarget,
                "BatchXP propagating {} satellites over {:.2f} days ({} epochs, frame={})", n,
                checked->span_seconds / 86400.0, static_cast<std::uint64_t>(expected), core::variant_name(frame));
    const std::vector<ModifiedJulianDate> grid =
        epoch_grid(start, end, *checked, step, static_cast<std::size_t>(expected) + 1);

    // Every branch in this block returns, so a GPU request is never quietly rerun on the CPU. The
    // frame is checked before any satellite is prepared, because the fused pass labels its states
    // as TEME.
    if (device == gpu::DevicePreference::GPU) {
        if (frame != core::ReferenceFrame::TEME) {
            const std::string setting =
                fmt::format("XP GPU output frame {}; only TEME is supported", core::variant_name(frame));
            return fail_all_targets(targets, CoreError::gpu_unsupported_setting(setting));
        }
        auto fused = batch.propagate_fused_gpu(grid);
        // An error here concerns the whole pass, such as no usable device, and is copied to all
        // targets. Failures of single satellites arrive inside a successful value instead.
        if (!fused) return fail_all_targets(targets, fused.error());
        return std::move(*fused);
    }

    // Stays empty for TEME, which the workers read as a null transform. Otherwise the rotations
    // are computed once per epoch and shared by all satellites, and a single failed rotation fails
    // the whole batch.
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
    // Splitting by satellite would leave threads idle here, as 3 satellites can occupy just 3 of 8
    // threads. When the counts are equal the per-satellite route is taken. A satellite on another
    // theory also sends the whole batch there.
    if (threads >= 2 && n > 0 && n < threads && e >= 2 && all_xp) {
        // Fewer satellites than threads: the (satellite, epoch) pairs, target-major, in about four
        // chunks per thread, each on its own clones.
        const std::size_t pairs = n * e;
        // With 3 satellites, 1000 epochs and 8 threads there are 3000 pairs, so length is 3000 /
        // 32 = 93 and chunks round up to 33, the last holding 24 pairs. The minimum of 1 matters
        // for tiny batches: 4 pairs on 8 threads would otherwise give length 0 and a division by
        // zero.
        const std::size_t length = std::max<std::size_t>(1, pairs / (4 * threads));
        const std::size_t chunks = (pairs + length - 1) / length;
        // Workers fill one entry per chunk and share nothing else that they write. The merge below
        // runs after the parallel loop, on the calling thread.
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
                    // Chunks and their items are walked in pair order, so the error kept for a
                    // satellite is that of its lowest failing epoch index. Later errors are
                    // dropped, as are the states the satellite did produce.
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
    // Each task owns one target and one result entry, so the stored propagators can be used
    // directly, without clones.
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

namespace {

// One satellite prepared for the fused pass.
struct FusedTarget {
    // Index into the batch's targets. It is the way back to the satellite once failed ones are
    // left out and the rest are sorted.
    std::size_t target = 0;
    std::array<double, gpu::xp_fused_gpu::kSeedStride> seed{};
    gpu::xp_fused_gpu::XPSatMode1Params params;
    std::vector<double> minutes;  // per grid epoch, from the element-set epoch
    // Estimated number of integration steps. It serves as a sort key and is not sent to the
    // device.
    std::uint32_t steps = 0;
    std::vector<double> tesseral;  // resonance table; empty without the resonance term
};

// One below the largest 32-bit unsigned value, so an accepted estimate can be cast to the steps
// field without overflow.
constexpr double kMaxFusedSteps = 4294967294.0;
// The resonance classes the fused kernel runs, each checked against the CPU propagator on real
// sets: 24-hour (1), 12-hour (2), 8-hour (3) and 1.2 to 1.6 revolutions a day (4).
constexpr bool fused_runs_resonance_class(std::uint32_t resonance_class) noexcept {
    // Consulted only for satellites whose resonance term is on. A class left out here fails that
    // satellite alone, not the batch.
    return resonance_class == 1 || resonance_class == 2 || resonance_class == 3 || resonance_class == 4;
}

}  // namespace

// Restores one result per target in batch order. An empty or absent slot becomes a missing-state
// error, so no satellite silently drops out of the output.
std::vector<BatchXPResult> BatchXP::finish_results(std::span<const BatchXPTarget> targets,
                                                   std::vector<std::optional<BatchXPResult>> slots) {
    std::vector<BatchXPResult> results;
    results.reserve(targets.size());
    for (std::size_t t = 0; t < targets.size(); ++t) {
        if (t < slots.size() && slots[t]) {
            results.push_back(std::move(*slots[t]));
        } else {
            results.push_back({targets[t].satellite_id, CoreError::missing_satellite_state(targets[t].satellite_id)});
        }
    }
    return results;
}

// Prepares each satellite on the CPU, packs those that qualify into flat arrays, runs them in one
// dispatch and puts the results back in batch order. A problem with one satellite fills its slot
// and the rest carry on; a returned error means the whole pass failed.
Result<std::vector<BatchXPResult>, CoreError> BatchXP::propagate_fused_gpu(
    std::span<const ModifiedJulianDate> epochs) const {
    namespace fused = gpu::xp_fused_gpu;
    const std::size_t n_targets = targets.size();
    if (n_targets == 0) return std::vector<BatchXPResult>{};
    if (epochs.empty()) return Err{CoreError::insufficient_data()};
    std::vector<ModifiedJulianDate> epochs_utc;
    epochs_utc.reserve(epochs.size());
    for (const ModifiedJulianDate& epoch : epochs) {
        // The UTC copies are used to compute minutes from the element-set epoch, while the output
        // states keep the caller's original epochs. The grid is common to all satellites, so one
        // epoch that cannot be converted fails the whole pass.
        auto utc = time::to_system(epoch, time::TimeSystem::UTC);
        if (!utc) return Err{CoreError::invalid_xp_state("failed to convert an output epoch to UTC")};
        epochs_utc.push_back(*utc);
    }
    const std::size_t n_epochs = epochs.size();

    std::vector<std::optional<BatchXPResult>> slots(n_targets);
    std::vector<FusedTarget> active;
    for (std::size_t t = 0; t < n_targets; ++t) {
        const BatchXPTarget& target = targets[t];
        auto fail = [&](CoreError error) { slots[t] = BatchXPResult{target.satellite_id, std::move(error)}; };
        const xp::XpState* xp = xp_state_of(target.propagator);
        if (xp == nullptr) {
            fail(CoreError::invalid_xp_state(fmt::format("satellite {} is not initialized for XP", target.satellite_id)));
            continue;
        }
        const xp::XpForceContext& ctx = xp->force_context;
        if (ctx.resonance_on && !fused_runs_resonance_class(ctx.resonance_type)) {
            // A resonance class the device has not been checked on stays on the CPU path.
            fail(CoreError::gpu_unsupported_setting(
                fmt::format("XP fused GPU pass for satellite {} does not support resonance class {}",
                            target.satellite_id, ctx.resonance_type)));
            continue;
        }
        FusedTarget prepared;
        prepared.target = t;
        prepared.minutes.resize(n_epochs);
        bool minutes_ok = true;
        for (std::size_t k = 0; k < n_epochs && minutes_ok; ++k) {
            auto minutes = target.propagator.minutes_since_epoch(epochs_utc[k]);
            if (!minutes) {
                fail(minutes.error());
                minutes_ok = false;
            } else {
                prepared.minutes[k] = *minutes;
            }
        }
        if (!minutes_ok) continue;
        const double n = xp->epoch_record[0];
        // The value is the divisor of the step size below. Writing the test as a negated
        // comparison also rejects NaN.
        if (!(n > 0.0) || !std::isfinite(n)) {
            fail(CoreError::invalid_xp_state("failed to compute XP Mode 1 step size"));
            continue;
        }
        // Mode 3 uses a fixed step whatever n is; the other modes shorten the step as n grows. For
        // n = 0.05 the step is about 251.3.
        const double h0 = ctx.ls_mode == 3 ? 95.0 : 12.566370614359172 / n;
        const double first = prepared.minutes.front();
        const double last = prepared.minutes.back();
        // Only the two end epochs are examined, which relies on the grid being in time order.
        // Absolute values cover grids before, after or across the element-set epoch: ends at -300
        // and 1000 minutes give a span of 1000.
        const double span = std::fmax(std::fabs(first), std::fabs(last));
        if (!std::isfinite(span) || h0 == 0.0 || std::isinf(h0)) {
            fail(CoreError::invalid_xp_state("failed to compute a finite XP propagation span"));
            continue;
        }
        // A span of 1000 with a step of 95 gives 10.5, rounded up to 11. The minimum of 1 covers a
        // grid that sits exactly on the element-set epoch.
        const double steps = std::max(std::ceil(span / h0), 1.0);
        if (steps > kMaxFusedSteps) {
            fail(CoreError::gpu_unsupported_setting(fmt::format(
                "XP fused integration for satellite {} requires more than {} steps", target.satellite_id,
                std::uint32_t{4294967295U})));
            continue;
        }
        prepared.steps = static_cast<std::uint32_t>(steps);
        // The offset and length of the resonance table are not set here, because they depend on
        // the satellite's place in the packed arrays, known only after sorting.
        fused::XPSatMode1Params& p = prepared.params;
        p.ls_mode = static_cast<std::uint32_t>(ctx.ls_mode);
        p.include_drag = ctx.drag_on ? 1 : 0;
        p.include_tesral = ctx.resonance_on ? 1 : 0;
        p.include_rp = ctx.rp_on ? 1 : 0;
        p.resonance_type = static_cast<std::int32_t>(ctx.resonance_type);
        p.epoch_ds50 = ctx.epoch_ds50;
        p.drag_coeff = ctx.drag_coeff;
        p.rp_coeff = ctx.rp_coeff;
        p.initial_step = h0;
        p.tesral_epoch_phase = ctx.theta_base;
        std::copy_n(xp->epoch_record.begin(), fused::kSeedStride, prepared.seed.begin());
        prepared.seed[12] = 0.0;
        if (ctx.resonance_on) {
            // A table the propagator already holds is reused. Otherwise the eccentricity table is
            // made first and the inclination step then works on it in place, so the two calls
            // cannot be swapped. The seed must already be filled, since its first six values
            // supply the elements.
            prepared.tesseral = ctx.tesseral_table;
            if (prepared.tesseral.empty()) {
                // Built from the epoch elements, as the CPU theory does at its first evaluation.
                const xp::Kep kep = xp::state_to_kep(std::span<const double>(prepared.seed.data(), 6), xp::kXke);
                prepared.tesseral = xp::resonance_ecc_table(kep[1], ctx.resonance_type);
                xp::resonance_inc_table(kep[2], prepared.tesseral);
            }
        }
        active.push_back(std::move(prepared));
    }
    // When no satellite qualifies, the individual reasons are returned without needing a device at
    // all.
    if (active.empty()) return finish_results(targets, std::move(slots));

    // Satellites that share force-model branches and step counts side by side in the workgroups.
    auto key = [](const FusedTarget& f) {
        return std::make_tuple(f.params.ls_mode, f.params.include_drag, f.params.include_tesral, f.params.include_rp,
                               f.params.resonance_type, f.steps);
    };
    // From here on, s is a position in the sorted list and no longer a batch index. The stable
    // sort keeps batch order among satellites with equal keys.
    std::stable_sort(active.begin(), active.end(),
                     [&](const FusedTarget& a, const FusedTarget& b) { return key(a) < key(b); });

    const gpu::GpuContext* context = gpu::gpu_context();
    // The pass works in double precision, so a device without 64-bit floats is treated like no
    // device. The whole call fails, including satellites that already had an error of their own.
    if (context == nullptr || !context->has_f64) return Err{CoreError::gpu_unavailable()};

    const std::size_t n = active.size();
    std::vector<double> seeds(n * fused::kSeedStride);
    std::vector<fused::XPSatMode1Params> params(n);
    std::vector<double> minutes(n * n_epochs);
    std::vector<double> times(n * n_epochs);
    std::vector<double> tesseral;
    for (std::size_t s = 0; s < n; ++s) {
        std::copy(active[s].seed.begin(), active[s].seed.end(), seeds.begin() + s * fused::kSeedStride);
        params[s] = active[s].params;
        // Tables are laid end to end in one array. Lengths 0, 30 and 30 give offsets 0, 0 and 30;
        // a satellite without resonance has length 0, so its offset points at nothing of its own.
        params[s].tesseral_offset = static_cast<std::uint32_t>(tesseral.size());
        params[s].tesseral_len = static_cast<std::uint32_t>(active[s].tesseral.size());
        tesseral.insert(tesseral.end(), active[s].tesseral.begin(), active[s].tesseral.end());
        for (std::size_t k = 0; k < n_epochs; ++k) {
            // Rows are satellite-major: with 4 epochs, satellite 2 at epoch 1 is entry 9. The
            // times, the Sun and Moon rows and the returned states follow the same order.
            minutes[s * n_epochs + k] = active[s].minutes[k];
            times[s * n_epochs + k] = active[s].minutes[k] / xp::kMinutesPerDay + active[s].params.epoch_ds50;
        }
    }
    // One Sun and Moon row per distinct time (satellites with equal epochs share them).
    std::unordered_map<std::uint64_t, std::size_t> unique_index;
    std::vector<double> unique_times;
    std::vector<std::size_t> row_of(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        std::uint64_t bits = 0;
        // The key is the exact bit pattern, with no tolerance, so times that differ in the last
        // bit get separate rows.
        std::memcpy(&bits, &times[i], sizeof bits);
        // A new time receives the next free index, equal to the current size of unique_times; a
        // repeated one keeps the index it was first given. That keeps map values and list
        // positions in step.
        auto [it, inserted] = unique_index.try_emplace(bits, unique_times.size());
        if (inserted) unique_times.push_back(times[i]);
        row_of[i] = it->second;
    }
    std::vector<xp::LsData> unique_rows(unique_times.size());
    // With 100 satellites sharing an element-set epoch and 1000 grid epochs, the series is
    // evaluated 1000 times instead of 100000.
    core::parallel_for(unique_times.size(), [&](std::size_t u) {
        unique_rows[u] = xp::sun_moon_series(unique_times[u], xp::kEarthRadiusKm);
    });
    // Expands the shared rows back to one per satellite and epoch, so they can be indexed just
    // like the minutes.
    std::vector<double> ls_rows(times.size() * fused::kLsRow);
    for (std::size_t i = 0; i < times.size(); ++i) {
        std::copy(unique_rows[row_of[i]].begin(), unique_rows[row_of[i]].end(), ls_rows.begin() + i * fused::kLsRow);
    }

    VELUNOR_LOG(log::Level::Info, kXPBatchLogTarget, "BatchXP GPU fused dispatch: {} active satellites, {} epochs", n,
                n_epochs);
    auto read = fused::dispatch(*context, {seeds, params, ls_rows, minutes, n_epochs, tesseral});
    // The detailed dispatch error goes to the log alone; the caller sees a general GPU unavailable
    // error.
    if (!read) {
        VELUNOR_LOG(log::Level::Warn, kXPBatchLogTarget, "BatchXP encountered a GPU batch error: {}", read.error());
        return Err{CoreError::gpu_unavailable()};
    }
    // Decoding reads through raw offsets, so both sizes must match first: one code per satellite
    // and six values per satellite and epoch.
    if (read->codes.size() != n || read->states.size() != n * n_epochs * 6) {
        return Err{CoreError::invalid_xp_state("GPU XP fused dispatch returned an unexpected satellite count")};
    }

    std::vector<BatchXPResult> decoded(n);
    core::parallel_for(n, [&](std::size_t s) {
        const std::string& id = targets[active[s].target].satellite_id;
        // A nonzero code fails the satellite for all epochs, and its states are not read.
        if (const std::int32_t code = read->codes[s]; code != 0) {
            decoded[s] = {id, CoreError::invalid_xp_state(
                                  fmt::format("GPU XP fused propagation returned error code {}", code))};
            return;
        }
        std::vector<CartesianState> states(n_epochs);
        for (std::size_t k = 0; k < n_epochs; ++k) {
            // With 4 epochs, satellite 2 at epoch 1 starts at value 54. The first three values are
            // the position and the next three the velocity.
            const double* v = &read->states[(s * n_epochs + k) * 6];
            for (int j = 0; j < 6; ++j) {
                // One NaN or infinite component rejects the whole satellite, so no partial
                // ephemeris is returned.
                if (!std::isfinite(v[j])) {
                    decoded[s] = {id, CoreError::invalid_xp_state(fmt::format(
                                          "GPU XP propagation produced a non-finite state for satellite {}", id))};
                    return;
                }
            }
            states[k] = CartesianState{.epoch = epochs[k],
                                       .position = {std::array<double, 3>{v[0], v[1], v[2]}},
                                       .velocity = elements::CartesianVector{std::array<double, 3>{v[3], v[4], v[5]}},
                                       .acceleration = std::nullopt,
                                       .reference_frame = core::ReferenceFrame::TEME};
        }
        auto ephemeris = Ephemeris::from_states(id, std::move(states));
        decoded[s] = {id, std::move(*ephemeris)};
    });
    // Undoes the sort by writing each result to its original batch position. Satellites rejected
    // during preparation are not in the active list, so their errors stay in place.
    for (std::size_t s = 0; s < n; ++s) slots[active[s].target] = std::move(decoded[s]);
    return finish_results(targets, std::move(slots));
}

}  // namespace velunor::propagation
