// Cost per value of the float text forms, appending into a reused buffer the way the JSON
// writers and message builders use them. The snprintf("%.17g") run is the baseline a naive
// round-trip formatter would pay.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/float_text.hpp"

namespace {
namespace bench_float_text {

// Typical state-vector magnitudes: km positions, km/s velocities, small angles and rates.
std::vector<double> typical_values() {
    std::vector<double> values;
    std::uint64_t state = 42;
    for (int i = 0; i < 4096; ++i) {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        const double unit = static_cast<double>(z >> 11) * 0x1p-53;
        const int magnitude = static_cast<int>(z % 12) - 6;  // 1e-6 .. 1e5
        values.push_back((unit - 0.5) * std::pow(10.0, magnitude));
    }
    return values;
}

template <void (*Append)(std::string&, double)>
void BM_Form(benchmark::State& state) {
    const std::vector<double> values = typical_values();
    std::string out;
    out.reserve(64 * 1024);
    std::size_t i = 0;
    for (auto _ : state) {
        if (out.size() > 60 * 1024) out.clear();
        Append(out, values[i++ & 4095]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void append_snprintf(std::string& out, double value) {
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%.17g", value);
    out.append(buffer, static_cast<std::size_t>(n));
}


BENCHMARK(BM_Form<velunor::core::append_float_display>)->Name("float_text/display");
BENCHMARK(BM_Form<velunor::core::append_float_debug>)->Name("float_text/debug");
BENCHMARK(BM_Form<velunor::core::append_float_json>)->Name("float_text/json");
BENCHMARK(BM_Form<append_snprintf>)->Name("float_text/snprintf_17g_baseline");

}  // namespace bench_float_text
}  // namespace
