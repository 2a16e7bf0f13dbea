// The fused SGP4-XP pass on the GPU: its shader text, its pipeline (built once per process) and
// one dispatch over a batch of satellites. Preparing the satellites and decoding the states is the
// batch driver's part (propagation/batch_sgp4/xp_batch).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "gpu/gpu.hpp"

namespace velunor::gpu::xp_fused_gpu {

// The kernel's per-satellite record (72 bytes, the layout of the shader's XPSatMode1Params).
struct XPSatMode1Params {
    std::uint32_t ls_mode = 0;          // 3: deep-space lunar-solar rates, 95-minute steps
    std::uint32_t include_drag = 0;
    std::uint32_t include_tesral = 0;
    std::uint32_t include_rp = 0;
    std::int32_t resonance_type = 0;
    std::uint32_t tesseral_offset = 0;
    std::uint32_t tesseral_len = 0;
    std::uint32_t _pad2 = 0;
    double epoch_ds50 = 0.0;            // element-set epoch, days since 1950 January 0.0 UTC
    double drag_coeff = 0.0;
    double rp_coeff = 0.0;
    double initial_step = 0.0;          // first step in minutes (not read by the kernel)
    double tesral_epoch_phase = 0.0;
};
static_assert(sizeof(XPSatMode1Params) == 72);

inline constexpr std::size_t kSeedStride = 13;  // elements, rates, time of the epoch node
inline constexpr std::size_t kLsRow = 14;       // Sun and Moon record per (satellite, epoch)

// The inputs of one dispatch, satellite-major: n satellites, `n_epochs` epochs each.
struct FusedInput {
    std::span<const double> seeds;               // n × 13
    std::span<const XPSatMode1Params> params;    // n
    std::span<const double> ls_rows;             // n × n_epochs × 14
    std::span<const double> minutes;             // n × n_epochs, ascending per satellite
    std::size_t n_epochs = 0;
    // The resonance tables of all satellites one after the other; a satellite's table is
    // [tesseral_offset, tesseral_offset + tesseral_len) of its parameter record.
    std::span<const double> tesseral;
};

// The read-back: 6 values per (satellite, epoch) (km and km/s, TEME) and one code per satellite
// (0 success; a satellite's states are meaningful only with code 0).
struct FusedOutput {
    std::vector<double> states;
    std::vector<std::int32_t> codes;
};

// The shader: the double-single library, the shared SGP4-XP body and the fused kernel, joined
// with one line feed.
[[nodiscard]] std::string fused_shader_source();

// The Sun and Moon rows as double-single pairs (hi, lo) for the kernel, converted on the pool.
[[nodiscard]] std::vector<float> ls_rows_to_ds(std::span<const double> rows);

// Runs the kernel over all satellites and epochs, split into as many dispatches as the device's
// buffer, binding and workgroup limits need. The pipeline is built on first use. Fails with a text
// when the context has no 64-bit floats, the pipeline cannot be built, or a dispatch fails (API
// error, time-out, lost device); never hangs or ends the process.
[[nodiscard]] Result<FusedOutput, std::string> dispatch(const GpuContext& context, const FusedInput& input);

}  // namespace velunor::gpu::xp_fused_gpu
