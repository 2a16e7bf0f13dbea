// The WebGPU C API of wgpu-native, loaded at run time. The library ships beside the extension
// module and is opened on the first GPU request only, so that importing velunor never touches a
// graphics driver; a missing or incomplete library simply means no GPU.
#pragma once

#include "wgpu.h"

namespace velunor::gpu {

// Every entry point the GPU layer calls, as pointers with the declared types of the headers.
#define VELUNOR_WGPU_FUNCTIONS(X)                \
    X(wgpuCreateInstance)                        \
    X(wgpuInstanceEnumerateAdapters)             \
    X(wgpuInstanceProcessEvents)                 \
    X(wgpuInstanceRelease)                       \
    X(wgpuAdapterGetInfo)                        \
    X(wgpuAdapterInfoFreeMembers)                \
    X(wgpuAdapterHasFeature)                     \
    X(wgpuAdapterGetLimits)                      \
    X(wgpuAdapterRequestDevice)                  \
    X(wgpuAdapterRelease)                        \
    X(wgpuDeviceGetQueue)                        \
    X(wgpuDeviceGetLimits)                       \
    X(wgpuDevicePushErrorScope)                  \
    X(wgpuDevicePopErrorScope)                   \
    X(wgpuDevicePoll)                            \
    X(wgpuDeviceCreateShaderModule)              \
    X(wgpuDeviceCreateComputePipeline)           \
    X(wgpuDeviceCreateBuffer)                    \
    X(wgpuDeviceCreateBindGroup)                 \
    X(wgpuDeviceCreateCommandEncoder)            \
    X(wgpuComputePipelineGetBindGroupLayout)     \
    X(wgpuCommandEncoderBeginComputePass)        \
    X(wgpuCommandEncoderCopyBufferToBuffer)      \
    X(wgpuCommandEncoderFinish)                  \
    X(wgpuComputePassEncoderSetPipeline)         \
    X(wgpuComputePassEncoderSetBindGroup)        \
    X(wgpuComputePassEncoderDispatchWorkgroups)  \
    X(wgpuComputePassEncoderEnd)                 \
    X(wgpuQueueWriteBuffer)                      \
    X(wgpuQueueSubmitForIndex)                   \
    X(wgpuBufferMapAsync)                        \
    X(wgpuBufferGetConstMappedRange)             \
    X(wgpuBufferUnmap)                           \
    X(wgpuBufferRelease)                         \
    X(wgpuBindGroupRelease)                      \
    X(wgpuBindGroupLayoutRelease)                \
    X(wgpuCommandBufferRelease)                  \
    X(wgpuCommandEncoderRelease)                 \
    X(wgpuComputePassEncoderRelease)             \
    X(wgpuComputePipelineRelease)                \
    X(wgpuShaderModuleRelease)                   \
    X(wgpuDeviceCreateBindGroupLayout)           \
    X(wgpuDeviceCreatePipelineLayout)            \
    X(wgpuPipelineLayoutRelease)                 \
    X(wgpuQueueOnSubmittedWorkDone)              \
    X(wgpuQueueRelease)                          \
    X(wgpuDeviceRelease)

struct WgpuApi {
#define VELUNOR_WGPU_POINTER(name) decltype(&::name) name = nullptr;
    VELUNOR_WGPU_FUNCTIONS(VELUNOR_WGPU_POINTER)
#undef VELUNOR_WGPU_POINTER
};

// The loaded API, or null when the library cannot be opened or lacks an entry point. Loaded once
// per process, from one place only: the file VELUNOR_WGPU_LIBRARY names when it is set (and not
// empty), else libwgpu_native-release.so beside the shared object holding this code (the package
// folder, or the folder of the test binary). A configured path must be absolute: a relative one
// would resolve against whatever the working directory is, so it is refused, and like a missing or
// unloadable file it leaves the process without a GPU, with one WARN line naming the path; nothing
// else is tried then. Never unloaded.
[[nodiscard]] const WgpuApi* wgpu_api() noexcept;

}  // namespace velunor::gpu
