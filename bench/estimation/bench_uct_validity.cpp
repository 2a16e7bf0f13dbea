// Cost of one UCT validity call: the 199 element sets of tests/data/batch_sgp4/sets.tle as the
// catalog, cached in TEME at 300 s over 2013-10-23 00:00-12:00 UTC; the candidate a copy of one
// member under another identifier (so both screens find it); 64 orphan collections of one angles
// observation each, every minute, half of them of the candidate and half pointing elsewhere.
// Counter `calls_per_s`. The pool gets $VELUNOR_BENCH_THREADS workers (default 1) when this
// benchmark is the first to use it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "objects/constellation/constellation.hpp"
#include "estimation/constellation/uct_validity.hpp"
#include "core/thread_pool.hpp"
#include "estimation/observation_collection.hpp"
#include "uct_bench_setup.hpp"

namespace {
namespace bench_uct_validity {

using velunor::bodies::Constellation;
using velunor::bodies::Satellite;
using velunor::elements::CartesianState;
using velunor::estimation::Observation;
using velunor::estimation::ObservationCollection;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSystem;

constexpr std::int64_t kMinute = 60'000'000'000;

Constellation catalog() {
    Constellation out = velunor::bench::batch_sets_catalog();
    // The grid is a valid one: the build cannot fail as a whole.
    static_cast<void>(out.cache_ephemeris(ModifiedJulianDate{56588, 0, TimeSystem::UTC},
                                          ModifiedJulianDate{56588, 720 * kMinute, TimeSystem::UTC},
                                          velunor::time::TimeSpan{0, 5 * kMinute}, velunor::core::ReferenceFrame::TEME,
                                          false, velunor::gpu::DevicePreference::CPU));
    return out;
}

// One angles observation from a site beneath the target's direction, shifted by `offset` rad.
Observation observe(const CartesianState& target, int index, double offset) {
    const auto& r = target.position.inner;
    const CartesianState site = velunor::bench::equator_site(target.epoch, std::atan2(r[1], r[0]) + 0.3);
    return velunor::bench::pointed_observation("o" + std::to_string(index), site, target.position, offset);
}

void BM_UCTValidity(benchmark::State& state) {
    velunor::bench::init_bench_pool();
    const Constellation cat = catalog();
    const std::string member = cat.sorted_ids()[cat.satellites.size() / 2];
    Satellite candidate = *cat.find(member);
    candidate.id = "UCT";
    candidate.ephemeris.reset();
    std::vector<ObservationCollection> orphans;
    for (int k = 0; k < 64; ++k) {
        const ModifiedJulianDate epoch{56588, (650 + k) * kMinute, TimeSystem::UTC};
        const CartesianState at = candidate.state_at_epoch(epoch, velunor::core::ReferenceFrame::TEME).value();
        orphans.push_back(
            velunor::estimation::observation_collection::make({observe(at, k, k % 2 == 0 ? 0.0 : 0.5)}).value());
    }
    std::size_t associations = 0;
    int validity = -1;
    for (auto _ : state) {
        auto report = velunor::bodies::constellation::get_uct_validity(cat, candidate, orphans, orphans);
        associations = report.value().associations.size();
        validity = static_cast<int>(report.value().validity);
        benchmark::DoNotOptimize(report);
    }
    state.counters["calls_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["associations"] = static_cast<double>(associations);
    state.counters["validity"] = static_cast<double>(validity);
    state.counters["members"] = static_cast<double>(cat.satellites.size());
    state.counters["threads"] = static_cast<double>(velunor::core::thread_count());
}
BENCHMARK(BM_UCTValidity)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace bench_uct_validity
}  // namespace
