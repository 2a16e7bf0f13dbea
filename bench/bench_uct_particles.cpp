// Cost of the UCT particle toolkit that orbit-hypothesis pair scoring stands on: the per-tracklet
// CloudSpread (built once per tracklet), carrying a 256-particle admissible-region cloud to
// another tracklet's epoch with and without the spread's transition cache, the 256 × 256
// particle-pair distances of one pair (expected 0 heap allocations per distance), and the
// continuity gate per key pair (expected 0 allocations). The clouds come from two real
// tracklets: the ASTRA 1KR and TDRS 3 detections of tests/data/uct/cloud_truth.txt, 13.7 h apart.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <random>
#include <vector>

#include "estimation/tracklet_fitting.hpp"
#include "estimation/uct/continuity_gate.hpp"
#include "estimation/uct/grouping_evidence.hpp"
#include "estimation/uct/particle_toolkit.hpp"

// Counted by the replaced operator new of bench_sun_moon.cpp.
std::size_t velunor_bench_allocations() noexcept;

namespace {

namespace uct = velunor::estimation::uct;
using velunor::estimation::Observation;
using velunor::estimation::Tracklet;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSystem;

// Time is in nanoseconds from the start of the day, angles in radians, positions in km, velocities
// in km/s. The observer's z velocity is left out because it is zero, and tracklet() fills it in.
struct Row {
    std::int64_t nanoseconds;
    double ra, dec, px, py, pz, vx, vy;
};

// Rows of tests/data/uct/cloud_truth.txt (MJD 61190 UTC; observer TEME position and velocity).
constexpr std::array<Row, 5> kAstra{{
    {0, 4.666989377048987, -0.12453439147724396, -850.8755597669704, -4190.541092160557, 4717.247902528144,
     0.30557908171042003, -0.06204682557339504},
    {10000000000, 4.667712233688119, -0.12453221153862389, -847.8195470025013, -4191.160445391637, 4717.247902528144,
     0.3056242456611952, -0.061823977603711895},
    {20000000000, 4.668438455683513, -0.12452686063054745, -844.763071059497, -4191.777572470786, 4717.247902528144,
     0.30566924727840833, -0.06160109585851662},
    {30000000000, 4.669164972930794, -0.12453815108272714, -841.7061582352586, -4192.392468088334, 4717.247902528144,
     0.30571408617487195, -0.06137818225543871},
    {40000000000, 4.6698920692785855, -0.12454460485662087, -838.6487978659408, -4193.005134403363, 4717.247902528144,
     0.3057587625080289, -0.061155236016858266},
}};
// The first row is 49,340 s into the day and the spacing equals that of kAstra, so matching rows
// of the two tracklets are 49,340 s apart whichever row is compared. BM_UCTPropagateCloud repeats
// that number as its time step, so the two must change together.
constexpr std::array<Row, 5> kTdrs{{
    {49340000000000, 0.6805982464575195, 0.08990396850028577, -1082.809524331262, 4136.683139583264, 4717.247902528144,
     -0.301651697792825, -0.07895971733374575},
    {49350000000000, 0.6813301833959035, 0.08996947055467851, -1085.8257492551243, 4135.892443663097, 4717.247902528144,
     -0.3015940393358661, -0.07917966392827747},
    {49360000000000, 0.6820721707940081, 0.09004951924635503, -1088.8413967331028, 4135.0995485060885,
     4717.247902528144, -0.30153622050802437, -0.07939956841479041},
    {49370000000000, 0.6828081832780478, 0.09013016445340473, -1091.8564774046451, 4134.3044513006635,
     4717.247902528144, -0.30147824110427657, -0.07961943156912539},
    {49380000000000, 0.68355429923577, 0.09020137876238063, -1094.8709652985153, 4133.50715889561, 4717.247902528144,
     -0.3014201016240441, -0.07983925149742994},
}};

// Builds an angles-only tracklet: range is never set. Observation ids join the tracklet id and the
// time, such as t10000000000 for the second ASTRA row, which keeps them distinct within a
// tracklet.
Tracklet tracklet(const char* id, const std::array<Row, 5>& rows) {
    Tracklet t;
    t.id = id;
    t.sensor_id = "site";
    for (const Row& row : rows) {
        Observation o;
        const ModifiedJulianDate epoch{61190, row.nanoseconds, TimeSystem::UTC};
        o.id = std::string(id) + std::to_string(row.nanoseconds);
        // One arcsecond in radians, the same for each observation of both tracklets.
        o.sensor.angular_noise = 4.848136811095359e-6;
        o.topocentric_state.epoch = epoch;
        o.topocentric_state.elements.right_ascension = row.ra;
        o.topocentric_state.elements.declination = row.dec;
        o.topocentric_state.origin_state = {epoch, velunor::elements::CartesianVector{{row.px, row.py, row.pz}},
                                            velunor::elements::CartesianVector{{row.vx, row.vy, 0.0}}, std::nullopt,
                                            velunor::core::ReferenceFrame::TEME};
        t.observations.push_back(std::move(o));
    }
    return t;
}

// Fits the rows and samples the cloud with default bounds and sampling, so the two clouds differ
// through their tracklets alone. The fit is unwrapped twice, so the rows must be ones that can be
// fitted.
uct::HypothesisCloud cloud(const std::array<Row, 5>& rows) {
    const auto fit = velunor::estimation::tracklet_fitting::fit(tracklet("t", rows));
    return uct::evidence_cloud(**fit, uct::ARBounds{}, uct::AdmissibleRegionSampling::default_sampling());
}

void BM_UCTCloudSpread(benchmark::State& state) {
    const auto astra = cloud(kAstra);
    for (auto _ : state) benchmark::DoNotOptimize(uct::cloud_spread(astra, uct::kGroupingMu));
    // Items are particles, so the rate can be set beside that of BM_UCTPropagateCloud, which
    // counts the same cloud the same way.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(astra.size()));
}
BENCHMARK(BM_UCTCloudSpread)->Unit(benchmark::kMicrosecond);

void BM_UCTPropagateCloud(benchmark::State& state) {
    const auto astra = cloud(kAstra);
    const auto tdrs = cloud(kTdrs);
    // Built for both arguments and outside the loop: the cached run therefore shows the gain per
    // propagation without the cost of filling the cache, which BM_UCTCloudSpread measures as part
    // of the spread.
    const auto spread = uct::cloud_spread(astra, uct::kGroupingMu);
    const bool cached = state.range(0) == 1;
    // Declared outside the loop so that one output vector serves all iterations and its storage
    // can be reused.
    std::vector<uct::PropagatedParticle> out;
    for (auto _ : state) {
        // Naming the optional type in the first branch lets both branches of the conditional
        // agree. The span refers to storage owned by `spread`, which has to outlive the call.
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

// Scores one pair in full: both clouds are brought to a common epoch first, untimed, and the loop
// then compares each particle of one with each of the other.
void BM_UCTParticlePairDistances(benchmark::State& state) {
    const auto astra = cloud(kAstra);
    const auto tdrs = cloud(kTdrs);
    const auto astra_spread = uct::cloud_spread(astra, uct::kGroupingMu);
    const auto tdrs_spread = uct::cloud_spread(tdrs, uct::kGroupingMu);
    // Each spread goes with its own cloud; swapping them would pair particles with the transition
    // data of the other tracklet.
    auto pair = uct::propagate_pair_to_common_epoch(astra, &astra_spread, tdrs, &tdrs_spread, uct::kGroupingMu);
    const auto a = pair->a.particles();
    const auto b = pair->b.particles();
    std::size_t allocations = 0;
    for (auto _ : state) {
        const std::size_t before = velunor_bench_allocations();
        double sum = 0.0;
        for (const auto& p : a) {
            for (const auto& q : b) {
                // A pair with no distance adds nothing to the sum yet still counts as an item,
                // because the work of finding that out was done. The sum exists to keep the
                // distances from being optimised away.
                if (auto d2 = uct::particle_pair_distance(p, q)) sum += *d2;
            }
        }
        benchmark::DoNotOptimize(sum);
        allocations += velunor_bench_allocations() - before;
    }
    // With 256 particles on each side this is 65,536 distances per iteration, so even one
    // allocation per sweep would show as about 0.000015 per pair.
    const auto pairs = static_cast<std::int64_t>(a.size() * b.size());
    state.SetItemsProcessed(state.iterations() * pairs);
    state.counters["allocs_per_pair"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * pairs);
}
BENCHMARK(BM_UCTParticlePairDistances)->Unit(benchmark::kMillisecond);

void BM_UCTContinuityGate(benchmark::State& state) {
    // The fixed seed makes the keys, and so the share of pairs admitted, the same in each run. The
    // order of draws within the loop below matters for the same reason.
    std::mt19937_64 rng(20261214);
    // Sky positions cover the full circle in right ascension and about 69 degrees either side of
    // the equator; epochs spread over four days.
    std::uniform_real_distribution<double> ra(0.0, 6.283185307179586), dec(-1.2, 1.2), offset(0.0, 4.0 * 86400.0);
    std::vector<uct::BlockingKey> keys(512);
    for (auto& key : keys) {
        key.epoch = ModifiedJulianDate{61190, 0, TimeSystem::UTC} + velunor::time::TimeSpan::from_seconds(offset(rng));
        key.right_ascension = ra(rng);
        key.declination = dec(rng);
        key.rate_band = rng() % 4;
        key.has_sky = true;
        // Observer and orbit pole are identical for all keys, so pairs differ in epoch, sky
        // position and rate band alone.
        key.observer_position = {6378.0, 0.0, 0.0};
        key.orbit_pole = uct::OrbitPoleCap{{0.0, 0.0, 1.0}, 0.1};
    }
    // One gate serves all pairs. It is built before the first counter reading, so what it
    // allocates is not charged to the pairs.
    const auto gate = *uct::continuity_gate(velunor::estimation::uct::UCTPairBlocking::sky_rate_time_or_orbit_pole());
    std::size_t allocations = 0;
    for (auto _ : state) {
        const std::size_t before = velunor_bench_allocations();
        std::size_t admitted = 0;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // Starting at i + 1 visits each unordered pair once and never tests a key against
            // itself. For 512 keys that is 512 × 511 / 2 = 130,816 tests, the number computed
            // again after the loop for the rates.
            for (std::size_t j = i + 1; j < keys.size(); ++j)
                admitted += *uct::continuity_gate_admits(gate, keys[i], keys[j]);
        }
        // The admitted count is consumed here so that the gate calls cannot be dropped as unused
        // work.
        benchmark::DoNotOptimize(admitted);
        allocations += velunor_bench_allocations() - before;
    }
    const auto pairs = static_cast<std::int64_t>(keys.size() * (keys.size() - 1) / 2);
    state.SetItemsProcessed(state.iterations() * pairs);
    state.counters["allocs_per_pair"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * pairs);
}
BENCHMARK(BM_UCTContinuityGate)->Unit(benchmark::kMillisecond);

}  // namespace
