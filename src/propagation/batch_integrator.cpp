// The batch integrator: the call's numbers and epoch grid, the device choice, and the processor
// path (one epoch-context table and rotation cache per call, the satellites in parallel).
#include "propagation/batch_integrator.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <span>
#include <string_view>
#include <limits>
#include <utility>

#include "config/gpu_thresholds.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "environment/atmosphere/nrlmsise/nrlmsise00_density.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"
#include "frames/transform.hpp"
#include "gpu/gj8_gpu.hpp"
#include "gpu/gpu.hpp"
#include "propagation/gj8_force_precompute.hpp"
#include "propagation/gpu_density_table.hpp"
#include "propagation/integrator/integrator.hpp"
#include "propagation/integrator/stepper.hpp"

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

// The result of a satellite whose state could not be brought to the start of the run on the
// processor: a missing velocity and a failed conversion stay as they are; any other failure (the
// epoch offset without Earth-orientation tables, the carrying propagation) is reported as the
// conversion failure it amounts to, with that failure's text.
CoreError status_error(const CoreError& status) {
    if (status.kind() == core::CoreErrorKind::VelocityRequired || status.kind() == core::CoreErrorKind::StateConversion) {
        return status;
    }
    return CoreError::state_conversion(status.display());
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


// ---- GPU path: Gauss-Jackson 8 at one fixed step for the whole roster ----

constexpr const char* kGpuLogTarget = "velunor::propagation::batch_integrator::gpu";

// An environment variable as an unsigned decimal count (an optional leading "+"); none when unset
// or not such a count.
std::optional<std::uint64_t> env_count(const char* name) {
    const char* raw = std::getenv(name);
    if (raw == nullptr) return std::nullopt;
    std::string_view text(raw);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// VELUNOR_GPU_MAX_SATS_PER_CHUNK as a positive count; none otherwise.
std::optional<std::uint64_t> max_sats_per_chunk() {
    const auto value = env_count("VELUNOR_GPU_MAX_SATS_PER_CHUNK");
    if (!value || *value == 0) return std::nullopt;
    return value;
}

// How a chunk with NRLMSISE-00 drag is integrated, read for every such chunk: the fused kernel
// that evaluates the model inside every force evaluation (VELUNOR_GPU_FUSED_NRLMSISE set, not
// empty and not "0"; the other two variables are then not used), else the density table built on
// the device (the default) or on the processor ("cpu" in VELUNOR_GPU_NRLMSISE_DENSITY_DEVICE),
// with 1 to 3 drag passes (VELUNOR_GPU_NRLMSISE_TABLE_PASSES, anything else gives 1).
struct DragVariant {
    bool fused = false;
    bool processor_table = false;
    std::uint32_t passes = 1;
};

DragVariant drag_variant() {
    DragVariant variant;
    const char* fused = std::getenv("VELUNOR_GPU_FUSED_NRLMSISE");
    if (fused != nullptr && *fused != '\0' && std::string_view(fused) != "0") {
        variant.fused = true;
        return variant;
    }
    const auto passes = env_count("VELUNOR_GPU_NRLMSISE_TABLE_PASSES");
    if (passes && *passes >= 1 && *passes <= 3) variant.passes = static_cast<std::uint32_t>(*passes);
    const char* device = std::getenv("VELUNOR_GPU_NRLMSISE_DENSITY_DEVICE");
    variant.processor_table = device != nullptr && std::string_view(device) == "cpu";
    return variant;
}

void profile_line(bool profile, std::string_view label, std::chrono::steady_clock::time_point since) {
    if (!profile) return;
    VELUNOR_LOG(log::Level::Debug, kGpuLogTarget, "[velunor::gpu_profile] {}: {:.3f}s", label,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count());
}

// The timing line of each stage a profiled device run reports.
std::function<void(std::string_view, double)> profile_sink() {
    return [](std::string_view label, double seconds) {
        VELUNOR_LOG(log::Level::Debug, kGpuLogTarget, "[velunor::gpu_profile] {}: {:.3f}s", label, seconds);
    };
}

// What the processor density table needs at every force epoch: the TEME to Earth-fixed rotation,
// the UTC epoch and the NRLMSISE-00 inputs of its 3-hour slot (one window per slot).
std::vector<gpu_density::DensityEpochContext> density_contexts(const std::vector<ModifiedJulianDate>& epochs) {
    std::vector<gpu_density::DensityEpochContext> contexts(epochs.size());
    integrator::IntegrationWorkspace workspace;
    std::optional<bodies::atmosphere::NrlmsiseApWindow> window;
    for (std::size_t j = 0; j < epochs.size(); ++j) {
        gpu_density::DensityEpochContext& c = contexts[j];
        c.epoch = epochs[j];
        if (auto earth = integrator::earth_rotation_at(epochs[j], workspace)) {
            for (std::size_t i = 0; i < 3; ++i) {
                for (std::size_t k = 0; k < 3; ++k) c.rotation[3 * k + i] = earth->rotation[i][k];
            }
        }
        auto utc = time::to_system(epochs[j], time::TimeSystem::UTC);
        if (!utc) continue;
        c.has_utc = 1;
        c.utc_mjd = time::day_count(*utc);
        if (!window || !window->covers(c.utc_mjd)) window = bodies::atmosphere::NrlmsiseApWindow::build(c.utc_mjd);
        if (window) {
            c.inputs = window->inputs_at(c.utc_mjd);
            c.has_inputs = 1;
        }
    }
    return contexts;
}

// One chunk with NRLMSISE-00 drag and the density table on the processor: a drag-free preview read
// back in full, then each pass fills the table along the latest trajectory and integrates again
// with it; the last pass is read back at the requested grid points.
Result<std::vector<double>, std::string> processor_table_chunk(
    const gpu::GpuContext& context, const gpu::gj8_gpu::RunRequest& request, std::uint32_t passes,
    const std::vector<gpu_density::DensityEpochContext>& contexts, bool profile) {
    namespace gj8 = gpu::gj8_gpu;
    const std::size_t samples_per_sat = 9 + static_cast<std::size_t>(request.n_steps);
    std::vector<std::uint32_t> every(samples_per_sat);
    for (std::size_t k = 0; k < samples_per_sat; ++k) every[k] = static_cast<std::uint32_t>(k);
    gj8::RunRequest preview = request;
    preview.density = gj8::DensitySource::None;
    preview.profile = nullptr;
    preview.force_flags &= ~(gj8::kFlagDrag | gj8::kFlagDragNrlmsise);
    preview.sample_indices = every;
    const auto preview_start = std::chrono::steady_clock::now();
    auto samples = gj8::run(context, preview);
    if (!samples) return samples;
    if (profile) {
        VELUNOR_LOG(log::Level::Debug, "velunor::gpu::gj8_gpu", "[gj8_gpu] {} = {:.3f} s", "propagate.total",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - preview_start).count());
    }
    profile_line(profile, "batch.nrlmsise.no_drag_preview", preview_start);
    for (std::uint32_t pass = 1; pass <= passes; ++pass) {
        const auto pass_start = std::chrono::steady_clock::now();
        const std::vector<double> table = gpu_density::density_table(contexts, *samples, samples_per_sat, request.r_eq);
        profile_line(profile, "batch.nrlmsise.density_eval", pass_start);
        profile_line(profile, fmt::format("batch.nrlmsise.density_table_pass{}", pass), pass_start);
        gj8::RunRequest drag = request;
        drag.density = gj8::DensitySource::ProcessorTable;
        drag.density_table = table;
        drag.drag_pass_number = pass;
        // Earlier passes are read back in full and timed here; the last one times its own drag
        // run and its sampled read-back.
        if (pass < passes) {
            drag.sample_indices = every;
            drag.profile = nullptr;
        }
        const auto drag_start = std::chrono::steady_clock::now();
        auto next = gj8::run(context, drag);
        if (!next) return next;
        if (pass < passes) profile_line(profile, fmt::format("batch.nrlmsise.drag_pass{}", pass), drag_start);
        samples = std::move(next);
    }
    return samples;
}

// The grid points read back and, per output epoch, the positions of its bracketing points among
// them (equal positions when one point serves).
struct InterpolationMap {
    std::vector<std::uint32_t> needed;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> brackets;
};

InterpolationMap interpolation_map(const std::vector<double>& grid_offsets, const std::vector<double>& output_offsets) {
    const auto last = static_cast<std::uint32_t>(grid_offsets.size() - 1);
    InterpolationMap map;
    map.needed = {0, last};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> raw;
    raw.reserve(output_offsets.size());
    for (const double t : output_offsets) {
        if (!(t > grid_offsets.front())) {
            raw.emplace_back(0, 0);
        } else if (t >= grid_offsets.back()) {
            raw.emplace_back(last, last);
        } else {
            // The first grid point at or after t.
            const auto k = static_cast<std::uint32_t>(
                std::lower_bound(grid_offsets.begin(), grid_offsets.end(), t) - grid_offsets.begin());
            if (grid_offsets[k] == t) {
                raw.emplace_back(k, k);
            } else {
                raw.emplace_back(k - 1, k);
            }
        }
        map.needed.push_back(raw.back().first);
        map.needed.push_back(raw.back().second);
    }
    std::sort(map.needed.begin(), map.needed.end());
    map.needed.erase(std::unique(map.needed.begin(), map.needed.end()), map.needed.end());
    const auto position = [&](std::uint32_t index) {
        return static_cast<std::uint32_t>(std::lower_bound(map.needed.begin(), map.needed.end(), index) -
                                          map.needed.begin());
    };
    map.brackets.reserve(raw.size());
    for (const auto& [a, b] : raw) map.brackets.emplace_back(position(a), position(b));
    return map;
}

// The state of one satellite at output epoch k from the read-back points (cubic Hermite between
// the two bracketing grid points), or its error.
Result<CartesianState, CoreError> sampled_state(std::span<const double> samples, const InterpolationMap& map,
                                                const std::vector<ModifiedJulianDate>& grid,
                                                const std::vector<ModifiedJulianDate>& outputs,
                                                const std::vector<double>& grid_offsets,
                                                const std::vector<double>& output_offsets, std::size_t k) {
    const auto point = [&](std::uint32_t p) {
        integrator::Vector3 r{samples[6 * p], samples[6 * p + 1], samples[6 * p + 2]};
        integrator::Vector3 v{samples[6 * p + 3], samples[6 * p + 4], samples[6 * p + 5]};
        return std::pair{r, v};
    };
    const auto [a, b] = map.brackets[k];
    auto [ra, va] = point(a);
    const std::uint32_t ga = map.needed[a];
    const auto finite = [](const integrator::Vector3& x) {
        return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]);
    };
    if (!finite(ra) || !finite(va)) return Err{integrator::non_finite_state(grid[ga], ra, va)};
    CartesianState state;
    state.reference_frame = core::ReferenceFrame::TEME;
    if (a == b) {
        state.epoch = grid[ga];
        state.position = {ra};
        state.velocity = elements::CartesianVector{va};
        return state;
    }
    auto [rb, vb] = point(b);
    const std::uint32_t gb = map.needed[b];
    if (!finite(rb) || !finite(vb)) return Err{integrator::non_finite_state(grid[gb], rb, vb)};
    const double delta = grid_offsets[gb] - grid_offsets[ga];
    if (std::fabs(delta) < 2.220446049250313e-16) {
        state.epoch = grid[ga];
        state.position = {ra};
        state.velocity = elements::CartesianVector{va};
        return state;
    }
    const double tau = (output_offsets[k] - grid_offsets[ga]) / delta;
    const double t2 = tau * tau;
    const double t3 = t2 * tau;
    const double h00 = 2.0 * t3 - 3.0 * t2 + 1.0;
    const double h10 = t3 - 2.0 * t2 + tau;
    const double h01 = 3.0 * t2 - 2.0 * t3;
    const double h11 = t3 - t2;
    const double d00 = (6.0 * t2 - 6.0 * tau) / delta;
    const double d10 = 3.0 * t2 - 4.0 * tau + 1.0;
    const double d01 = (6.0 * tau - 6.0 * t2) / delta;
    const double d11 = 3.0 * t2 - 2.0 * tau;
    integrator::Vector3 r{};
    integrator::Vector3 v{};
    for (std::size_t i = 0; i < 3; ++i) {
        r[i] = h00 * ra[i] + delta * h10 * va[i] + h01 * rb[i] + delta * h11 * vb[i];
        v[i] = d00 * ra[i] + d10 * va[i] + d01 * rb[i] + d11 * vb[i];
    }
    state.epoch = outputs[k];
    state.position = {r};
    state.velocity = elements::CartesianVector{v};
    return state;
}

std::variant<Ephemeris, CoreError> assemble_satellite(const BatchSatellite& satellite, std::span<const double> samples,
                                                      const InterpolationMap& map,
                                                      const std::vector<ModifiedJulianDate>& grid,
                                                      const std::vector<ModifiedJulianDate>& outputs,
                                                      const std::vector<double>& grid_offsets,
                                                      const std::vector<double>& output_offsets,
                                                      core::ReferenceFrame target,
                                                      frames::PerformancePriority priority) {
    std::optional<Ephemeris> ephemeris;
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        auto state = sampled_state(samples, map, grid, outputs, grid_offsets, output_offsets, k);
        if (!state) return std::move(state).error();
        CartesianState out = std::move(*state);
        if (target != core::ReferenceFrame::TEME) {
            auto converted = elements::to_reference_frame(out, target, priority);
            if (!converted) return CoreError::state_conversion(std::move(converted).error());
            out = std::move(*converted);
        }
        if (!ephemeris) {
            ephemeris = Ephemeris::create(satellite.satellite_id, std::nullopt, std::move(out), outputs.size());
        } else {
            ephemeris->add_state(std::move(out));
        }
    }
    ephemeris->finalize_uniform_grid();
    return std::move(*ephemeris);
}

std::optional<std::vector<BatchEphemerisResult>> gpu_path(const gpu::GpuContext& context,
                                                          const BatchIntegrator& batch,
                                                          const ModifiedJulianDate& start,
                                                          const ModifiedJulianDate& end, const time::TimeSpan& step,
                                                          core::ReferenceFrame target) {
    namespace gj8 = gpu::gj8_gpu;
    const IntegratorSettings& settings = batch.settings;
    const ForceModelSettings& force = settings.force_model;
    // The device kernels model drag with NRLMSISE-00 only; another drag model stays on the processor.
    if (force.include_drag && force.drag_model != bodies::DragModel::NRLMSISE00) return std::nullopt;
    const bool drag = force.include_drag;
    // The processor force model accepts only the Earth as central body; so does this path, with
    // the same error for every satellite.
    if (force.central_body != bodies::CelestialBody::Earth) {
        return fail_all(batch, CoreError::state_conversion("Only Earth is currently supported as central body"));
    }

    // The step: the smallest of the settings' step, the output step and every orbit's cap.
    auto span_seconds = integrator::seconds_between(end, start);
    if (!span_seconds) return fail_all(batch, span_seconds.error());
    const double span = *span_seconds;
    const double d = span >= 0.0 ? 1.0 : -1.0;
    const double s_out = std::fabs(time::in_seconds(step));
    double h0 = std::fabs(settings.step_size);
    if (!std::isnan(s_out)) h0 = std::min(h0, s_out);
    double h = h0;
    for (const BatchSatellite& satellite : batch.satellites) {
        const integrator::Vector3 velocity =
            satellite.state.velocity ? satellite.state.velocity->inner : integrator::Vector3{};
        h = std::min(h, integrator::cap_step_for_orbit(satellite.state.position.inner, velocity, h0));
    }
    h *= d;
    // Only forward windows are integrated here; a backward window goes to the processor.
    if (d < 0.0) return std::nullopt;
    const double beyond = span - 8.0 * h;
    const double steps = h == 0.0 ? 0.0 : std::ceil(beyond / h);
    if (h == 0.0 || !(std::fabs(beyond) >= 1e-9) || !(steps >= 1.0)) {
        VELUNOR_LOG(log::Level::Warn, kGpuLogTarget,
                    "BatchIntegrator GPU path: window <= 8 startup steps ({:.3f}s vs h={:.3f}s); falling back to CPU",
                    span, h);
        return std::nullopt;
    }
    // Windows whose epoch records would not fit one device buffer, or that need more steps than a
    // satellite's grid may hold, stay on the processor (the kernels count steps in 32 bits).
    const std::uint64_t limit = std::min(context.max_storage_buffer_binding_size, context.max_buffer_size);
    if (steps > static_cast<double>(limit / (gj8::kEpochStride * sizeof(float))) ||
        steps > kMaxBatchEpochsPerSatellite) {
        return std::nullopt;
    }
    const auto n = static_cast<std::uint32_t>(steps);

    // Force epochs: start, the 40 Dormand-Prince stage epochs, then one per predict-correct step.
    constexpr std::array<double, 5> kStageNodes{0.2, 0.3, 0.8, 0.8888888888888888, 1.0};
    std::vector<ModifiedJulianDate> force_epochs;
    force_epochs.reserve(gj8::kStartupEpochCount + n);
    force_epochs.push_back(start);
    for (std::uint32_t i = 0; i < 8; ++i) {
        for (const double c : kStageNodes) force_epochs.push_back(integrator::add_seconds(start, (i + c) * h));
    }
    for (std::uint32_t k = 0; k < n; ++k) force_epochs.push_back(integrator::add_seconds(start, (9.0 + k) * h));
    std::vector<ModifiedJulianDate> grid;
    grid.reserve(9 + n);
    for (std::uint32_t j = 0; j < 9 + n; ++j) grid.push_back(integrator::add_seconds(start, j * h));

    const auto has = [&](bodies::CelestialBody body) {
        return std::find(force.third_bodies.begin(), force.third_bodies.end(), body) != force.third_bodies.end();
    };
    gpu::gj8_force_precompute::ContextFlags flags;
    flags.sun = has(bodies::CelestialBody::Sun) || force.use_srp || force.include_tides;
    flags.moon = has(bodies::CelestialBody::Moon) || force.include_tides;
    flags.source = force.ephemeris_source;
    flags.nrlmsise = drag;
    auto records = gpu::gj8_force_precompute::build_epoch_records(force_epochs, flags);
    // An Earth orientation or a Sun or Moon the processor could not obtain fails every satellite
    // with the processor's error.
    if (!records) return fail_all(batch, records.error());

    // Initial states in TEME at start; a state of another epoch is first carried to start on the
    // processor.
    const std::size_t count = batch.satellites.size();
    std::vector<std::optional<CoreError>> status(count);
    std::vector<double> initial(6 * count, 0.0);
    std::vector<float> properties(4 * count, 0.0F);
    const auto priority = force.frame_transform_priority;
    core::parallel_for(count, [&](std::size_t i) {
        const BatchSatellite& satellite = batch.satellites[i];
        auto teme = elements::to_reference_frame(satellite.state, core::ReferenceFrame::TEME, priority);
        if (!teme) {
            status[i] = CoreError::state_conversion(std::move(teme).error());
            return;
        }
        if (!teme->velocity) {
            status[i] = CoreError::velocity_required();
            return;
        }
        CartesianState state = std::move(*teme);
        auto offset = integrator::seconds_between(start, state.epoch);
        if (!offset) {
            status[i] = std::move(offset).error();
            return;
        }
        if (*offset != 0.0) {
            integrator::Integrator carrier(settings);
            auto carried = integrator::propagate_to_epoch(carrier, start, state, satellite.properties);
            if (!carried) {
                status[i] = std::move(carried).error();
                return;
            }
            state = std::move(*carried);
        }
        for (std::size_t c = 0; c < 3; ++c) {
            initial[6 * i + c] = state.position.inner[c];
            initial[6 * i + 3 + c] = state.velocity->inner[c];
        }
        const PhysicalProperties& p = satellite.properties;
        const bool massive = p.mass > 0.0;
        properties[4 * i] = static_cast<float>(p.drag_coefficient);
        properties[4 * i + 1] = massive ? static_cast<float>(p.drag_area / p.mass) : 0.0F;
        properties[4 * i + 2] = static_cast<float>(p.srp_coefficient);
        properties[4 * i + 3] = massive ? static_cast<float>(p.srp_area / p.mass) : 0.0F;
    });

    std::uint32_t force_flags = gj8::kFlagGravity;
    if (force.use_srp) force_flags |= gj8::kFlagSrp | (force.use_shadow ? gj8::kFlagShadow : 0U);
    if (force.include_tides) force_flags |= gj8::kFlagTides;
    if (has(bodies::CelestialBody::Sun)) force_flags |= gj8::kFlagSunThird;
    if (has(bodies::CelestialBody::Moon)) force_flags |= gj8::kFlagMoonThird;
    if (drag) force_flags |= gj8::kFlagDrag | gj8::kFlagDragNrlmsise;
    // The named model's own table (WGS 84 evaluates the EGM96 field, as the processor does), with
    // the table's gravitational parameter and radius.
    const bodies::GravityCoefficientTable& table = bodies::earth_model(force.gravity_model).gravity_field;
    const std::uint32_t table_degree = std::min(table.max_degree, gj8::kMaxGravityDegree);
    const std::uint32_t degree = force.gravity_order ? std::min(*force.gravity_order, table_degree) : table_degree;

    // Output epochs: start, start + step, ... while more than 1 ns before end, then end itself.
    std::vector<ModifiedJulianDate> outputs;
    std::vector<double> offsets;
    for (ModifiedJulianDate cur = start;;) {
        auto remaining = integrator::seconds_between(end, cur);
        if (!remaining) return fail_all(batch, remaining.error());
        if (std::fabs(*remaining) <= 1e-9 || *remaining <= 0.0) break;
        outputs.push_back(cur);
        cur = cur + step;
    }
    outputs.push_back(end);
    offsets.reserve(outputs.size());
    for (const ModifiedJulianDate& e : outputs) {
        auto t = integrator::seconds_between(e, start);
        if (!t) return fail_all(batch, t.error());
        offsets.push_back(*t);
    }
    std::vector<double> grid_offsets;
    grid_offsets.reserve(grid.size());
    for (const ModifiedJulianDate& g : grid) grid_offsets.push_back(time::in_seconds(time::canonical_difference(g, start)));
    const InterpolationMap map = interpolation_map(grid_offsets, offsets);

    // Chunks whose output (9 + n points of 48 bytes per satellite) fits one device buffer.
    const std::uint64_t per_satellite = (9ULL + n) * 48ULL;
    std::uint64_t chunk = std::max<std::uint64_t>(1, limit / per_satellite);
    if (const auto cap = max_sats_per_chunk()) chunk = std::min(chunk, *cap);
    if (chunk < count) {
        VELUNOR_LOG(log::Level::Debug, kGpuLogTarget,
                    "BatchIntegrator GPU: chunking {} sats into groups of {} ({} B/sat output vs {} B device buffer "
                    "limit)",
                    count, chunk, per_satellite, limit);
    }

    std::vector<BatchEphemerisResult> results(count, BatchEphemerisResult{{}, CoreError::insufficient_data()});
    // VELUNOR_GPU_PROFILE (any value, read on every call) times the device run and the assembly.
    const bool profile = std::getenv("VELUNOR_GPU_PROFILE") != nullptr;
    const DragVariant variant = drag ? drag_variant() : DragVariant{};
    std::optional<std::vector<gpu_density::DensityEpochContext>> contexts;
    // The integration of the satellites [a, a + m): its samples, satellite-major.
    const auto integrate = [&](std::size_t a, std::size_t m) -> Result<std::vector<double>, std::string> {
        gj8::RunRequest request;
        request.initial_states = std::span<const double>(initial).subspan(6 * a, 6 * m);
        request.properties = std::span<const float>(properties).subspan(4 * a, 4 * m);
        request.epoch_data = *records;
        request.gravity = &table;
        request.mu = table.mu;
        request.r_eq = table.radius;
        request.h = h;
        request.gravity_degree = degree;
        request.force_flags = force_flags;
        request.n_steps = n;
        request.sample_indices = map.needed;
        request.chunk_size = chunk;
        if (!drag) return gj8::run(context, request);
        if (profile) request.profile = profile_sink();
        if (variant.fused) {
            request.density = gj8::DensitySource::Fused;
            return gj8::run(context, request);
        }
        if (!variant.processor_table) {
            request.density = gj8::DensitySource::DeviceTable;
            request.table_passes = variant.passes;
            return gj8::run(context, request);
        }
        if (!contexts) {
            const auto contexts_start = std::chrono::steady_clock::now();
            contexts = density_contexts(force_epochs);
            profile_line(profile, "batch.nrlmsise.density_epoch_contexts", contexts_start);
        }
        return processor_table_chunk(context, request, variant.passes, *contexts, profile);
    };
    // Every chunk in one device submission, except with the processor density table, whose passes
    // go through the host chunk by chunk.
    const std::size_t group = drag && variant.processor_table ? chunk : count;
    for (std::size_t a = 0; a < count; a += group) {
        const std::size_t m = std::min<std::size_t>(group, count - a);
        const auto run_start = std::chrono::steady_clock::now();
        Result<std::vector<double>, std::string> samples = integrate(a, m);
        if (profile) {
            VELUNOR_LOG(log::Level::Debug, "velunor::gpu::gj8_gpu", "[gj8_gpu] {} = {:.3f} s", "propagate.total",
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - run_start).count());
        }
        if (!samples) {
            VELUNOR_LOG(log::Level::Debug, kGpuLogTarget, "BatchIntegrator GPU run failed: {}", samples.error());
            return std::nullopt;
        }
        const std::size_t per = 6 * map.needed.size();
        const auto assembly_start = std::chrono::steady_clock::now();
        core::parallel_for(m, [&](std::size_t s) {
            const std::size_t i = a + s;
            const BatchSatellite& satellite = batch.satellites[i];
            if (status[i]) {
                results[i] = {satellite.satellite_id, status_error(*status[i])};
                return;
            }
            results[i] = {satellite.satellite_id,
                          assemble_satellite(satellite, std::span<const double>(*samples).subspan(per * s, per), map,
                                             grid, outputs, grid_offsets, offsets, target, priority)};
        });
        if (profile) {
            VELUNOR_LOG(log::Level::Debug, kGpuLogTarget, "[velunor::gpu_profile] {}: {:.3f}s", "batch.output_assembly",
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - assembly_start).count());
        }
    }
    return results;
}

}  // namespace

BatchIntegrator BatchIntegrator::create(frames::PerformancePriority priority, bool drag) {
    BatchIntegrator batch;
    batch.settings = IntegratorSettings::preset(priority);
    batch.settings.force_model.include_drag = drag;
    return batch;
}

std::optional<std::vector<BatchEphemerisResult>> propagate_ephemeris_gpu(const BatchIntegrator& batch,
                                                                         const ModifiedJulianDate& start,
                                                                         const ModifiedJulianDate& end,
                                                                         const time::TimeSpan& step,
                                                                         core::ReferenceFrame target_frame) {
    const gpu::GpuContext* context = gpu::gpu_context();
    if (context == nullptr || !context->has_f64) return std::nullopt;
    return gpu_path(*context, batch, start, end, step, target_frame);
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
    if (!end_here) return fail_all(batch, integrator::epoch_difference_unavailable(end, start, end_here.error()));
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
