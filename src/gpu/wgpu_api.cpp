#include "gpu/wgpu_api.hpp"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/deferred_records.hpp"
#include "core/log.hpp"

namespace velunor::gpu {
namespace {

constexpr const char* kLibraryName = "libwgpu_native-release.so";
constexpr std::string_view kWgpuLogTarget = "velunor::gpu";

// The directory of the shared object (or executable) that holds this function. For the executable
// itself (the test and benchmark programs) the loader knows only the name it was started by, which
// may be relative to a working directory the program has left since: /proc/self/exe names it.
std::filesystem::path own_directory() {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<const void*>(&own_directory), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0) {
        return {};
    }
    const bool executable = map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0';
    std::error_code error;
    const std::filesystem::path path = std::filesystem::canonical(executable ? "/proc/self/exe" : map->l_name, error);
    return error ? std::filesystem::path{} : path.parent_path();
}

// The library's entry points, or null when one is missing.
const WgpuApi* entry_points(void* handle) {
    static WgpuApi api;
    bool complete = true;
#define VELUNOR_WGPU_LOAD(name)                                                      \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(handle, #name));           \
    complete = complete && api.name != nullptr;
    VELUNOR_WGPU_FUNCTIONS(VELUNOR_WGPU_LOAD)
#undef VELUNOR_WGPU_LOAD
    return complete ? &api : nullptr;
}

// The package's own library, beside the shared object holding this code; silently none when it
// is not there (a build without the GPU files).
const WgpuApi* load_own() {
    const std::filesystem::path dir = own_directory();
    if (dir.empty()) return nullptr;
    std::error_code error;
    const std::filesystem::path path = dir / kLibraryName;
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle == nullptr ? nullptr : entry_points(handle);
}

// The user's library. The user asked for it, so each way it fails is logged, naming the path.
const WgpuApi* load_configured(const char* configured) {
    const std::filesystem::path path(configured);
    std::error_code error;
    const char* problem = nullptr;
    std::string reason;
    if (!path.is_absolute()) {
        problem = "is not an absolute path";
    } else if (!std::filesystem::is_regular_file(path, error)) {
        problem = "names no file";
    } else if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); handle == nullptr) {
        const char* text = dlerror();
        reason = text == nullptr ? "" : text;
        problem = "cannot be loaded";
    } else if (const WgpuApi* api = entry_points(handle); api != nullptr) {
        return api;
    } else {
        problem = "lacks entry points of wgpu-native";
    }
    VELUNOR_LOG(log::Level::Warn, kWgpuLogTarget, "GPU: VELUNOR_WGPU_LIBRARY={} {}{}{}; falling back to no-GPU",
                configured, problem, reason.empty() ? "" : ": ", reason);
    return nullptr;
}

// The user's library when VELUNOR_WGPU_LIBRARY is set, else the package's own, never both. No path
// fixed at build time is tried: the build's copy may be gone, or sit in a folder others can write.
const WgpuApi* load() {
    const char* configured = std::getenv("VELUNOR_WGPU_LIBRARY");
    if (configured == nullptr || *configured == '\0') return load_own();
    return load_configured(configured);
}

}  // namespace

const WgpuApi* wgpu_api() noexcept {
    // A refused VELUNOR_WGPU_LIBRARY is logged during the one-time load, under the guard of the
    // static below: the record leaves once the guard is released, since forwarding it takes the
    // interpreter lock, which a thread waiting here may hold.
    log::DeferredRecords records;
    static const WgpuApi* const api = load();
    return api;
}

}  // namespace velunor::gpu
