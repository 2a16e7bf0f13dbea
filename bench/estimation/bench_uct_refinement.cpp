// Cost of refining UCT candidate spans on the real geostationary arcs of
// tests/data/uct/geo_pairs.txt: one span of ASTRA 1KR over a day (A0..A4 and S1, 30 angles) by the
// batch solver, the unscented and the extended filter from a seed a few km off, and eight such
// spans through the stage serially and split over the pool (the pool gets
// $VELUNOR_BENCH_THREADS workers, default 1, when this benchmark is the first to use it), and eight
// spans of two to six arcs, the costly ones last, the same two ways. The
// tables come from tests/data/uct/fit_data unless a data directory is given; run the benchmark on
// its own (--benchmark_filter=UCTRefine) so that no other benchmark has resolved the tables first.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/inline_loops.hpp"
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

// Eight spans by BLS; range(0) = 0: all of them on the calling thread, the estimator's own loops
// included (the stage's cost on one thread); 1: the stage's pooled split. Both in one process, so
// the ratio of the two is the stage's speed-up on $VELUNOR_BENCH_THREADS workers; the candidates
// of the two must be identical.
std::vector<uct::UCTCandidate> refine_items(const std::vector<uct::RefinementItem>& items,
                                            const uct::ObservationLookup& lookup, bool serial) {
    if (!serial) return refinement::refine_in_parallel(items, lookup, uct::UCTRefinementMethod::BLS, {});
    const velunor::core::InlineLoopsScope on_this_thread;
    return refinement::refine_in_chunks(items, lookup, uct::UCTRefinementMethod::BLS, uct::UCTRefinementConfig{}, 1);
}

// Spans of two to six arcs of ASTRA 1KR (6 to 30 angles), cheapest first and two of each, all
// from the full span's seed: the stage's split when the costly spans come last in span order.
struct UnevenWork {
    std::vector<uct::UCTCandidateSpan> spans;
    std::vector<uct::RefinementItem> items;

    explicit UnevenWork(const Work& w) {
        const std::vector<std::vector<std::string>> members{
            {"A0", "A1"}, {"A0", "A2", "A4"}, {"A0", "A1", "A2", "A3"}, {"A0", "A1", "A2", "A3", "A4", "S1"}};
        for (const auto& ids : members) {
            for (int copy = 0; copy < 2; ++copy) spans.push_back(*uct::candidate_span::make(ids, {}, {}, 1.0));
        }
        for (const auto& span : spans) items.push_back({&span, &w.seed});
    }
};

bool same_candidates(const std::vector<uct::UCTCandidate>& a, const std::vector<uct::UCTCandidate>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].satellite.cartesian_state != b[i].satellite.cartesian_state ||
            a[i].satellite.covariance != b[i].satellite.covariance ||
            a[i].associated_observation_ids != b[i].associated_observation_ids ||
            a[i].excluded_observation_ids != b[i].excluded_observation_ids ||
            a[i].post_fit_chi_squared != b[i].post_fit_chi_squared) {
            return false;
        }
    }
    return true;
}

// CPU seconds of every thread of the process so far.
double process_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void run_stage(benchmark::State& state, const std::vector<uct::RefinementItem>& items,
               const uct::ObservationLookup& lookup) {
    const bool serial = state.range(0) == 0;
    const std::vector<uct::UCTCandidate> reference = refine_items(items, lookup, !serial);
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        auto candidates = refine_items(items, lookup, serial);
        if (candidates.size() != items.size()) state.SkipWithError("a span did not refine");
        if (!same_candidates(candidates, reference)) state.SkipWithError("serial and pooled candidates differ");
        benchmark::DoNotOptimize(candidates);
    }
    // The CPU time of all threads per call: on a shared machine, where the workers may get no core of
    // their own, this shows whether the split adds work (waiting, hand-offs) that the wall time hides.
    state.counters["process_cpu_ms"] =
        1e3 * (process_cpu_seconds() - cpu_start) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["workers"] = serial ? 1.0 : static_cast<double>(velunor::core::thread_count());
    state.counters["spans_per_s"] =
        benchmark::Counter(static_cast<double>(items.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_UCTRefineEightSpans(benchmark::State& state) {
    prepare();
    const Work& w = work();
    run_stage(state, std::vector<uct::RefinementItem>(8, uct::RefinementItem{&w.span, &w.seed}), w.lookup);
}
BENCHMARK(BM_UCTRefineEightSpans)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UCTRefineUnevenSpans(benchmark::State& state) {
    prepare();
    const Work& w = work();
    const UnevenWork uneven(w);
    run_stage(state, uneven.items, w.lookup);
}
BENCHMARK(BM_UCTRefineUnevenSpans)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace bench_uct_refinement
}  // namespace
