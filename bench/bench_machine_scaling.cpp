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

// Eight independent chains of multiply-adds over vectors of V, summed at the end. Inlined into each
// caller, so that it is compiled for the caller's instruction set.
template <class V>
[[gnu::always_inline]] inline double chain_work(double seed) {
    constexpr int kLanes = sizeof(V) / sizeof(double);
    const V scale = V{} + 1.0000001;
    const V shift = V{} + 1e-9;
    V chains[8];
    for (int c = 0; c < 8; ++c) {
        for (int lane = 0; lane < kLanes; ++lane) chains[c][lane] = seed + 1e-3 * lane + c;
    }
    for (std::int64_t i = 0; i < kRounds; ++i) {
        for (V& chain : chains) chain = chain * scale - shift;
    }
    double sum = 0.0;
    for (const V& chain : chains) {
        for (int lane = 0; lane < kLanes; ++lane) sum += chain[lane];
    }
    return sum;
}

using WideLanes = double __attribute__((vector_size(64)));

double register_work(double seed) { return chain_work<Lanes>(seed); }
__attribute__((target("avx512f"))) double wide_register_work(double seed) { return chain_work<WideLanes>(seed); }

template <double (*Work)(double), int kLanes>
void run_chains(benchmark::State& state) {
    double seed = 1.0 + state.thread_index();
    for (auto _ : state) {
        seed = Work(seed) * 1e-12 + 1.0;
        benchmark::DoNotOptimize(seed);
    }
    state.SetItemsProcessed(state.iterations() * kRounds * 8 * kLanes);
}

void BM_MachineComputeScaling(benchmark::State& state) { run_chains<register_work, 4>(state); }
BENCHMARK(BM_MachineComputeScaling)->ThreadRange(1, 8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MachineComputeScalingWide(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx512f")) {
        state.SkipWithError("no AVX-512 on this processor");
        return;
    }
    run_chains<wide_register_work, 8>(state);
}
BENCHMARK(BM_MachineComputeScalingWide)->ThreadRange(1, 8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace bench_machine_scaling
}  // namespace
