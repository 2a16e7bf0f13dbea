// The one GPU device of the process: adapter choice, device and queue, bounded waits and the
// state of the device after a loss. Built on the first GPU request, never at import.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "core/variant_text.hpp"
#include "gpu/pipeline_cache.hpp"
#include "gpu/wgpu_api.hpp"

namespace velunor::gpu {

enum class AdapterDeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
VELUNOR_VARIANT_TEXTS(AdapterDeviceType, "Other", "IntegratedGpu", "DiscreteGpu", "VirtualGpu", "Cpu")

enum class AdapterBackend : std::uint8_t { Noop, Vulkan, Metal, Dx12, Gl, BrowserWebGpu };
VELUNOR_VARIANT_TEXTS(AdapterBackend, "Noop", "Vulkan", "Metal", "Dx12", "Gl", "BrowserWebGpu")

// What the API tells of one adapter.
struct AdapterDescription {
    std::string name;
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;
    AdapterDeviceType device_type = AdapterDeviceType::Other;
    AdapterBackend backend = AdapterBackend::Noop;
    std::string driver;
    std::string driver_info;
    bool offers_f64 = false;
    bool offers_pipeline_cache = false;
};

// (device-type rank, back-end rank); smaller is preferred, compared lexicographically.
using AdapterRank = std::pair<std::int32_t, std::int32_t>;
[[nodiscard]] AdapterRank adapter_rank(const AdapterDescription& adapter) noexcept;

struct LogLine {
    log::Level level;
    std::string message;
};

struct AdapterChoice {
    std::optional<std::size_t> chosen;  // index into the enumerated adapters
    std::vector<LogLine> lines;         // the lines the choice logs, in order
};

// Picks the adapter: Cpu adapters are rejected with one INFO line each unless `allow_software`
// (then they pass the filter, silently, and rank last); `filter` (VELUNOR_GPU_ADAPTER) must be a
// case-sensitive substring of the name; the survivors are stably sorted by `adapter_rank`.
[[nodiscard]] AdapterChoice choose_adapter(std::span<const AdapterDescription> adapters,
                                           const std::optional<std::string>& filter, bool allow_software);

// The process-wide device context. Never destroyed; its device is released by the exit hooks only.
struct GpuContext {
    const WgpuApi* api = nullptr;
    WGPUDevice device = nullptr;
    WGPUQueue queue = nullptr;
    AdapterDescription adapter;
    bool has_f64 = false;
    bool fused_fma = false;  // the device's f32 fma rounds once (probed when the device opens)
    std::uint64_t max_storage_buffer_binding_size = 0;
    std::uint64_t max_buffer_size = 0;
    std::uint32_t max_workgroups_per_dimension = 0;
    std::uint32_t max_storage_buffers_per_stage = 0;
    std::optional<OpenedPipelineCache> pipeline_cache;
    std::chrono::duration<double> timeout{600.0};  // bound of every wait on the device
    std::atomic<bool> lost{false};                 // set by the device-lost callback
    std::atomic<std::uint64_t> uncaptured_errors{0};  // errors outside any error scope
};

// The context, built on the first call (on the calling thread, outside the host's lock; concurrent
// first callers wait for it). None when no usable adapter exists, the device cannot be opened, or
// the device was lost since; none too in a process forked after its parent asked for the device
// (one INFO line), and once the GPU work is stopped at exit. Never fails otherwise.
[[nodiscard]] const GpuContext* gpu_context();

// How long an exit hook waits for the GPU work in flight.
inline constexpr std::chrono::milliseconds kExitWait{3'000};

// Stops the process's GPU work before it exits; the calling thread is the one that runs the exit.
// New work is refused (gpu_context gives none), the waits of the work in flight return, and the
// call waits up to `limit` for it to end. Other threads whose GPU work was stopped sleep until the
// process is gone; on the calling thread a GPU call fails with "GPU work stopped: the process is
// exiting". Then, within the same `limit`, the device finishes what was submitted, and the compiled
// programs, the queue and the device are released in that order (the programs destroyed afterwards
// release nothing). A device still running a submission at the end of `limit` (a stopped call's
// long dispatch) is kept: its release would wait for that dispatch. True when all GPU work ended
// in time, false when some was abandoned (the device is then kept too); later calls do not wait
// again. Run by the exit hooks.
[[nodiscard]] bool stop_gpu_work(std::chrono::milliseconds limit) noexcept;

// Whether an exit hook released the device.
[[nodiscard]] bool gpu_device_released() noexcept;

// VELUNOR_GPU_TIMEOUT_SECONDS as a positive finite number of seconds; 600 when unset or invalid.
[[nodiscard]] std::chrono::duration<double> gpu_timeout_from_environment();

// Whether VELUNOR_GPU_ALLOW_SOFTWARE admits software adapters: set to anything but "0" (or empty).
[[nodiscard]] bool allow_software_from_environment();

}  // namespace velunor::gpu
