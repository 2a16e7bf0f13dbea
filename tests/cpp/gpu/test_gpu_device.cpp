// The GPU device context and the double-single library on a real WebGPU adapter: Mesa's lavapipe
// (a software Vulkan device, admitted with VELUNOR_GPU_ALLOW_SOFTWARE). Each check runs in a process
// of its own, since the context is built once per process from the environment of its first use.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "fresh_process.hpp"
#include "gpu/ds_host.hpp"
#include "gpu/gpu.hpp"
#include "gpu/gpu_call.hpp"
#include "gpu/shader_texts.hpp"

namespace velunor::gpu {
namespace {
namespace test_gpu_device {

constexpr const char* kLavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

// Points Vulkan at lavapipe alone; false when Mesa's Vulkan drivers are not installed.
bool use_lavapipe(bool allow_software) {
    if (!std::filesystem::exists(kLavapipe)) return false;
    ::setenv("VK_ICD_FILENAMES", kLavapipe, 1);
    ::unsetenv("VELUNOR_GPU_ADAPTER");
    if (allow_software) ::setenv("VELUNOR_GPU_ALLOW_SOFTWARE", "1", 1); else ::unsetenv("VELUNOR_GPU_ALLOW_SOFTWARE");
    return true;
}

#define REQUIRE_LAVAPIPE()                                                                  \
    if (!std::filesystem::exists(kLavapipe)) GTEST_SKIP() << "Mesa's lavapipe is not installed"

std::vector<std::byte> as_bytes(const std::vector<float>& values) {
    std::vector<std::byte> bytes(values.size() * sizeof(float));
    if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());  // no copy from an empty vector's null
    return bytes;
}

std::vector<float> as_floats(const std::vector<std::byte>& bytes) {
    std::vector<float> values(bytes.size() / sizeof(float));
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

// Runs `entry` of the double-single library followed by `kernel` over one read-write f32 array of
// `count` floats (and an optional read-only input array) and returns the array.
Result<std::vector<float>, std::string> run_ds(std::string_view kernel, std::string_view entry, std::size_t count,
                                               const std::vector<float>& input = {}) {
    const GpuContext* context = gpu_context();
    if (context == nullptr) return Err{std::string("no GPU context")};
    const std::string wgsl = std::string(shaders::kDsMath) + "\n" + std::string(kernel);
    Result<ComputeProgram, std::string> program = ComputeProgram::build(*context, wgsl, entry, "ds_test");
    if (!program) return Err{program.error()};
    const std::vector<std::byte> in = as_bytes(input);
    std::vector<StorageBuffer> buffers{{{}, count * sizeof(float), true}};
    if (!input.empty()) buffers.push_back({in, in.size(), false});
    Result<std::vector<std::vector<std::byte>>, std::string> read = run_program(*context, *program, buffers, {1, 1, 1}, "ds_test");
    if (!read) return Err{read.error()};
    return as_floats(read->front());
}

TEST(GpuDeviceTest, SoftwareAdaptersAreRejectedByDefault) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        const testing::LogRecorder& recorder = testing::install_log_recorder();
        use_lavapipe(false);
        if (gpu_context() != nullptr) return "a software adapter was admitted";
        const std::vector<std::string> first = recorder.records();
        // A second request answers at once from the stored outcome: nothing is enumerated again.
        if (gpu_context() != nullptr || recorder.records() != first) return "the failed build was retried";
        if (first.empty()) return "no rejection line";
        for (const std::string& line : first) {
            if (line.rfind("INFO velunor::gpu: GPU: rejecting CPU/software adapter llvmpipe", 0) != 0) {
                return "unexpected line: " + line;
            }
        }
        return "";
    }));
}

TEST(GpuDeviceTest, AFilterThatMatchesNothingWarns) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        const testing::LogRecorder& recorder = testing::install_log_recorder();
        use_lavapipe(true);
        ::setenv("VELUNOR_GPU_ADAPTER", "LLVMPIPE", 1);  // the filter is case-sensitive
        if (gpu_context() != nullptr) return "the filter was ignored";
        return testing::compare_records(recorder.records(),
                                        {"WARN velunor::gpu: GPU: VELUNOR_GPU_ADAPTER=LLVMPIPE matched no real GPU "
                                         "adapter; falling back to no-GPU"});
    }));
}

TEST(GpuDeviceTest, LavapipeContext) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        const testing::LogRecorder& recorder = testing::install_log_recorder();
        use_lavapipe(true);
        const GpuContext* context = gpu_context();
        if (context == nullptr) return "no context on lavapipe";
        if (context->adapter.backend != AdapterBackend::Vulkan) return "not the Vulkan adapter";
        if (!context->has_f64) return "lavapipe offers SHADER_F64";
        if (context->pipeline_cache.has_value()) return "a pipeline cache was opened";
        if (context->max_storage_buffer_binding_size < (std::uint64_t{128} << 20)) return "binding limit not raised";
        if (gpu_context() != context) return "a second context";
        const AdapterDescription& a = context->adapter;
        return testing::compare_records(
            recorder.records(),
            {fmt::format("INFO velunor::gpu: [velunor gpu] selected adapter: {} (Vulkan, Cpu, vendor=0x{:04x}, "
                         "driver={} {})",
                         a.name, a.vendor_id, a.driver, a.driver_info),
             "INFO velunor::gpu: [velunor gpu] features: SHADER_F64=enabled PIPELINE_CACHE=enabled"});
    }));
}

TEST(GpuDeviceTest, DiagnosticShader) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        use_lavapipe(true);
        const std::string kernel(shaders::kDsDiag);
        const GpuContext* context = gpu_context();
        if (context == nullptr) return "no context";
        const std::string wgsl = std::string(shaders::kDsMath) + "\n" + kernel;
        Result<ComputeProgram, std::string> program = ComputeProgram::build(*context, wgsl, "ds_diag_main", "ds_diag");
        if (!program) return program.error();
        const std::vector<StorageBuffer> buffers{{{}, 32, true}};
        auto read = run_program(*context, *program, buffers, {1, 1, 1}, "ds_diag");
        if (!read) return read.error();
        const std::vector<float> r = as_floats(read->front());
        std::string failures;
        auto expect = [&](const char* label, float actual, float expected) {
            if (actual != expected) failures += fmt::format("{}: {} != {}\n", label, actual, expected);
        };
        expect("add_tiny_hi", r[0], 1.0F);
        expect("add_tiny_lo", r[1], std::ldexp(1.0F, -30));
        expect("cancel_hi", r[2], 1e-3F);
        expect("cancel_lo", r[3], 0.0F);
        expect("accum_hi", r[4], static_cast<float>(1.001));
        // 100 exact additions of the float 1e-5: the pair holds their double sum to about 48 bits.
        const double accumulated = 1.0 + 100.0 * static_cast<double>(1e-5F);
        if (std::abs(ds_join({r[4], r[5]}) - accumulated) > 1e-13) failures += "accum total\n";
        if (!(r[5] < -4.0e-8F && r[5] > -5.5e-8F)) failures += fmt::format("accum_lo {}\n", r[5]);
        expect("roundtrip_hi", r[6], 1e-10F);
        expect("roundtrip_lo", r[7], 0.0F);
        return failures;
    }));
}

// The library's edge cases, each written as floats into one array. The operands come from a
// buffer: kernels compute on data, and a driver may fold literal operands at a precision of its own.
constexpr std::string_view kCases = R"wgsl(
@group(0) @binding(0) var<storage, read_write> out: array<f32>;
@group(0) @binding(1) var<storage, read> v: array<f32>;

fn put2(i: u32, r: ds) {
    out[i] = r.x;
    out[i + 1u] = r.y;
}

fn pair(i: u32) -> ds {
    return vec2<f32>(v[i], v[i + 1u]);
}

@compute @workgroup_size(1)
fn cases_main() {
    let x = pair(0u);
    put2(0u, ds_add(x, ds_neg(x)));
    put2(2u, two_sum(v[2], v[3]));
    put2(4u, two_sum(v[3], v[2]));
    put2(6u, ds_add(vec2<f32>(v[4], v[8]), pair(5u)));
    out[8] = select(0.0, 1.0, ds_lt(vec2<f32>(v[7], v[9]), vec2<f32>(v[7], v[8])));
    put2(9u, ds_abs(vec2<f32>(v[8], v[9])));
    put2(11u, ds_sqrt(vec2<f32>(v[8], v[10])));
    put2(13u, ds_pow_two_thirds(vec2<f32>(v[8], v[10])));
    let two_pi = pair(12u);
    put2(15u, ds_rem_euclid(vec2<f32>(v[11], v[8]), two_pi));
    put2(17u, ds_rem_euclid(two_pi, two_pi));
    let a = pair(14u);
    let sc = ds_sincos(a);
    put2(19u, sc.sn);
    put2(21u, sc.cs);
    put2(23u, ds_sin(a));
    put2(25u, ds_cos(a));
}
)wgsl";

// The operands of kCases, by index.
const std::vector<float> kCaseInputs{1.2345678F, 3.0e-8F,  6771691.0F, 29601232.0F, 1e8F,   -1e8F,     1e-3F,  1.0F,
                                     0.0F,       -1e-9F,   1e-9F,      -0.25F,      6.2831855F, -1.7484555e-7F,
                                     0.7853982F, -2.1e-8F};

TEST(GpuDeviceTest, DoubleSingleEdgeCases) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        use_lavapipe(true);
        auto run = run_ds(kCases, "cases_main", 27, kCaseInputs);
        if (!run) return run.error();
        const std::vector<float>& r = *run;
        std::string failures;
        auto expect = [&](const char* label, float actual, float expected) {
            if (actual != expected) failures += fmt::format("{}: {} != {}\n", label, actual, expected);
        };
        expect("x + -x hi", r[0], 0.0F);
        expect("x + -x lo", r[1], 0.0F);
        expect("two_sum s", r[2], 36372924.0F);
        expect("two_sum e", r[3], -1.0F);
        expect("two_sum swapped s", r[4], 36372924.0F);
        expect("two_sum swapped e", r[5], -1.0F);
        expect("cancel hi", r[6], 1e-3F);
        expect("cancel lo", r[7], 0.0F);
        expect("ds_lt", r[8], 1.0F);
        if (!(r[10] > 0.0F)) failures += "ds_abs low part not positive\n";
        expect("sqrt of zero high hi", r[11], 0.0F);
        expect("sqrt of zero high lo", r[12], 0.0F);
        expect("pow of zero high hi", r[13], 0.0F);
        expect("pow of zero high lo", r[14], 0.0F);
        const double two_pi = ds_join({6.2831855F, -1.7484555e-7F});
        if (std::abs(ds_join({r[15], r[16]}) - (two_pi - 0.25)) > 1e-12) failures += "rem_euclid of -0.25\n";
        expect("rem_euclid(2pi, 2pi) hi", r[17], 0.0F);
        expect("rem_euclid(2pi, 2pi) lo", r[18], 0.0F);
        for (int i = 0; i < 4; ++i) {
            if (std::bit_cast<std::uint32_t>(r[19 + i]) != std::bit_cast<std::uint32_t>(r[23 + i])) {
                failures += "ds_sincos differs from ds_sin and ds_cos\n";
            }
        }
        return failures;
    }));
}

// Accuracy of the arithmetic against double precision on host-made pairs.
constexpr std::string_view kArithmetic = R"wgsl(
@group(0) @binding(0) var<storage, read_write> out: array<f32>;
@group(0) @binding(1) var<storage, read> inputs: array<f32>;

@compute @workgroup_size(1)
fn arithmetic_main() {
    let n = arrayLength(&inputs) / 4u;
    for (var i = 0u; i < n; i = i + 1u) {
        let a = vec2<f32>(inputs[4u * i], inputs[4u * i + 1u]);
        let b = vec2<f32>(inputs[4u * i + 2u], inputs[4u * i + 3u]);
        let results = array<ds, 6>(ds_add(a, b), ds_sub(a, b), ds_mul(a, b), ds_div(a, b), ds_sqrt(ds_abs(a)),
                                   ds_atan2(a, b));
        for (var k = 0u; k < 6u; k = k + 1u) {
            out[12u * i + 2u * k] = results[k].x;
            out[12u * i + 2u * k + 1u] = results[k].y;
        }
    }
}
)wgsl";

TEST(GpuDeviceTest, DoubleSingleArithmeticAccuracy) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        use_lavapipe(true);
        const std::vector<std::pair<double, double>> operands{
            {1.0 / 3.0, 2.0 / 7.0}, {6378.137, 0.0012345678901}, {-42164.169, 7.0710678118654755},
            {3.141592653589793, -2.718281828459045}, {1.0e5 + 1.0 / 3.0, 1.0e5 - 1.0 / 7.0}, {0.5, 1.0e-3}};
        std::vector<float> input;
        std::vector<std::pair<double, double>> exact;  // the pairs' own values
        for (const auto& [x, y] : operands) {
            const DsPair a = ds_split(x);
            const DsPair b = ds_split(y);
            input.insert(input.end(), {a.hi, a.lo, b.hi, b.lo});
            exact.emplace_back(ds_join(a), ds_join(b));
        }
        auto run = run_ds(kArithmetic, "arithmetic_main", 12 * operands.size(), input);
        if (!run) return run.error();
        std::string failures;
        for (std::size_t i = 0; i < exact.size(); ++i) {
            const auto [a, b] = exact[i];
            const double expected[6] = {a + b, a - b, a * b, a / b, std::sqrt(std::abs(a)), std::atan2(a, b)};
            // About 48 bits for the arithmetic and the square root; atan2 is as good as the device's
            // own f32 atan2 (Vulkan allows 4096 ulp), which its correction step cannot improve.
            const double tolerance[6] = {1e-14, 1e-14, 4e-14, 4e-14, 1e-13, 5e-4};
            for (int k = 0; k < 6; ++k) {
                const double got = ds_join({(*run)[12 * i + 2 * k], (*run)[12 * i + 2 * k + 1]});
                const double scale = std::max({std::abs(expected[k]), std::abs(a), std::abs(b), 1e-30});
                if (std::abs(got - expected[k]) > tolerance[k] * scale) {
                    failures += fmt::format("operands {} {} op {}: {} vs {}\n", a, b, k, got, expected[k]);
                }
            }
        }
        return failures;
    }));
}

TEST(GpuDeviceTest, BadKernelsAndLimitsAreErrors) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        use_lavapipe(true);
        const GpuContext* context = gpu_context();
        if (context == nullptr) return "no context";
        Result<ComputeProgram, std::string> broken =
            ComputeProgram::build(*context, "fn main() { let x: f32 = ; }", "main", "broken");
        if (broken || broken.error().rfind("GPU error: ", 0) != 0) return "a broken shader compiled";
        Result<ComputeProgram, std::string> program =
            ComputeProgram::build(*context, std::string(shaders::kDsMath) + "\n" + std::string(shaders::kDsDiag),
                                  "ds_diag_main", "ds_diag");
        if (!program) return program.error();
        const std::vector<StorageBuffer> huge{{{}, context->max_storage_buffer_binding_size + 4, true}};
        auto refused = run_program(*context, *program, huge, {1, 1, 1}, "ds_diag");
        if (refused || refused.error().find("exceeds the device's binding limit") == std::string::npos) {
            return "an oversized binding was dispatched";
        }
        const std::vector<StorageBuffer> buffers{{{}, 32, true}};
        auto too_many = run_program(*context, *program, buffers, {context->max_workgroups_per_dimension + 1, 1, 1},
                                    "ds_diag");
        if (too_many) return "an oversized dispatch ran";
        // The device still works after refused calls.
        auto fine = run_program(*context, *program, buffers, {1, 1, 1}, "ds_diag");
        return fine ? "" : fine.error();
    }));
}

// Waits up to `limit` for the child `pid` and returns its exit status; kills it past the limit.
std::optional<int> wait_child(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
}

// A stage's time runs until the device has finished it: a dispatch of about half a second on
// lavapipe falls inside its stage, not in the read-back after the last one. A stage timed at its
// submission alone would take milliseconds of the call; the rest of the call (buffers, read-back)
// grows on a loaded machine, so the stage is asked for half the call, not nearly all of it.
TEST(GpuDeviceTest, StageTimesCoverTheirDispatch) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        ::alarm(60);
        use_lavapipe(true);
        const GpuContext* context = gpu_context();
        if (context == nullptr) return "no context";
        // 16 workgroups of 64 invocations, each counting 65,535 atomic steps: about 0.6 s on lavapipe.
        constexpr std::string_view kSpin = R"wgsl(
@group(0) @binding(0) var<storage, read_write> counter: array<atomic<u32>>;

@compute @workgroup_size(64)
fn spin() {
    for (var i = 0u; i < 65535u; i = i + 1u) {
        atomicAdd(&counter[0], 1u);
    }
}
)wgsl";
        auto program = ComputeProgram::build(*context, kSpin, "spin", "spin");
        if (!program) return program.error();
        const std::vector<CallBuffer> buffers{{{}, 4, true, false}};
        const std::vector<ComputePassSpec> passes{{&*program, {0}, {16, 1, 1}}, {&*program, {0}, {1, 1, 1}}};
        const std::vector<std::size_t> ends{1};
        double stage_seconds = -1.0;
        const std::function<void(std::size_t, const StageTiming&)> on_stage = [&](std::size_t, const StageTiming& t) {
            stage_seconds = t.seconds;
        };
        const auto start = std::chrono::steady_clock::now();
        auto read = run_passes_in_stages(*context, buffers, passes, ends, on_stage, "spin_stages");
        const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!read) return read.error();
        std::uint32_t count = 0;
        std::memcpy(&count, read->front().data(), 4);
        if (count != 17u * 64u * 65535u) return fmt::format("counted to {}", count);
        if (total < 0.1) return fmt::format("the dispatches took only {} s", total);
        return stage_seconds >= 0.5 * total
                   ? ""
                   : fmt::format("the first stage took {} s of the call's {} s", stage_seconds, total);
    }));
}

// A child forked after the device was opened has no GPU (its parent's device lives on driver
// threads the child does not have), says so once, and the parent's device still works.
TEST(GpuDeviceTest, AForkedChildLeavesItsParentsDevice) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        const testing::LogRecorder& recorder = testing::install_log_recorder();
        use_lavapipe(true);
        const GpuContext* context = gpu_context();
        if (context == nullptr) return "no context";
        const std::size_t records_before = recorder.records().size();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const bool none = gpu_context() == nullptr && gpu_context() == nullptr;
            const std::vector<std::string> all = recorder.records();
            const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(records_before), all.end());
            const std::string failure =
                none ? testing::compare_records(lines, {"INFO velunor::gpu: GPU: this process was forked after its "
                                                        "parent opened the GPU device; falling back to no-GPU"})
                     : "the child was given its parent's device";
            testing::exit_with(failure);
        }
        const std::optional<int> status = wait_child(pid, std::chrono::seconds(60));
        if (!status) return "the child did not end by itself";
        if (*status != 0) return "the child's check failed";
        if (gpu_context() != context) return "the parent lost its context";
        constexpr std::string_view kTwice = R"wgsl(
@compute @workgroup_size(1)
fn twice() {
    out[0] = 21.0 * 2.0;
}
)wgsl";
        auto doubled = run_ds(std::string("@group(0) @binding(0) var<storage, read_write> out: array<f32>;\n") +
                                  std::string(kTwice),
                              "twice", 1);
        if (!doubled) return "the parent's device after the fork: " + doubled.error();
        return doubled->front() == 42.0F ? "" : "the parent's device computed a wrong value";
    }));
}

// The exit hook stops the GPU work in flight: a call waiting on a long dispatch leaves its wait at
// once and its thread sleeps instead of carrying on, so the hook returns well within its bound; on
// the thread that runs the exit, later calls are refused without touching the device.
TEST(GpuDeviceTest, StoppingAtExitEndsWorkInFlight) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        ::alarm(60);  // a stop or a release that hangs ends the process
        use_lavapipe(true);
        const GpuContext* context = gpu_context();
        if (context == nullptr) return "no context";
        // Every invocation counts 65,535 steps in device memory, one atomic step at a time (no
        // compiler folds it away; lavapipe ends a loop after 65,535 rounds), over 65,535 workgroups:
        // minutes of lavapipe's time, far longer than the stop may take.
        constexpr std::string_view kSpin = R"wgsl(
@group(0) @binding(0) var<storage, read_write> counter: array<atomic<u32>>;

@compute @workgroup_size(64)
fn spin() {
    for (var i = 0u; i < 65535u; i = i + 1u) {
        atomicAdd(&counter[0], 1u);
    }
}
)wgsl";
        // Kept past the check: the call's thread sleeps until the process ends.
        static Result<ComputeProgram, std::string> program = ComputeProgram::build(*context, kSpin, "spin", "spin");
        if (!program) return program.error();
        static const std::vector<StorageBuffer> buffers{{{}, 4, true}};
        std::packaged_task<Result<std::vector<std::vector<std::byte>>, std::string>()> task(
            [context] { return run_program(*context, *program, buffers, {65535, 1, 1}, "spin"); });
        std::future<Result<std::vector<std::vector<std::byte>>, std::string>> call = task.get_future();
        std::thread(std::move(task)).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (call.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            auto early = call.get();
            std::uint32_t value = 0;
            if (early) std::memcpy(&value, early->front().data(), 4);
            return "the dispatch ended early: " + (early ? fmt::format("counted to {}", value) : early.error());
        }
        const auto stop_start = std::chrono::steady_clock::now();
        const bool ended = stop_gpu_work(std::chrono::milliseconds(1000));
        const double stop_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - stop_start).count();
        if (!ended) return "the call in flight was abandoned";
        if (stop_seconds > 3.0) return fmt::format("the stop took {} s", stop_seconds);
        // Its release would wait for the dispatch, which runs on.
        if (gpu_device_released()) return "the device was released under a running dispatch";
        if (call.wait_for(std::chrono::seconds(1)) != std::future_status::timeout) return "the stopped call returned";
        if (gpu_context() != nullptr) return "a context after the stop";
        auto refused = ComputeProgram::build(*context, kSpin, "spin", "spin_again");
        if (refused || refused.error() != "GPU work stopped: the process is exiting") return "a build after the stop";
        auto again = run_program(*context, *program, buffers, {1, 1, 1}, "spin");
        if (again || again.error() != "GPU work stopped: the process is exiting") return "a call after the stop";
        return "";
    }));
}

// A process that exits while threads are inside GPU calls (building programs, binding, waiting)
// stops them and releases the device before the driver's exit clean-up. A handler registered before
// the device opened runs after the GPU's exit handler and reports whether the device was released;
// the alarm ends a hung exit.
TEST(GpuDeviceTest, ExitReleasesTheDeviceUnderRunningCalls) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        ::alarm(60);
        std::atexit([] {
            const bool released = gpu_device_released();
            if (!released) std::fputs("the device was not released at exit", stderr);
            std::fflush(stderr);
            std::_Exit(released ? 0 : 1);
        });
        use_lavapipe(true);
        const GpuContext* context = gpu_context();
        if (context == nullptr) return "no context";
        constexpr std::string_view kScale = R"wgsl(
@group(0) @binding(0) var<storage, read_write> values: array<f32>;

@compute @workgroup_size(64)
fn scale(@builtin(global_invocation_id) id: vec3<u32>) {
    values[id.x] = values[id.x] * 2.0 + 1.0;
}
)wgsl";
        static std::atomic<int> calls{0};
        for (int k = 0; k < 4; ++k) {
            std::thread([context, kScale] {
                const std::vector<std::byte> in = as_bytes(std::vector<float>(4096, 1.0F));
                const std::vector<StorageBuffer> buffers{{in, in.size(), true}};
                while (true) {
                    auto program = ComputeProgram::build(*context, kScale, "scale", "scale");
                    if (!program) continue;
                    auto read = run_program(*context, *program, buffers, {64, 1, 1}, "scale");
                    if (read && as_floats(read->front()).back() == 3.0F) calls.fetch_add(1);
                }
            }).detach();
        }
        while (calls.load() < 8) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::exit(0);
    }));
}

}  // namespace test_gpu_device
}  // namespace
}  // namespace velunor::gpu
#undef REQUIRE_LAVAPIPE
