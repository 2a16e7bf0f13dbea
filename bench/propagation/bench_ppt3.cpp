// PPT3 states per second on one thread: a near-Earth set, and a day of one-minute states of a
// half-day resonant set (MOLNIYA 2-14 of tests/data/tle/SGP4-VER.TLE, re-typed to ephemeris type
// 3) with one resonance cache kept over the sweep against a fresh integration per state.
#include <benchmark/benchmark.h>

#include <string>

#include "elements/tle/tle.hpp"
#include "propagation/ppt3/ppt3.hpp"

namespace {
namespace bench_ppt3 {

using velunor::elements::TLE;
using velunor::propagation::PPT3;
using velunor::propagation::ResonanceCache;

PPT3 make(std::string line1, const char* line2) {
    line1[62] = '3';
    return PPT3::create(TLE::from_lines(line1, line2).value()).value();
}

const PPT3& near_earth() {
    static const PPT3 ppt3 = make("1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753",
                                  "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667");
    return ppt3;
}

const PPT3& molniya() {
    static const PPT3 ppt3 = make("1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813",
                                  "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656");
    return ppt3;
}

void BM_Ppt3NearEarth(benchmark::State& state) {
    double t = 0.0;
    for (auto _ : state) {
        auto pv = near_earth().propagate_minutes(t);
        benchmark::DoNotOptimize(pv);
        t = t < 1440.0 ? t + 1.0 : 0.0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ppt3NearEarth);

// One day of states, 10 to 11 days after the epoch, one per minute.
void BM_Ppt3ResonantSweep(benchmark::State& state) {
    const bool keep_cache = state.range(0) != 0;
    for (auto _ : state) {
        ResonanceCache cache;
        for (double t = 14400.0; t < 15840.0; t += 1.0) {
            if (!keep_cache) cache.clear();
            auto pv = molniya().propagate_minutes(t, cache);
            benchmark::DoNotOptimize(pv);
        }
    }
    state.SetItemsProcessed(state.iterations() * 1440);
    state.SetLabel(keep_cache ? "cache kept" : "fresh integration");
}
BENCHMARK(BM_Ppt3ResonantSweep)->Arg(1)->Arg(0);

}  // namespace bench_ppt3
}  // namespace
