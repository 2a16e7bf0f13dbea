// The adaptive orbit estimator: an arc of twelve radar observations (right ascension, declination,
// range) of a low orbit one minute apart fed one at a time under a chi-square gate, and one heavy
// recovery search (a batch fit over ten buffered observations of an unmodelled 11 m/s burn, the
// plausibility gate and a replay through a fresh filter), each at 1 thread, 2 threads and the
// pool's full size (tbb::global_control limits the parallelism for the run). The force model is
// the central term, so the numbers measure the estimator, the filter and the fits.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include <tbb/global_control.h>

#include "core/thread_pool.hpp"
#include "estimation/kalman/adaptive_estimator.hpp"
#include "filter_bench_tables.hpp"
#include "filter_scenario.hpp"

namespace ae = velunor::estimation::adaptive_estimator;
namespace scenario = velunor::estimation::filter_scenario;
using velunor::estimation::AdaptiveOrbitEstimator;
using velunor::estimation::Observation;

namespace {
namespace bench_adaptive_estimator {

// `count` observations of `source` a minute apart from `start` seconds after the scenario's epoch.
std::vector<Observation> observe(velunor::bodies::Satellite source, double start, int count) {
    return scenario::observe(std::move(source), scenario::every(start, 60.0, count), "");
}

AdaptiveOrbitEstimator estimator() {
    AdaptiveOrbitEstimator e = ae::create(scenario::offset_a_priori(), {}).value();
    ae::set_innovation_gate_chi_squared(e, 16.27);
    return e;
}

std::size_t threads_of(const benchmark::State& state) {
    return static_cast<std::size_t>(state.range(0) == 0 ? velunor::core::thread_count() : state.range(0));
}

void BM_AdaptiveArc(benchmark::State& state) {
    velunor::bench::ensure_leap_seconds();
    const std::vector<Observation> arc = observe(scenario::truth(), 60.0, 12);
    const auto threads = threads_of(state);
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    for (auto _ : state) {
        AdaptiveOrbitEstimator e = estimator();
        for (const auto& o : arc) {
            if (!ae::process_observation(e, o)) std::abort();
        }
        benchmark::DoNotOptimize(e.accepted_count);
    }
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["observations/s"] = benchmark::Counter(12, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AdaptiveArc)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AdaptiveHeavySearch(benchmark::State& state) {
    velunor::bench::ensure_leap_seconds();
    AdaptiveOrbitEstimator prepared = estimator();
    for (const auto& o : observe(scenario::truth(), 60.0, 6)) {
        if (!ae::process_observation(prepared, o)) std::abort();
    }
    prepared.inflation_factor = 1.0;
    prepared.recovery_trigger = 100;  // fill the buffer without triggering
    prepared.plausibility_gate = 1e12;
    for (const auto& o : observe(scenario::after_burn(390.0, {{0.0, 0.01, 0.005}}), 420.0, 10)) {
        if (!ae::process_observation(prepared, o)) std::abort();
    }
    const auto threads = threads_of(state);
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    for (auto _ : state) {
        AdaptiveOrbitEstimator e = prepared;
        ae::heavy_recovery_search(e);
        if (!e.last_recovery_strategy) std::abort();
        benchmark::DoNotOptimize(e.last_recovery_observations_recovered);
    }
    state.counters["threads"] = static_cast<double>(threads);
}
BENCHMARK(BM_AdaptiveHeavySearch)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace bench_adaptive_estimator
}  // namespace
