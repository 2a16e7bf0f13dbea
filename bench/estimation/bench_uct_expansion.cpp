// Cost of expanding UCT candidates on the real geostationary arcs of tests/data/uct/geo_pairs.txt:
// ASTRA 1KR refined on three arcs of one night (A0, A1, A3) expands into a pool of its arc between
// them, its arc from the second site, ASTRA 1N's and EUTELSAT 36B's arcs (20 angles); the gate
// alone over 800 pool angles (the 20 repeated under fresh ids) in one split and in one split per
// worker; the settlement of an arc two candidates absorbed; the respawn fallback. The pool gets
// $VELUNOR_BENCH_THREADS workers (default 1) when this benchmark is the first to use it. The tables
// come from tests/data/uct/fit_data unless a data directory is given; run the benchmark on its own
// (--benchmark_filter=UCTExpan) so that no other benchmark has resolved the tables first.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/thread_pool.hpp"
#include "estimation/tracklet_formation_config.hpp"
#include "estimation/uct/ar_respawn.hpp"
#include "estimation/uct/claim_resolution.hpp"
#include "estimation/uct/expansion.hpp"
#include "estimation/uct/refinement.hpp"
#include "uct_bench_setup.hpp"
#include "uct_fixtures.hpp"

namespace {
namespace bench_uct_expansion {

namespace uct = velunor::estimation::uct;
namespace expansion = velunor::estimation::uct::expansion;
using velunor::core::ReferenceFrame;
using velunor::estimation::Observation;
using velunor::testing::uct::geo_arc;

void prepare() { velunor::bench::prepare_uct_fit_data(); }

std::vector<Observation> observations_of(std::initializer_list<const char*> arcs) {
    std::vector<Observation> out;
    for (const char* arc : arcs) {
        const auto& list = geo_arc(arc).tracklet.observations;
        out.insert(out.end(), list.begin(), list.end());
    }
    return out;
}

struct Work {
    std::vector<Observation> batch = observations_of({"A0", "A1", "A3", "A2", "S1", "B0", "C1"});
    std::vector<Observation> pool = observations_of({"A2", "S1", "B0", "C1"});
    uct::ObservationIndex index = expansion::index_observations(batch);
    std::optional<uct::UCTCandidate> refined;

    Work() {
        const auto& a0 = geo_arc("A0");
        const velunor::elements::CartesianState start = velunor::bench::offset_truth(a0);
        uct::UCTCandidate seed;
        seed.satellite = velunor::bodies::Satellite{}.with_cartesian_state(start);
        seed.satellite.id = "uct-astra";
        for (std::size_t i = 0; i < 15; ++i) seed.associated_observation_ids.push_back(batch[i].id);
        refined = expansion::refit_with_observations(seed, {}, index);
    }
    Work(const Work&) = delete;
};

const Work& work() {
    static const Work w;
    return w;
}

void BM_UCTExpandCandidate(benchmark::State& state) {
    prepare();
    const Work& w = work();
    if (!w.refined) return state.SkipWithError("the three-arc fit did not converge");
    for (auto _ : state) {
        auto outcome = expansion::expand_candidate(*w.refined, w.pool, w.index, 9.0, 5);
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_UCTExpandCandidate)->Unit(benchmark::kMillisecond);

// The gate over 800 observations with their predicted states: split 1, or 0 (one per worker).
void BM_UCTExpansionGate(benchmark::State& state) {
    prepare();
    const Work& w = work();
    if (!w.refined) return state.SkipWithError("the three-arc fit did not converge");
    static const auto inputs = [&] {
        std::pair<std::vector<Observation>, std::vector<std::optional<velunor::elements::CartesianState>>> out;
        velunor::bodies::Satellite working = w.refined->satellite;
        for (int copy = 0; copy < 40; ++copy) {
            for (Observation o : w.pool) {
                o.id += "-" + std::to_string(copy);
                auto predicted = working.get_state_at_epoch(o.topocentric_state.epoch, ReferenceFrame::TEME);
                out.second.push_back(predicted ? std::optional(*predicted) : std::nullopt);
                out.first.push_back(std::move(o));
            }
        }
        return out;
    }();
    std::vector<const Observation*> observations;
    for (const Observation& o : inputs.first) observations.push_back(&o);
    const auto splits = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        auto accepted = expansion::gate_observations(observations, inputs.second, "uct-astra", 9.0, splits);
        benchmark::DoNotOptimize(accepted);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(observations.size()));
}
BENCHMARK(BM_UCTExpansionGate)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Two candidates absorbed A2: the refined orbit and a rival moved 30 km that also took S1.
void BM_UCTResolveClaims(benchmark::State& state) {
    prepare();
    const Work& w = work();
    if (!w.refined) return state.SkipWithError("the three-arc fit did not converge");
    uct::UCTCandidate rival = *w.refined;
    auto moved = *w.refined->satellite.cartesian_state;
    moved.position.inner[1] += 30.0;
    rival.satellite = w.refined->satellite.with_cartesian_state(moved);
    rival.satellite.id = "uct-rival";
    const std::vector<uct::UCTCandidate> pre{*w.refined, rival};
    std::vector<uct::UCTCandidate> expanded_template = pre;
    for (std::size_t i = 15; i < 20; ++i) {
        expanded_template[0].associated_observation_ids.push_back(w.batch[i].id);
        expanded_template[1].associated_observation_ids.push_back(w.batch[i].id);
    }
    for (std::size_t i = 20; i < 25; ++i) expanded_template[1].associated_observation_ids.push_back(w.batch[i].id);
    for (auto _ : state) {
        auto expanded = expanded_template;
        auto resolved = expansion::resolve_claims(expanded, pre, w.pool, w.index);
        benchmark::DoNotOptimize(resolved);
        benchmark::DoNotOptimize(expanded);
    }
}
BENCHMARK(BM_UCTResolveClaims)->Unit(benchmark::kMillisecond);

// A gate that admits nothing: the respawn forms and fits the orphans' tracklets, samples their
// admissible regions, correlates them and refits on the compatible one.
void BM_UCTExpansionRespawn(benchmark::State& state) {
    prepare();
    const Work& w = work();
    if (!w.refined) return state.SkipWithError("the three-arc fit did not converge");
    velunor::estimation::TrackletFormationConfig formation;
    formation.min_obs_in_track = 3;
    const uct::ARBounds bounds;
    const auto sampling = uct::AdmissibleRegionSampling::default_sampling();
    const auto scoring = uct::UCTPairScoring::default_strategy();
    const uct::ARRespawnSettings settings{{1e-6, 10.0, 0.01}, 5, &formation, &bounds, &sampling, &scoring, 398600.4415};
    for (auto _ : state) {
        auto outcome = uct::ar_respawn_expand(*w.refined, w.pool, w.index, settings);
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_UCTExpansionRespawn)->Unit(benchmark::kMillisecond);

}  // namespace bench_uct_expansion
}  // namespace
