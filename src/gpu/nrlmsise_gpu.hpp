// NRLMSISE-00 on the GPU: the coefficient buffer, the shader texts built from nrlmsise.wgsl (the
// 64-bit density-table shader and the 32-bit model text that a fused integrator kernel includes),
// the parameter block and grid of a density-table pass, and runners that evaluate the model or
// build a density table on the device from host data.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "gpu/gpu.hpp"
#include "gpu/gpu_call.hpp"

namespace velunor::gpu::nrlmsise_gpu {

// The lines that cut nrlmsise.wgsl into its sections.
inline constexpr std::string_view kF64MathMarker = "// ─── 64-bit transcendentals ───";
inline constexpr std::string_view kLowLevelMarker = "// ─── Low-level helpers ───";
inline constexpr std::string_view kDragMarker = "// ─── Drag acceleration via NRLMSISE density (f64 wrapper) ───";
inline constexpr std::string_view kMissingDragMarker = "nrlmsise shader missing drag marker";

inline constexpr std::size_t kCoefficientCount = 3300;
inline constexpr std::uint32_t kStartupEpochCount = 41;  // the initial epoch and 8 start-up steps × 5 stages
inline constexpr std::uint32_t kEpochRecordFloats = 48;  // floats per per-epoch record
inline constexpr std::uint32_t kEpochInputsOffset = 31;  // doy, sec, f107a, f107, ap_a[7] start here
inline constexpr std::uint32_t kWorkgroupSize = 256;
inline constexpr std::uint32_t kMaxGroupsPerRow = 65535;

// The 3300 published coefficients rounded to 32-bit floats: pt, pd, ps, pdl, ptl, pma, ptm, pdm,
// sam, pavgm, two-dimensional arrays row by row. Built once.
[[nodiscard]] const std::vector<float>& coefficient_buffer();

// The density-table shader: its header, nrlmsise.wgsl up to the drag marker and the entry point
// `build_nrlmsise_density_table`. Fails with kMissingDragMarker when `source` lacks the marker.
[[nodiscard]] Result<std::string, std::string> density_table_shader_source(std::string_view source);
[[nodiscard]] Result<std::string, std::string> density_table_shader_source();

// The 32-bit model text for a kernel that evaluates the model inline: the declarations of
// nrlmsise.wgsl before its 64-bit transcendentals, the 32-bit transcendentals of
// nrlmsise_fast_math.wgsl, then the model section of nrlmsise.wgsl, both nrlmsise.wgsl parts with
// their float type narrowed. The including kernel declares `nrlm_coeff` (array<f32>) and calls
// `nrlmsise_density_kg_m3`.
[[nodiscard]] std::string fast_source();
// The same from another text of the model (the library's own nrlmsise.wgsl above).
[[nodiscard]] std::string fast_source(std::string_view source);

// The uniform block of a density-table pass (32 bytes, the kernel's layout).
struct DensityParams {
    std::uint32_t n_sats = 0;
    std::uint32_t samples_per_sat = 0;  // 9 + steps
    std::uint32_t density_epochs = 0;   // 41 + steps
    std::uint32_t startup_epoch_count = kStartupEpochCount;
    float r_eq_earth_hi = 0.0F;
    float r_eq_earth_lo = 0.0F;
    std::uint32_t dispatch_width = 0;  // 256 × the workgroups along x
    std::uint32_t pad3 = 0;
};
static_assert(sizeof(DensityParams) == 32);

struct DensityPass {
    DensityParams params;
    std::array<std::uint32_t, 3> workgroups{1, 1, 1};
};

// The parameter block and the two-dimensional grid of one pass over `n_sats` satellites and
// `n_steps` predict-correct steps. Fails when the table's entries do not fit 32-bit indices.
[[nodiscard]] Result<DensityPass, std::string> density_pass(std::uint64_t n_sats, std::uint64_t n_steps, double r_eq_km);

// The density-table pipeline, built once per process: bind group 0 takes the trajectory (6
// doubles per grid sample), the table written, the per-epoch records and the DensityParams; bind
// group 1 binding 3 the coefficient buffer. Fails with the build's text.
[[nodiscard]] Result<const ComputeProgram*, std::string> density_table_program(const GpuContext& context);

// Builds the density table on the device from host copies of the preview trajectory (6 doubles
// per grid sample, (9 + n_steps) samples per satellite, TEME km) and of the per-epoch records (48
// floats each, 41 + n_steps records). Returns n_sats × (41 + n_steps) densities (kg/m³), row by
// satellite. Fails with a text when the device has no 64-bit floats, an input has the wrong size,
// a buffer or grid exceeds a device limit, or the device call fails.
[[nodiscard]] Result<std::vector<double>, std::string> build_density_table(const GpuContext& context,
                                                                           std::span<const double> preview,
                                                                           std::span<const float> epoch_records,
                                                                           std::uint64_t n_sats,
                                                                           std::uint64_t n_steps, double r_eq_km);

// One evaluation point of the model.
struct ModelPoint {
    double doy = 172.0;
    double sec = 43200.0;
    double alt = 400.0;    // km
    double g_lat = 0.0;    // degrees
    double g_long = 0.0;   // degrees
    double lst = 12.0;     // hours
    double f107a = 150.0;
    double f107 = 150.0;
    double ap = 4.0;
    std::array<double, 7> ap_a{4.0, 4.0, 4.0, 4.0, 4.0, 4.0, 4.0};
};

enum class Precision : std::uint8_t { F64, F32 };

// The total mass density (kg/m³, anomalous oxygen included) of every point, evaluated on the
// device by the 64-bit build or the 32-bit fast path (the latter needs no 64-bit floats).
[[nodiscard]] Result<std::vector<double>, std::string> evaluate_density(const GpuContext& context,
                                                                        std::span<const ModelPoint> points,
                                                                        Precision precision);

}  // namespace velunor::gpu::nrlmsise_gpu
