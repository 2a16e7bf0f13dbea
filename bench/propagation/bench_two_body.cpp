// Cost of one two-body propagation, the inner call of the IOD solvers, the Monte Carlo collision
// probability and the launch sampler: a LEO ellipse over short and long arcs, and a hyperbola.
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "propagation/two_body.hpp"

namespace tb = velunor::propagation::two_body;

namespace {
namespace bench_two_body {

constexpr double kMu = 398600.4418;

void run(benchmark::State& state, const tb::Vector3& r0, const tb::Vector3& v0) {
    const double dt_max = static_cast<double>(state.range(0));
    std::vector<double> dts(1024);
    for (std::size_t i = 0; i < dts.size(); ++i) {
        dts[i] = dt_max * (static_cast<double>(i) + 1.0) / static_cast<double>(dts.size()) * (i % 2 ? 1.0 : -1.0);
    }
    for (auto _ : state) {
        for (const double dt : dts) benchmark::DoNotOptimize(tb::propagate(r0, v0, dt, kMu, 50));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(dts.size()));
}

void BM_TwoBodyEllipse(benchmark::State& state) { run(state, {6778.0, 120.0, -40.0}, {-0.1, 6.9, 3.1}); }
BENCHMARK(BM_TwoBodyEllipse)->Arg(600)->Arg(86400);

void BM_TwoBodyHyperbola(benchmark::State& state) {
    const double v = 1.5 * std::sqrt(2.0 * kMu / 7000.0);
    run(state, {7000.0, 0.0, 0.0}, {0.3, v, 0.0});
}
BENCHMARK(BM_TwoBodyHyperbola)->Arg(600)->Arg(86400);

}  // namespace bench_two_body
}  // namespace
