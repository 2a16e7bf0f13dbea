// Pair blocking's sky/rate/time index against the brute-force gate over every pair: random slow
// tracklets (band 0, GEO-like rates) over three nights, under the calibrated sky scope from three
// ground sites and under a narrow scope from one site. The index's cost is building its buckets and testing its
// candidates; the brute force tests all n(n − 1)/2 pairs. Both admit the same pairs (the counters show how many
// candidates the index handed to the gate).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "estimation/uct/continuity_gate.hpp"
#include "estimation/uct/pair_blocking_index.hpp"

namespace uct = velunor::estimation::uct;

namespace {
namespace bench_uct_blocking {

constexpr velunor::time::ModifiedJulianDate kOrigin{60000, 0, velunor::time::TimeSystem::UTC};

// Observers at `site_count` ground sites.
std::vector<uct::BlockingKey> random_keys(std::size_t n, std::size_t site_count) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const std::array<std::array<double, 3>, 3> sites{
        {{6378.137, 0.0, 0.0}, {0.0, 6378.137, 0.0}, {3000.0, -4000.0, 3900.0}}};
    std::vector<uct::BlockingKey> keys;
    keys.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = std::floor(unit(rng) * 3.0) * 86164.0905 + unit(rng) * 8.0 * 3600.0;
        velunor::estimation::TrackletFit fit;
        fit.epoch = velunor::time::add_span(kOrigin, velunor::time::TimeSpan::from_seconds(t));
        fit.right_ascension = unit(rng) * 2.0 * std::numbers::pi;
        fit.declination = (unit(rng) - 0.5) * 0.3;
        fit.observer_state.position.inner = sites[i % site_count];
        keys.push_back(uct::blocking_key(fit, 15.0 * 4.848136811095359e-6, std::nullopt, i, t));
    }
    return keys;
}

// The calibrated scope (range 1 = 0), or a narrow one (range 1 = 1: max_gap 300 s, folds within
// 600 s, reach factor 1, 0.001 rad slack, and a 400000 km minimum range, whose parallax allowance
// of 0.03 rad for ground observers lets the cells resolve the sky window; with 20000 km the
// allowance of a ground observer alone is 0.65 rad and every lookup reads whole bands).
uct::ContinuityGate gate_of(const benchmark::State& state) {
    if (state.range(1) == 0) return uct::continuity_gate(uct::UCTPairBlocking::sky_rate_time()).value();
    using velunor::time::TimeSpan;
    return uct::continuity_gate(
               {uct::UCTPairBlocking::SkyRateTime{TimeSpan::from_seconds(300.0), TimeSpan::from_seconds(600.0), 1.0,
                                                  0.001, 400000.0}})
        .value();
}

void BM_SkyIndexEnumeration(benchmark::State& state) {
    const auto keys = random_keys(static_cast<std::size_t>(state.range(0)), state.range(1) == 0 ? 3 : 1);
    const uct::ContinuityGate gate = gate_of(state);
    uct::pair_blocking::SkyEnumerationCounts counts;
    for (auto _ : state) {
        uct::pair_blocking::SkyIndex index(keys, gate);
        auto admitted = index.admitted_pairs(&counts);
        benchmark::DoNotOptimize(admitted);
    }
    state.counters["candidates"] = static_cast<double>(counts.candidates);
    state.counters["admitted"] = static_cast<double>(counts.admitted);
    state.counters["all_pairs"] = static_cast<double>(keys.size() * (keys.size() - 1) / 2);
}
BENCHMARK(BM_SkyIndexEnumeration)->ArgsProduct({{1000, 5000, 20000}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_BruteForceGate(benchmark::State& state) {
    const auto keys = random_keys(static_cast<std::size_t>(state.range(0)), state.range(1) == 0 ? 3 : 1);
    const uct::ContinuityGate gate = gate_of(state);
    std::uint64_t admitted = 0;
    for (auto _ : state) {
        admitted = 0;
        for (std::size_t p = 0; p < keys.size(); ++p) {
            for (std::size_t j = p + 1; j < keys.size(); ++j) {
                admitted += uct::continuity_gate_admits(gate, keys[p], keys[j]).value() ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(admitted);
    }
    state.counters["admitted"] = static_cast<double>(admitted);
}
BENCHMARK(BM_BruteForceGate)->ArgsProduct({{1000, 5000}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace bench_uct_blocking
}  // namespace
