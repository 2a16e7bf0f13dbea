// The machine's own thread scaling, as a ceiling for the library's parallel benchmarks: a loop of
// dependent multiply-adds on eight independent four-double chains that lives in registers (no
// memory traffic, no shared state), run on 1, 2, 4 and 8 threads. Items per second on N threads over
// the one-thread figure is the best speed-up any compute-bound parallel call can reach here; on a
// virtual machine whose processors share physical cores, or with other work running, it is below N.
// BM_MachineComputeScalingWide runs the same chains in 512-bit registers, where the processor has
// them: parallel kernels dispatched to AVX-512 may lower the clock of every busy core, and its
// scaling beside the 256-bit one shows whether they do here.
//
// Read it beside bench_memory_bandwidth.py (the bound for calls that write large results):
//   build/velunor_bench --benchmark_filter=BM_MachineComputeScaling
#include <benchmark/benchmark.h>

#include <cstdint>

namespace {
namespace bench_machine_scaling {

using Lanes = double __attribute__((vector_size(32)));

// 2^22 multiply-add rounds over eight chains: about 10 ms on one processor.
constexpr std::int64_t kRounds = std::int64_t{1} << 22;

double register_work(double seed) {
    const Lanes scale = {1.0000001, 1.0000001, 1.0000001, 1.0000001};
    const Lanes shift = {1e-9, 1e-9, 1e-9, 1e-9};
    Lanes chains[8];
    for (int c = 0; c < 8; ++c) chains[c] = Lanes{seed, seed + 1e-3, seed + 2e-3, seed + 3e-3} + c;
    for (std::int64_t i = 0; i < kRounds; ++i) {
        for (Lanes& chain : chains) chain = chain * scale - shift;
    }
    Lanes sum = chains[0];
    for (int c = 1; c < 8; ++c) sum += chains[c];
    return sum[0] + sum[1] + sum[2] + sum[3];
}

using WideLanes = double __attribute__((vector_size(64)));

__attribute__((target("avx512f"))) double wide_register_work(double seed) {
    const WideLanes scale = WideLanes{} + 1.0000001;
    const WideLanes shift = WideLanes{} + 1e-9;
    WideLanes chains[8];
    for (int c = 0; c < 8; ++c) {
        for (int lane = 0; lane < 8; ++lane) chains[c][lane] = seed + 1e-3 * lane + c;
    }
    for (std::int64_t i = 0; i < kRounds; ++i) {
        for (WideLanes& chain : chains) chain = chain * scale - shift;
    }
    double sum = 0.0;
    for (const WideLanes& chain : chains) {
        for (int lane = 0; lane < 8; ++lane) sum += chain[lane];
    }
    return sum;
}

void BM_MachineComputeScaling(benchmark::State& state) {
    double seed = 1.0 + state.thread_index();
    for (auto _ : state) {
        seed = register_work(seed) * 1e-12 + 1.0;
        benchmark::DoNotOptimize(seed);
    }
    state.SetItemsProcessed(state.iterations() * kRounds * 8 * 4);
}
BENCHMARK(BM_MachineComputeScaling)->ThreadRange(1, 8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MachineComputeScalingWide(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx512f")) {
        state.SkipWithError("no AVX-512 on this processor");
        return;
    }
    double seed = 1.0 + state.thread_index();
    for (auto _ : state) {
        seed = wide_register_work(seed) * 1e-12 + 1.0;
        benchmark::DoNotOptimize(seed);
    }
    state.SetItemsProcessed(state.iterations() * kRounds * 8 * 8);
}
BENCHMARK(BM_MachineComputeScalingWide)->ThreadRange(1, 8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace bench_machine_scaling
}  // namespace
