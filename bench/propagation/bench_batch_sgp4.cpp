// Batch SGP4 propagations per second (items per second = members × epochs): 2,000 real element
// sets (every 7th set of the 2013-10-23 Space-Track snapshot, about a fifth of them deep space)
// over 480 one-minute epochs in TEME, the ephemeris-cache workload of a constellation; beside it the
// same sets through the single-set SGP4 one after the other.
//
// The snapshot is read from $VELUNOR_BATCH_SGP4_TLE, else from the shared data folder
// (/work/shared/data/tle/celestrak_spacetrack_2013-10-23/spaceTrackTLEs_23_10_2013.txt), else the
// 199-set sample of tests/data/batch_sgp4/sets.tle. The pool gets $VELUNOR_BENCH_THREADS workers
// (default 1) when this benchmark is the first to use it; bench_batch_sgp4_peers.py runs it on one
// thread and on every processor beside heyoka and python-sgp4.
//
// BM_BatchSgp4NearEarth and BM_BatchSgp4DeepSpace run the same call over the near-Earth or the
// deep-space members alone (heyoka's SGP4 has no deep-space theory); the Reused forms give each
// call the state lists of the call before, as a constellation's cache does, and
// BM_BatchSgp4NearEarthStages runs the near-Earth stages without collecting any state. $VELUNOR_BENCH_VECTOR_UNIT
// (AVX3, AVX2, SSE4, SSSE3, SCALAR) restricts the stages to one vector unit; each run is labelled
// with its unit.
//
// Measured on a shared 8-vCPU Xeon with AVX-512 (median of three to five repetitions, one pinned
// processor, `taskset -c 2`; the machine was never quiet, the load average is given):
//   stages auto-vectorised for AVX2, load 9-25: all sets 5.2-5.8M/s.
//   Highway, load 7-11: all sets 11.7-12.0M/s; near-Earth 14.1-14.7M/s, deep-space 6.7-6.9M/s;
//     near-Earth by unit, load 12.8: AVX-512 14.7M/s, AVX2 12.6M/s, SSE4 8.7M/s, SSSE3 4.5M/s,
//     scalar 3.8M/s; heyoka 7.13 beside it (bench_batch_sgp4_peers.py, load 7.1) 4.19M/s, so
//     near-Earth is 3.35 times heyoka's.
// Thread scaling could not be measured with the machine this busy (load 9-12 on 8 processors:
// 8 threads gave 1.4-2.9x for either core).
// Sine-cosine pairs turned by small angles as the single-set propagator turns them (Kepler's steps,
// the drag-perturbed mean anomaly, the argument of latitude, the inclination) and fewer divisions,
// load 12-18, `taskset -c 3`, processor time per call (the wall clock moved by up to 2x between
// runs): near-Earth 38.3-40.7 -> 34.9-37.6 ms (best 20.0 -> 21.8M/s), deep-space 27.6-31.8 ->
// 25.2-26.1 ms, all sets 64.7-65.7 -> 62.8-63.6 ms. Beside it heyoka 7.13 with minutes since epoch:
// 10.8-11.0M/s at its own width (4), 15.9-16.2M/s at 8 lanes, 16.8-19.0M/s at 16 lanes of 512-bit
// vectors; with Julian-date pairs 4.1-5.1M/s. The profile after: short-period step 46 %, the job's
// loop (times since epoch, collection of the states into the members' lists) 32 %, the near-Earth
// stage 12 %; the collection stalls on the stores of the states (120 bytes each, 92 MB a call),
// and larger chunks (32 or 64 members, more vectors for the Newton steps to overlap) were no faster.
// The small-angle series by Estrin's scheme instead of Horner's: near-Earth 35.8-38.4 -> 35.2-36.5
// ms (four of four interleaved runs faster); fdlibm's sine and cosine likewise gained nothing
// measurable (two runs of four faster) and keep Horner's.
// Per core again (load 18-20 from the other builds on the machine, `taskset -c 3`, processor time
// of the calling thread per call, best of three to twelve runs): near-Earth 33.1-36.1 ms with new
// lists, 35.4-36.3 ms with the lists of the call before given back (NearEarthReused), the stages
// alone 27.1-27.5 ms (NearEarthStages: 28 M/s, 1.5 times heyoka's fastest, 18.6 M/s at 16 lanes
// of 512-bit vectors beside it). So collecting the states costs about a quarter of the call, and
// the stages by themselves stay short of twice heyoka. Profile (perf record -F 2000, near-Earth):
// short-period step 47-51 %, the job's loop 27-33 %, near-Earth stage 12 %; in the job's loop 40 %
// of the samples sit on the prefetch of the states' lines, which waits for a free fill buffer (the
// writes are bound by memory: every line of a state is read in before it is written), and 18 % on
// the times since epoch. Tried and measured no faster, so not kept: the short-period step with one
// division for 1/rl, 1/pl and 1/(1 + betal), sqrt(pl) as sqrt(am)·betal and the normalisation of
// (sin u, cos u) by its first-order series (33.1-35.2 -> 33.6-34.5 ms: the stages are bound by
// their many multiplications and adds, not the divider); the times since epoch a vector of members
// at a time (34.9 -> 34.9 ms on that Xeon: the scalar divisions ran in the shadow of the writes'
// misses; kept later, faster on the AMD EPYC below); the
// states fetched 4, 8 or 16 ahead instead of 32 (all within 34.2-35.1 ms); writing the reused lists
// in place a tile of 8 epochs at a time, whole lines by non-temporal stores (35.7 -> 49.4 ms) or by
// ordinary ones (50.6 ms): the tile's stores queue behind the copies' misses.
// Two epochs a sweep (each member's lanes twice, so that twice as many independent vectors overlap
// in Kepler's Newton steps; states bit for bit the same): `taskset -c 7`, load 5-6, processor time,
// best of three, three rounds interleaved with the build before: near-Earth 28.7-29.4 -> 27.3-27.5
// ms (26.4 -> 28.0 M/s, 1.50 times heyoka's fastest at 18.7 M/s); the stages alone unchanged
// (22.6-23.4 ms); four epochs a sweep no faster than two. Measured faster and not kept, because
// they change the states: fused multiply-adds written into the stages (the stages 27.4 -> 22.5 ms,
// near-Earth about 1.8 times heyoka's fastest; the states move by up to 4.7e-8 km from the
// single-set propagator's over three years, and units without fusion would no longer give the
// same bits as those with it); Halley's step for the first Kepler iteration (Newton passes per
// 8-lane vector 3.47 -> 3.12, near-Earth within the noise). GCC's own contraction
// (-ffp-contract=fast) also fused the full vectors and the one-lane tails differently, so the
// bits would depend on the chunking.
// Memory: the ephemerides take about 116 MB per call. glibc handed the freed top of its heaps back
// to the system, so every call faulted in fresh pages (about 20,000 faults, 40 % of a one-thread
// call); the driver now raises the trim threshold to twice the largest output (at most 1 GiB), and
// a call after the first takes a few hundred faults at most.
// Thread scaling, the stages against the whole call (8-core AMD EPYC without AVX-512, quiet: load
// 1.8-2.3; `VELUNOR_BENCH_THREADS=1` and `=8`, median of five, two rounds): BM_BatchSgp4NearEarth
// 46.3 -> 8.57 ms and 47.1 -> 8.32 ms (5.40 and 5.66 times), BM_BatchSgp4NearEarthStagesPool 40.5 ->
// 5.40 ms and 40.5 -> 5.55 ms (7.50 and 7.30 times), BM_MachineComputeScaling 7.77 and 6.87 times in
// the same rounds. So the stages scale as the machine does, and what an 8-thread call loses is the
// writing of its states: 92 MB of them, every line read in before it is written, where
// bench/core/bench_memory_bandwidth.py fills 115 MB in 4.8-6.7 ms on 8 threads on this machine.
// Checked by writing every state into a ring of 64 states per thread instead of the lists (the
// same instructions without the memory traffic; not kept): BM_BatchSgp4NearEarthReused 49.7 ->
// 50.6 ms on one thread, 9.30 -> 7.88 ms on 8, beside BM_BatchSgp4NearEarthStagesPool 6.36-6.49 ms.
// The same machine, slower and busier than above (BM_MachineComputeScaling 45-76 ms on one thread,
// moving from run to run), best of five, five rounds interleaved with the build before: the times
// since epoch a vector of members at a time and the states of TEME epochs collected by a loop
// without the rotation's branch, near-Earth 48.8-52.1 -> 46.8-50.1 ms (faster in every round),
// deep-space 37.6-45.0 -> 35.2-40.3 ms (every round), all sets 82.9-97.9 -> 83.8-95.7 ms (three of
// five rounds). Through Constellation.cache_ephemeris from Python (bench_batch_sgp4_peers.py
// --builds, two rounds) the two builds stayed within the machine's noise: 84.5 / 83.4 ms on one
// thread, 16.0 / 16.9 ms on 8.
// The near-Earth stage and the long- and short-period passes two vectors at a time (Twin of
// vector_math.hpp: two independent chains side by side; the same operations lane by lane, and a
// digest of 1,021,440 states of 2,128 sets the same as before), `taskset -c 7`, best of seven, six
// rounds interleaved with the build before: the stages 42.4-46.8 -> 37.6-48.8 ms (faster in five
// rounds), NearEarthReused 45.8-54.9 -> 43.2-53.4 ms (four rounds), deep-space 36.0-51.8 ->
// 36.9-41.5 ms (five rounds). The Newton passes by twins were no faster (43.1 ms at best).
// bench_batch_sgp4_peers.py --skip-threads --cpu 7 with twins: near-Earth 1.47 times heyoka's
// fastest (15.3 against 10.4 M/s), the stages alone 1.82. With GCC's contraction into fused
// multiply-adds on top (-ffp-contract=fast on the stages; not kept, it changes the states): 1.54
// (18.0 against 11.7 M/s), the stages alone 1.85. So neither closes the gap to twice heyoka.
#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/thread_pool.hpp"
#include "elements/tle/tle.hpp"
#include "propagation/batch_sgp4/batch_sgp4_set.hpp"
#include "propagation/batch_sgp4/cpu_job.hpp"
#include "propagation/sgp4/sgp4.hpp"

namespace {
namespace bench_batch_sgp4 {

using velunor::propagation::BatchSGP4;
using velunor::propagation::BatchSGP4Member;
using velunor::propagation::SGP4;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;

constexpr std::size_t kSets = 2000;
constexpr std::int64_t kEpochs = 480;

struct Workload {
    std::vector<std::string> ids;
    std::vector<SGP4> propagators;
    std::size_t deep = 0;
};

std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const Workload& workload() {
    static const Workload w = [] {
        std::vector<std::string> lines;
        int every = 7;
        if (const char* path = std::getenv("VELUNOR_BATCH_SGP4_TLE")) lines = read_lines(path);
        if (lines.empty()) {
            lines = read_lines("/work/shared/data/tle/celestrak_spacetrack_2013-10-23/spaceTrackTLEs_23_10_2013.txt");
        }
        if (lines.empty()) {
            lines = read_lines(VELUNOR_SOURCE_DIR "tests/data/batch_sgp4/sets.tle");
            every = 1;
        }
        Workload out;
        int k = 0;
        for (std::size_t i = 0; i + 1 < lines.size() && out.ids.size() < kSets; ++i) {
            if (!lines[i].starts_with("1 ") || !lines[i + 1].starts_with("2 ")) continue;
            const bool take = k++ % every == 0;
            const std::string l1 = lines[i].substr(0, 69), l2 = lines[++i].substr(0, 69);
            if (!take) continue;
            auto tle = velunor::elements::TLE::from_lines(l1, l2);
            if (!tle) continue;
            auto sgp4 = SGP4::create(*tle);
            if (!sgp4) continue;
            out.deep += sgp4->satrec()->method == 'd';
            out.ids.push_back(l1.substr(2, 5));
            out.propagators.push_back(std::move(*sgp4));
        }
        return out;
    }();
    return w;
}

// The vector unit the stages run on (the best first in Highway's list).
const char* vector_unit() {
    static const char* const name = [] {
        const std::vector<std::int64_t> units = hwy::SupportedAndGeneratedTargets();
        const char* wanted = std::getenv("VELUNOR_BENCH_VECTOR_UNIT");
        if (wanted == nullptr) return hwy::TargetName(units.front());
        for (const std::int64_t unit : units) {
            if (std::string(hwy::TargetName(unit)) == wanted) {
                hwy::SetSupportedTargetsForTest(unit);
                return hwy::TargetName(unit);
            }
        }
        std::fprintf(stderr, "vector unit %s is not available; these are:", wanted);
        for (const std::int64_t unit : units) std::fprintf(stderr, " %s", hwy::TargetName(unit));
        std::fprintf(stderr, "\n");
        std::exit(2);
    }();
    return name;
}

void init_pool() {
    const char* threads = std::getenv("VELUNOR_BENCH_THREADS");
    static_cast<void>(velunor::core::init_thread_pool(threads ? std::strtoull(threads, nullptr, 10) : 1));
    // $VELUNOR_BENCH_VECTOR_UNIT (AVX3, AVX2, SSE4, SSSE3 or SCALAR) restricts the stages' dispatch
    // to that unit, to compare the units on one machine; by default the widest one runs.
    static_cast<void>(vector_unit());
}

const ModifiedJulianDate kStart{56588, 0, TimeSystem::UTC};  // 2013-10-23, inside the element epochs
const TimeSpan kMinute{0, 60'000'000'000};
const ModifiedJulianDate kEnd = kStart + TimeSpan{0, (kEpochs - 1) * 60'000'000'000};

// The whole batch, or its near-Earth or deep-space members only: columns built once outside the
// loop, as a constellation builds them per request and then propagates.
enum class Members { All, NearEarth, DeepSpace };

// Whether each call gets back the state lists of the call before, as a constellation's cache hands
// its replaced arcs' lists to the next build (and heyoka reuses its output array), or makes new ones.
enum class Lists { New, Reused };

void run_batch(benchmark::State& state, Members which, Lists lists = Lists::New) {
    init_pool();
    const Workload& w = workload();
    std::vector<BatchSGP4Member> members;
    for (std::size_t i = 0; i < w.ids.size(); ++i) {
        const bool deep = w.propagators[i].satrec()->method == 'd';
        if ((which == Members::NearEarth && deep) || (which == Members::DeepSpace && !deep)) continue;
        members.push_back({w.ids[i], &w.propagators[i]});
    }
    const BatchSGP4 batch = BatchSGP4::create(members);
    std::vector<std::vector<velunor::elements::CartesianState>> storage;
    if (lists == Lists::Reused) storage.resize(members.size());
    for (auto _ : state) {
        auto results = batch.propagate(kStart, kEnd, kMinute, velunor::gpu::DevicePreference::CPU,
                                       velunor::core::ReferenceFrame::TEME, storage);
        benchmark::DoNotOptimize(results.data());
        // The ephemerides outlive the call in a constellation's cache: releasing them (or taking
        // their lists back) is not part of the propagation.
        state.PauseTiming();
        if (lists == Lists::Reused) {
            for (std::size_t k = 0; k < results.size(); ++k) {
                if (auto* arc = std::get_if<velunor::elements::Ephemeris>(&results[k].outcome)) {
                    storage[k] = std::move(arc->states);
                }
            }
        }
        results = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(members.size()) * kEpochs);
    state.counters["sets"] = static_cast<double>(members.size());
    state.counters["deep_space"] = static_cast<double>(batch.deep_space.size());
    state.counters["threads"] = static_cast<double>(velunor::core::thread_count());
    state.SetLabel(vector_unit());
}

void BM_BatchSgp4CacheEphemeris(benchmark::State& state) { run_batch(state, Members::All); }
BENCHMARK(BM_BatchSgp4CacheEphemeris)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BatchSgp4NearEarth(benchmark::State& state) { run_batch(state, Members::NearEarth); }
BENCHMARK(BM_BatchSgp4NearEarth)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BatchSgp4DeepSpace(benchmark::State& state) { run_batch(state, Members::DeepSpace); }
BENCHMARK(BM_BatchSgp4DeepSpace)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the lists of the call before given back, as Constellation.cache_ephemeris does.
void BM_BatchSgp4NearEarthReused(benchmark::State& state) { run_batch(state, Members::NearEarth, Lists::Reused); }
BENCHMARK(BM_BatchSgp4NearEarthReused)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BatchSgp4CacheEphemerisReused(benchmark::State& state) { run_batch(state, Members::All, Lists::Reused); }
BENCHMARK(BM_BatchSgp4CacheEphemerisReused)->Unit(benchmark::kMillisecond)->UseRealTime();

// The near-Earth stages alone: the job's epoch loop over chunks of 16 members (as the pool cuts
// this batch), kSGP4EpochsPerSweep epochs a sweep as the job runs them, with the times since epoch,
// the mean-element stage and the short-period step, the TEME state left in the output columns and
// no state collected. Beside BM_BatchSgp4NearEarth it shows what collecting the 120-byte states into
// the members' lists costs, and it is the part of the call that compares with heyoka's propagator,
// which writes 7 doubles per state into one array. BM_BatchSgp4NearEarthStages runs the chunks on
// the calling thread; BM_BatchSgp4NearEarthStagesPool spreads them over the pool, so that its
// speed-up over one thread, beside BM_BatchSgp4NearEarth's, tells whether the states' writes or the
// stages themselves keep a call from scaling.
void run_stages(benchmark::State& state, bool on_pool) {
    init_pool();
    const Workload& w = workload();
    std::vector<BatchSGP4Member> members;
    for (std::size_t i = 0; i < w.ids.size(); ++i) {
        if (w.propagators[i].satrec()->method != 'd') members.push_back({w.ids[i], &w.propagators[i]});
    }
    const BatchSGP4 batch = BatchSGP4::create(members);
    constexpr std::size_t kChunk = 16;
    const std::size_t n = batch.near_earth.size();
    std::vector<ModifiedJulianDate> grid;
    for (std::int64_t j = 0; j < kEpochs; ++j) grid.push_back(kStart + TimeSpan{0, j * 60'000'000'000});
    const auto run_chunk = [&](std::size_t chunk) {
        const std::size_t first = chunk * kChunk;
        const std::size_t count = std::min(kChunk, n - first);
        // The chunk's members once per epoch of a sweep: lanes [g · count, (g + 1) · count) at the
        // sweep's epoch g.
        constexpr std::size_t kSweep = velunor::propagation::kSGP4EpochsPerSweep;
        std::vector<const velunor::propagation::Satrec*> lanes;
        for (std::size_t g = 0; g < kSweep; ++g) {
            lanes.insert(lanes.end(), batch.near_earth.begin() + first, batch.near_earth.begin() + first + count);
        }
        auto columns = velunor::propagation::SGP4ColumnSet::gather(lanes);
        velunor::propagation::SGP4Scratch scratch(columns);
        const auto mean = velunor::propagation::near_earth_hand_over(columns, scratch);
        for (std::size_t j = 0; j < grid.size(); j += kSweep) {
            for (std::size_t k = 0; k < lanes.size(); ++k) {
                const std::size_t at = std::min(j + k / count, grid.size() - 1);
                const double t = velunor::propagation::minutes_between(
                    batch.epochs[batch.near_earth_indices[first + k % count]], grid[at]);
                scratch.tsince[k] = t;
                columns.t[k] = t;
                columns.error[k] = 0;
            }
            velunor::propagation::near_earth_stage(columns, scratch);
            velunor::propagation::short_period_step(columns, mean, scratch);
            benchmark::DoNotOptimize(columns.rx.data());
        }
    };
    const std::size_t chunks = (n + kChunk - 1) / kChunk;
    for (auto _ : state) {
        if (on_pool) {
            velunor::core::parallel_for(chunks, run_chunk);
        } else {
            for (std::size_t chunk = 0; chunk < chunks; ++chunk) run_chunk(chunk);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n) * kEpochs);
    state.counters["sets"] = static_cast<double>(n);
    state.counters["threads"] = on_pool ? static_cast<double>(velunor::core::thread_count()) : 1.0;
    state.SetLabel(vector_unit());
}

void BM_BatchSgp4NearEarthStages(benchmark::State& state) { run_stages(state, false); }
BENCHMARK(BM_BatchSgp4NearEarthStages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BatchSgp4NearEarthStagesPool(benchmark::State& state) { run_stages(state, true); }
BENCHMARK(BM_BatchSgp4NearEarthStagesPool)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same sets and epochs through the single-set SGP4, set after set, on the calling thread.
void BM_SingleSgp4Loop(benchmark::State& state) {
    const Workload& w = workload();
    std::vector<ModifiedJulianDate> grid;
    for (std::int64_t j = 0; j < kEpochs; ++j) grid.push_back(kStart + TimeSpan{0, j * 60'000'000'000});
    std::vector<SGP4> copies = w.propagators;
    for (auto _ : state) {
        for (SGP4& sgp4 : copies) {
            auto states = sgp4.get_states_at_epochs(grid);
            benchmark::DoNotOptimize(states);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w.ids.size()) * kEpochs);
}
BENCHMARK(BM_SingleSgp4Loop)->Unit(benchmark::kMillisecond);

}  // namespace bench_batch_sgp4
}  // namespace
