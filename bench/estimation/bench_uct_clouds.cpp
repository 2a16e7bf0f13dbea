// Cost of turning one tracklet fit into its hypothesis cloud: admissible-region sampling with the
// curvature gate armed (256 quasi-Monte-Carlo particles) and the promotion of every particle to a
// state with a propagated 6 x 6 covariance, for a geostationary and a low-orbit tracklet; and the
// sampling alone under a 64 x 64 grid. Grouping builds one cloud per tracklet, never per pair. The
// fits come from the ASTRA 1KR and ISS (ZARYA) detections of tests/data/uct/cloud_truth.txt.
#include <benchmark/benchmark.h>

#include "estimation/tracklet_fitting.hpp"
#include "estimation/uct/admissible_region_sampler.hpp"
#include "estimation/uct/hypothesis_clouds.hpp"
#include "uct_fixtures.hpp"

namespace {
namespace bench_uct_clouds {

namespace uct = velunor::estimation::uct;
using velunor::estimation::TrackletFit;

TrackletFit fit_of(const char* name) {
    return **velunor::estimation::tracklet_fitting::fit(velunor::testing::uct::cloud_truth_tracklet(name));
}

void hypothesize(benchmark::State& state, const char* name) {
    const TrackletFit fit = fit_of(name);
    const uct::UCTIODDispatcher dispatcher{};
    for (auto _ : state) benchmark::DoNotOptimize(dispatcher.hypothesize(fit));
    state.counters["hypotheses"] = static_cast<double>(dispatcher.hypothesize(fit).size());
}

void BM_UCTHypothesizeGeo(benchmark::State& state) { hypothesize(state, "ASTRA_1KR"); }
BENCHMARK(BM_UCTHypothesizeGeo);

void BM_UCTHypothesizeLeo(benchmark::State& state) { hypothesize(state, "ISS_(ZARYA)"); }
BENCHMARK(BM_UCTHypothesizeLeo);

void BM_UCTSampleGrid64(benchmark::State& state) {
    const TrackletFit fit = fit_of("ASTRA_1KR");
    const uct::AdmissibleRegionSampling grid{uct::AdmissibleRegionSampling::Grid{64, 64}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(uct::admissible_region::sample_particles(fit, uct::ARBounds{}, grid, 398600.4415));
    }
}
BENCHMARK(BM_UCTSampleGrid64);

}  // namespace bench_uct_clouds
}  // namespace
