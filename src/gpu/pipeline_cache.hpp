// The persistent pipeline cache: where its file lives, the hash over the embedded shader texts
// that its sidecar records, and the open and save steps around a driver cache.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velunor::gpu {

// One embedded shader text (or, for a shader assembled at run time, its version label).
struct ShaderSource {
    std::string_view name;
    std::string_view text;
};

// The hashed shader table, in its fixed order.
[[nodiscard]] std::span<const ShaderSource> shader_sources() noexcept;

inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// 64-bit FNV-1a of the bytes, continuing from `state`.
[[nodiscard]] constexpr std::uint64_t fnv1a_64(std::string_view bytes, std::uint64_t state = kFnvOffsetBasis) noexcept {
    for (const char c : bytes) {
        state ^= static_cast<unsigned char>(c);
        state *= kFnvPrime;
    }
    return state;
}

// FNV-1a over every entry in order: name, 0xFF, text, 0xFF.
[[nodiscard]] std::uint64_t shader_source_hash(std::span<const ShaderSource> sources) noexcept;
[[nodiscard]] std::uint64_t shader_source_hash() noexcept;

// 16 lower-case hexadecimal digits, zero-padded.
[[nodiscard]] std::string hash_text(std::uint64_t hash);

// The cache directory: $XDG_CACHE_HOME/velunor (an absolute XDG_CACHE_HOME only), else
// $HOME/.cache/velunor, created with missing parents, the last component with mode 0700. None
// without either variable, or when the directory is a symbolic link, is not a directory or belongs
// to another user: another user must not be able to plant data that the driver reads.
[[nodiscard]] std::optional<std::filesystem::path> pipeline_cache_directory();

// The driver side of a pipeline cache. wgpu-native's C API has the PIPELINE_CACHE feature but no
// call for a cache key, creation or data, so the device context opens none; the rules below are
// written against this interface.
class PipelineCacheBackend {
public:
    virtual ~PipelineCacheBackend() = default;
    // The file name for the adapter (only Vulkan adapters have one), or none.
    [[nodiscard]] virtual std::optional<std::string> key() const = 0;
    // Creates the cache from the initial data; data the driver rejects gives an empty cache.
    virtual void create(std::optional<std::string_view> initial_data) = 0;
    // The cache's current data, or none.
    [[nodiscard]] virtual std::optional<std::string> data() const = 0;
};

struct OpenedPipelineCache {
    std::unique_ptr<PipelineCacheBackend> backend;
    std::filesystem::path cache_path;
    std::filesystem::path hash_path;
};

// Opens the cache when the adapter offers PIPELINE_CACHE and the backend yields a key: reads the
// sidecar (DEBUG line when its hash differs) and the cache file, creates the driver cache from it.
// `profile_start` is the time taken when VELUNOR_GPU_PROFILE is set. Never fails: none otherwise.
[[nodiscard]] std::optional<OpenedPipelineCache> open_pipeline_cache(
    std::unique_ptr<PipelineCacheBackend> backend, bool offers_pipeline_cache,
    std::optional<std::chrono::steady_clock::time_point> profile_start);

// Writes the cache's current data, then the sidecar, each by atomic replacement; a failure gives
// one DEBUG line and nothing else. Does nothing without a cache.
void save_pipeline_cache(const OpenedPipelineCache* cache);

}  // namespace velunor::gpu
