// The batch integrator: the call's numbers and epoch grid, the device choice, and the processor
// path (one epoch-context table and rotation cache per call, the satellites in parallel).
#include "propagation/batch_integrator.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "config/gpu_thresholds.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "frames/transform.hpp"
#include "propagation/integrator/integrator.hpp"
#include "propagation/integrator/stepper.hpp"
#include "time/epoch_numbers.hpp"
#include "time/time_conversions.hpp"

namespace velunor::propagation {
namespace {

using elements::CartesianState;
using elements::Ephemeris;
using time::ModifiedJulianDate;

constexpr const char* kLogTarget = "velunor::propagation::batch_integrator";

std::vector<BatchEphemerisResult> fail_all(const BatchIntegrator& batch, const CoreError& error) {
    std::vector<BatchEphemerisResult> results;
    results.reserve(batch.satellites.size());
    for (const BatchSatellite& satellite : batch.satellites) results.push_back({satellite.satellite_id, error});
    return results;
}

// end − start of one time system, in seconds.
[[nodiscard]] double seconds(const ModifiedJulianDate& a, const ModifiedJulianDate& b) noexcept {
    return time::in_seconds(*time::difference(a, b));
}

// start + step, start + 2·step, ... in start's time system, ending with `end` itself (when a
// multiple passes it) or with the first multiple within 1 ns of it. `end_here` is `end` brought
// into start's time system.
std::vector<ModifiedJulianDate> epoch_grid(const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                           const ModifiedJulianDate& end_here, const time::TimeSpan& step,
                                           std::size_t reserve) {
    std::vector<ModifiedJulianDate> grid;
    grid.reserve(reserve);
    ModifiedJulianDate e = start;
    for (;;) {
        e = e + step;
        const double past = seconds(e, end_here);
        if (past > 0.0) {
            grid.push_back(end);
            return grid;
        }
        grid.push_back(e);
        if (std::fabs(past) < 1e-9) return grid;
    }
}

// The rotations from TEME to the target frame at every grid epoch, or none when any fails.
std::optional<std::vector<frames::rotations::TEMEFrameTransform>> rotation_cache(
    const std::vector<ModifiedJulianDate>& grid, core::ReferenceFrame target) {
    // The first rotation on the calling thread loads the tables the workers will read.
    static_cast<void>(frames::rotations::rotation_between(grid.front(), target));
    std::vector<frames::rotations::TEMEFrameTransform> cache(grid.size());
    std::atomic<bool> failed{false};
    core::parallel_for(grid.size(), [&](std::size_t j) {
        if (failed.load(std::memory_order_relaxed)) return;
        auto rotation = frames::rotations::rotation_between(grid[j], target);
        if (rotation) {
            cache[j] = *rotation;
        } else {
            failed.store(true, std::memory_order_relaxed);
        }
    });
    if (failed.load()) return std::nullopt;
    return cache;
}

// One satellite over the grid.
std::variant<Ephemeris, CoreError> integrate_satellite(
    const BatchSatellite& satellite, const integrator::Integrator& prototype,
    const std::vector<ModifiedJulianDate>& grid,
    const std::optional<std::vector<frames::rotations::TEMEFrameTransform>>& rotations,
    core::ReferenceFrame target, std::size_t reserve) {
    integrator::Integrator integrator = prototype;
    const auto priority = integrator.settings.force_model.frame_transform_priority;
    auto first = elements::to_reference_frame(satellite.state, target, priority);
    if (!first) return CoreError::state_conversion(std::move(first).error());
    auto current = elements::to_reference_frame(satellite.state, core::ReferenceFrame::TEME, priority);
    if (!current) return CoreError::state_conversion(std::move(current).error());
    Ephemeris ephemeris = Ephemeris::create(satellite.satellite_id, std::nullopt, std::move(*first), reserve);
    CartesianState state = std::move(*current);
    for (std::size_t j = 0; j < grid.size(); ++j) {
        auto next = integrator::propagate_to_epoch(integrator, grid[j], state, satellite.properties);
        if (!next) return std::move(next).error();
        state = std::move(*next);
        if (rotations) {
            const auto [r, v] = frames::rotations::apply_rotation((*rotations)[j], state.position.inner,
                                                                  state.velocity->inner);
            CartesianState out;
            out.epoch = grid[j];
            out.position = {r};
            out.velocity = elements::CartesianVector{v};
            out.reference_frame = target;
            ephemeris.add_state(std::move(out));
        } else if (target == core::ReferenceFrame::TEME) {
            ephemeris.add_state(state);
        } else {
            auto out = elements::to_reference_frame(state, target, priority);
            if (!out) return CoreError::state_conversion(std::move(out).error());
            ephemeris.add_state(std::move(*out));
        }
    }
    ephemeris.finalize_uniform_grid();
    return ephemeris;
}

std::vector<BatchEphemerisResult> processor_path(const BatchIntegrator& batch, const ModifiedJulianDate& start,
                                                 const ModifiedJulianDate& end,
                                                 const std::vector<ModifiedJulianDate>& grid,
                                                 core::ReferenceFrame target, std::size_t reserve) {
    const IntegratorSettings& settings = batch.settings;
    const double step_size = std::fabs(settings.step_size);
    double spacing = std::numeric_limits<double>::infinity();
    for (const BatchSatellite& satellite : batch.satellites) {
        const integrator::Vector3 velocity =
            satellite.state.velocity ? satellite.state.velocity->inner : integrator::Vector3{};
        const double c = integrator::cap_step_for_orbit(satellite.state.position.inner, velocity, step_size);
        if (c > 0.0 && std::isfinite(c)) spacing = std::min(spacing, c);
    }
    if (!std::isfinite(spacing)) spacing = step_size;
    spacing = std::max(spacing, 1.0);

    const ForceModelSettings& force = settings.force_model;
    const bool horizons_bodies = force.ephemeris_source == bodies::EphemerisSource::Horizons &&
                                 (!force.third_bodies.empty() || force.use_srp || force.include_tides ||
                                  (force.include_drag && force.drag_model == bodies::DragModel::HarrisPriester));
    integrator::Integrator prototype(settings);
    prototype.set_epoch_context_table(integrator::build_epoch_context_table(start, end, spacing, horizons_bodies));

    std::optional<std::vector<frames::rotations::TEMEFrameTransform>> rotations;
    const bool per_state = target == core::ReferenceFrame::TEME ||
                           (target == core::ReferenceFrame::GCRS &&
                            force.frame_transform_priority == frames::PerformancePriority::Precision);
    if (!per_state) rotations = rotation_cache(grid, target);

    std::vector<BatchEphemerisResult> results(batch.satellites.size(),
                                              BatchEphemerisResult{{}, CoreError::insufficient_data()});
    core::parallel_for(batch.satellites.size(), [&](std::size_t i) {
        const BatchSatellite& satellite = batch.satellites[i];
        results[i] = {satellite.satellite_id,
                      integrate_satellite(satellite, prototype, grid, rotations, target, reserve)};
    });
    return results;
}

// The work-item threshold of `Auto`: the configured one, else ceil(√threads) × 4000.
std::uint64_t gpu_threshold() {
    if (const auto* thresholds = config::gpu_thresholds()) return thresholds->integrator_work_items;
    const double threads = static_cast<double>(std::max<std::size_t>(core::thread_count(), 1));
    return static_cast<std::uint64_t>(std::ceil(std::sqrt(threads))) * 4000u;
}

}  // namespace

BatchIntegrator BatchIntegrator::create(frames::PerformancePriority priority, bool drag) {
    BatchIntegrator batch;
    batch.settings = IntegratorSettings::preset(priority);
    batch.settings.force_model.include_drag = drag;
    return batch;
}

std::optional<std::vector<BatchEphemerisResult>> propagate_ephemeris_gpu(const BatchIntegrator&,
                                                                         const ModifiedJulianDate&,
                                                                         const ModifiedJulianDate&,
                                                                         const time::TimeSpan&, core::ReferenceFrame) {
    // No GPU device context exists in this build: the GPU path declines every call.
    return std::nullopt;
}

std::vector<BatchEphemerisResult> propagate_ephemeris(const BatchIntegrator& batch, const ModifiedJulianDate& start,
                                                      const ModifiedJulianDate& end, const time::TimeSpan& step,
                                                      core::ReferenceFrame target_frame,
                                                      gpu::DevicePreference device) {
    const double h = time::in_seconds(step);
    if (!(h > 0.0) || std::isinf(h)) return fail_all(batch, CoreError::invalid_step_size(h));

    // S is end − start (start brought into end's time system); the grid is counted in start's
    // system, against `end` converted once. Either failing fails every entry.
    auto span_seconds = integrator::seconds_between(end, start);
    if (!span_seconds) return fail_all(batch, span_seconds.error());
    auto end_here = time::to_system(end, start.time_system);
    if (!end_here) return fail_all(batch, integrator::epoch_difference_unavailable());
    const double span = *span_seconds;
    const bool positive = span > 0.0 && std::isfinite(span);
    const double intervals = positive ? std::ceil(span / h) : 0.0;
    if (intervals > kMaxBatchEpochsPerSatellite) {
        return fail_all(batch, CoreError::generic(fmt::format(
                                   "BatchIntegrator grid of {:.0f} epochs exceeds the limit of 10000000 epochs per "
                                   "satellite; use a larger step or a shorter span",
                                   intervals)));
    }
    const std::uint64_t k = static_cast<std::uint64_t>(intervals) + (positive ? 2u : 1u);
    VELUNOR_LOG(log::Level::Info, kLogTarget,
                "BatchIntegrator propagating {} satellites over {:.2f} days ({} epochs, frame={})",
                batch.satellites.size(), span / 86400.0, k - 1, core::variant_name(target_frame));

    const ForceModelSettings& force = batch.settings.force_model;
    const bool gpu_accepts = !force.include_drag || force.drag_model == bodies::DragModel::NRLMSISE00;
    const auto reserve = static_cast<std::size_t>(k);
    switch (device) {
        case gpu::DevicePreference::CPU: break;
        case gpu::DevicePreference::GPU: {
            if (!gpu_accepts) {
                return fail_all(batch, CoreError::gpu_unsupported_setting(
                                           "drag model " + bodies::variant_name(force.drag_model) +
                                           " (GPU supports NRLMSISE-00 only in Phase 2)"));
            }
            if (auto results = propagate_ephemeris_gpu(batch, start, end, step, target_frame)) {
                return std::move(*results);
            }
            return fail_all(batch, CoreError::gpu_unavailable());
        }
        case gpu::DevicePreference::Auto: {
            const std::uint64_t work_items = static_cast<std::uint64_t>(batch.satellites.size()) * k;
            if (gpu_accepts && work_items >= gpu_threshold()) {
                if (auto results = propagate_ephemeris_gpu(batch, start, end, step, target_frame)) {
                    return std::move(*results);
                }
            }
            break;
        }
    }
    return processor_path(batch, start, end, epoch_grid(start, end, *end_here, step, reserve), target_frame, reserve);
}

}  // namespace velunor::propagation
