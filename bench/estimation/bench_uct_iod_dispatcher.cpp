// Cost of seeding UCT candidate spans with a first orbit, on the real geostationary arcs of
// tests/data/uct/geo_pairs.txt: a one-tracklet span (one cloud, first hypothesis), a two-tracklet
// span (two clouds of 256 and the best-pair search between them), the same with the grouping
// stage's clouds handed in (propagation and pair search only), a three-tracklet span through
// Gauss, and sixteen mixed spans on the pool. The pool gets $VELUNOR_BENCH_THREADS workers (default
// 1) when this benchmark is the first to use it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "estimation/uct/iod_dispatcher.hpp"
#include "uct_bench_setup.hpp"
#include "uct_fixtures.hpp"

namespace {
namespace bench_uct_iod_dispatcher {

namespace uct = velunor::estimation::uct;
namespace dispatch = velunor::estimation::uct::iod_dispatcher;
using velunor::testing::uct::geo_arc;

uct::UCTCandidateSpan span_of(std::vector<std::string> ids) {
    return *uct::candidate_span::make(std::move(ids), {}, {}, 1.0);
}

uct::FitsByTrackletId all_fits() {
    uct::FitsByTrackletId fits;
    for (const char* id : {"A0", "A1", "A2", "A3", "A4", "S1", "B0", "C1"}) fits.emplace(id, geo_arc(id).fit);
    return fits;
}

void run_span(benchmark::State& state, const uct::UCTCandidateSpan& span, const uct::CloudsByTrackletId* clouds) {
    const auto fits = all_fits();
    const uct::UCTIODDispatcher dispatcher;
    std::uint64_t particles = 0;
    for (auto _ : state) {
        auto seed = dispatch::seed_span(dispatcher, span, fits, clouds);
        if (seed.ok() && *seed) particles = (*seed)->ar_particle_count;
        benchmark::DoNotOptimize(seed);
    }
    state.counters["ar_particles"] = static_cast<double>(particles);
}

void BM_UCTSeedOneTracklet(benchmark::State& state) { run_span(state, span_of({"A1"}), nullptr); }
BENCHMARK(BM_UCTSeedOneTracklet)->Unit(benchmark::kMillisecond);

void BM_UCTSeedTwoTracklets(benchmark::State& state) { run_span(state, span_of({"A0", "A1"}), nullptr); }
BENCHMARK(BM_UCTSeedTwoTracklets)->Unit(benchmark::kMillisecond);

// Two different objects: distant clouds, where the trace bound prunes least.
void BM_UCTSeedTwoObjects(benchmark::State& state) { run_span(state, span_of({"B0", "C1"}), nullptr); }
BENCHMARK(BM_UCTSeedTwoObjects)->Unit(benchmark::kMillisecond);

void BM_UCTSeedTwoTrackletsCachedClouds(benchmark::State& state) {
    const uct::UCTIODDispatcher dispatcher;
    const auto a = dispatcher.hypothesize(geo_arc("A0").fit);
    const auto b = dispatcher.hypothesize(geo_arc("A1").fit);
    const uct::CloudsByTrackletId clouds{{"A0", &a}, {"A1", &b}};
    run_span(state, span_of({"A0", "A1"}), &clouds);
}
BENCHMARK(BM_UCTSeedTwoTrackletsCachedClouds)->Unit(benchmark::kMillisecond);

void BM_UCTSeedGaussTriplet(benchmark::State& state) { run_span(state, span_of({"A0", "A1", "A2"}), nullptr); }
BENCHMARK(BM_UCTSeedGaussTriplet)->Unit(benchmark::kMicrosecond);

void BM_UCTSeedSpansOnPool(benchmark::State& state) {
    velunor::bench::init_bench_pool();
    const auto fits = all_fits();
    std::vector<uct::UCTCandidateSpan> spans;
    for (int k = 0; k < 4; ++k) {
        spans.push_back(span_of({"A1"}));
        spans.push_back(span_of({"A0", "A1"}));
        spans.push_back(span_of({"A0", "A1", "A2"}));
        spans.push_back(span_of({"B0", "C1"}));
    }
    const uct::UCTIODDispatcher dispatcher;
    for (auto _ : state) {
        auto seeds = dispatch::seed_spans(dispatcher, spans, fits, nullptr);
        benchmark::DoNotOptimize(seeds);
    }
    state.counters["spans"] = static_cast<double>(spans.size());
    state.counters["workers"] = static_cast<double>(velunor::core::thread_count());
}
BENCHMARK(BM_UCTSeedSpansOnPool)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace bench_uct_iod_dispatcher
}  // namespace
