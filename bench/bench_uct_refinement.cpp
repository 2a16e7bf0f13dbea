// Cost of refining UCT candidate spans on the real geostationary arcs of
// tests/data/uct/geo_pairs.txt: one span of ASTRA 1KR over a day (A0..A4 and S1, 30 angles) by the
// batch solver, the unscented and the extended filter from a seed a few km off, and eight such
// spans through the stage in one chunk and in one chunk per worker (the pool gets
// $VELUNOR_BENCH_THREADS workers, default 1, when this benchmark is the first to use it). The
// tables come from tests/data/uct/fit_data unless a data directory is given; run the benchmark on
// its own (--benchmark_filter=UCTRefine) so that no other benchmark has resolved the tables first.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/thread_pool.hpp"
#include "estimation/uct/refinement.hpp"
#include "uct_bench_setup.hpp"
#include "uct_fixtures.hpp"

namespace {
namespace bench_uct_refinement {

namespace uct = velunor::estimation::uct;
namespace refinement = velunor::estimation::uct::refinement;
using velunor::testing::uct::geo_arc;

void prepare() { velunor::bench::prepare_uct_fit_data(); }

struct Work {
    uct::ObservationLookup lookup;
    uct::UCTCandidateSpan span;
    velunor::bodies::Satellite seed;

    Work() {
        for (const char* id : {"A0", "A1", "A2", "A3", "A4", "S1"})
            lookup.emplace(id, geo_arc(id).tracklet.observations);
        span = *uct::candidate_span::make({"A0", "A1", "A2", "A3", "A4", "S1"}, {}, {}, 1.0);
        const auto& a0 = geo_arc("A0");
        const velunor::elements::CartesianState start = velunor::bench::offset_truth(a0);
        seed = velunor::bodies::Satellite{}.with_cartesian_state(start);
        seed.id = span.id;
    }
};

const Work& work() {
    static const Work w;
    return w;
}

void run_one(benchmark::State& state, uct::UCTRefinementMethod method) {
    prepare();
    const Work& w = work();
    const uct::RefinementItem item{&w.span, &w.seed};
    std::size_t refined = 0;
    for (auto _ : state) {
        auto candidate = refinement::refine_item(item, w.lookup, method, uct::UCTRefinementConfig{});
        refined += candidate ? 1 : 0;
        benchmark::DoNotOptimize(candidate);
    }
    if (refined != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a span did not refine");
}

void BM_UCTRefineSpanBLS(benchmark::State& state) { run_one(state, uct::UCTRefinementMethod::BLS); }
BENCHMARK(BM_UCTRefineSpanBLS)->Unit(benchmark::kMillisecond);
void BM_UCTRefineSpanUKF(benchmark::State& state) { run_one(state, uct::UCTRefinementMethod::UKF); }
BENCHMARK(BM_UCTRefineSpanUKF)->Unit(benchmark::kMillisecond);
void BM_UCTRefineSpanEKF(benchmark::State& state) { run_one(state, uct::UCTRefinementMethod::EKF); }
BENCHMARK(BM_UCTRefineSpanEKF)->Unit(benchmark::kMillisecond);

// Eight spans by BLS; range(0) = 0: one chunk, 1: one chunk per worker of the pool.
void BM_UCTRefineEightSpans(benchmark::State& state) {
    prepare();
    const Work& w = work();
    const std::vector<uct::RefinementItem> items(8, uct::RefinementItem{&w.span, &w.seed});
    const std::size_t chunks = state.range(0) == 0 ? 1 : velunor::core::thread_count();
    for (auto _ : state) {
        auto candidates = refinement::refine_in_chunks(items, w.lookup, uct::UCTRefinementMethod::BLS,
                                                       uct::UCTRefinementConfig{}, chunks);
        if (candidates.size() != items.size()) state.SkipWithError("a span did not refine");
        benchmark::DoNotOptimize(candidates);
    }
    state.counters["workers"] = static_cast<double>(velunor::core::thread_count());
    state.counters["spans_per_s"] =
        benchmark::Counter(static_cast<double>(items.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_UCTRefineEightSpans)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace bench_uct_refinement
}  // namespace
