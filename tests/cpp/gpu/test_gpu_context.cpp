// The GPU device context without a device: adapter ranking and choice with their log lines, the
// shader-source hash, the pipeline-cache directory and the open and save steps around a cache.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fresh_process.hpp"
#include "gpu/gpu.hpp"
#include "gpu/pipeline_cache.hpp"
#include "scratch_dir.hpp"

namespace velunor::gpu {
namespace {
namespace test_gpu_context {

using Type = AdapterDeviceType;
using Backend = AdapterBackend;

// Only the name, device type and back end are set. The other fields keep their defaults, so the
// rank and choice expectations below rest on these three alone.
AdapterDescription adapter(std::string name, Type type, Backend backend) {
    AdapterDescription description;
    description.name = std::move(name);
    description.device_type = type;
    description.backend = backend;
    return description;
}

// Sets or clears an environment variable for one scope.
class EnvVar {
public:
    // A null value unsets the variable, while "" sets it to an empty string. The tests rely on the
    // difference, since an unset and an empty setting are separate cases.
    EnvVar(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string before the variable changes, because setenv and
        // unsetenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
    // Guards in one scope are undone in reverse order of construction. The environment belongs to
    // the whole process, so a guard also affects any other thread that reads it meanwhile.
    ~EnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
    }

private:
    // Held as a pointer, not copied, so the name must outlive the guard; the tests here pass
    // string literals.
    const char* name_;
    // Empty when the variable was unset on entry, which makes the destructor remove it instead of
    // leaving it set to "".
    std::optional<std::string> old_;
};

// A rank is a pair, device type first and back end second, and the lower one wins. Vulkan and
// Metal share back-end rank 0, so only the type separates a discrete Vulkan adapter {0, 0} from an
// integrated Metal one {1, 0}.
TEST(GpuContextTest, AdapterRanks) {
    struct Case {
        Type type;
        Backend backend;
        AdapterRank rank;
    };
    // The largest 32-bit signed value, so no rank can sort after it.
    constexpr std::int32_t kLast = 2147483647;
    for (const Case& c : std::vector<Case>{{Type::DiscreteGpu, Backend::Vulkan, {0, 0}},
                                           {Type::IntegratedGpu, Backend::Metal, {1, 0}},
                                           {Type::VirtualGpu, Backend::Dx12, {2, 1}},
                                           {Type::Other, Backend::Gl, {3, 2}},
                                           {Type::Cpu, Backend::BrowserWebGpu, {kLast, 3}},
                                           {Type::DiscreteGpu, Backend::Noop, {0, kLast}}}) {
        EXPECT_EQ(adapter_rank(adapter("x", c.type, c.backend)), c.rank) << name(c.type) << " " << name(c.backend);
    }
}

// The list, filter and software flag are plain arguments and the log lines come back in the
// result, so neither a device, the environment nor a logger is involved.
TEST(GpuContextTest, AdapterChoiceAndItsLines) {
    const std::string kReject = "GPU: rejecting CPU/software adapter ";
    struct Case {
        std::string label;
        std::vector<AdapterDescription> adapters;
        // nullopt and "" both mean no filter; any other text is matched, with regard to case,
        // against part of the adapter name.
        std::optional<std::string> filter;
        bool allow_software;
        // An index into `adapters` in the order given, not in rank order; nullopt means no adapter
        // is usable.
        std::optional<std::size_t> chosen;
        std::vector<std::string> lines;  // "I " or "W " and the message
    };
    const AdapterDescription lavapipe = adapter("llvmpipe (LLVM 15)", Type::Cpu, Backend::Vulkan);
    // The three discrete entries share a name and type, so only the back end can decide between
    // them.
    const AdapterDescription discrete_vk = adapter("Radeon RX", Type::DiscreteGpu, Backend::Vulkan);
    const AdapterDescription discrete_dx = adapter("Radeon RX", Type::DiscreteGpu, Backend::Dx12);
    const AdapterDescription discrete_gl = adapter("Radeon RX", Type::DiscreteGpu, Backend::Gl);
    const AdapterDescription integrated_vk = adapter("Intel UHD", Type::IntegratedGpu, Backend::Vulkan);
    // Two rows traced: Gl, Dx12 and Vulkan on one discrete GPU rank {0, 2}, {0, 1} and {0, 0}, so
    // index 2 wins. Integrated Vulkan {1, 0} against discrete Gl {0, 2} gives index 1, because the
    // type is compared first.
    const std::vector<Case> cases{
        {"only software", {lavapipe}, std::nullopt, false, std::nullopt,
         {"I " + kReject + "llvmpipe (LLVM 15) (Vulkan)"}},
        {"filter matches nothing", {discrete_vk, integrated_vk}, "Nvidia", false, std::nullopt,
         {"W GPU: VELUNOR_GPU_ADAPTER=Nvidia matched no real GPU adapter; falling back to no-GPU"}},
        {"filter names the software adapter", {lavapipe, integrated_vk}, "llvmpipe", false, std::nullopt,
         {"I " + kReject + "llvmpipe (LLVM 15) (Vulkan)",
          "W GPU: VELUNOR_GPU_ADAPTER=llvmpipe matched no real GPU adapter; falling back to no-GPU"}},
        {"empty filter is unset", {integrated_vk, discrete_vk}, "", false, 1, {}},
        {"empty filter, nothing usable: no warning", {lavapipe}, "", false, std::nullopt,
         {"I " + kReject + "llvmpipe (LLVM 15) (Vulkan)"}},
        {"filter is case-sensitive", {discrete_vk}, "radeon", false, std::nullopt,
         {"W GPU: VELUNOR_GPU_ADAPTER=radeon matched no real GPU adapter; falling back to no-GPU"}},
        {"filter selects", {discrete_vk, integrated_vk}, "Intel", false, 1, {}},
        {"one GPU on three back ends: Vulkan", {discrete_gl, discrete_dx, discrete_vk}, std::nullopt, false, 2, {}},
        {"device type before back end", {integrated_vk, discrete_gl}, std::nullopt, false, 1, {}},
        {"tie: first enumerated", {discrete_vk, adapter("Other RX", Type::DiscreteGpu, Backend::Vulkan)},
         std::nullopt, false, 0, {}},
        {"software admitted, silently", {lavapipe}, std::nullopt, true, 0, {}},
        {"software admitted, ranked last", {lavapipe, integrated_vk}, std::nullopt, true, 1, {}},
    };
    for (const Case& c : cases) {
        const AdapterChoice choice = choose_adapter(c.adapters, c.filter, c.allow_software);
        EXPECT_EQ(choice.chosen, c.chosen) << c.label;
        std::vector<std::string> lines;
        for (const LogLine& line : choice.lines) {
            lines.push_back((line.level == log::Level::Warn ? "W " : "I ") + line.message);
        }
        // The whole list is compared, so an extra, missing or reordered line fails as well as a
        // changed one.
        EXPECT_EQ(lines, c.lines) << c.label;
    }
}

TEST(GpuContextTest, EnvironmentSettings) {
    struct Case {
        const char* value;
        double seconds;
    };
    // Only a finite number above zero that takes up the whole text replaces the 600 second
    // default: "2.5" counts, "10s" does not because of its trailing letter.
    for (const Case& c : std::vector<Case>{{nullptr, 600.0}, {"2.5", 2.5}, {"0", 600.0}, {"-1", 600.0},
                                           {"inf", 600.0}, {"nan", 600.0}, {"10s", 600.0}, {"", 600.0}}) {
        // Built inside the loop, so each row's setting is undone before the next one is applied.
        const EnvVar env("VELUNOR_GPU_TIMEOUT_SECONDS", c.value);
        EXPECT_EQ(gpu_timeout_from_environment().count(), c.seconds) << (c.value ? c.value : "unset");
    }
    struct Flag {
        const char* value;
        bool allowed;
    };
    // The flag is not parsed as a word: unset, "" and "0" leave software adapters out, while "1"
    // and "yes" both admit them.
    for (const Flag& f : std::vector<Flag>{{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}}) {
        const EnvVar env("VELUNOR_GPU_ALLOW_SOFTWARE", f.value);
        EXPECT_EQ(allow_software_from_environment(), f.allowed) << (f.value ? f.value : "unset");
    }
}

TEST(GpuContextTest, ShaderSourceHash) {
    // With no bytes to mix in, the result is the 64-bit FNV offset basis itself.
    EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(hash_text(0xcbf29ce484222325ULL), "cbf29ce484222325");
    // Padding keeps the text at 16 digits: 0x1a becomes fourteen zeros and then 1a.
    EXPECT_EQ(hash_text(0x1aULL), "000000000000001a");

    const std::vector<ShaderSource> base{{"a.wgsl", "fn f() {}\n"}, {"label", "v1"}};
    const std::uint64_t hash = shader_source_hash(base);
    // Name, 0xFF, text, 0xFF per entry, in order.
    EXPECT_EQ(hash, fnv1a_64(std::string("a.wgsl\xff" "fn f() {}\n\xff" "label\xff" "v1\xff")));
    // Each variant differs from the base in one respect: a dropped final newline, a name, a later
    // text, and the order of the entries.
    for (const std::vector<ShaderSource>& changed :
         {std::vector<ShaderSource>{{"a.wgsl", "fn f() {}"}, {"label", "v1"}},
          std::vector<ShaderSource>{{"b.wgsl", "fn f() {}\n"}, {"label", "v1"}},
          std::vector<ShaderSource>{{"a.wgsl", "fn f() {}\n"}, {"label", "v2"}},
          std::vector<ShaderSource>{{"label", "v1"}, {"a.wgsl", "fn f() {}\n"}}}) {
        EXPECT_NE(shader_source_hash(changed), hash);
    }
    // The library's own table holds the double-single texts, the diagnostic shader first.
    const auto sources = shader_sources();
    const auto named = [&](std::string_view name) {
        return std::find_if(sources.begin(), sources.end(), [&](const ShaderSource& s) { return s.name == name; });
    };
    // This has to be an ASSERT, because the last check dereferences the iterator.
    ASSERT_NE(named("ds_math.wgsl"), sources.end());
    // If ds_diag.wgsl were absent, its iterator would be end(), which is not below the other, so
    // this also proves that it is present.
    EXPECT_LT(named("ds_diag.wgsl"), named("ds_math.wgsl"));
    EXPECT_NE(named("ds_math.wgsl")->text.find("fn ds_add("), std::string_view::npos);
}

TEST(GpuContextTest, CacheDirectoryRule) {
    const testing::ScratchDir scratch;
    const std::string xdg = (scratch.path() / "xdg").string();
    const std::string home = (scratch.path() / "home").string();
    {
        const EnvVar a("XDG_CACHE_HOME", xdg.c_str());
        const EnvVar b("HOME", home.c_str());
        // The test creates neither xdg nor home, so a successful lookup must also have made the
        // missing parent directory.
        const std::optional<std::filesystem::path> dir = pipeline_cache_directory();
        ASSERT_TRUE(dir.has_value());
        EXPECT_EQ(*dir, std::filesystem::path(xdg) / "velunor");
        struct stat info {};
        // lstat does not follow links, so the mode checked is that of the entry itself.
        ASSERT_EQ(::lstat(dir->c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700U);
    }
    {
        // A relative XDG_CACHE_HOME is ignored, as the XDG rules say; HOME decides.
        const EnvVar a("XDG_CACHE_HOME", "relative/cache");
        const EnvVar b("HOME", home.c_str());
        // The next block loosens the mode of this same directory, so the two blocks must stay in
        // this order.
        EXPECT_EQ(pipeline_cache_directory(), std::filesystem::path(home) / ".cache" / "velunor");
    }
    {
        // A directory left open to others is closed to them before use.
        ::chmod((std::filesystem::path(home) / ".cache" / "velunor").c_str(), 0777);
        const EnvVar a("XDG_CACHE_HOME", nullptr);
        const EnvVar b("HOME", home.c_str());
        ASSERT_TRUE(pipeline_cache_directory().has_value());
        struct stat info {};
        ::lstat((std::filesystem::path(home) / ".cache" / "velunor").c_str(), &info);
        EXPECT_EQ(info.st_mode & 0777, 0700U);
    }
    {
        // Neither variable: no disk cache (never a shared temporary directory).
        const EnvVar a("XDG_CACHE_HOME", nullptr);
        const EnvVar b("HOME", nullptr);
        EXPECT_FALSE(pipeline_cache_directory().has_value());
    }
    {
        // A symbolic link planted where the directory should be is refused.
        const std::filesystem::path planted = scratch.path() / "planted";
        // The link's target is a real directory, so the refusal comes from the link and not from a
        // dangling path.
        std::filesystem::create_directories(planted);
        std::filesystem::create_directories(scratch.path() / "linked");
        std::filesystem::create_directory_symlink(planted, scratch.path() / "linked" / "velunor");
        const std::string linked = (scratch.path() / "linked").string();
        // HOME keeps its outer value, yet no directory is expected: a refused XDG location is not
        // replaced by the one under HOME.
        const EnvVar a("XDG_CACHE_HOME", linked.c_str());
        EXPECT_FALSE(pipeline_cache_directory().has_value());
    }
}

// A driver cache that keeps its data in memory.
class MemoryCache final : public PipelineCacheBackend {
public:
    // `created` is not owned and must outlive the cache. The test needs it because
    // open_pipeline_cache takes the cache by unique_ptr, leaving no handle to ask.
    MemoryCache(std::optional<std::string> key, std::optional<std::string> data, std::optional<std::string>* created)
        : key_(std::move(key)), data_(std::move(data)), created_(created) {}
    std::optional<std::string> key() const override { return key_; }
    void create(std::optional<std::string_view> initial) override {
        *created_ = initial ? std::optional<std::string>(std::string(*initial)) : std::optional<std::string>("<none>");
    }
    std::optional<std::string> data() const override { return data_; }

private:
    std::optional<std::string> key_;
    // Fixed at construction and not changed by create, so bytes passed in on opening never come
    // back out through data().
    std::optional<std::string> data_;
    std::optional<std::string>* created_;
};

TEST(GpuContextTest, PipelineCacheOpenAndSave) {
    const testing::ScratchDir scratch;
    const std::string xdg = scratch.path().string();
    const EnvVar env("XDG_CACHE_HOME", xdg.c_str());
    const std::filesystem::path dir = scratch.path() / "velunor";
    const std::string key = "pipeline_cache_vulkan_4098_29695";
    std::optional<std::string> created;

    // No key (not Vulkan) or no PIPELINE_CACHE: nothing opened, nothing created.
    EXPECT_FALSE(open_pipeline_cache(std::make_unique<MemoryCache>(std::nullopt, "x", &created), true, std::nullopt));
    EXPECT_FALSE(open_pipeline_cache(std::make_unique<MemoryCache>(key, "x", &created), false, std::nullopt));
    // Checked after both refusals, while `created` is still untouched; later calls overwrite it.
    EXPECT_FALSE(created.has_value());

    // First run: no initial data; the save writes the data and the 16-digit sidecar.
    std::optional<OpenedPipelineCache> opened =
        open_pipeline_cache(std::make_unique<MemoryCache>(key, "driver bytes", &created), true, std::nullopt);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(created, "<none>");
    EXPECT_EQ(opened->cache_path, dir / key);
    EXPECT_EQ(opened->hash_path, dir / (key + ".shader_hash"));
    save_pipeline_cache(&*opened);
    EXPECT_EQ(testing::read_file(dir / key), "driver bytes");
    EXPECT_EQ(testing::read_file(dir / (key + ".shader_hash")), hash_text(shader_source_hash()));

    // Second run: the saved data is handed to the driver.
    opened = open_pipeline_cache(std::make_unique<MemoryCache>(key, std::nullopt, &created), true, std::nullopt);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(created, "driver bytes");
    // A cache with no data to give writes nothing.
    scratch.write("velunor/" + key, "kept");
    // The file was changed to "kept" first, so a save that wrote either the old bytes or an empty
    // file would show.
    save_pipeline_cache(&*opened);
    EXPECT_EQ(testing::read_file(dir / key), "kept");
    // A null pointer is accepted; the check is simply that the call returns.
    save_pipeline_cache(nullptr);
}

TEST(GpuContextTest, PipelineCacheLines) {
    // The extra parentheses keep the commas inside the lambda from splitting it into several macro
    // arguments. It runs in the child process and reports by its returned text, not by EXPECT
    // macros.
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        // Installed before the first open, so that the line logged there is recorded too.
        const testing::LogRecorder& recorder = testing::install_log_recorder();
        const testing::ScratchDir scratch;
        ::setenv("XDG_CACHE_HOME", scratch.path().c_str(), 1);
        const std::string key = "pipeline_cache_vulkan_1_2";
        const std::filesystem::path dir = scratch.path() / "velunor";
        const std::string path = (dir / key).string();
        std::optional<std::string> created;
        auto open = [&](std::optional<std::string> data) {
            return open_pipeline_cache(std::make_unique<MemoryCache>(key, std::move(data), &created), true,
                                       std::nullopt);
        };
        std::optional<OpenedPipelineCache> first = open("0123456789");
        // Stores ten bytes and logs nothing, which is why the later opens report 10 bytes and the
        // list below has no line for this save.
        save_pipeline_cache(&*first);
        // The current hash followed by a line end counts as unchanged; another hash is reported,
        // and the data still goes to the driver.
        scratch.write("velunor/" + key + ".shader_hash", hash_text(shader_source_hash()) + "\n");
        (void)open(std::nullopt);
        // Well formed but different from the current hash, so this open logs two lines: the
        // change, then the load.
        scratch.write("velunor/" + key + ".shader_hash", "0000000000000000");
        (void)open(std::nullopt);
        // `created` holds what the latest open passed on, so this shows that a changed hash does
        // not discard the data.
        if (created != "0123456789") return "the old data did not reach the driver";
        // A save that cannot write: the cache file's place is taken by a directory.
        std::filesystem::remove(dir / key);
        // The inner directory makes the obstacle non-empty, so a rename over it fails as surely as
        // opening it for writing.
        std::filesystem::create_directories(dir / key / "blocked");
        save_pipeline_cache(&*first);
        std::vector<std::string> records = recorder.records();
        // Only the prefix is compared, since the reason after it is the system's own text and may
        // vary.
        const std::string failed = "DEBUG velunor::gpu: [velunor gpu] pipeline cache save failed at " + path + ": ";
        // Five records are due: one from each of the first two opens, two from the third and one
        // from the failed save. The size is tested first, so records[4] exists when it is read.
        if (records.size() != 5 || records[4].rfind(failed, 0) != 0) {
            return testing::compare_records(records, {"(five lines, the last a save failure)"});
        }
        // The failure line has been checked by its prefix, and the four that remain are compared
        // exactly.
        records.pop_back();
        return testing::compare_records(
            records, {"DEBUG velunor::gpu: [velunor gpu] pipeline cache: " + path + " (0 bytes loaded)",
                      "DEBUG velunor::gpu: [velunor gpu] pipeline cache: " + path + " (10 bytes loaded)",
                      "DEBUG velunor::gpu: [velunor gpu] shader source hash changed \u2014 reusing pipeline cache "
                      "with driver validation at " + path,
                      "DEBUG velunor::gpu: [velunor gpu] pipeline cache: " + path + " (10 bytes loaded)"});
    }));
}

}  // namespace test_gpu_context
}  // namespace
}  // namespace velunor::gpu
