// One unscented-filter pass (solve): twelve radar observations (right ascension, declination,
// range) of a low orbit five minutes apart, each a time update of 2n + 1 = 13 sigma-point
// propagations on the worker pool followed by a measurement update, at 1 thread, 2 threads and the pool's full size
// (tbb::global_control limits the parallelism for the run). The satellite's force model is the
// central term, so the numbers measure the filter and the integrator, not data tables. Also one
// measurement update alone.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <tbb/global_control.h>

#include "core/thread_pool.hpp"
#include "estimation/kalman/ukf.hpp"
#include "filter_bench_tables.hpp"
#include "filter_scenario.hpp"

namespace ukf = velunor::estimation::unscented_kalman_filter;
namespace scenario = velunor::estimation::filter_scenario;

namespace {
namespace bench_ukf {

constexpr int kObservations = 12;
constexpr double kSpacing = 300.0;  // s: long steps, every sigma point propagated

// The filter started 0.5 km and 0.5 m/s off the truth with a 1 km, 1 m/s a-priori covariance.
velunor::estimation::UnscentedKalmanFilter filter() {
    velunor::bodies::Satellite a_priori = scenario::two_body({{7000.5, 100.0, 50.0}}, {{0.1, 7.4005, 1.0}});
    a_priori.covariance = scenario::teme_diagonal(1.0, 1e-6);
    return ukf::create(scenario::observe(scenario::truth(), scenario::every(kSpacing, kSpacing, kObservations), ""),
                       a_priori)
        .value();
}

void BM_UkfPass(benchmark::State& state) {
    velunor::bench::ensure_leap_seconds();
    velunor::estimation::UnscentedKalmanFilter f = filter();
    const auto threads = static_cast<std::size_t>(state.range(0) == 0 ? velunor::core::thread_count() : state.range(0));
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    std::size_t accepted = 0;
    for (auto _ : state) {
        const auto result = ukf::solve(f);
        if (!result) std::abort();
        accepted = velunor::estimation::kalman_common::accepted_observation_ids(f.core).size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["accepted"] = static_cast<double>(accepted);
    state.counters["observations/s"] =
        benchmark::Counter(kObservations, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_UkfPass)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UkfMeasurementUpdate(benchmark::State& state) {
    velunor::bench::ensure_leap_seconds();
    velunor::estimation::UnscentedKalmanFilter f = filter();
    if (!ukf::solve(f)) std::abort();
    const auto& step = f.core.steps.front();
    const auto model = ukf::update_model(f.core, f.sigma_parameters);
    const auto& o = f.core.observations.front();
    for (auto _ : state) {
        auto updated = ukf::measurement_update(model, step.pre_fit_state.state_vector, step.pre_fit_state.covariance,
                                               step.pre_fit_state.epoch, o);
        benchmark::DoNotOptimize(updated);
    }
}
BENCHMARK(BM_UkfMeasurementUpdate);

}  // namespace bench_ukf
}  // namespace
