/*
 * Builds compute pipelines and runs them through WebGPU as blocking calls that return bytes or an
 * error text. A run is checked against the device's limits, opens error scopes, creates and fills
 * its buffers, records and submits its passes, then polls until the scope and mapping callbacks
 * have reported. Builds and runs hold an Activity, so the exit hook can refuse them or cut their
 * waits short. Callback results meet in a heap-held Pending. Programs with device handles are
 * listed in one locked registry, and whoever takes them off it, their destructor or the exit hook,
 * releases the handles.
 */
#include "gpu/gpu_call.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "gpu/gpu_activity.hpp"

namespace velunor::gpu {
namespace {

// The view borrows the characters. Labels made with fmt::format are therefore kept in named locals
// that outlive the API call reading them; a temporary string here would leave a dangling view.
WGPUStringView view_of(std::string_view text) { return WGPUStringView{text.data(), text.size()}; }

// Copies the text, because a callback's message belongs to the API and ends with the callback. A
// view comes in three forms: null data means no text, WGPU_STRLEN means NUL-terminated, and any
// other length is taken as it is, without a terminator.
std::string text_of(WGPUStringView view) {
    if (view.data == nullptr) return {};
    if (view.length == WGPU_STRLEN) return std::string(view.data);
    return std::string(view.data, view.length);
}

// The outcome of the callbacks of one call. Heap-held and given to the API by pointer: when a wait
// times out, the callbacks may still fire later, so the record is then left alive on purpose.
struct Pending {
    // Callbacks registered but not yet reported. It is raised before each registration and lowered
    // as the last act of a callback. Zero means that no callback will touch the record again, so
    // the waiter may then read `error` and delete the record.
    std::atomic<int> outstanding{0};
    std::atomic<bool> failed{false};
    std::string error;  // written by the first failing callback only
    std::atomic<bool> error_claimed{false};

    void fail(std::string text) {
        // The exchange lets exactly one failing callback write the string, so two that fail on
        // different threads never write it together. A second failure may set `failed` while the
        // first is still storing its text, so `error` is read only after `outstanding` has reached
        // zero.
        if (!error_claimed.exchange(true)) error = std::move(text);
        failed.store(true, std::memory_order_release);
    }
};

// Two outcomes count as failure: the scope could not be popped, in which case nothing is known
// about its errors, and the scope caught an error. A scope that popped well with
// WGPUErrorType_NoError leaves the record untouched.
void on_scope(WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message, void* userdata1, void*) {
    auto* pending = static_cast<Pending*>(userdata1);
    if (status != WGPUPopErrorScopeStatus_Success) {
        pending->fail("the GPU error scope could not be read");
    } else if (type != WGPUErrorType_NoError) {
        pending->fail(fmt::format("GPU error: {}", text_of(message)));
    }
    // This must stay the last use of `pending`: once the waiter sees zero it may delete the
    // record. The release half of the ordering publishes a text written by fail() to the acquire
    // load in wait_for.
    pending->outstanding.fetch_sub(1, std::memory_order_acq_rel);
}

void on_map(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1, void*) {
    auto* pending = static_cast<Pending*>(userdata1);
    if (status != WGPUMapAsyncStatus_Success) pending->fail(fmt::format("GPU read-back failed: {}", text_of(message)));
    pending->outstanding.fetch_sub(1, std::memory_order_acq_rel);
}

// wgpu-native scopes validation and out-of-memory errors; internal errors reach the device's
// uncaptured-error callback, which counts them on the context.
constexpr std::array kScopes{WGPUErrorFilter_Validation, WGPUErrorFilter_OutOfMemory};

// Opens one scope per filter on the device's scope stack. Each push_scopes must be matched by one
// pop_scopes on every path that leaves the call, or the leftover scopes would swallow the errors
// of later work on the device.
void push_scopes(const GpuContext& context) {
    for (const WGPUErrorFilter filter : kScopes) context.api->wgpuDevicePushErrorScope(context.device, filter);
}

// Pops as many scopes as push_scopes opened. The stack gives them back in reverse, out-of-memory
// first, but on_scope treats both alike, so the callbacks need not know which filter they answer.
void pop_scopes(const GpuContext& context, Pending* pending) {
    for (std::size_t i = 0; i < kScopes.size(); ++i) {
        // Counted before the pop, since a spontaneous callback may run inside the API call itself.
        // The count can touch zero between two pops; that does no harm because the waiting starts
        // only after all registrations are made.
        pending->outstanding.fetch_add(1, std::memory_order_acq_rel);
        WGPUPopErrorScopeCallbackInfo info = WGPU_POP_ERROR_SCOPE_CALLBACK_INFO_INIT;
        info.mode = WGPUCallbackMode_AllowSpontaneous;
        info.callback = on_scope;
        info.userdata1 = pending;
        context.api->wgpuDevicePopErrorScope(context.device, info);
    }
}

// Polls the device without blocking until every callback has reported, the time-out passes or the
// device is lost. True when every callback reported.
bool wait_for(const GpuContext& context, const Pending& pending) {
    // The deadline is fixed once on the steady clock, so neither the growing pauses nor a change
    // of the wall clock extends the wait.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(context.timeout);
    auto pause = std::chrono::microseconds(20);
    while (true) {
        // The poll drives the callbacks and must not block: a blocking poll would keep this thread
        // from noticing a lost device, the stop or the deadline.
        context.api->wgpuDevicePoll(context.device, false, nullptr);
        // Tested before the reasons to give up, so work that this very poll completed counts as
        // done even if the deadline has passed or the stop has been requested.
        if (pending.outstanding.load(std::memory_order_acquire) == 0) return true;
        if (context.lost.load(std::memory_order_acquire) || activity::stop_requested() ||
            std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(pause);
        // The pause doubles from 20 µs up to a ceiling of 1 ms: 20, 40, 80, 160, 320, 640, 1000,
        // 1000 and so on. Short kernels are noticed quickly, and long ones do not keep a core
        // busy.
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
}

// Names the reason after wait_for returned false by reading the same flags again. The stop comes
// first, so a step cut short by the exit reports that even if the device is lost as well; the
// time-out is what remains when neither flag is set.
std::string wait_failure(const GpuContext& context) {
    if (activity::stop_requested()) return activity::kStoppedText;
    if (context.lost.load(std::memory_order_acquire)) return "the GPU device was lost";
    return fmt::format("GPU wait timed out after {} s", context.timeout.count());
}

// Owns the handles of one call.
struct CallResources {
    const WgpuApi* api;
    std::vector<WGPUBuffer> buffers;
    WGPUBindGroup bind_group = nullptr;
    WGPUCommandEncoder encoder = nullptr;
    WGPUComputePassEncoder pass = nullptr;
    WGPUCommandBuffer commands = nullptr;

    ~CallResources() {
        // Must come before the first release. If the exit hook has given up waiting, the device
        // may already be gone, and a thread other than the exiting one sleeps here instead of
        // releasing handles into it.
        activity::checkpoint();
        if (commands) api->wgpuCommandBufferRelease(commands);
        if (pass) api->wgpuComputePassEncoderRelease(pass);
        if (encoder) api->wgpuCommandEncoderRelease(encoder);
        if (bind_group) api->wgpuBindGroupRelease(bind_group);
        for (WGPUBuffer buffer : buffers) {
            if (buffer) api->wgpuBufferRelease(buffer);
        }
    }
};

// Rounds a byte count up to a multiple of four, with four as the smallest result, because buffer
// copies and queue writes work in units of four bytes and a binding may not be empty. Thus 0 gives
// 4, 4 stays 4, 5 gives 8 and 10 gives 12.
std::uint64_t padded(std::uint64_t size) { return (std::max<std::uint64_t>(size, 4) + 3) & ~std::uint64_t{3}; }

// Every program that holds device handles, so that the exit hook can release them before the
// device. Never destroyed: the programs of the one-time slots are destroyed while the process exits.
struct ProgramRegistry {
    std::mutex mutex;
    // Holds addresses, not copies, so a program that moves has to be entered again under its new
    // address; ComputeProgram::take does so. Being listed here is what entitles a program to
    // release its handles.
    std::unordered_set<ComputeProgram*> live;
};

ProgramRegistry& programs() noexcept {
    static ProgramRegistry* const registry = new ProgramRegistry();
    return *registry;
}

// In a forked child only the forking thread exists; the registry's lock may have been held by one
// of the parent's other threads.
void reset_programs_after_fork() noexcept { new (&programs().mutex) std::mutex; }

// The handler goes in the third slot, which runs in the child alone; the parent's mutex is left as
// it is. The static initialiser registers it when this code is loaded, before a program can be
// built at run time.
[[maybe_unused]] const int g_programs_fork_handler = ::pthread_atfork(nullptr, nullptr, &reset_programs_after_fork);

}  // namespace

// The caller must be the sole user of the handles: either it holds the registry lock, as
// release_programs does, or it has already taken the program off the registry, as the destructor
// does. Each handle is set to null as it is released, so a second call finds nothing to do.
void ComputeProgram::release_handles() noexcept {
    if (layout_) api_->wgpuBindGroupLayoutRelease(std::exchange(layout_, nullptr));
    if (pipeline_) api_->wgpuComputePipelineRelease(std::exchange(pipeline_, nullptr));
    if (module_) api_->wgpuShaderModuleRelease(std::exchange(module_, nullptr));
    api_ = nullptr;
}

// Moves the handles and the registry entry in one locked step, so release_programs finds them
// under one owner, never under both or neither. This object must hold no handles beforehand, as
// they would be overwritten without a release. If `other` was not listed, this object is not
// listed either.
void ComputeProgram::take(ComputeProgram& other) noexcept {
    ProgramRegistry& registry = programs();
    const std::lock_guard lock(registry.mutex);
    api_ = std::exchange(other.api_, nullptr);
    module_ = std::exchange(other.module_, nullptr);
    pipeline_ = std::exchange(other.pipeline_, nullptr);
    layout_ = std::exchange(other.layout_, nullptr);
    if (registry.live.erase(&other) != 0) registry.live.insert(this);
}

void ComputeProgram::track() {
    ProgramRegistry& registry = programs();
    const std::lock_guard lock(registry.mutex);
    registry.live.insert(this);
}

ComputeProgram::ComputeProgram(ComputeProgram&& other) noexcept { take(other); }

ComputeProgram& ComputeProgram::operator=(ComputeProgram&& other) noexcept {
    if (this != &other) {
        // The old handles go to a temporary, which leaves this object empty for take(). The
        // temporary is destroyed at the end of the block, after take() has dropped the registry's
        // mutex; its destructor locks that mutex again, and it is not recursive.
        ComputeProgram old(std::move(*this));
        take(other);
    }
    return *this;
}

ComputeProgram::~ComputeProgram() {
    {
        ProgramRegistry& registry = programs();
        const std::lock_guard lock(registry.mutex);
        // Erasing decides who releases: of the destructor and release_programs, the first to get
        // the lock takes the entry, and the other finds nothing. The lock ends with this block,
        // before the Activity below. That Activity may put the thread to sleep for good, and
        // sleeping with the lock held would block release_programs.
        if (registry.live.erase(this) == 0) return;  // moved from, or released by the exit hook
    }
    // Out of the registry, the handles are this destructor's alone. Once the process is exiting
    // they stay as they are: the programs of the one-time slots are destroyed by exit() while
    // stopped threads may still hold them.
    const activity::Activity step;
    if (step.admitted()) release_handles();
}

// Holds the lock throughout, so a program being destroyed on another thread cannot vanish while
// its handles are released here; its destructor waits, finds no entry and returns. This takes no
// Activity, since after the stop one would be refused. The work in flight must have ended or been
// abandoned before the call.
void release_programs() noexcept {
    ProgramRegistry& registry = programs();
    const std::lock_guard lock(registry.mutex);
    for (ComputeProgram* program : registry.live) program->release_handles();
    registry.live.clear();
}

Result<ComputeProgram, std::string> ComputeProgram::build(const GpuContext& context, std::string_view wgsl,
                                                          std::string_view entry_point, std::string_view label) {
    // A null pointer asks WebGPU to derive the layout from the shader. It differs from an empty
    // list of bindings, which yields an explicit layout without entries.
    return build_program(context, wgsl, entry_point, label, nullptr);
}

Result<ComputeProgram, std::string> ComputeProgram::build(const GpuContext& context, std::string_view wgsl,
                                                          std::string_view entry_point, std::string_view label,
                                                          std::span<const BindingKind> bindings) {
    return build_program(context, wgsl, entry_point, label, &bindings);
}

// Creates the module, the layout and the pipeline in one go and judges them afterwards: WebGPU
// reports a bad shader through the error scopes, not by a return code, so a non-null handle alone
// proves nothing. Whichever return is taken, the destructor of `program` releases what was created
// so far.
Result<ComputeProgram, std::string> ComputeProgram::build_program(const GpuContext& context, std::string_view wgsl,
                                                                  std::string_view entry_point, std::string_view label,
                                                                  const std::span<const BindingKind>* bindings) {
    const activity::Activity step;
    if (!step.admitted()) return Err{std::string(activity::kStoppedText)};
    if (context.lost.load(std::memory_order_acquire)) return Err{std::string("the GPU device was lost")};
    ComputeProgram program;
    program.api_ = context.api;
    // Registered before the first handle exists. The destructor releases nothing for a program
    // that is not listed, so without this the error returns below would leak the module, layout
    // and pipeline.
    program.track();
    const std::string module_label = fmt::format("{}_module", label);
    const std::string pipeline_label = fmt::format("{}_pipeline", label);

    // Internal errors bypass the scopes and only raise a counter on the context. Comparing it
    // before and after shows that one occurred meanwhile, but not whose it was: other work on the
    // same context can make this build fail too.
    const std::uint64_t internal_before = context.uncaptured_errors.load(std::memory_order_acquire);
    push_scopes(context);
    WGPUShaderSourceWGSL source = WGPU_SHADER_SOURCE_WGSL_INIT;
    source.code = view_of(wgsl);
    WGPUShaderModuleDescriptor module_descriptor = WGPU_SHADER_MODULE_DESCRIPTOR_INIT;
    module_descriptor.nextInChain = &source.chain;
    module_descriptor.label = view_of(module_label);
    program.module_ = context.api->wgpuDeviceCreateShaderModule(context.device, &module_descriptor);

    WGPUPipelineLayout pipeline_layout = nullptr;
    // Explicit layout: the position in the list is the binding number, and everything is in group
    // 0. For example {ReadOnlyStorage, Storage, Uniform} describes bindings 0, 1 and 2. The
    // shader's declarations have to agree with it, or the pipeline creation raises a validation
    // error.
    if (bindings != nullptr) {
        const std::string group_label = fmt::format("{}_bind_group_layout", label);
        const std::string layout_label = fmt::format("{}_pipeline_layout", label);
        std::vector<WGPUBindGroupLayoutEntry> entries;
        entries.reserve(bindings->size());
        for (std::size_t k = 0; k < bindings->size(); ++k) {
            WGPUBindGroupLayoutEntry entry = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
            entry.binding = static_cast<std::uint32_t>(k);
            entry.visibility = WGPUShaderStage_Compute;
            switch ((*bindings)[k]) {
                case BindingKind::ReadOnlyStorage: entry.buffer.type = WGPUBufferBindingType_ReadOnlyStorage; break;
                case BindingKind::Storage: entry.buffer.type = WGPUBufferBindingType_Storage; break;
                case BindingKind::Uniform: entry.buffer.type = WGPUBufferBindingType_Uniform; break;
            }
            entry.buffer.hasDynamicOffset = false;
            // Zero leaves the buffer size out of the pipeline's own check; WebGPU then compares
            // the bound size with what the shader needs at dispatch.
            entry.buffer.minBindingSize = 0;
            entries.push_back(entry);
        }
        WGPUBindGroupLayoutDescriptor group_descriptor = WGPU_BIND_GROUP_LAYOUT_DESCRIPTOR_INIT;
        group_descriptor.label = view_of(group_label);
        group_descriptor.entryCount = entries.size();
        group_descriptor.entries = entries.data();
        // Stored in the program and not in a local, since run_staged and run_counted_pass later
        // create their group 0 bind groups from this same layout through layout().
        program.layout_ = context.api->wgpuDeviceCreateBindGroupLayout(context.device, &group_descriptor);
        WGPUPipelineLayoutDescriptor layout_descriptor = WGPU_PIPELINE_LAYOUT_DESCRIPTOR_INIT;
        layout_descriptor.label = view_of(layout_label);
        layout_descriptor.bindGroupLayoutCount = 1;
        layout_descriptor.bindGroupLayouts = &program.layout_;
        pipeline_layout = context.api->wgpuDeviceCreatePipelineLayout(context.device, &layout_descriptor);
    }

    WGPUComputePipelineDescriptor pipeline_descriptor = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
    pipeline_descriptor.label = view_of(pipeline_label);
    pipeline_descriptor.layout = pipeline_layout;
    pipeline_descriptor.compute.module = program.module_;
    pipeline_descriptor.compute.entryPoint = view_of(entry_point);
    // Kernels that include the double-single library learn whether the device's fma is fused.
    WGPUConstantEntry fused_fma = WGPU_CONSTANT_ENTRY_INIT;
    fused_fma.key = view_of("ds_fused_fma");
    fused_fma.value = context.fused_fma ? 1.0 : 0.0;
    // The constant is passed only when the source declares it, because WebGPU rejects a constant
    // whose key names no override in the module. The test is a plain text search with a single
    // space: a kernel that spells the declaration otherwise gets no value from here and keeps its
    // own default.
    if (wgsl.find("override ds_fused_fma") != std::string_view::npos) {
        pipeline_descriptor.compute.constantCount = 1;
        pipeline_descriptor.compute.constants = &fused_fma;
    }
    program.pipeline_ = context.api->wgpuDeviceCreateComputePipeline(context.device, &pipeline_descriptor);
    // The pipeline holds its layout; the handle of the call is not needed past its creation.
    if (pipeline_layout) context.api->wgpuPipelineLayoutRelease(pipeline_layout);
    // With a derived layout the bind group layout exists only inside the pipeline, so it is
    // fetched once the pipeline does. The call hands out a reference of its own, which
    // release_handles gives back like that of an explicit layout.
    if (program.pipeline_ && bindings == nullptr) {
        program.layout_ = context.api->wgpuComputePipelineGetBindGroupLayout(program.pipeline_, 0);
    }

    // A raw pointer at first, because who owns the record depends on the wait. After a complete
    // wait no callback can reach it and the unique_ptr below deletes it; after a failed wait it is
    // left to callbacks that may still come.
    auto* pending = new Pending;
    pop_scopes(context, pending);
    if (!wait_for(context, *pending)) return Err{wait_failure(context)};  // `pending` stays alive
    const std::unique_ptr<Pending> owned(pending);
    if (owned->failed.load(std::memory_order_acquire)) return Err{owned->error};
    if (context.uncaptured_errors.load(std::memory_order_acquire) != internal_before) {
        return Err{std::string("GPU error: an internal error of the device")};
    }
    if (!program.pipeline_ || !program.layout_) return Err{std::string("GPU pipeline creation failed")};
    // The return moves the program into the result, and take() moves its registry entry along. The
    // local's destructor then finds no entry and releases nothing.
    return program;
}

// Wraps one dispatch as a call of run_passes: buffer i becomes binding i of group 0, and none is
// uniform. The result holds one byte vector for each buffer marked read_back, in buffer order, so
// with three buffers of which only the last is marked, that one is at index 0.
Result<std::vector<std::vector<std::byte>>, std::string> run_program(
    const GpuContext& context, const ComputeProgram& program, std::span<const StorageBuffer> buffers,
    std::array<std::uint32_t, 3> workgroups, std::string_view label) {
    std::vector<CallBuffer> call_buffers;
    call_buffers.reserve(buffers.size());
    ComputePassSpec pass{&program, {}, workgroups};
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        call_buffers.push_back({buffers[i].contents, buffers[i].size, buffers[i].read_back, false});
        pass.bindings.push_back(i);
    }
    return run_passes(context, call_buffers, std::span<const ComputePassSpec>(&pass, 1), label);
}

namespace {

// Waits, bounded by the context's time-out, until the queue has no submission in flight.
void on_stage_work_done(WGPUQueueWorkDoneStatus status, WGPUStringView message, void* userdata1, void*) {
    // Merely reports; the waiting is done by wait_queue_empty. As in the other callbacks, lowering
    // the count comes last, since the record may be deleted from then on.
    auto* pending = static_cast<Pending*>(userdata1);
    if (status != WGPUQueueWorkDoneStatus_Success) pending->fail(fmt::format("GPU queue failed: {}", text_of(message)));
    pending->outstanding.fetch_sub(1, std::memory_order_acq_rel);
}

// Waits as wait_for does until the device has finished every submission so far, as the queue's
// work-done callback tells. The result of a non-blocking wgpuDevicePoll does not: it reports the
// queue empty while a dispatch still runs (seconds on lavapipe). Returns an empty text on success.
std::string wait_queue_empty(const GpuContext& context) {
    // Uses a record of its own, separate from the one that later collects the scopes and mappings
    // of the call, so a finished stage can be recognised while those are still to come.
    auto* pending = new Pending;
    pending->outstanding.fetch_add(1, std::memory_order_acq_rel);
    WGPUQueueWorkDoneCallbackInfo info = WGPU_QUEUE_WORK_DONE_CALLBACK_INFO_INIT;
    info.mode = WGPUCallbackMode_AllowSpontaneous;
    info.callback = on_stage_work_done;
    info.userdata1 = pending;
    context.api->wgpuQueueOnSubmittedWorkDone(context.queue, info);
    if (!wait_for(context, *pending)) return wait_failure(context);  // `pending` stays alive
    const std::unique_ptr<Pending> owned(pending);
    return owned->failed.load(std::memory_order_acquire) ? owned->error : std::string();
}

double seconds_since(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The common body of run_passes and run_passes_in_stages. All checks on the arguments come before
// the first device object, so their error returns have no scopes to pop. Without stages everything
// goes out in one submission; with stages each one is submitted and waited for before the next is
// recorded. The buffers persist across the stages, so later passes see what earlier ones wrote.
Result<std::vector<std::vector<std::byte>>, std::string> run_staged(
    const GpuContext& context, std::span<const CallBuffer> buffers, std::span<const ComputePassSpec> passes,
    std::span<const std::size_t> stage_ends, const std::function<void(std::size_t, const StageTiming&)>* on_stage,
    std::string_view label) {
    const activity::Activity step;
    if (!step.admitted()) return Err{std::string(activity::kStoppedText)};
    if (context.lost.load(std::memory_order_acquire)) return Err{std::string("the GPU device was lost")};
    for (const ComputePassSpec& pass : passes) {
        // Bindings are counted, not distinct buffers: one storage buffer bound twice counts twice.
        // Group 0 and the other groups add up against one limit, so with a limit of 8, six
        // bindings in group 0 and three in group 1 make 9 and are refused.
        std::size_t storage_bindings = 0;
        for (const std::size_t b : pass.bindings) {
            if (b >= buffers.size()) return Err{std::string("a GPU pass binds a buffer the call does not have")};
            if (!buffers[b].uniform) ++storage_bindings;
        }
        for (const ComputePassSpec::GroupBinding& extra : pass.other_groups) {
            // Group 0 is reserved for `pass.bindings`, so an extra binding that names it is
            // refused; otherwise it would later replace the bind group already set at index 0.
            if (extra.buffer >= buffers.size() || extra.group == 0) {
                return Err{std::string("a GPU pass binds a buffer the call does not have")};
            }
            if (!buffers[extra.buffer].uniform) ++storage_bindings;
        }
        if (storage_bindings > context.max_storage_buffers_per_stage) {
            return Err{fmt::format("the GPU call binds {} storage buffers, more than the device's {}",
                                   storage_bindings, context.max_storage_buffers_per_stage)};
        }
        // Each dimension is checked by itself, not the product: with a limit of 65535, {70000, 1,
        // 1} is refused while {300, 300, 1} passes, although it dispatches 90000 workgroups.
        for (const std::uint32_t count : pass.workgroups) {
            if (count > context.max_workgroups_per_dimension) {
                return Err{fmt::format("a GPU dispatch of {} workgroups exceeds the device's {} per dimension", count,
                                       context.max_workgroups_per_dimension)};
            }
        }
    }
    for (const CallBuffer& buffer : buffers) {
        // `size` may exceed the contents, to leave room for output, or fall short of them; the
        // larger one counts. A size of 10 with 6 bytes of contents gives 12 after padding. The
        // creation loop below uses the same expression, and the two must stay alike for the limit
        // check to hold.
        const std::uint64_t size = padded(std::max<std::uint64_t>(buffer.size, buffer.contents.size()));
        const std::uint64_t limit =
            buffer.uniform ? kMaxUniformBytes : std::min(context.max_storage_buffer_binding_size, context.max_buffer_size);
        if (size > limit) {
            return Err{fmt::format("a GPU buffer of {} bytes exceeds the device's binding limit of {} bytes", size,
                                   limit)};
        }
    }

    const WgpuApi& api = *context.api;
    CallResources resources{context.api, {}};
    // Indexed like `buffers`, as are `sizes`. `resources.buffers` cannot serve for look-ups
    // because staging buffers are mixed in: with buffer 0 read back and buffer 1 not, it holds the
    // handles of buffer 0, its staging copy and buffer 1.
    std::vector<WGPUBuffer> handles;
    std::vector<std::uint64_t> sizes;
    std::vector<std::pair<std::size_t, WGPUBuffer>> staging;  // (buffer index, staging buffer)
    const std::string storage_label = fmt::format("{}_storage", label);
    const std::string uniform_label = fmt::format("{}_uniform", label);
    const std::string staging_label = fmt::format("{}_staging", label);

    const std::uint64_t internal_before = context.uncaptured_errors.load(std::memory_order_acquire);
    // From here on each way out has to pop these scopes. The failure of an intermediate stage does
    // so itself; the other paths reach the pop_scopes after the last submission.
    push_scopes(context);
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        const CallBuffer& buffer = buffers[i];
        const std::uint64_t size = padded(std::max<std::uint64_t>(buffer.size, buffer.contents.size()));
        WGPUBufferDescriptor descriptor = WGPU_BUFFER_DESCRIPTOR_INIT;
        descriptor.label = view_of(buffer.uniform ? uniform_label : storage_label);
        descriptor.usage = buffer.uniform
                               ? (WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst)
                               : (WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc);
        descriptor.size = size;
        WGPUBuffer handle = api.wgpuDeviceCreateBuffer(context.device, &descriptor);
        resources.buffers.push_back(handle);
        handles.push_back(handle);
        sizes.push_back(size);
        // A buffer without contents is not written, and one with fewer bytes than its size is
        // written only at the front. WebGPU zero-initialises new buffers, so the rest reads as
        // zero.
        if (!buffer.contents.empty()) {
            if (buffer.contents.size() % 4 == 0) {
                api.wgpuQueueWriteBuffer(context.queue, handle, 0, buffer.contents.data(), buffer.contents.size());
            } else {
                // Queue writes need a multiple of four bytes: the tail is padded with zeros.
                std::vector<std::byte> bytes(padded(buffer.contents.size()), std::byte{0});
                std::memcpy(bytes.data(), buffer.contents.data(), buffer.contents.size());
                // The queue takes its own copy of the data before the call returns, so the padded
                // vector may end with this block.
                api.wgpuQueueWriteBuffer(context.queue, handle, 0, bytes.data(), bytes.size());
            }
        }
        // A mappable buffer may be combined with CopyDst only, not with Storage, hence a second
        // buffer to copy into. Uniform buffers are created without CopySrc, so read_back on one is
        // ignored and the result has no entry for it.
        if (buffer.read_back && !buffer.uniform) {
            WGPUBufferDescriptor staging_descriptor = WGPU_BUFFER_DESCRIPTOR_INIT;
            staging_descriptor.label = view_of(staging_label);
            staging_descriptor.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
            staging_descriptor.size = size;
            WGPUBuffer copy = api.wgpuDeviceCreateBuffer(context.device, &staging_descriptor);
            resources.buffers.push_back(copy);
            staging.emplace_back(i, copy);
        }
    }

    WGPUCommandEncoderDescriptor encoder_descriptor = WGPU_COMMAND_ENCODER_DESCRIPTOR_INIT;
    const std::string group_label = fmt::format("{}_bind_group", label);
    std::vector<WGPUBindGroup> groups;
    std::size_t next_pass = 0;
    // Runs once more than there are stage ends; the extra round is the final stage with the
    // remaining passes. Five passes with ends {2, 4} give passes 0-1, 2-3 and then 4. With no
    // ends, the single round takes them all.
    for (std::size_t stage = 0; stage <= stage_ends.size(); ++stage) {
        const bool final_stage = stage == stage_ends.size();
        // The clamp keeps the ends in order and in range: an end behind the previous one gives an
        // empty stage, and one past the last pass stops there. With five passes, ends {4, 2} give
        // passes 0-3, nothing, and then pass 4.
        const std::size_t stop = final_stage ? passes.size() : std::clamp(stage_ends[stage], next_pass, passes.size());
        const auto stage_start = std::chrono::steady_clock::now();
        double bind_group_seconds = 0.0;
        resources.encoder = api.wgpuDeviceCreateCommandEncoder(context.device, &encoder_descriptor);
        for (; next_pass < stop; ++next_pass) {
            const ComputePassSpec& pass = passes[next_pass];
            const auto bind_start = std::chrono::steady_clock::now();
            std::vector<WGPUBindGroupEntry> entries;
            for (std::size_t k = 0; k < pass.bindings.size(); ++k) {
                WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
                entry.binding = static_cast<std::uint32_t>(k);
                entry.buffer = handles[pass.bindings[k]];
                entry.offset = 0;
                entry.size = sizes[pass.bindings[k]];
                entries.push_back(entry);
            }
            WGPUBindGroupDescriptor group = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
            group.label = view_of(group_label);
            group.layout = pass.program->layout();
            group.entryCount = entries.size();
            group.entries = entries.data();
            WGPUBindGroup bind_group = api.wgpuDeviceCreateBindGroup(context.device, &group);
            // Collected over all stages and released after the last submission, or on the failure
            // path of a stage. They are not part of `resources`, so a new return inside this loop
            // would have to release them as well.
            groups.push_back(bind_group);
            // Covers the creation of the group 0 bind group. The time spent on the other groups
            // below appears in enqueue_seconds instead.
            bind_group_seconds += seconds_since(bind_start);
            WGPUComputePassDescriptor pass_descriptor = WGPU_COMPUTE_PASS_DESCRIPTOR_INIT;
            WGPUComputePassEncoder encoder = api.wgpuCommandEncoderBeginComputePass(resources.encoder, &pass_descriptor);
            api.wgpuComputePassEncoderSetPipeline(encoder, pass.program->pipeline());
            api.wgpuComputePassEncoderSetBindGroup(encoder, 0, bind_group, 0, nullptr);
            // The distinct group numbers in order of first appearance. WebGPU sets a bind group as
            // a whole, so the entries of one group have to be gathered first: extra bindings in
            // groups 1, 2, 1 give the list {1, 2}, with two entries for group 1 and one for group
            // 2.
            std::vector<std::uint32_t> extra_groups;
            for (const ComputePassSpec::GroupBinding& extra : pass.other_groups) {
                if (std::find(extra_groups.begin(), extra_groups.end(), extra.group) == extra_groups.end()) {
                    extra_groups.push_back(extra.group);
                }
            }
            for (const std::uint32_t group_index : extra_groups) {
                std::vector<WGPUBindGroupEntry> group_entries;
                for (const ComputePassSpec::GroupBinding& extra : pass.other_groups) {
                    if (extra.group != group_index) continue;
                    WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
                    entry.binding = extra.binding;
                    entry.buffer = handles[extra.buffer];
                    entry.offset = 0;
                    entry.size = sizes[extra.buffer];
                    group_entries.push_back(entry);
                }
                // Asked from the pipeline because the program keeps the layout of group 0 alone.
                // The reference is the caller's to release, which may happen as soon as the bind
                // group exists.
                WGPUBindGroupLayout layout = api.wgpuComputePipelineGetBindGroupLayout(pass.program->pipeline(), group_index);
                WGPUBindGroupDescriptor extra_group = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
                extra_group.label = view_of(group_label);
                extra_group.layout = layout;
                extra_group.entryCount = group_entries.size();
                extra_group.entries = group_entries.data();
                WGPUBindGroup extra_bind_group = api.wgpuDeviceCreateBindGroup(context.device, &extra_group);
                if (layout) api.wgpuBindGroupLayoutRelease(layout);
                groups.push_back(extra_bind_group);
                api.wgpuComputePassEncoderSetBindGroup(encoder, group_index, extra_bind_group, 0, nullptr);
            }
            api.wgpuComputePassEncoderDispatchWorkgroups(encoder, pass.workgroups[0], pass.workgroups[1],
                                                         pass.workgroups[2]);
            api.wgpuComputePassEncoderEnd(encoder);
            api.wgpuComputePassEncoderRelease(encoder);
        }
        // The final stage leaves its encoder open, so the read-back copies below join the same
        // command buffer and run after its passes.
        if (final_stage) break;
        // An intermediate stage: submit it, wait until the device has finished it, report its times.
        WGPUCommandBufferDescriptor stage_descriptor = WGPU_COMMAND_BUFFER_DESCRIPTOR_INIT;
        WGPUCommandBuffer stage_commands = api.wgpuCommandEncoderFinish(resources.encoder, &stage_descriptor);
        // Submission uses the finished command buffer, so the encoder is no longer needed. Setting
        // it to null keeps ~CallResources from releasing it a second time if the stage fails
        // before the next round creates another.
        api.wgpuCommandEncoderRelease(std::exchange(resources.encoder, nullptr));
        api.wgpuQueueSubmitForIndex(context.queue, 1, &stage_commands);
        if (stage_commands) api.wgpuCommandBufferRelease(stage_commands);
        StageTiming timing;
        timing.bind_group_seconds = bind_group_seconds;
        // Measured before the wait: recording, bind groups and submission. `seconds`, taken from
        // the same start after the wait, includes this time as well, so the values are nested and
        // must not be added up.
        timing.enqueue_seconds = seconds_since(stage_start);
        // Tells whether the queue finished, not whether the commands were valid: the scopes stay
        // open until the end, so a validation error in this stage surfaces only after the later
        // stages have run and been reported.
        if (std::string failure = wait_queue_empty(context); !failure.empty()) {
            for (WGPUBindGroup bind_group : groups) {
                if (bind_group) api.wgpuBindGroupRelease(bind_group);
            }
            // The scopes pushed for this call are popped; their callbacks may still fire later.
            pop_scopes(context, new Pending);
            return Err{std::move(failure)};
        }
        timing.seconds = seconds_since(stage_start);
        // The pointer is null when the call comes from run_passes, and the function behind it may
        // itself be empty. The final stage is not reported, so two stage ends give two calls, with
        // indexes 0 and 1. The function runs on this thread while the Activity and the scopes are
        // still open.
        if (on_stage != nullptr && *on_stage) (*on_stage)(stage, timing);
    }
    for (const auto& [index, copy] : staging) {
        // Copies the padded size, since WebGPU copies need a multiple of four bytes; both buffers
        // were created with that size. The padding is dropped when the bytes are handed out.
        api.wgpuCommandEncoderCopyBufferToBuffer(resources.encoder, handles[index], 0, copy, 0, sizes[index]);
    }
    WGPUCommandBufferDescriptor commands_descriptor = WGPU_COMMAND_BUFFER_DESCRIPTOR_INIT;
    resources.commands = api.wgpuCommandEncoderFinish(resources.encoder, &commands_descriptor);
    api.wgpuQueueSubmitForIndex(context.queue, 1, &resources.commands);
    for (WGPUBindGroup bind_group : groups) {
        if (bind_group) api.wgpuBindGroupRelease(bind_group);
    }

    // One record for the whole tail of the call: two scope pops and one mapping per staging
    // buffer. Three read-backs therefore mean five callbacks, and the wait below ends when the
    // last of them has reported.
    auto* pending = new Pending;
    pop_scopes(context, pending);
    for (const auto& [index, copy] : staging) {
        pending->outstanding.fetch_add(1, std::memory_order_acq_rel);
        WGPUBufferMapCallbackInfo info = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
        info.mode = WGPUCallbackMode_AllowSpontaneous;
        info.callback = on_map;
        info.userdata1 = pending;
        api.wgpuBufferMapAsync(copy, WGPUMapMode_Read, 0, sizes[index], info);
    }
    if (!wait_for(context, *pending)) {
        // The callbacks may still fire, even after the buffers are released: `pending` stays alive.
        return Err{wait_failure(context)};
    }
    const std::unique_ptr<Pending> owned(pending);
    // Reported errors are checked before the mapped memory is touched: a failed mapping has no
    // range to read, and after a validation error the buffers may hold bytes the passes never
    // produced.
    if (owned->failed.load(std::memory_order_acquire)) return Err{owned->error};
    if (context.uncaptured_errors.load(std::memory_order_acquire) != internal_before) {
        return Err{std::string("GPU error: an internal error of the device")};
    }

    std::vector<std::vector<std::byte>> read;
    read.reserve(staging.size());
    for (const auto& [index, copy] : staging) {
        // The length asked for, without the padding: a buffer of 10 bytes is mapped as 12 and
        // returned as 10.
        const std::uint64_t size = std::max<std::uint64_t>(buffers[index].size, buffers[index].contents.size());
        const void* mapped = api.wgpuBufferGetConstMappedRange(copy, 0, sizes[index]);
        if (mapped == nullptr) return Err{std::string("GPU read-back failed: no mapped range")};
        std::vector<std::byte> bytes(size);
        // The bytes have to be copied out before the unmap, which ends the life of the mapped
        // pointer.
        std::memcpy(bytes.data(), mapped, size);
        api.wgpuBufferUnmap(copy);
        read.push_back(std::move(bytes));
    }
    return read;
}

}  // namespace

Result<std::vector<std::vector<std::byte>>, std::string> run_passes(const GpuContext& context,
                                                                    std::span<const CallBuffer> buffers,
                                                                    std::span<const ComputePassSpec> passes,
                                                                    std::string_view label) {
    // An empty list of stage ends makes the final stage take all passes, so there is one
    // submission and no callback.
    return run_staged(context, buffers, passes, {}, nullptr, label);
}

Result<std::vector<std::vector<std::byte>>, std::string> run_passes_in_stages(
    const GpuContext& context, std::span<const CallBuffer> buffers, std::span<const ComputePassSpec> passes,
    std::span<const std::size_t> stage_ends, const std::function<void(std::size_t, const StageTiming&)>& on_stage,
    std::string_view label) {
    // The address of the caller's function is lent for the duration of the call; run_staged calls
    // it synchronously and does not keep it.
    return run_staged(context, buffers, passes, stage_ends, &on_stage, label);
}

}  // namespace velunor::gpu

namespace velunor::gpu {
namespace {

// Submits one command buffer whose commands `record` writes, then maps each of `reads` (staging
// buffer, bytes) and waits for the scopes and the mappings. Returns an empty text on success.
template <class Record>
std::string submit_and_map(const GpuContext& context, std::uint64_t internal_before, Record record,
                           std::span<const std::pair<WGPUBuffer, std::uint64_t>> reads) {
    // The caller must have called push_scopes beforehand; this function pops those scopes, so each
    // call needs a fresh pair. `record` runs at once, between creating and finishing the encoder,
    // so it may capture the caller's locals by reference.
    const WgpuApi& api = *context.api;
    WGPUCommandEncoderDescriptor encoder_descriptor = WGPU_COMMAND_ENCODER_DESCRIPTOR_INIT;
    WGPUCommandEncoder encoder = api.wgpuDeviceCreateCommandEncoder(context.device, &encoder_descriptor);
    record(encoder);
    WGPUCommandBufferDescriptor commands_descriptor = WGPU_COMMAND_BUFFER_DESCRIPTOR_INIT;
    WGPUCommandBuffer commands = api.wgpuCommandEncoderFinish(encoder, &commands_descriptor);
    api.wgpuQueueSubmitForIndex(context.queue, 1, &commands);
    api.wgpuCommandBufferRelease(commands);
    api.wgpuCommandEncoderRelease(encoder);

    auto* pending = new Pending;
    pop_scopes(context, pending);
    for (const auto& [copy, bytes] : reads) {
        // Raised ahead of the mapping request for the same reason as in pop_scopes: the callback
        // may run before wgpuBufferMapAsync returns.
        pending->outstanding.fetch_add(1, std::memory_order_acq_rel);
        WGPUBufferMapCallbackInfo info = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
        info.mode = WGPUCallbackMode_AllowSpontaneous;
        info.callback = on_map;
        info.userdata1 = pending;
        api.wgpuBufferMapAsync(copy, WGPUMapMode_Read, 0, bytes, info);
    }
    if (!wait_for(context, *pending)) return wait_failure(context);  // `pending` stays alive
    const std::unique_ptr<Pending> owned(pending);
    if (owned->failed.load(std::memory_order_acquire)) return owned->error;
    if (context.uncaptured_errors.load(std::memory_order_acquire) != internal_before) {
        return "GPU error: an internal error of the device";
    }
    // On success the buffers in `reads` are still mapped. The caller fetches the ranges, copies
    // the bytes and unmaps the buffers.
    return {};
}

// `resources` owns the buffer and releases it at the end of the call; the handle returned is
// borrowed. `bytes` must be a multiple of four, since the buffer is the target of a copy and is
// mapped over its full length.
WGPUBuffer staging_buffer(const GpuContext& context, CallResources& resources, std::uint64_t bytes,
                          std::string_view label) {
    WGPUBufferDescriptor descriptor = WGPU_BUFFER_DESCRIPTOR_INIT;
    descriptor.label = view_of(label);
    descriptor.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    descriptor.size = bytes;
    WGPUBuffer buffer = context.api->wgpuDeviceCreateBuffer(context.device, &descriptor);
    resources.buffers.push_back(buffer);
    return buffer;
}

}  // namespace

// The case of a single record array, passed on as a list of one. When no records were copied,
// because none were counted or too many, `records` stays empty while `count` still carries the
// kernel's number.
Result<CountedReadBack, std::string> run_counted_pass(const GpuContext& context, std::span<const CallBuffer> buffers,
                                                      const ComputePassSpec& pass, std::size_t counter,
                                                      std::size_t records, std::uint64_t record_bytes,
                                                      bool accept_prefix, std::string_view label) {
    const CountedRecords array{records, record_bytes};
    auto read = run_counted_pass(context, buffers, pass, counter, std::span(&array, 1), accept_prefix, label);
    if (!read) return Err{std::move(read).error()};
    CountedReadBack out;
    out.count = read->count;
    if (!read->records.empty()) out.records = std::move(read->records.front());
    return out;
}

// Runs one pass whose kernel counts its own output and reads back no more than that. The first
// submission dispatches and fetches the 4-byte counter; a second copies the counted records from
// buffers that stayed on the device. The extra round trip saves copying and mapping the unused
// part of large record buffers.
Result<CountedReadBackSet, std::string> run_counted_pass(const GpuContext& context,
                                                         std::span<const CallBuffer> buffers,
                                                         const ComputePassSpec& pass, std::size_t counter,
                                                         std::span<const CountedRecords> records, bool accept_prefix,
                                                         std::string_view label) {
    const activity::Activity step;
    if (!step.admitted()) return Err{std::string(activity::kStoppedText)};
    if (context.lost.load(std::memory_order_acquire)) return Err{std::string("the GPU device was lost")};
    bool named_ok = counter < buffers.size() && !buffers[counter].uniform && pass.program != nullptr && !records.empty();
    for (const CountedRecords& array : records) {
        // The && chain stops before an index out of range is used on `buffers`. Record buffers and
        // the counter must not be uniform, as those lack CopySrc, and a record size of zero is
        // refused because the capacity below divides by it.
        named_ok = named_ok && array.buffer < buffers.size() && !buffers[array.buffer].uniform && array.record_bytes != 0;
    }
    if (!named_ok) {
        return Err{std::string("a counted GPU pass names a buffer the call does not have")};
    }
    // This path binds `pass.bindings` as group 0 and does not read `other_groups`, so a program
    // run here must get by with group 0.
    std::size_t storage_bindings = 0;
    for (const std::size_t b : pass.bindings) {
        if (b >= buffers.size()) return Err{std::string("a GPU pass binds a buffer the call does not have")};
        if (!buffers[b].uniform) ++storage_bindings;
    }
    if (storage_bindings > context.max_storage_buffers_per_stage) {
        return Err{fmt::format("the GPU call binds {} storage buffers, more than the device's {}", storage_bindings,
                               context.max_storage_buffers_per_stage)};
    }
    for (const std::uint32_t count : pass.workgroups) {
        if (count > context.max_workgroups_per_dimension) {
            return Err{fmt::format("a GPU dispatch of {} workgroups exceeds the device's {} per dimension", count,
                                   context.max_workgroups_per_dimension)};
        }
    }
    std::vector<std::uint64_t> sizes;
    for (const CallBuffer& buffer : buffers) {
        const std::uint64_t size = padded(std::max<std::uint64_t>(buffer.size, buffer.contents.size()));
        const std::uint64_t limit =
            buffer.uniform ? kMaxUniformBytes : std::min(context.max_storage_buffer_binding_size, context.max_buffer_size);
        if (size > limit) {
            return Err{fmt::format("a GPU buffer of {} bytes exceeds the device's binding limit of {} bytes", size,
                                   limit)};
        }
        sizes.push_back(size);
    }

    const WgpuApi& api = *context.api;
    CallResources resources{context.api, {}};
    const std::string storage_label = fmt::format("{}_storage", label);
    const std::string uniform_label = fmt::format("{}_uniform", label);
    const std::string staging_label = fmt::format("{}_staging", label);
    const std::uint64_t internal_before = context.uncaptured_errors.load(std::memory_order_acquire);
    push_scopes(context);
    std::vector<WGPUBuffer> handles;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        const CallBuffer& buffer = buffers[i];
        WGPUBufferDescriptor descriptor = WGPU_BUFFER_DESCRIPTOR_INIT;
        descriptor.label = view_of(buffer.uniform ? uniform_label : storage_label);
        descriptor.usage = buffer.uniform
                               ? (WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst)
                               : (WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc);
        descriptor.size = sizes[i];
        WGPUBuffer handle = api.wgpuDeviceCreateBuffer(context.device, &descriptor);
        resources.buffers.push_back(handle);
        handles.push_back(handle);
        if (!buffer.contents.empty()) {
            std::vector<std::byte> bytes;
            std::span<const std::byte> data = buffer.contents;
            if (data.size() % 4 != 0) {  // queue writes need a multiple of four bytes
                bytes.assign(padded(data.size()), std::byte{0});
                std::memcpy(bytes.data(), data.data(), data.size());
                // `data` now views `bytes`, which lives until the end of this block and so past
                // the queue write.
                data = bytes;
            }
            api.wgpuQueueWriteBuffer(context.queue, handle, 0, data.data(), data.size());
        }
    }
    std::vector<WGPUBindGroupEntry> entries;
    for (std::size_t k = 0; k < pass.bindings.size(); ++k) {
        WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
        entry.binding = static_cast<std::uint32_t>(k);
        entry.buffer = handles[pass.bindings[k]];
        entry.offset = 0;
        entry.size = sizes[pass.bindings[k]];
        entries.push_back(entry);
    }
    const std::string group_label = fmt::format("{}_bind_group", label);
    WGPUBindGroupDescriptor group = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
    group.label = view_of(group_label);
    group.layout = pass.program->layout();
    group.entryCount = entries.size();
    group.entries = entries.data();
    resources.bind_group = api.wgpuDeviceCreateBindGroup(context.device, &group);

    // Four bytes hold the one 32-bit count expected at the start of the counter buffer. That
    // buffer is large enough even if declared smaller, because padded() never gives less than 4.
    WGPUBuffer counter_copy = staging_buffer(context, resources, 4, staging_label);
    const std::pair<WGPUBuffer, std::uint64_t> counter_read{counter_copy, 4};
    std::string failure = submit_and_map(
        context, internal_before,
        [&](WGPUCommandEncoder encoder) {
            WGPUComputePassDescriptor pass_descriptor = WGPU_COMPUTE_PASS_DESCRIPTOR_INIT;
            WGPUComputePassEncoder compute = api.wgpuCommandEncoderBeginComputePass(encoder, &pass_descriptor);
            api.wgpuComputePassEncoderSetPipeline(compute, pass.program->pipeline());
            api.wgpuComputePassEncoderSetBindGroup(compute, 0, resources.bind_group, 0, nullptr);
            api.wgpuComputePassEncoderDispatchWorkgroups(compute, pass.workgroups[0], pass.workgroups[1],
                                                         pass.workgroups[2]);
            api.wgpuComputePassEncoderEnd(compute);
            api.wgpuComputePassEncoderRelease(compute);
            // Recorded after the pass has ended, since copies are not allowed inside one, and in
            // the same command buffer, so it reads the counter as the dispatch left it.
            api.wgpuCommandEncoderCopyBufferToBuffer(encoder, handles[counter], 0, counter_copy, 0, 4);
        },
        std::span(&counter_read, 1));
    if (!failure.empty()) return Err{std::move(failure)};
    CountedReadBackSet out;
    {
        const void* mapped = api.wgpuBufferGetConstMappedRange(counter_copy, 0, 4);
        if (mapped == nullptr) return Err{std::string("GPU read-back failed: no mapped range")};
        std::uint32_t count = 0;
        std::memcpy(&count, mapped, 4);
        api.wgpuBufferUnmap(counter_copy);
        out.count = count;
    }
    // The number of whole records that fit in every array, so the smallest array decides. With
    // 1000 bytes of 16-byte records (62) and 400 bytes of 8-byte records (50), the capacity is 50.
    // The unpadded sizes are used, so padding never passes for room for a record.
    std::uint64_t capacity = UINT64_MAX;
    for (const CountedRecords& array : records) {
        const CallBuffer& buffer = buffers[array.buffer];
        capacity = std::min(capacity, std::max<std::uint64_t>(buffer.size, buffer.contents.size()) / array.record_bytes);
    }
    // The counter may exceed the capacity, since the kernel can go on counting when the arrays are
    // full. With a count of 70 and a capacity of 50, the caller gets the count without records, or
    // with accept_prefix the first 50 records; `count` stays 70 in both cases and shows the
    // overflow.
    if (out.count == 0 || (out.count > capacity && !accept_prefix)) return out;
    const std::uint64_t kept = std::min(out.count, capacity);
    // Reached when accept_prefix is set but some array has no room for even one record; a copy of
    // nothing is left out.
    if (kept == 0) return out;
    // Only the records the kernel wrote are copied out, all arrays in one submission.
    std::vector<WGPUBuffer> copies;
    std::vector<std::pair<WGPUBuffer, std::uint64_t>> reads;
    for (const CountedRecords& array : records) {
        // Three records of 6 bytes are 18 bytes, copied as 20. The copy stays inside the source
        // buffer, whose own size was rounded up in the same way from at least as many bytes.
        const std::uint64_t copy_bytes = padded(kept * array.record_bytes);
        copies.push_back(staging_buffer(context, resources, copy_bytes, staging_label));
        reads.emplace_back(copies.back(), copy_bytes);
    }
    // The first submit_and_map has popped the earlier scopes, so the second needs its own pair.
    // `internal_before` is kept from the start, so an internal error counted at any time since
    // then still fails the call.
    push_scopes(context);
    failure = submit_and_map(
        context, internal_before,
        [&](WGPUCommandEncoder encoder) {
            for (std::size_t k = 0; k < records.size(); ++k) {
                api.wgpuCommandEncoderCopyBufferToBuffer(encoder, handles[records[k].buffer], 0, copies[k], 0,
                                                         reads[k].second);
            }
        },
        std::span<const std::pair<WGPUBuffer, std::uint64_t>>(reads));
    if (!failure.empty()) return Err{std::move(failure)};
    for (std::size_t k = 0; k < records.size(); ++k) {
        // Only whole records are handed out, without the padding of the copy. The arrays appear in
        // the order of `records`, each cut to the same `kept` number, so index i refers to the
        // same record in all of them.
        const std::uint64_t bytes = kept * records[k].record_bytes;
        const void* mapped = api.wgpuBufferGetConstMappedRange(copies[k], 0, reads[k].second);
        if (mapped == nullptr) return Err{std::string("GPU read-back failed: no mapped range")};
        std::vector<std::byte>& out_records = out.records.emplace_back(bytes);
        std::memcpy(out_records.data(), mapped, bytes);
        api.wgpuBufferUnmap(copies[k]);
    }
    return out;
}

}  // namespace velunor::gpu
