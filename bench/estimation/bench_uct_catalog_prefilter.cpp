// Cost of the UCT catalog pre-filter: the 199 element sets of tests/data/batch_sgp4/sets.tle as
// the a-priori catalog against 32 collections of 64 angles observations each (one site, one epoch
// per collection, 2013-10-23 UTC, TEME), every observation pointing at one catalog member, so that
// each observation is claimed. Counter `pairs_per_s`: graded (observation, satellite) pairs per
// second. The pool gets $VELUNOR_BENCH_THREADS workers (default 1) when this benchmark is the
// first to use it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "objects/constellation/constellation.hpp"
#include "core/thread_pool.hpp"
#include "estimation/observation_collection.hpp"
#include "estimation/uct/catalog_prefilter.hpp"
#include "uct_bench_setup.hpp"

namespace {
namespace bench_uct_catalog_prefilter {

using velunor::bodies::Constellation;
using velunor::elements::CartesianState;
using velunor::estimation::Observation;
using velunor::estimation::ObservationCollection;
namespace pipeline = velunor::estimation::uct::pipeline;

std::vector<ObservationCollection> collections(const Constellation& catalog, std::size_t count, std::size_t per) {
    const auto view = pipeline::catalog_view(catalog);
    std::vector<ObservationCollection> out;
    for (std::size_t c = 0; c < count; ++c) {
        const velunor::time::ModifiedJulianDate epoch{56588, static_cast<std::int64_t>(c) * 60'000'000'000LL,
                                                      velunor::time::TimeSystem::UTC};
        const CartesianState site = velunor::bench::equator_site(epoch, 0.2 * static_cast<double>(c));
        std::vector<Observation> observations;
        for (std::size_t i = 0; observations.size() < per && i < view.entries.size() * 2; ++i) {
            const auto& [id, satellite] = view.entries[(c * 7 + i) % view.entries.size()];
            auto state = satellite->state_at_epoch(epoch, velunor::core::ReferenceFrame::TEME);
            if (!state) continue;
            observations.push_back(
                velunor::bench::pointed_observation(*id + "-" + std::to_string(c), site, state.value().position));
        }
        out.push_back(velunor::estimation::observation_collection::make(std::move(observations)).value());
    }
    return out;
}

void BM_UCTCatalogPrefilter(benchmark::State& state) {
    velunor::bench::init_bench_pool();
    const Constellation cat = velunor::bench::batch_sets_catalog();
    const auto batch = collections(cat, 32, 64);
    std::size_t claimed = 0, observations = 0;
    for (const auto& c : batch) observations += c.observations.size();
    for (auto _ : state) {
        const auto pairs = pipeline::prefilter_collections(batch, cat);
        claimed = 0;
        for (const auto& list : pairs) claimed += list.size();
        benchmark::DoNotOptimize(pairs);
    }
    const double graded = static_cast<double>(observations * cat.satellites.size());
    state.counters["pairs_per_s"] =
        benchmark::Counter(graded * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["claimed"] = static_cast<double>(claimed);
    state.counters["observations"] = static_cast<double>(observations);
    state.counters["threads"] = static_cast<double>(velunor::core::thread_count());
}
BENCHMARK(BM_UCTCatalogPrefilter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace bench_uct_catalog_prefilter
}  // namespace
