// The batch integrator over a catalog of LEO orbits for one day (Speed preset without drag:
// EGM96 to degree 12, Sun, Moon, radiation pressure), on the GPU (Gauss-Jackson 8 kernels, a
// device with 64-bit shader floats) beside the processor batch on all threads. The roster holds
// VELUNOR_BENCH_GJ8_SATELLITES orbits (10000 by default; lower it on a software device such as
// lavapipe: VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
// VELUNOR_GPU_ALLOW_SOFTWARE=1). Reads the tests' 2013-10-23 data directory unless one is given.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include <benchmark/benchmark.h>

#include "gpu/gpu.hpp"
#include "propagation/batch_integrator.hpp"

namespace vp = velunor::propagation;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSystem;

namespace {
namespace bench_gpu_gj8 {

const ModifiedJulianDate kStart{56588, 0, TimeSystem::UTC};
const ModifiedJulianDate kEnd{56589, 0, TimeSystem::UTC};
const velunor::time::TimeSpan kStep{0, 600'000'000'000};

void ensure_data() {
    if (!std::getenv("VELUNOR_ASSET_DIRECTORY") && !std::getenv("VELUNOR_DATA_DIR")) {
        ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_SOURCE_DIR "tests/data/gj8", 1);
        ::setenv("VELUNOR_DATA_AUTO_UPDATE", "false", 1);
    }
}

std::size_t roster_size() {
    if (const char* raw = std::getenv("VELUNOR_BENCH_GJ8_SATELLITES")) {
        const long value = std::strtol(raw, nullptr, 10);
        if (value > 0) return static_cast<std::size_t>(value);
    }
    return 10000;
}

// Circular-ish LEO orbits between 500 and 1200 km, spread in inclination and node.
vp::BatchIntegrator catalog() {
    vp::BatchIntegrator batch = vp::BatchIntegrator::create(velunor::frames::PerformancePriority::Speed, false);
    const std::size_t n = roster_size();
    batch.satellites.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double radius = 6878.0 + 700.0 * static_cast<double>(i % 97) / 96.0;
        const double inclination = 0.1 + 1.6 * static_cast<double>(i % 61) / 60.0;
        const double node = 6.283185307179586 * static_cast<double>(i % 89) / 89.0;
        const double v = std::sqrt(398600.4415 / radius);
        vp::BatchSatellite s;
        s.satellite_id = std::to_string(i);
        s.state.epoch = kStart;
        s.state.position = {{radius * std::cos(node), radius * std::sin(node), 0.0}};
        s.state.velocity = velunor::elements::CartesianVector{
            {-v * std::sin(node) * std::cos(inclination), v * std::cos(node) * std::cos(inclination),
             v * std::sin(inclination)}};
        s.properties.mass = 500.0;
        s.properties.srp_area = 2.0;
        s.properties.srp_coefficient = 1.3;
        batch.satellites.push_back(std::move(s));
    }
    return batch;
}

void run(benchmark::State& state, velunor::gpu::DevicePreference device) {
    ensure_data();
    if (device == velunor::gpu::DevicePreference::GPU) {
        const auto* context = velunor::gpu::gpu_context();
        if (context == nullptr || !context->has_f64) {
            state.SkipWithError("no GPU with 64-bit shader floats");
            return;
        }
    }
    const vp::BatchIntegrator batch = catalog();
    for (auto _ : state) {
        auto results = vp::propagate_ephemeris(batch, kStart, kEnd, kStep, velunor::core::ReferenceFrame::TEME, device);
        if (!std::holds_alternative<velunor::elements::Ephemeris>(results.front().outcome)) {
            state.SkipWithError("the batch failed");
            return;
        }
        benchmark::DoNotOptimize(results);
    }
    state.counters["satellites"] = static_cast<double>(batch.satellites.size());
}

void BM_BatchIntegratorGpuLeoDay(benchmark::State& state) { run(state, velunor::gpu::DevicePreference::GPU); }
void BM_BatchIntegratorCpuLeoDay(benchmark::State& state) { run(state, velunor::gpu::DevicePreference::CPU); }


BENCHMARK(BM_BatchIntegratorGpuLeoDay)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BatchIntegratorCpuLeoDay)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace bench_gpu_gj8
}  // namespace
