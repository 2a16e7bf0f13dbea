#include "gpu/gpu.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "core/make_once.hpp"
#include "core/utf8_text.hpp"
#include "gpu/gpu_activity.hpp"
#include "gpu/gpu_call.hpp"
#include "gpu/queue_wait.hpp"

namespace velunor::gpu {
namespace {

constexpr std::string_view kTarget = "velunor::gpu";
// The Wayland client library's own messages, which depend on the machine's display set-up.
constexpr std::string_view kWaylandTarget = "velunor::gpu::wayland";

// Where this process stands with its device. Inherited by a forked child, which looks at it in its
// fork handler.
enum class Setup : int {
    NotAsked,      // no GPU request yet: a forked child makes its own device on first use
    Asked,         // the device was asked for (it may exist, or be being built)
    NoDevice,      // the build found no usable device
    ForkedChild,   // a child forked after its parent asked: the parent's device is not its own
};
std::atomic<Setup> g_setup{Setup::NotAsked};
std::atomic<bool> g_fork_line_logged{false};
// The context once built, for the exit hooks (which must not enter the one-time slot).
std::atomic<GpuContext*> g_built{nullptr};
std::atomic<bool> g_release_tried{false};
std::atomic<bool> g_device_released{false};

// Runs in the child of fork(), where only the forking thread exists. The parent's device lives on
// driver threads the child does not have (a call on it waits for them until its time-out), and a
// device of its own, opened in a child whose parent had one, hangs in its first submission inside
// the driver (lavapipe). So the child leaves its parent's context (and a build of it in progress)
// alone for good and has no GPU: callers fall back as without a device. A child forked before its
// parent asked for the device opens its own on first use.
void after_fork_in_child() noexcept {
    if (g_setup.load(std::memory_order_relaxed) == Setup::Asked) g_setup.store(Setup::ForkedChild);
}

[[maybe_unused]] const int g_fork_handler = ::pthread_atfork(nullptr, nullptr, &after_fork_in_child);

std::string wgpu_text_of(WGPUStringView view) {
    if (view.data == nullptr) return {};
    if (view.length == WGPU_STRLEN) return std::string(view.data);
    return std::string(view.data, view.length);
}

WGPUStringView wgpu_view_of(std::string_view text) { return WGPUStringView{text.data(), text.size()}; }

AdapterDeviceType device_type_of(WGPUAdapterType type) {
    switch (type) {
        case WGPUAdapterType_DiscreteGPU: return AdapterDeviceType::DiscreteGpu;
        case WGPUAdapterType_IntegratedGPU: return AdapterDeviceType::IntegratedGpu;
        case WGPUAdapterType_CPU: return AdapterDeviceType::Cpu;
        default: return AdapterDeviceType::Other;
    }
}

AdapterBackend backend_of(WGPUBackendType type) {
    switch (type) {
        case WGPUBackendType_Vulkan: return AdapterBackend::Vulkan;
        case WGPUBackendType_Metal: return AdapterBackend::Metal;
        case WGPUBackendType_D3D12: return AdapterBackend::Dx12;
        case WGPUBackendType_OpenGL:
        case WGPUBackendType_OpenGLES: return AdapterBackend::Gl;
        case WGPUBackendType_WebGPU: return AdapterBackend::BrowserWebGpu;
        default: return AdapterBackend::Noop;
    }
}

AdapterDescription describe(const WgpuApi& api, WGPUAdapter adapter) {
    AdapterDescription description;
    WGPUAdapterInfo info{};
    if (api.wgpuAdapterGetInfo(adapter, &info) == WGPUStatus_Success) {
        // The adapter's name is the device text; the driver name and information are the vendor
        // and description texts of the API's record.
        description.name = wgpu_text_of(info.device);
        description.driver = wgpu_text_of(info.vendor);
        description.driver_info = wgpu_text_of(info.description);
        description.vendor_id = info.vendorID;
        description.device_id = info.deviceID;
        description.device_type = device_type_of(info.adapterType);
        description.backend = backend_of(info.backendType);
        api.wgpuAdapterInfoFreeMembers(info);
    }
    description.offers_f64 =
        api.wgpuAdapterHasFeature(adapter, static_cast<WGPUFeatureName>(WGPUNativeFeature_ShaderF64)) != 0;
    description.offers_pipeline_cache =
        api.wgpuAdapterHasFeature(adapter, static_cast<WGPUFeatureName>(WGPUNativeFeature_PipelineCache)) != 0;
    return description;
}

std::optional<std::string> adapter_filter() {
    const char* raw = std::getenv("VELUNOR_GPU_ADAPTER");
    // Invalid Unicode and an empty value both count as unset.
    if (raw == nullptr || raw[0] == '\0' || !core::is_valid_utf8(raw)) return std::nullopt;
    return std::string(raw);
}

struct DeviceRequest {
    bool done = false;
    WGPUDevice device = nullptr;
};

void on_device(WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView, void* userdata1, void*) {
    auto* request = static_cast<DeviceRequest*>(userdata1);
    request->device = status == WGPURequestDeviceStatus_Success ? device : nullptr;
    request->done = true;
}

void on_device_lost(WGPUDevice const*, WGPUDeviceLostReason, WGPUStringView, void* userdata1, void*) {
    // The context outlives the device's callbacks: it is never released.
    if (auto* context = static_cast<GpuContext*>(userdata1)) context->lost.store(true, std::memory_order_release);
}

// Errors outside any error scope (internal errors, which wgpu-native cannot scope): counted, so
// that the call during which one arrives fails.
void on_uncaptured_error(WGPUDevice const*, WGPUErrorType, WGPUStringView, void* userdata1, void*) {
    if (auto* context = static_cast<GpuContext*>(userdata1)) {
        context->uncaptured_errors.fetch_add(1, std::memory_order_acq_rel);
    }
}

// Whether fma(a, b, c) rounds once on the device: with a = b = 1 + 2^-12 and c = -(a*a rounded),
// a fused operation leaves the product's last bit, 2^-24; a multiply then an add leaves 0. A probe
// that cannot run counts as not fused (the split product is exact without reassociation).
bool probe_fused_fma(const GpuContext& context) {
    constexpr std::string_view kProbe = R"wgsl(
@group(0) @binding(0) var<storage, read_write> io: array<f32, 4>;

@compute @workgroup_size(1)
fn fma_probe_main() {
    io[3] = fma(io[0], io[1], io[2]);
}
)wgsl";
    Result<ComputeProgram, std::string> program = ComputeProgram::build(context, kProbe, "fma_probe_main", "fma_probe");
    if (!program) return false;
    const float a = 1.0F + 0x1p-12F;
    const float inputs[4] = {a, a, -(a * a), 0.0F};
    std::array<std::byte, sizeof(inputs)> bytes{};
    std::memcpy(bytes.data(), inputs, sizeof(inputs));
    const StorageBuffer buffer{bytes, bytes.size(), true};
    Result<std::vector<std::vector<std::byte>>, std::string> read =
        run_program(context, *program, std::span(&buffer, 1), {1, 1, 1}, "fma_probe");
    if (!read || read->front().size() < sizeof(inputs)) return false;
    float result = 0.0F;
    std::memcpy(&result, read->front().data() + 3 * sizeof(float), sizeof(float));
    return result == 0x1p-24F;
}

void stop_at_exit() noexcept { (void)stop_gpu_work(kExitWait); }

// With no GPU work left in the process: waits, until `deadline`, for the device to finish every
// submission, then releases the compiled programs, the queue and the device, in that order.
// wgpu-native's release of the device waits without bound for the last submission to finish, and a
// stopped call's dispatch may run on for minutes: a device still busy at the deadline is kept, and
// goes with the process. The stop that precedes this wait does not end it. True when released.
bool release_device(GpuContext& context, std::chrono::steady_clock::time_point deadline) noexcept {
    const WgpuApi& api = *context.api;
    // In static storage, never destroyed nor allocated: the callback may still fire after a wait that
    // gave up, while the process exits.
    alignas(QueueWorkDone) static std::byte work_done_storage[sizeof(QueueWorkDone)];
    static QueueWorkDone& work_done = *::new (work_done_storage) QueueWorkDone;
    // A queue that failed, a lost device or one still busy at the deadline is left as it is.
    if (wait_queue_work_done(context, work_done, deadline, StopEndsWait::No) != QueueWaitEnd::Finished) return false;
    release_programs();
    api.wgpuQueueRelease(context.queue);
    api.wgpuDeviceRelease(context.device);
    context.lost.store(true, std::memory_order_release);
    return true;
}

// Mesa's drivers, loaded by the instance, keep one-time state of their own (set up under pthread_once)
// that they never free, and are unloaded with the instance when no adapter is chosen; a leak checker
// then reports that state as lost, with no frame of ours above the drivers'. While this guard lives,
// the checker passes over the allocations of the calling thread; it does nothing outside checked
// builds.
class DriverAllocationsUnchecked {
public:
#if defined(__SANITIZE_ADDRESS__)
    DriverAllocationsUnchecked() { __lsan_disable(); }
    ~DriverAllocationsUnchecked() { __lsan_enable(); }
#else
    DriverAllocationsUnchecked() = default;
#endif
    DriverAllocationsUnchecked(const DriverAllocationsUnchecked&) = delete;
    DriverAllocationsUnchecked& operator=(const DriverAllocationsUnchecked&) = delete;
};

// Enumerating adapters lets wgpu's GL back end test for a Wayland display, and libwayland-client
// writes its failure ("error: XDG_RUNTIME_DIR is invalid or not set in the environment.") to the
// process's standard error on every headless machine. A library writes nothing there of its own
// accord: the library's messages go to our log at DEBUG instead, through its own log hook. The
// handle stays open, so the hook stays set for later loads of the same library by wgpu.
void wayland_message_to_log(const char* format, va_list args) {
    char text[512];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    if (length < 0) return;
    std::string_view message(text, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.remove_suffix(1);
    VELUNOR_LOG(log::Level::Debug, kWaylandTarget, "GPU probe: libwayland-client: {}", message);
}

void route_wayland_messages_to_log() {
    void* library = ::dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return;  // no Wayland on this machine: nothing will write
    using Handler = void (*)(const char*, va_list);
    using SetHandler = void (*)(Handler);
    const auto set_handler = reinterpret_cast<SetHandler>(::dlsym(library, "wl_log_set_handler_client"));
    if (set_handler != nullptr) set_handler(&wayland_message_to_log);
}

// The log lines of a build leave only after its one-time guard is released (make_once defers them).
const GpuContext* create_gpu_context() {
    const activity::Activity step;
    if (!step.admitted()) return nullptr;
    const WgpuApi* api = wgpu_api();
    if (api == nullptr) return nullptr;
    WGPUInstance instance = nullptr;
    std::vector<WGPUAdapter> adapters;
    {
        const DriverAllocationsUnchecked unchecked;
        route_wayland_messages_to_log();
        instance = api->wgpuCreateInstance(nullptr);
        if (instance == nullptr) return nullptr;
        const std::size_t count = api->wgpuInstanceEnumerateAdapters(instance, nullptr, nullptr);
        adapters.assign(count, nullptr);
        if (count > 0) api->wgpuInstanceEnumerateAdapters(instance, nullptr, adapters.data());
    }
    std::vector<AdapterDescription> descriptions;
    descriptions.reserve(adapters.size());
    for (WGPUAdapter adapter : adapters) descriptions.push_back(describe(*api, adapter));

    const AdapterChoice choice = choose_adapter(descriptions, adapter_filter(), allow_software_from_environment());
    for (const LogLine& line : choice.lines) VELUNOR_LOG(line.level, kTarget, "{}", line.message);

    auto release_all = [&] {
        for (WGPUAdapter adapter : adapters) api->wgpuAdapterRelease(adapter);
        api->wgpuInstanceRelease(instance);
    };
    if (!choice.chosen) {
        release_all();
        return nullptr;
    }
    WGPUAdapter adapter = adapters[*choice.chosen];
    const AdapterDescription& chosen = descriptions[*choice.chosen];
    VELUNOR_LOG(log::Level::Info, kTarget, "[velunor gpu] selected adapter: {} ({}, {}, vendor=0x{:04x}, driver={} {})",
                chosen.name, name(chosen.backend), name(chosen.device_type), chosen.vendor_id, chosen.driver,
                chosen.driver_info);

    std::vector<WGPUFeatureName> features;
    if (chosen.offers_f64) features.push_back(static_cast<WGPUFeatureName>(WGPUNativeFeature_ShaderF64));
    if (chosen.offers_pipeline_cache) features.push_back(static_cast<WGPUFeatureName>(WGPUNativeFeature_PipelineCache));

    WGPULimits adapter_limits = WGPU_LIMITS_INIT;
    if (api->wgpuAdapterGetLimits(adapter, &adapter_limits) != WGPUStatus_Success) {
        release_all();
        return nullptr;
    }
    // The WebGPU defaults, with the three storage limits raised to the adapter's maxima.
    WGPULimits limits = WGPU_LIMITS_INIT;
    limits.maxStorageBuffersPerShaderStage = adapter_limits.maxStorageBuffersPerShaderStage;
    limits.maxStorageBufferBindingSize = adapter_limits.maxStorageBufferBindingSize;
    limits.maxBufferSize = adapter_limits.maxBufferSize;

    // Filled once, here; read-only afterwards. Never destroyed: threads may use it while the process
    // exits.
    static GpuContext& context = *new GpuContext;
    WGPUDeviceDescriptor descriptor = WGPU_DEVICE_DESCRIPTOR_INIT;
    descriptor.label = wgpu_view_of("velunor_gpu");
    descriptor.requiredFeatureCount = features.size();
    descriptor.requiredFeatures = features.data();
    descriptor.requiredLimits = &limits;
    descriptor.deviceLostCallbackInfo.mode = WGPUCallbackMode_AllowSpontaneous;
    descriptor.deviceLostCallbackInfo.callback = on_device_lost;
    descriptor.deviceLostCallbackInfo.userdata1 = &context;
    descriptor.uncapturedErrorCallbackInfo.callback = on_uncaptured_error;
    descriptor.uncapturedErrorCallbackInfo.userdata1 = &context;

    DeviceRequest request;
    WGPURequestDeviceCallbackInfo callback = WGPU_REQUEST_DEVICE_CALLBACK_INFO_INIT;
    callback.mode = WGPUCallbackMode_AllowSpontaneous;
    callback.callback = on_device;
    callback.userdata1 = &request;
    api->wgpuAdapterRequestDevice(adapter, &descriptor, callback);
    const auto deadline = std::chrono::steady_clock::now() + gpu_timeout_from_environment();
    while (!request.done && std::chrono::steady_clock::now() < deadline) {
        api->wgpuInstanceProcessEvents(instance);
        if (!request.done) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (request.device == nullptr) {
        release_all();
        return nullptr;
    }

    VELUNOR_LOG(log::Level::Info, kTarget, "[velunor gpu] features: SHADER_F64={} PIPELINE_CACHE={}",
                chosen.offers_f64 ? "enabled" : "unavailable", chosen.offers_pipeline_cache ? "enabled" : "unavailable");

    context.api = api;
    context.device = request.device;
    context.queue = api->wgpuDeviceGetQueue(request.device);
    context.adapter = chosen;
    context.has_f64 = chosen.offers_f64;
    WGPULimits device_limits = WGPU_LIMITS_INIT;
    if (api->wgpuDeviceGetLimits(request.device, &device_limits) == WGPUStatus_Success) {
        context.max_storage_buffer_binding_size = device_limits.maxStorageBufferBindingSize;
        context.max_buffer_size = device_limits.maxBufferSize;
        context.max_workgroups_per_dimension = device_limits.maxComputeWorkgroupsPerDimension;
        context.max_storage_buffers_per_stage = device_limits.maxStorageBuffersPerShaderStage;
    }
    context.timeout = gpu_timeout_from_environment();
    context.fused_fma = probe_fused_fma(context);
    // The C API offers no pipeline-cache key, creation or data call: no cache is opened, and no
    // file is read or written.
    release_all();
    // Registered once the driver has set up its own exit clean-up, so that it runs before that.
    [[maybe_unused]] static const bool registered = std::atexit(&stop_at_exit) == 0;
    g_built.store(&context, std::memory_order_release);
    return &context;
}

}  // namespace

AdapterRank adapter_rank(const AdapterDescription& adapter) noexcept {
    constexpr std::int32_t kLast = 2147483647;
    std::int32_t type_rank = 3;
    switch (adapter.device_type) {
        case AdapterDeviceType::DiscreteGpu: type_rank = 0; break;
        case AdapterDeviceType::IntegratedGpu: type_rank = 1; break;
        case AdapterDeviceType::VirtualGpu: type_rank = 2; break;
        case AdapterDeviceType::Other: type_rank = 3; break;
        case AdapterDeviceType::Cpu: type_rank = kLast; break;
    }
    std::int32_t backend_rank = kLast;
    switch (adapter.backend) {
        case AdapterBackend::Vulkan:
        case AdapterBackend::Metal: backend_rank = 0; break;
        case AdapterBackend::Dx12: backend_rank = 1; break;
        case AdapterBackend::Gl: backend_rank = 2; break;
        case AdapterBackend::BrowserWebGpu: backend_rank = 3; break;
        case AdapterBackend::Noop: backend_rank = kLast; break;
    }
    return {type_rank, backend_rank};
}

AdapterChoice choose_adapter(std::span<const AdapterDescription> adapters, const std::optional<std::string>& filter,
                             bool allow_software) {
    AdapterChoice choice;
    std::vector<std::size_t> passing;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        const AdapterDescription& adapter = adapters[i];
        if (adapter.device_type == AdapterDeviceType::Cpu && !allow_software) {
            choice.lines.push_back({log::Level::Info, fmt::format("GPU: rejecting CPU/software adapter {} ({})",
                                                                  adapter.name, name(adapter.backend))});
            continue;
        }
        if (filter && !filter->empty() && adapter.name.find(*filter) == std::string::npos) continue;
        passing.push_back(i);
    }
    if (passing.empty()) {
        if (filter && !filter->empty()) {
            choice.lines.push_back({log::Level::Warn,
                                    fmt::format("GPU: VELUNOR_GPU_ADAPTER={} matched no real GPU adapter; falling "
                                                "back to no-GPU",
                                                *filter)});
        }
        return choice;
    }
    std::stable_sort(passing.begin(), passing.end(), [&](std::size_t a, std::size_t b) {
        return adapter_rank(adapters[a]) < adapter_rank(adapters[b]);
    });
    choice.chosen = passing.front();
    return choice;
}

const GpuContext* gpu_context() {
    Setup setup = g_setup.load(std::memory_order_acquire);
    if (setup == Setup::ForkedChild) {
        if (!g_fork_line_logged.exchange(true, std::memory_order_acq_rel)) {
            VELUNOR_LOG(log::Level::Info, kTarget,
                        "GPU: this process was forked after its parent opened the GPU device; falling back to "
                        "no-GPU");
        }
        return nullptr;
    }
    if (activity::stop_requested()) {
        activity::park_if_stopped();
        return nullptr;
    }
    if (setup == Setup::NotAsked) g_setup.compare_exchange_strong(setup, Setup::Asked, std::memory_order_acq_rel);
    const GpuContext* const& context = core::make_once_outside_host_lock([] {
        const GpuContext* built = create_gpu_context();
        if (built == nullptr) g_setup.store(Setup::NoDevice, std::memory_order_release);
        return built;
    });
    if (context == nullptr || context->lost.load(std::memory_order_acquire)) return nullptr;
    return context;
}

bool stop_gpu_work(std::chrono::milliseconds limit) noexcept {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (!activity::stop_and_wait(limit)) return false;  // abandoned work may still use the device
    // Once per process, and only for a device of this process's own.
    if (g_release_tried.exchange(true, std::memory_order_acq_rel)) return true;
    if (g_setup.load(std::memory_order_acquire) != Setup::Asked) return true;
    GpuContext* context = g_built.load(std::memory_order_acquire);
    if (context == nullptr || context->lost.load(std::memory_order_acquire)) return true;
    if (release_device(*context, deadline)) g_device_released.store(true, std::memory_order_release);
    return true;
}

bool gpu_device_released() noexcept { return g_device_released.load(std::memory_order_acquire); }

std::chrono::duration<double> gpu_timeout_from_environment() {
    constexpr std::chrono::duration<double> kDefault{600.0};
    const char* raw = std::getenv("VELUNOR_GPU_TIMEOUT_SECONDS");
    if (raw == nullptr) return kDefault;
    char* end = nullptr;
    const double seconds = std::strtod(raw, &end);
    if (end == raw || *end != '\0' || !std::isfinite(seconds) || seconds <= 0.0) return kDefault;
    return std::chrono::duration<double>(seconds);
}

bool allow_software_from_environment() {
    const char* raw = std::getenv("VELUNOR_GPU_ALLOW_SOFTWARE");
    return raw != nullptr && raw[0] != '\0' && std::string_view(raw) != "0";
}

}  // namespace velunor::gpu
