// The far field's Lambert sweep over the 1,770 candidates of the geostationary reference
// (tests/data/rpo/lambert_sweep_reference.txt: two real GEO arcs, departures and flights every
// 600 s over 14 h less the drift coast): per candidate two ephemeris lookups, one drift state and
// one Lambert solve. bench/bench_rpo_lambert_sweep_peer.py times lamberthub's izzo2015 on the same
// candidates from Python for the comparison.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "planning/rpo/lambert_sweep.hpp"

namespace rpo = velunor::propagation::rpo;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::elements::Ephemeris;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;

namespace {
namespace bench_rpo_lambert_sweep {

// load() fills this by position. Several neighbouring members share a type (chaser and target,
// start and deadline, dep_step and tof_step), so reordering them here without changing load()
// would still compile and swap their values.
struct Reference {
    Ephemeris chaser, target;
    rpo::DriftOrbit drift;
    ModifiedJulianDate start, deadline;
    TimeSpan dep_step, tof_step;
    double n = 0.0;
};

// Reads a tagged text file: one "param" row with the scalars, then "C" rows for the chaser and "T"
// rows for the target, each holding a time in seconds and six state components. Other tags are
// skipped.
Reference load() {
    std::ifstream in(VELUNOR_SOURCE_DIR "tests/data/rpo/lambert_sweep_reference.txt");
    std::string line;
    std::int64_t day = 0;
    double da = 0, gap = 0, n = 0, mu = 0, deadline = 0, dep = 0, tof = 0;
    std::vector<CartesianState> chaser, target;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string tag;
        row >> tag;
        // The param row has to come before the state rows, because day is used at once to form
        // their epochs. The extraction order is the column order of the file.
        if (tag == "param") row >> day >> da >> gap >> n >> mu >> deadline >> dep >> tof;
        if (tag != "C" && tag != "T") continue;
        double t = 0, v[6]{};
        row >> t;
        for (double& x : v) row >> x;
        // Row times are offsets from midnight UTC of day: t = 600 gives 00:10:00.
        const ModifiedJulianDate epoch =
            velunor::time::add_span({day, 0, velunor::time::TimeSystem::UTC}, TimeSpan::from_seconds(t));
        (tag == "C" ? chaser : target)
            .push_back({epoch,
                        {v[0], v[1], v[2]},
                        CartesianVector{v[3], v[4], v[5]},
                        std::nullopt,
                        velunor::core::ReferenceFrame::TEME});
    }
    // Also catches a file that can't be opened, since the loop then never runs and both vectors
    // stay empty.
    if (chaser.empty() || target.empty()) std::abort();
    const ModifiedJulianDate start{day, 0, velunor::time::TimeSystem::UTC};
    // The offset deadline becomes an absolute epoch here, while dep and tof stay durations.
    return Reference{*Ephemeris::from_states("chaser", chaser),
                     *Ephemeris::from_states("target", target),
                     rpo::DriftOrbit{da, gap},
                     start,
                     velunor::time::add_span(start, TimeSpan::from_seconds(deadline)),
                     TimeSpan::from_seconds(dep),
                     TimeSpan::from_seconds(tof),
                     n};
}

// The reference is loaded once outside the loop, so file reading and building the ephemerides are
// not timed.
void BM_LambertSweepGeo1770(benchmark::State& state) {
    const Reference ref = load();
    for (auto _ : state) {
        auto leg = rpo::sweep_lambert_legs(ref.chaser, ref.target, ref.drift, ref.start, ref.deadline, ref.dep_step,
                                           ref.tof_step, ref.n, 398600.4418);
        if (!leg) std::abort();
        benchmark::DoNotOptimize(leg->departure_delta_v);
    }
    // A fixed label, not a count returned by the sweep. It and the 1770 below must be changed by
    // hand if the reference file's grid changes.
    state.counters["candidates"] = 1770;
    // The invariant rate is candidates per second over all iterations, and kInvert turns it into
    // seconds per candidate. An iteration of 1.77 ms gives 1e-6 s, which the console shows with an
    // SI suffix.
    state.counters["per_candidate_ns"] =
        benchmark::Counter(1770.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LambertSweepGeo1770)->Unit(benchmark::kMicrosecond);

}  // namespace bench_rpo_lambert_sweep
}  // namespace
