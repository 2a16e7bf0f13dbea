// The divert reachable set: a Precision cloud (1024 directions over the full sphere) of a
// two-stage vehicle diverted mid-flight and coasted two-body for 20 minutes, at 1 thread, 2
// threads and the pool's full size (tbb::global_control limits the parallelism for the run; the
// chunking still follows the pool size, so the cloud is the same in every run).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include <tbb/global_control.h>

#include "core/thread_pool.hpp"
#include "objects/launch_reachable_set.hpp"

namespace {
namespace bench_divert {

using velunor::elements::AscentProfile;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::elements::DivertConfig;
using velunor::elements::LaunchReachableSet;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;

const ModifiedJulianDate kLiftoff{60000, 0, velunor::time::TimeSystem::UTC};

ModifiedJulianDate at(double seconds) { return kLiftoff + TimeSpan::from_seconds(seconds); }

AscentProfile profile() {
    AscentProfile p;
    // A coarse ascent: liftoff, staging at 150 s, injection at 480 s.
    const double times[] = {0.0, 150.0, 300.0, 480.0};
    const double radii[] = {6378.0, 6440.0, 6520.0, 6578.0};
    const double speeds[] = {0.46, 2.2, 4.8, 7.8};
    for (int k = 0; k < 4; ++k) {
        const double angle = 0.02 * k;
        p.states.push_back(CartesianState{at(times[k]),
                                          {{radii[k] * std::cos(angle), radii[k] * std::sin(angle), 0.0}},
                                          CartesianVector{{-speeds[k] * std::sin(angle), speeds[k] * std::cos(angle), 0.3}},
                                          std::nullopt,
                                          velunor::core::ReferenceFrame::TEME});
    }
    p.masses = {120000.0, 30000.0, 18000.0, 6000.0};
    p.separation_indices = {1};
    return p;
}

velunor::bodies::LaunchVehicle vehicle() {
    using velunor::bodies::LaunchStage;
    using velunor::bodies::Tank;
    using velunor::bodies::Thruster;
    return {{LaunchStage{{Tank{"a", 80000.0}}, Thruster{"one", {}, 2e6, 290.0}, 8000.0},
             LaunchStage{{Tank{"b", 25000.0}}, Thruster{"two", {}, 3e5, 340.0}, 3000.0}},
            2000.0};
}

void BM_DivertCloud(benchmark::State& state) {
    const AscentProfile flown = profile();
    const auto stack = vehicle();
    DivertConfig config;
    config.query_epoch = at(1500.0);
    config.priority = velunor::frames::PerformancePriority::Precision;
    const auto threads =
        static_cast<std::size_t>(state.range(0) == 0 ? velunor::core::thread_count() : state.range(0));
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    std::size_t particles = 0;
    for (auto _ : state) {
        auto cloud = LaunchReachableSet::divert(flown, stack, at(300.0), config);
        if (!cloud) std::abort();
        particles += cloud->size();
        benchmark::DoNotOptimize(cloud->samples.data());
    }
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["particles/s"] = benchmark::Counter(static_cast<double>(particles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DivertCloud)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace bench_divert
}  // namespace
