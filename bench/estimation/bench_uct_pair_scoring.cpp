// Cost of the particle statistics of pair scoring on 256 × 256 particle pairs (the default
// admissible-region sampling): the smallest Mahalanobis distance and the weight-marginalised
// likelihood with the spread bound, against every pair factorised (what a batched solve of all
// 65,536 6 × 6 systems does). Two clouds of particles strung along their lines of sight, as
// admissible-region samples are: one pair that overlaps (the bound keeps the pairs near the
// crossing) and one that does not (the bound rejects every pair). Heap allocations per comparison
// are reported as a counter; the particle loops themselves allocate nothing.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "estimation/uct/particle_toolkit.hpp"
#include "estimation/uct/statistical_scorers.hpp"

// Counted by the replaced operator new of bench_sun_moon.cpp.
std::size_t velunor_bench_allocations() noexcept;

namespace {
namespace bench_uct_pair_scoring {

using velunor::estimation::uct::ParticleSpread;
using velunor::estimation::uct::PropagatedParticle;

constexpr std::size_t kParticles = 256;

// 256 particles along the line of sight `direction` from `observer`, ranges 30000..50000 km,
// velocities near circular, covariance from range-sized position and small velocity variances.
std::vector<PropagatedParticle> line_cloud(std::array<double, 3> observer, std::array<double, 3> direction,
                                           std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> jitter;
    std::vector<PropagatedParticle> out(kParticles);
    for (std::size_t k = 0; k < kParticles; ++k) {
        const double rho = 30000.0 + 20000.0 * static_cast<double>(k) / kParticles;
        PropagatedParticle& p = out[k];
        for (int c = 0; c < 3; ++c) p.state[c] = observer[c] + rho * direction[c];
        const double r = std::hypot(p.state[0], p.state[1], p.state[2]);
        const double v = std::sqrt(398600.4415 / r);
        p.state[3] = -v * p.state[1] / r + 1e-3 * jitter(rng);
        p.state[4] = v * p.state[0] / r + 1e-3 * jitter(rng);
        p.state[5] = 1e-3 * jitter(rng);
        for (int c = 0; c < 6; ++c) p.covariance[7 * c] = c < 3 ? 25.0 + 4.0 * jitter(rng) * jitter(rng) : 1e-6;
        p.covariance[6 * 0 + 1] = p.covariance[6 * 1 + 0] = 5.0;  // some correlation
        p.weight = 1.0 / kParticles;
    }
    return out;
}

std::vector<ParticleSpread> spreads(const std::vector<PropagatedParticle>& particles) {
    std::vector<ParticleSpread> out;
    for (const auto& p : particles) out.push_back(velunor::estimation::uct::particle_spread(p.covariance));
    return out;
}

struct Scene {
    std::vector<PropagatedParticle> a, b;
    std::vector<ParticleSpread> sa, sb;
};

// overlapping: b's line of sight crosses a's; otherwise b looks 20 degrees away.
Scene scene(bool overlapping) {
    const std::array<double, 3> observer{4000.0, 1000.0, 4700.0};
    const double tilt = overlapping ? 0.002 : 0.35;
    Scene s{
        line_cloud(observer, {0.8, 0.6, 0.0}, 1),
        line_cloud({observer[0] + 50.0, observer[1], observer[2]},
                   {0.8 * std::cos(tilt) - 0.6 * std::sin(tilt), 0.8 * std::sin(tilt) + 0.6 * std::cos(tilt), 0.0}, 2),
        {},
        {}};
    s.sa = spreads(s.a);
    s.sb = spreads(s.b);
    return s;
}

void BM_ParticleMahalanobis(benchmark::State& state) {
    const Scene s = scene(state.range(0) != 0);
    const std::size_t before = velunor_bench_allocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(velunor::estimation::uct::particle_mahalanobis_verdict(s.a, s.sa, s.b, s.sb, 16.0));
    }
    state.counters["allocations_per_call"] =
        static_cast<double>(velunor_bench_allocations() - before) / static_cast<double>(state.iterations());
    state.counters["pairs_per_second"] =
        benchmark::Counter(static_cast<double>(kParticles * kParticles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParticleMahalanobis)->Arg(1)->Arg(0)->ArgName("overlapping")->Unit(benchmark::kMicrosecond);

void BM_WeightedParticleMahalanobis(benchmark::State& state) {
    const Scene s = scene(state.range(0) != 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            velunor::estimation::uct::weighted_particle_mahalanobis_verdict(s.a, s.sa, s.b, s.sb, 16.0));
    }
    state.counters["pairs_per_second"] =
        benchmark::Counter(static_cast<double>(kParticles * kParticles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WeightedParticleMahalanobis)->Arg(1)->Arg(0)->ArgName("overlapping")->Unit(benchmark::kMicrosecond);

// Every one of the 65,536 pairs factorised: the work without the spread bound.
void BM_EveryParticlePairFactorised(benchmark::State& state) {
    const Scene s = scene(true);
    for (auto _ : state) {
        double smallest = INFINITY;
        for (const auto& p : s.a) {
            for (const auto& q : s.b) {
                const auto d = velunor::estimation::uct::particle_pair_distance(p, q);
                if (d && *d < smallest) smallest = *d;
            }
        }
        benchmark::DoNotOptimize(smallest);
    }
    state.counters["pairs_per_second"] =
        benchmark::Counter(static_cast<double>(kParticles * kParticles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EveryParticlePairFactorised)->Unit(benchmark::kMicrosecond);

}  // namespace bench_uct_pair_scoring
}  // namespace

// ---- One pair of real tracklets under the default preset ---------------------------------------
//
// Tracklets of tests/data/uct/geo_pairs.txt (python-sgp4 light-time angles of ASTRA 1KR 600 s
// apart, and of EUTELSAT 36B), evidence built once as a grouping pass does (256-particle
// admissible-region clouds with their spread summaries), then score_pair alone: one cloud carried
// to the other's epoch with its transition cache, the spread bound and the factorisations it leaves.
#include <string>

#include "estimation/uct/grouping_evidence.hpp"
#include "estimation/uct/pair_scoring_dispatch.hpp"
#include "uct_fixtures.hpp"

namespace {
namespace bench_uct_pair_scoring {

std::vector<velunor::estimation::Tracklet> geo_tracklets(const std::vector<std::string>& ids) {
    std::vector<velunor::estimation::Tracklet> out;
    for (const auto& id : ids) out.push_back(velunor::testing::uct::geo_arc(id).tracklet);
    return out;
}

void BM_ScorePairDefaultRealGeo(benchmark::State& state) {
    namespace uct = velunor::estimation::uct;
    const auto tracklets = geo_tracklets({"A0", "A1", "C1"});
    const auto config = uct::UCTCandidateGroupingConfig::default_config();
    auto evidence =
        uct::build_grouping_evidence(tracklets, config, uct::count_tracklet_ids(tracklets), std::nullopt, true);
    if (!evidence || !evidence->clouds || !evidence->spreads) {
        state.SkipWithError("no evidence");
        return;
    }
    const std::size_t second = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(uct::score_pair(0, second, tracklets, *evidence, config));
}
BENCHMARK(BM_ScorePairDefaultRealGeo)->Arg(1)->Arg(2)->ArgName("second")->Unit(benchmark::kMicrosecond);

}  // namespace bench_uct_pair_scoring
}  // namespace
