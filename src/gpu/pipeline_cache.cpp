/*
 * Hashes the shader table, settles on a private per-user directory and carries a driver's pipeline
 * cache between that directory and a PipelineCacheBackend. Opening resolves key and directory
 * first, compares the sidecar hash, then hands the stored bytes to the backend; saving asks that
 * backend for its data and writes to the two paths fixed at opening. The hash is informational: on
 * a mismatch the stored bytes are still loaded.
 */
#include "gpu/pipeline_cache.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fmt/format.h>

#include "atomic_file/atomic_file.hpp"
#include "core/log.hpp"
#include "gpu/shader_texts.hpp"

namespace velunor::gpu {
namespace {

constexpr std::string_view kCacheLogTarget = "velunor::gpu";

// The shaders of the library in the table's fixed order.
const std::array kShaderSources{
    ShaderSource{"association.wgsl", shaders::kAssociation},
    ShaderSource{"conjunction_screen.wgsl", shaders::kScreenPairs},
    ShaderSource{"conjunction_screen_vs_one.wgsl", shaders::kScreenVsOne},
    ShaderSource{"ds_diag.wgsl", shaders::kDsDiag},
    ShaderSource{"ds_math.wgsl", shaders::kDsMath},
    ShaderSource{"force_model.wgsl", shaders::kForceModel},
    ShaderSource{"frame_transform.wgsl", shaders::kFrameTransform},
    ShaderSource{"gj8.wgsl", shaders::kGj8},
    ShaderSource{"nrlmsise.wgsl", shaders::kNrlmsise},
    ShaderSource{"nrlmsise_fast_source", "mixed_precision_f32_density_v1"},
    ShaderSource{"nrlmsise_density_table_shader", "gpu_density_table_v2_f64"},
    ShaderSource{"sample_output_shader", "sample_output_v1"},
    ShaderSource{"sgp4_deepspace_ds.wgsl", shaders::kSgp4DeepSpaceDs},
    ShaderSource{"sgp4_nearearth_ds.wgsl", shaders::kSgp4NearEarthDs},
    ShaderSource{"xp_mode1.wgsl", shaders::kXpMode1},
    ShaderSource{"xp_fused.wgsl", shaders::kXpFused},
    // Pieces spliced into the kernels above when their modules are assembled: hashed too, so a
    // change to any text compiled shows in the hash.
    ShaderSource{"screen_segment.wgsl", shaders::kScreenSegment},
    ShaderSource{"gj8_drag_none.wgsl", shaders::kGj8DragNone},
    ShaderSource{"sgp4_common_ds.wgsl", shaders::kSgp4CommonDs},
    ShaderSource{"gj8_drag_table.wgsl", shaders::kGj8DragTable},
    ShaderSource{"gj8_drag_fused.wgsl", shaders::kGj8DragFused},
    ShaderSource{"nrlmsise_fast_math.wgsl", shaders::kNrlmsiseFastMath},
};

// A file that cannot be opened gives none, so a first run looks the same as an unreadable cache.
// An empty file gives an empty string, not none.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// The result is a view into `text`, which must outlive it. Blank input returns early because
// `substr` throws when its start is npos. For "ab\n", first is 0 and the last kept index is 1, so
// the length is 2.
std::string_view trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::span<const ShaderSource> shader_sources() noexcept { return kShaderSources; }

// The state is threaded through every call, so the order of entries counts. The separators keep
// field boundaries in the hash: without them, name "ab" with text "c" would hash like name "a"
// with text "bc". An empty span returns the offset basis.
std::uint64_t shader_source_hash(std::span<const ShaderSource> sources) noexcept {
    constexpr std::string_view kSeparator = "\xff";
    std::uint64_t state = kFnvOffsetBasis;
    for (const ShaderSource& source : sources) {
        state = fnv1a_64(source.name, state);
        state = fnv1a_64(kSeparator, state);
        state = fnv1a_64(source.text, state);
        state = fnv1a_64(kSeparator, state);
    }
    return state;
}

std::uint64_t shader_source_hash() noexcept { return shader_source_hash(shader_sources()); }

std::string hash_text(std::uint64_t hash) { return fmt::format("{:016x}", hash); }

std::optional<std::filesystem::path> pipeline_cache_directory() {
    std::filesystem::path dir;
    // A relative or empty XDG_CACHE_HOME falls through to HOME, so it is never resolved against
    // the working directory.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
        dir = std::filesystem::path(xdg) / "velunor";
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        dir = std::filesystem::path(home) / ".cache" / "velunor";
    } else {
        return std::nullopt;
    }
    std::error_code error;
    // The error is not examined here: if the parent is still missing, the `mkdir` below fails and
    // the function returns none.
    std::filesystem::create_directories(dir.parent_path(), error);
    // EEXIST is the normal case after the first run, but it also covers a plain file or a link of
    // that name, hence the checks that follow.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat info {};
    // `lstat` describes a link itself rather than its target, so a link to a directory fails the
    // S_ISDIR test.
    if (::lstat(dir.c_str(), &info) != 0) return std::nullopt;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return std::nullopt;
    // An existing directory may have wider permissions, such as 0755; it is narrowed to 0700, or
    // refused if that fails.
    if ((info.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return std::nullopt;
    return dir;
}

std::optional<OpenedPipelineCache> open_pipeline_cache(
    std::unique_ptr<PipelineCacheBackend> backend, bool offers_pipeline_cache,
    std::optional<std::chrono::steady_clock::time_point> profile_start) {
    if (!backend || !offers_pipeline_cache) return std::nullopt;
    const std::optional<std::string> key = backend->key();
    if (!key) return std::nullopt;
    const std::optional<std::filesystem::path> dir = pipeline_cache_directory();
    if (!dir) return std::nullopt;
    // The backend is moved only after the last early return. With key "k" the files are "k" and
    // "k.shader_hash".
    OpenedPipelineCache opened{std::move(backend), *dir / *key, *dir / (*key + ".shader_hash")};

    const std::string hash = hash_text(shader_source_hash());
    // A missing sidecar passes silently. The sidecar is not rewritten here, so the message returns
    // at each open until a save succeeds.
    if (const std::optional<std::string> sidecar = read_file(opened.hash_path); sidecar && trim(*sidecar) != hash) {
        VELUNOR_LOG(
            log::Level::Debug, kCacheLogTarget,
            "[velunor gpu] shader source hash changed \u2014 reusing pipeline cache with driver validation at {}",
            opened.cache_path.string());
    }
    const std::optional<std::string> data = read_file(opened.cache_path);
    // The view borrows from `data`, which lives until this function returns.
    opened.backend->create(data ? std::optional<std::string_view>(*data) : std::nullopt);
    VELUNOR_LOG(log::Level::Debug, kCacheLogTarget, "[velunor gpu] pipeline cache: {} ({} bytes loaded)",
                opened.cache_path.string(), data ? data->size() : 0);
    if (profile_start) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - *profile_start;
        VELUNOR_LOG(log::Level::Debug, kCacheLogTarget, "[velunor gpu] pipeline cache hydrate = {:.3f} s",
                    elapsed.count());
    }
    return opened;
}

void save_pipeline_cache(const OpenedPipelineCache* cache) {
    if (cache == nullptr || !cache->backend) return;
    const std::optional<std::string> data = cache->backend->data();
    if (!data) return;
    const std::string hash = hash_text(shader_source_hash());
    // The sidecar follows only a successful data write, so a failed one leaves the old hash beside
    // the old data.
    Status<core::IoError> written = atomic_file::write(cache->cache_path, *data);
    if (written) written = atomic_file::write(cache->hash_path, hash);
    if (!written) {
        VELUNOR_LOG(log::Level::Debug, kCacheLogTarget, "[velunor gpu] pipeline cache save failed at {}: {}",
                    cache->cache_path.string(), written.error().display());
    }
}

}  // namespace velunor::gpu
