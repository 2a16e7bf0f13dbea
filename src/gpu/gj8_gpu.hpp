// The Gauss-Jackson 8 batch integrator on the GPU (native 64-bit shader floats): the host-side
// tables of its force model (normalized gravity coefficients and Pines recursion factors per
// gravity table), the integration weights, the assembled kernel source, and one run that
// integrates a group of satellites in passes of at most 500 steps and reads back chosen grid
// points only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "environment/gravity_tables.hpp"
#include "core/result.hpp"
#include "gpu/gpu.hpp"

namespace velunor::gpu::gj8_gpu {

inline constexpr std::uint32_t kMaxGravityDegree = 36;
inline constexpr std::uint32_t kGravityStride = kMaxGravityDegree + 1;  // 37
inline constexpr std::size_t kGravityElements = kGravityStride * kGravityStride;  // 1369
inline constexpr std::size_t kPinesElements = 4103;
inline constexpr std::uint32_t kStartupEpochCount = 41;
inline constexpr std::uint32_t kStepsPerPass = 500;  // at most, per pass
// Loop iterations one kernel invocation may take: some drivers (Mesa's llvmpipe among them) stop
// every loop of an invocation once 65535 iterations have run in total, so passes are cut to stay
// below this, with a margin.
inline constexpr std::uint64_t kLoopIterationBudget = 60000;
inline constexpr std::uint32_t kWorkgroupSize = 64;
inline constexpr std::size_t kEpochStride = 48;   // floats per epoch record
inline constexpr std::size_t kHistoryDoubles = 81;  // 9 points of position, velocity, acceleration

// Force bits of the kernel.
inline constexpr std::uint32_t kFlagGravity = 1;
inline constexpr std::uint32_t kFlagDrag = 2;
inline constexpr std::uint32_t kFlagSrp = 4;
inline constexpr std::uint32_t kFlagShadow = 8;
inline constexpr std::uint32_t kFlagSunThird = 16;
inline constexpr std::uint32_t kFlagMoonThird = 32;
inline constexpr std::uint32_t kFlagTides = 64;
inline constexpr std::uint32_t kFlagDragNrlmsise = 128;

// Fixed constants of the kernel's force model.
inline constexpr double kMuSun = 132712440018.0;        // km^3/s^2
inline constexpr double kMuMoon = 4902.800066;          // km^3/s^2
inline constexpr double kSrpPressure = 4.5e-6;          // N/m^2 at 1 AU
inline constexpr double kAuKm = 149597870.7;            // km
inline constexpr float kOmegaEarth = 7.2921159e-5F;     // rad/s
inline constexpr float kSunRadius = 696000.0F;          // km

// An exact rational weight.
struct Rational {
    std::int64_t numerator;
    std::int64_t denominator;
};

// The 55 weights in kernel order: Stormer predictor (9: a(n) ... a(n-8)), Cowell corrector
// (9: a(n+1) ... a(n-7)), Adams-Bashforth (8), Adams-Moulton (9), Dormand-Prince 5(4) (20:
// a21; a31, a32; ...; a61..a65; b1, b3, b4, b5, b6).
[[nodiscard]] const std::array<Rational, 55>& weight_rationals() noexcept;

// The weights as the kernel reads them: 110 floats, each weight as (hi, lo).
[[nodiscard]] std::vector<float> weight_pairs();

// Fully normalized coefficients of a table on the kernel's 37 × 37 grid (degree ≤ 36).
struct NormalizedGravity {
    std::vector<double> c;
    std::vector<double> s;
};
[[nodiscard]] NormalizedGravity normalized_gravity(const bodies::GravityCoefficientTable& table);

// The factors of the normalized derived-Legendre recursion (4103 doubles).
[[nodiscard]] const std::vector<double>& pines_norm();

// The text of the drag-free integration kernel, entry point `gj8_propagate`.
[[nodiscard]] std::string no_drag_shader_source();

// The text of the integration kernel whose drag reads a density table (binding 10: one density per
// satellite and force epoch), entry point `gj8_propagate`.
[[nodiscard]] std::string table_drag_shader_source();

// The text of the integration kernel that evaluates NRLMSISE-00 in 32-bit floats inside every
// force evaluation (binding 10 the model's coefficients, 11 a one-word atomic), entry point
// `gj8_propagate`. Fails with "nrlmsise shader missing low-level marker" or "nrlmsise shader
// missing drag marker" when the model text lacks a section line.
[[nodiscard]] Result<std::string, std::string> fused_drag_shader_source(std::string_view nrlmsise_source);
[[nodiscard]] Result<std::string, std::string> fused_drag_shader_source();

// The text of the point-gathering kernel, entry point `sample_gj8_output`.
[[nodiscard]] std::string sample_output_shader_source();

// One pass of a run: its first predict-correct step and its step count.
struct Pass {
    std::uint32_t first_step;
    std::uint32_t steps;
};

// The passes of a run of `n_steps` steps at the gravity degree: at most kStepsPerPass steps each,
// and few enough that an invocation's loop iterations (the start-up in the first pass, the
// Legendre recursion at every force evaluation) stay within kLoopIterationBudget. At least one.
// `extra_per_evaluation` counts the loop iterations a force evaluation adds beyond gravity (the
// drag term's).
[[nodiscard]] std::vector<Pass> plan_passes(std::uint32_t n_steps, std::uint32_t gravity_degree,
                                            std::uint64_t extra_per_evaluation = 0);

// Where the drag term of a run takes its atmospheric density from. The drag bits of the force flags
// take effect only with a source other than None.
enum class DensitySource : std::uint8_t {
    None,            // no drag term
    DeviceTable,     // tables built on the device: a drag-free preview, then `table_passes` passes,
                     // each building the table along the latest trajectory and integrating again
    ProcessorTable,  // `density_table`, filled on the processor
    Fused,           // NRLMSISE-00 in 32-bit floats inside every force evaluation
};

// One run over a group of satellites.
struct RunRequest {
    std::span<const double> initial_states;  // 6 per satellite, TEME km and km/s, at the first grid point
    std::span<const float> properties;       // 4 per satellite: cd, drag A/m, cr, SRP A/m
    std::span<const float> epoch_data;       // 48 floats per force epoch, 41 + n_steps epochs
    const bodies::GravityCoefficientTable* gravity = nullptr;  // the table the field is evaluated with
    double mu = 0.0;     // km^3/s^2
    double r_eq = 0.0;   // km
    double h = 0.0;      // signed step, s
    std::uint32_t gravity_degree = kMaxGravityDegree;
    std::uint32_t force_flags = kFlagGravity;
    std::uint32_t n_steps = 0;  // predict-correct steps after the start-up
    std::span<const std::uint32_t> sample_indices;  // grid points to read back, each below 9 + n_steps
    DensitySource density = DensitySource::None;
    std::uint32_t table_passes = 1;          // DeviceTable: 1 to 3
    std::span<const double> density_table;  // ProcessorTable: satellite-major, 41 + n_steps per satellite (kg/m³)
    // Profiling of a drag run: when set, the run is submitted stage by stage, waits for the device
    // after each and reports each stage's label and seconds ("batch.nrlmsise.no_drag_preview",
    // "batch.nrlmsise.density_table_gpu_pass{p}", "batch.nrlmsise.drag_pass{p}",
    // "batch.nrlmsise.fused_pass", then "batch.nrlmsise.final_readback"); the density passes also
    // write the kernel-side lines "density_gpu.buffers_setup" and "density_gpu.enqueue_total".
    std::function<void(std::string_view label, double seconds)> profile;
    std::uint32_t drag_pass_number = 1;  // ProcessorTable: the pass number of its profile label
    // Satellites per chunk (0: all in one). The chunks run one after another in one submission,
    // sharing the per-call buffers (epoch records, coefficients, weights, output and history); a
    // ProcessorTable run takes one chunk.
    std::uint64_t chunk_size = 0;
};

// Integrates the group and returns, satellite-major, the six values of each chosen grid point
// (value (s × |indices| + j) × 6 + c). Fails with a text on any device error, a wait longer than
// the context's time-out, a lost device or a buffer beyond the device limits.
[[nodiscard]] Result<std::vector<double>, std::string> run(const GpuContext& context, const RunRequest& request);

}  // namespace velunor::gpu::gj8_gpu
