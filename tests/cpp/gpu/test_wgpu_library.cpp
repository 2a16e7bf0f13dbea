// Where the WebGPU library is loaded from: the file VELUNOR_WGPU_LIBRARY names when it is set, else
// the copy beside the binary holding the code, and nothing else. The library is loaded once per
// process, so each case runs in a process of its own; the build puts the real library beside the
// test binary (the working directory), so a refused setting that still yields an API has fallen
// back where it must not.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "fresh_process.hpp"
#include "gpu/wgpu_api.hpp"
#include "scratch_dir.hpp"

namespace velunor::gpu {
namespace {
namespace test_wgpu_library {

namespace fs = std::filesystem;

constexpr const char* kLibraryName = "libwgpu_native-release.so";

struct Case {
    const char* name;
    // The setting, made from the scratch folder the case may fill; null leaves the variable unset.
    std::string (*configure)(const testing::ScratchDir& dir);
    // The file the API comes from, "" when none loads.
    std::string (*expected_file)(const testing::ScratchDir& dir);
    // For a refused setting, the start of what the one WARN line says after naming the path.
    std::string refusal;
};

std::string beside(const testing::ScratchDir&) { return (fs::current_path() / kLibraryName).string(); }
std::string nothing(const testing::ScratchDir&) { return ""; }
std::string custom_link(const testing::ScratchDir& dir) { return (dir.path() / "custom" / "libwgpu.so").string(); }

const Case kCases[] = {
    {"Unset", nullptr, beside, ""},
    {"EmptyIsUnset", nothing, beside, ""},
    // Another name for the real library, in a folder of the user's.
    {"AbsolutePath",
     [](const testing::ScratchDir& dir) {
         fs::create_directories(dir.path() / "custom");
         fs::create_symlink(beside(dir), custom_link(dir));
         return custom_link(dir);
     },
     custom_link, ""},
    // The real library, named relative to the working directory: refused all the same.
    {"RelativePath", [](const testing::ScratchDir&) { return std::string(kLibraryName); }, nothing,
     "is not an absolute path"},
    {"MissingFile", [](const testing::ScratchDir& dir) { return (dir.path() / kLibraryName).string(); }, nothing,
     "names no file"},
    {"StandInThatIsNoLibrary",
     [](const testing::ScratchDir& dir) { return dir.write(kLibraryName, "not a shared object\n").string(); },
     nothing, "cannot be loaded: "},
};

// "" when the API loads from the file the case expects and the log says what it expects.
std::string load_as_configured(const Case& c) {
    const testing::LogRecorder& recorder = testing::install_log_recorder();
    std::string failure;
    const testing::ScratchDir dir;
    std::string configured;
    if (c.configure == nullptr) {
        ::unsetenv("VELUNOR_WGPU_LIBRARY");
    } else {
        configured = c.configure(dir);
        ::setenv("VELUNOR_WGPU_LIBRARY", configured.c_str(), 1);
    }
    const WgpuApi* api = wgpu_api();
    std::string file;
    Dl_info info{};
    if (api != nullptr && dladdr(reinterpret_cast<const void*>(api->wgpuCreateInstance), &info) != 0 &&
        info.dli_fname != nullptr) {
        file = info.dli_fname;
    }
    if (const std::string expected = c.expected_file(dir); file != expected) {
        failure += "API loaded from '" + file + "', expected '" + expected + "' ('' for none)\n";
    }
    const auto records = recorder.records();
    if (c.refusal.empty()) {
        failure += testing::compare_records(records, {});
    } else {
        const std::string start = "WARN velunor::gpu: GPU: VELUNOR_WGPU_LIBRARY=" + configured + " " + c.refusal;
        const bool one_line = records.size() == 1 && records[0].starts_with(start) &&
                              records[0].ends_with("; falling back to no-GPU");
        if (!one_line) {
            failure += "expected one record starting '" + start + "'\n" + testing::compare_records(records, {});
        }
    }
    return failure;
}

// GoogleTest names a case by its name instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class WgpuLibrary : public ::testing::TestWithParam<Case> {};

TEST_P(WgpuLibrary, LoadsOnlyFromTheSettingOrBesideTheCode) {
    const Case& c = GetParam();
    EXPECT_IN_FRESH_PROCESS([&c] { return load_as_configured(c); });
}

INSTANTIATE_TEST_SUITE_P(Settings, WgpuLibrary, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace test_wgpu_library
}  // namespace
}  // namespace velunor::gpu
