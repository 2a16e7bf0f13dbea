// Cost of the UCT particle toolkit that orbit-hypothesis pair scoring stands on: the per-tracklet
// CloudSpread (built once per tracklet), carrying a 256-particle admissible-region cloud to
// another tracklet's epoch with and without the spread's transition cache, the 256 × 256
// particle-pair distances of one pair (expected 0 heap allocations per distance), and the
// continuity gate per key pair (expected 0 allocations). The clouds come from two real
// tracklets: the ASTRA 1KR and TDRS 3 detections of tests/data/uct/cloud_truth.txt, 13.7 h apart.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "estimation/tracklet_fitting.hpp"
#include "estimation/uct/continuity_gate.hpp"
#include "estimation/uct/grouping_evidence.hpp"
#include "estimation/uct/particle_toolkit.hpp"
#include "uct_fixtures.hpp"

// Counted by the replaced operator new of bench_sun_moon.cpp.
std::size_t velunor_bench_allocations() noexcept;

namespace {
namespace bench_uct_particles {

namespace uct = velunor::estimation::uct;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSystem;

// Both layers of the fit result are dereferenced unchecked, so the name must belong to a tracklet
// that really yields a fit. Every caller builds its clouds before the timed loop, which keeps
// fitting and sampling out of the measurements.
uct::HypothesisCloud cloud(const char* name) {
    const auto fit = velunor::estimation::tracklet_fitting::fit(velunor::testing::uct::cloud_truth_tracklet(name));
    return uct::evidence_cloud(**fit, uct::ARBounds{}, uct::AdmissibleRegionSampling::default_sampling());
}

// Items are particles, so the reported rate is per particle although each iteration builds one
// whole spread.
void BM_UCTCloudSpread(benchmark::State& state) {
    const auto astra = cloud("ASTRA_1KR");
    for (auto _ : state) benchmark::DoNotOptimize(uct::cloud_spread(astra, uct::kGroupingMu));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(astra.size()));
}
BENCHMARK(BM_UCTCloudSpread)->Unit(benchmark::kMicrosecond);

// Argument 0 runs without the cache and 1 with it. The spread is built up front in both cases, so
// the two timings differ only in how the cloud is carried.
void BM_UCTPropagateCloud(benchmark::State& state) {
    const auto astra = cloud("ASTRA_1KR");
    const auto tdrs = cloud("TDRS_3");
    const auto spread = uct::cloud_spread(astra, uct::kGroupingMu);
    const bool cached = state.range(0) == 1;
    // Declared outside the loop so that the output storage can be reused between iterations.
    std::vector<uct::PropagatedParticle> out;
    for (auto _ : state) {
        // The span only views the cache inside the spread, which must therefore outlive the loop.
        // The step of 49340 s is 13 h 42 min 20 s, the 13.7 h between the two detections.
        uct::propagate_cloud_by(
            astra,
            cached ? std::optional<std::span<const uct::TransitionCacheEntry>>(spread.transition_cache) : std::nullopt,
            49340.0, uct::kGroupingMu, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(astra.size()));
    state.SetLabel(cached ? "transition cache" : "no cache");
}
BENCHMARK(BM_UCTPropagateCloud)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_UCTParticlePairDistances(benchmark::State& state) {
    const auto astra = cloud("ASTRA_1KR");
    const auto tdrs = cloud("TDRS_3");
    const auto astra_spread = uct::cloud_spread(astra, uct::kGroupingMu);
    const auto tdrs_spread = uct::cloud_spread(tdrs, uct::kGroupingMu);
    // Bringing both clouds to one epoch happens once, before timing starts, so the loop measures
    // distances alone.
    auto pair = uct::propagate_pair_to_common_epoch(astra, &astra_spread, tdrs, &tdrs_spread, uct::kGroupingMu);
    const auto a = pair->a.particles();
    const auto b = pair->b.particles();
    std::size_t allocations = 0;
    for (auto _ : state) {
        // Reading the counter at both ends of the body leaves out allocations the benchmark
        // library makes between iterations.
        const std::size_t before = velunor_bench_allocations();
        double sum = 0.0;
        for (const auto& p : a) {
            for (const auto& q : b) {
                // A pair without a distance adds nothing to the sum but still counts as an item
                // below. The sum exists to keep the calls from being optimised away.
                if (auto d2 = uct::particle_pair_distance(p, q)) sum += *d2;
            }
        }
        benchmark::DoNotOptimize(sum);
        allocations += velunor_bench_allocations() - before;
    }
    const auto pairs = static_cast<std::int64_t>(a.size() * b.size());
    state.SetItemsProcessed(state.iterations() * pairs);
    // The allocations are summed over all iterations, hence the division by iterations times
    // pairs.
    state.counters["allocs_per_pair"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * pairs);
}
BENCHMARK(BM_UCTParticlePairDistances)->Unit(benchmark::kMillisecond);

void BM_UCTContinuityGate(benchmark::State& state) {
    // The fixed seed repeats the same keys on every run. Each key takes its draws in the order
    // offset, right ascension, declination, rate band; adding or reordering a draw changes the
    // keys and breaks comparison with earlier timings.
    std::mt19937_64 rng(20261214);
    std::uniform_real_distribution<double> ra(0.0, 6.283185307179586), dec(-1.2, 1.2), offset(0.0, 4.0 * 86400.0);
    std::vector<uct::BlockingKey> keys(512);
    for (auto& key : keys) {
        key.epoch = ModifiedJulianDate{61190, 0, TimeSystem::UTC} + velunor::time::TimeSpan::from_seconds(offset(rng));
        key.right_ascension = ra(rng);
        key.declination = dec(rng);
        key.rate_band = rng() % 4;
        key.has_sky = true;
        // Observer and pole cap are the same for all keys, so pairs differ only in epoch, sky
        // direction and rate band.
        key.observer_position = {6378.0, 0.0, 0.0};
        key.orbit_pole = uct::OrbitPoleCap{{0.0, 0.0, 1.0}, 0.1};
    }
    const auto gate = *uct::continuity_gate(velunor::estimation::uct::UCTPairBlocking::sky_rate_time_or_orbit_pole());
    std::size_t allocations = 0;
    for (auto _ : state) {
        const std::size_t before = velunor_bench_allocations();
        std::size_t admitted = 0;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // Starting at i + 1 visits each unordered pair once: 512 keys give 512 × 511 / 2 =
            // 130,816 gate calls per iteration, the figure used for the rates below.
            for (std::size_t j = i + 1; j < keys.size(); ++j)
                admitted += *uct::continuity_gate_admits(gate, keys[i], keys[j]);
        }
        benchmark::DoNotOptimize(admitted);
        allocations += velunor_bench_allocations() - before;
    }
    const auto pairs = static_cast<std::int64_t>(keys.size() * (keys.size() - 1) / 2);
    state.SetItemsProcessed(state.iterations() * pairs);
    state.counters["allocs_per_pair"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * pairs);
}
BENCHMARK(BM_UCTContinuityGate)->Unit(benchmark::kMillisecond);

}  // namespace bench_uct_particles
}  // namespace
