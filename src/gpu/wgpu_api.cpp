#include "gpu/wgpu_api.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace velunor::gpu {
namespace {

constexpr const char* kLibraryName = "libwgpu_native-release.so";

// The directory of the shared object (or executable) that holds this function.
std::filesystem::path own_directory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&own_directory), &info) == 0 || info.dli_fname == nullptr) return {};
    std::error_code error;
    const std::filesystem::path path = std::filesystem::canonical(info.dli_fname, error);
    return error ? std::filesystem::path{} : path.parent_path();
}

void* open_library() {
    std::error_code error;
    if (const std::filesystem::path dir = own_directory(); !dir.empty()) {
        const std::filesystem::path beside = dir / kLibraryName;
        if (std::filesystem::exists(beside, error)) {
            if (void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
        }
    }
#ifdef VELUNOR_WGPU_LIBRARY_PATH
    if (std::filesystem::exists(VELUNOR_WGPU_LIBRARY_PATH, error)) {
        return dlopen(VELUNOR_WGPU_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    }
#endif
    return nullptr;
}

const WgpuApi* load() {
    void* handle = open_library();
    if (handle == nullptr) return nullptr;
    static WgpuApi api;
    bool complete = true;
#define VELUNOR_WGPU_LOAD(name)                                                      \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(handle, #name));           \
    complete = complete && api.name != nullptr;
    VELUNOR_WGPU_FUNCTIONS(VELUNOR_WGPU_LOAD)
#undef VELUNOR_WGPU_LOAD
    return complete ? &api : nullptr;
}

}  // namespace

const WgpuApi* wgpu_api() noexcept {
    static const WgpuApi* const api = load();
    return api;
}

}  // namespace velunor::gpu
